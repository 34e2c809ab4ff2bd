// The spu-render script: one command per line, '#' starts a comment. Numbers are decimal or
// 0x-prefixed hexadecimal.
//   write ADDRESS VALUE    SPU register write (bus address, 16-bit value)
//   dma FILE               DMA channel 4 block: the file's bytes as little-endian words
//                          (a path relative to the script's folder)
//   dma-words W W ...      DMA channel 4 block given inline
//   advance CYCLES         guest time moves on; the SPU renders the frames owed
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct SpuRenderResult {
    bool ok = false;
    std::string error;           // "line N: ..." when not ok
    std::vector<int16_t> frames; // interleaved stereo, 44,100 Hz
};

// Runs the script on a freshly reset SPU and collects every frame it renders.
SpuRenderResult spu_render_run(const std::string& script, const std::filesystem::path& folder);

// A 16-bit stereo 44,100 Hz RIFF WAVE image of the frames.
std::string spu_render_wav(const std::vector<int16_t>& frames);
