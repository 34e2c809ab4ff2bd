// Picture files the debug commands write: only a bare file name is accepted, and each PNG is
// published whole in the diagnostics folder or not at all.
#pragma once

#include <cstdint>

// True for a bare file name; otherwise writes the refusal line on standard error.
bool debug_path_accept(const char* name);
// Writes `width` × `height` tightly packed RGB bytes as a PNG named `name`; false when the name
// is refused or the file cannot be written (an older file of that name is then untouched).
bool debug_png_publish(const char* name, const uint8_t* rgb, int width, int height);
