// Picture files the debug commands write: only a bare file name is accepted, and each PNG is
// published whole in the diagnostics folder or not at all.
#pragma once

#include "host_base/diag_file.h"

#include <cstdint>
#include <memory>
#include <string>

// True for a bare file name; otherwise writes the refusal line on standard error.
bool debug_path_accept(const char* name);
// Writes `width` x `height` tightly packed RGB bytes as a PNG named `name` (refused names are
// reported by debug_path_accept); an older file of that name stays untouched on failure.
DiagPublish debug_png_publish(const char* name, const uint8_t* rgb, int width, int height);

// The RGB bytes of `count` 32-bit pixels 0xAARRGGBB (alpha dropped), or with `alpha_grey` the
// alpha byte in all three channels; null when the buffer cannot be had.
std::unique_ptr<uint8_t[]> debug_pixels_to_rgb(const uint32_t* pixels, size_t count,
                                               bool alpha_grey = false);

// A reply path as a JSON string.
std::string debug_reply_path(const char* path);

// Saves the displayed frame with its widescreen margins at internal resolution; null on success
// (the size through the optional pointers), else the reason.
const char* write_wide_png(const char* path, unsigned* width, unsigned* height);
