// Cases of drawing through the GP0 port: raw command words and the VRAM words they must leave in
// a small region (every other pixel of the region keeps 0). Shared by the software GPU tests and
// the OpenGL back end's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct Gp0Case {
    std::string name;
    std::vector<uint32_t> words;
    int x0, y0, w, h;
    std::map<std::pair<int, int>, uint16_t> expected;
    // GP1 words, each written just before the GP0 word at the given index.
    std::vector<std::pair<size_t, uint32_t>> gp1 = {};
};

const std::vector<Gp0Case>& gpu_gp0_fixtures();

// Sends the case's words (and GP1 words) to the GPU's ports.
void gpu_gp0_fixture_send(const Gp0Case& c);
// Compares the region against the expected words through a reader of one VRAM word; describes
// every mismatch (empty when all match).
std::string gpu_gp0_fixture_mismatches(const Gp0Case& c, uint16_t (*read)(int x, int y));
