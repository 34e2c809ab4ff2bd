// Small drawing fixtures for renderer back ends: each issues a few calls through a back-end table
// and lists the exact VRAM words that the console's raster rules give. Any back end that draws
// into VRAM (the software rasteriser, later OpenGL with dithering off) is checked against them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "psx/gpu/gr_backend.h"

struct RasterPixel {
    int x;
    int y;
    uint16_t word;
};

struct RasterFixture {
    const char* name;
    // Every pixel of this rectangle (wrapping at the VRAM edges) is compared: pixels listed in
    // `pixels` must hold their word, all others `background`.
    int region_x, region_y, region_w, region_h;
    uint16_t background;
    // Runs on a back end freshly initialised on an all-zero VRAM image.
    void (*draw)(const GpuRenderBackend& b);
    std::vector<RasterPixel> pixels;
};

const std::vector<RasterFixture>& gpu_raster_fixtures();

// Reads the fixture's region back through the back end and describes every mismatch (empty
// when the back end drew exactly the expected words).
std::string gpu_raster_fixture_mismatches(const GpuRenderBackend& b, const RasterFixture& f);
