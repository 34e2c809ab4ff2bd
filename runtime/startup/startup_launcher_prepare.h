// The launcher's preparation jobs, run on its worker thread: converting a raw disc dump with the
// disc-preparation script, and building a backend for the player's BIOS image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

using LauncherProgressFn = void (*)(void* user, float fraction, const char* text);

// tools/prepare_disc.py in the program's folder or above it, when only the user (or root) can
// change it; empty otherwise.
std::filesystem::path find_disc_preparation_tool(const char* argv0);
// 1 with the prepared image's path in `out`; 0 with a message in `error`. Nothing is written for
// an empty source or an unusable output buffer. The progress function (may be null) hears when
// the conversion starts, when the script has finished and, last, 1.0 and "Disc ready.".
int32_t ae_prepare_disc(const char* source, char* out, size_t out_size, char* error,
                        size_t error_size, LauncherProgressFn progress, void* user);
// 1 when a backend for the image is ready (the progress function last gets 1.0 and "BIOS
// ready."); 0 with a message in `error`.
int32_t ae_bios_prepare(const char* path, char* error, size_t error_size,
                        LauncherProgressFn progress, void* user);
