// Render cost: the catch-up that every register access pays, and one NTSC frame of output with
// one voice playing, all 24 playing, or all 24 released but still walking sound RAM at their
// pitches.
#include "psx/spu/spu.h"
#include "psx/spu/spu_rings.h"
#include "spu/spu_test_util.h"

#include <benchmark/benchmark.h>

using namespace spu_test;

static void BM_SpuCatchUpNothingOwed(benchmark::State& state) {
    reset();
    for (auto _ : state) {
        advance(1);
        spu_catch_up();
    }
}
BENCHMARK(BM_SpuCatchUpNothingOwed);

namespace {

// The first `count` voices keyed on over a looped sample, sent to the reverb, reverb writes on
// into a work area from 0x70000, above the sample.
void start_voices(uint32_t count) {
    reset();
    spu_write(0x1F801DA2, 0xE000);
    upload(0x1000, encode_adpcm(std::vector<int16_t>(56 * 10, 4000), true));
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, 0x3FFF);
    for (uint32_t v = 0; v < count; ++v) {
        spu_write(voice_reg(v, 0), 0x0400);
        spu_write(voice_reg(v, 2), 0x0400);
        spu_write(voice_reg(v, 4), 0x0800 + v * 64);
        spu_write(voice_reg(v, 6), 0x1000 / 8);
        spu_write(voice_reg(v, 8), 0x000F);
        spu_write(voice_reg(v, 10), 0x1FC0);
    }
    const uint32_t keys = static_cast<uint32_t>((uint64_t{1} << count) - 1);
    spu_write(0x1F801D98, keys & 0xFFFF);
    spu_write(kCtrl, 0xC080);
    spu_write(kKonLo, keys & 0xFFFF);
    spu_write(kKonLo + 2, keys >> 16);
}

void render_ntsc_frames(benchmark::State& state) {
    for (auto _ : state) {
        advance(564480);
        spu_catch_up();
        spu_output_flush();
    }
}

} // namespace

static void BM_SpuRenderNtscFrame1Voice(benchmark::State& state) {
    start_voices(1);
    render_ntsc_frames(state);
}
BENCHMARK(BM_SpuRenderNtscFrame1Voice);

static void BM_SpuRenderNtscFrame24Voices(benchmark::State& state) {
    start_voices(24);
    render_ntsc_frames(state);
}
BENCHMARK(BM_SpuRenderNtscFrame24Voices);

static void BM_SpuRenderNtscFrame24SilentVoices(benchmark::State& state) {
    start_voices(24);
    spu_write(kKoffLo, 0xFFFF);
    spu_write(kKoffLo + 2, 0x00FF);
    advance(564480); // the releases end
    spu_catch_up();
    render_ntsc_frames(state);
}
BENCHMARK(BM_SpuRenderNtscFrame24SilentVoices);
