// Country-flag sheets for the launcher's unit tests: 26 x 26 cells (row = first letter, column =
// second letter), transparent but for the pixels a test sets, written as RGBA PNG files.
#pragma once

#include "host_base/host_png.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fenwarp_test {

constexpr int kFlagLetters = 26;

// A sheet of 26 x 26 cells of `cell_w` x `cell_h`, transparent but for the pixels set.
struct Sheet {
    int cell_w;
    int cell_h;
    std::vector<uint8_t> rgba;

    Sheet(int w, int h)
        : cell_w(w), cell_h(h),
          rgba(static_cast<size_t>(w * kFlagLetters) * h * kFlagLetters * 4, 0) {}
    // Pixel (x, y) of the cell of the two letters.
    void set(char a, char b, int x, int y, uint8_t r, uint8_t g, uint8_t bl, uint8_t al) {
        const size_t width = static_cast<size_t>(cell_w) * kFlagLetters;
        const size_t px = (static_cast<size_t>((a - 'A') * cell_h + y) * width +
                           static_cast<size_t>((b - 'A') * cell_w + x)) *
                          4;
        rgba[px] = r;
        rgba[px + 1] = g;
        rgba[px + 2] = bl;
        rgba[px + 3] = al;
    }
    std::string write(const fenwarp_test::fs::path& path) const {
        std::FILE* f = std::fopen(path.string().c_str(), "wb");
        EXPECT_NE(f, nullptr);
        EXPECT_TRUE(
            png_write_channels(f, rgba.data(), cell_w * kFlagLetters, cell_h * kFlagLetters, 4));
        std::fclose(f);
        return path.string();
    }
};

} // namespace fenwarp_test
