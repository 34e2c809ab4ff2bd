// The SPU's module state, shared by the files of the SPU library only. Everything here runs on
// the main thread.
#pragma once

#include "psx/spu/spu_voice.h"

#include <algorithm>
#include <cstdint>

constexpr uint32_t kSpuRamBytes = 0x80000;
constexpr uint32_t kSpuRamMask = 0x7FFFF;
constexpr uint32_t kSpuVoices = 24;
constexpr uint32_t kSpuAllVoices = 48;
constexpr uint32_t kSpuFrameCycles = 768;
constexpr uint32_t kSpuBlockFrames = 2048;

// Register indexes (address - 0x1F801C00) / 2.
constexpr uint32_t kRegMainVolL = 0xC0;
constexpr uint32_t kRegMainVolR = 0xC1;
constexpr uint32_t kRegRevOutVolL = 0xC2;
constexpr uint32_t kRegRevOutVolR = 0xC3;
constexpr uint32_t kRegKonLo = 0xC4;
constexpr uint32_t kRegKonHi = 0xC5;
constexpr uint32_t kRegKoffLo = 0xC6;
constexpr uint32_t kRegKoffHi = 0xC7;
constexpr uint32_t kRegPmonLo = 0xC8;
constexpr uint32_t kRegPmonHi = 0xC9;
constexpr uint32_t kRegNoiseLo = 0xCA;
constexpr uint32_t kRegNoiseHi = 0xCB;
constexpr uint32_t kRegReverbOnLo = 0xCC;
constexpr uint32_t kRegReverbOnHi = 0xCD;
constexpr uint32_t kRegEndxLo = 0xCE;
constexpr uint32_t kRegEndxHi = 0xCF;
constexpr uint32_t kRegRevBase = 0xD1;
constexpr uint32_t kRegIrqAddr = 0xD2;
constexpr uint32_t kRegTransferAddr = 0xD3;
constexpr uint32_t kRegFifo = 0xD4;
constexpr uint32_t kRegCtrl = 0xD5;
constexpr uint32_t kRegStatus = 0xD7;
constexpr uint32_t kRegCdVolL = 0xD8;
constexpr uint32_t kRegCdVolR = 0xD9;
constexpr uint32_t kRegCurMainL = 0xDC;
constexpr uint32_t kRegCurMainR = 0xDD;

// Control register bits.
constexpr uint16_t kSpuCtrlCdIn = 0x0001;
constexpr uint16_t kSpuCtrlCdReverb = 0x0004;
constexpr uint16_t kSpuCtrlIrq = 0x0040;
constexpr uint16_t kSpuCtrlReverbWrite = 0x0080;
constexpr uint16_t kSpuCtrlOn = 0x8000;

// Voice register offsets (16-bit units within a voice's 8 registers).
constexpr uint32_t kVRegVolL = 0;
constexpr uint32_t kVRegVolR = 1;
constexpr uint32_t kVRegPitch = 2;
constexpr uint32_t kVRegStart = 3;
constexpr uint32_t kVRegAdsrLo = 4;
constexpr uint32_t kVRegAdsrHi = 5;
constexpr uint32_t kVRegEnvLevel = 6;
constexpr uint32_t kVRegRepeat = 7;

struct SpuSampleBank {
    uint8_t* data;
    uint32_t length;
};

// One frame of the live voices' mix.
struct SpuVoiceMix {
    int32_t dry_l, dry_r;   // every voice
    int32_t rev_l, rev_r;   // the voices sent to the reverb
    int32_t voice1, voice3; // the outputs of voices 1 and 3, for the capture buffers
};

// An event a fetch logs while a block is rendered voice by voice, with the frame that logged it.
struct SpuBlockEvent {
    uint16_t frame;
    uint8_t kind;
    uint8_t voice;
    uint32_t address;
};
// A voice moves at most 4 samples a frame, so after its first fetch it fetches at most once in 7
// frames.
constexpr uint32_t kSpuFramesPerBlockFetched = 28 / 4;
constexpr uint32_t kSpuBlockEventsMax =
    kSpuAllVoices * (kSpuBlockFrames / kSpuFramesPerBlockFetched + 2);

using SpuPcmHook = void (*)(int16_t* frames, int count);
using SpuOutputGate = int (*)();

struct SpuState {
    uint8_t ram[kSpuRamBytes];
    uint16_t regs[256];
    SpuVoice voices[kSpuAllVoices];
    SpuVolumeSweep sweep_voice_env[kSpuAllVoices][2];
    SpuVolumeSweep sweep_main_env[2];
    uint32_t transfer_addr;
    uint8_t irq_flag;
    uint32_t endx_latch;
    uint32_t kon_latch;
    uint32_t koff_latch;
    uint32_t key_on_count;
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l;
    int32_t rev_in_hold_r;
    int32_t rev_out_l;
    int32_t rev_out_r;
    uint32_t capture_pos;
    uint64_t s_clock;
    uint8_t s_clock_valid;
    bool s_catching_up;
    int16_t block[kSpuBlockFrames * 2];
    // Per-block scratch of the renderer: the voices-only mix and the CD frames taken.
    int16_t block_voices[kSpuBlockFrames * 2];
    int16_t block_cd[kSpuBlockFrames * 2];
    // Scratch of a block mixed voice by voice: each frame's mix, the outputs of the voice mixed
    // last and of the one mixed now, the volumes of a swept voice, the noise generator's outputs
    // and the deferred events.
    SpuVoiceMix block_mix[kSpuBlockFrames];
    int32_t block_voice_out[2][kSpuBlockFrames];
    int16_t block_volumes[kSpuBlockFrames * 2]; // a swept voice's volumes, frame by frame
    uint16_t block_noise[kSpuBlockFrames];
    SpuBlockEvent block_events[kSpuBlockEventsMax];
    uint32_t block_event_count;
    uint64_t render_frames;
    uint64_t nonzero_frames;
    int32_t last_peak;
    int32_t peak;
    SpuPcmHook pcm_overlay;
    SpuOutputGate s_output_suppressed;

    // Mod sample banks and private voices.
    SpuSampleBank sample_banks[32];
    uint32_t sample_bank_epoch;
    uint16_t private_regs[kSpuVoices][8];
    uint8_t private_modes[kSpuVoices];
    int32_t private_enabled;
};

extern SpuState g_spu;

// x held to 16 bits where it seldom leaves them: the clamp is taken only where it does.
inline int32_t spu_clamp16_seldom(int32_t x) {
    if (__builtin_expect(static_cast<uint32_t>(x) + 0x8000u > 0xFFFFu, 0))
        return std::clamp(x, -32768, 32767);
    return x;
}

// Whether a sound-RAM access can raise the SPU interrupt now. Within a rendered block it can only
// turn from true to false (the interrupt fires); only register writes arm it again.
inline bool spu_irq_armed() {
    return (g_spu.regs[kRegCtrl] & (kSpuCtrlOn | kSpuCtrlIrq)) == (kSpuCtrlOn | kSpuCtrlIrq) &&
           !g_spu.irq_flag;
}
// The interrupt test over bytes address..address+length-1 of sound RAM; the armed check is
// inline because the renderer makes several accesses per output frame.
void spu_irq_match(uint32_t address, uint32_t length);
inline void spu_irq_test(uint32_t address, uint32_t length) {
    if (spu_irq_armed()) spu_irq_match(address, length);
}

// Voice engine.
void spu_voice_key_on(uint32_t v);
void spu_voice_key_off(uint32_t v);
// The voices of a rendered block and their per-voice switches (registers change only between
// blocks). Live voices are the ones that can do anything during the block: active ones, and
// hardware voices that keep walking sound RAM while silent (a pitch, or a block fetch due). Only
// a key-on or a register write makes a voice live, and both happen between blocks, so a voice
// outside the mask stays silent and unchanged for the whole block.
struct SpuVoiceSet {
    uint64_t live;
    uint64_t reverb_send;
    uint64_t noise;
    uint64_t pitch_mod;
};
SpuVoiceSet spu_voice_set();
// One frame of the live voices (the others give 0, which is also the modulation input of the
// voice after them), scaled by their current volumes. Active voices record what the shadow
// renderer needs into `tap` when it is given.
struct SpuShadowFrame;
SpuVoiceMix spu_voices_mix(const SpuVoiceSet& set, SpuShadowFrame* tap);
// Whether the block's live voices can be rendered voice by voice, all of a voice's frames before
// the next voice's, where nothing can tell the difference from frame by frame: no interrupt is
// armed (its test's place among the block's accesses counts) and every block they fetch lies in
// sound RAM's bytes [from, to), which the block's own writes leave alone.
bool spu_voices_mix_by_voice(const SpuVoiceSet& set, uint32_t frames, uint32_t from, uint32_t to);
// The live voices' mix of `frames` frames into mix[0..frames), voice by voice, with every volume
// sweep in `sweeping` stepped each frame before it is mixed; noise[f] is the noise generator's
// output at frame f (null: no live voice takes it). The fetches' events are logged in the order
// frame by frame rendering logs them.
void spu_voices_mix_block(const SpuVoiceSet& set, uint64_t sweeping, uint32_t frames,
                          const uint16_t* noise, SpuVoiceMix* mix);
// Moves the silent live voices through all `frames` frames of a block at once and takes them
// out of set.live, where nothing else in the block can tell the difference: no interrupt is
// armed, their pitch is not modulated, and every block they fetch lies in sound RAM's bytes
// [from, to), which the block's own writes (capture buffers, reverb) leave alone. A silent voice
// gives 0 on every frame, as a voice left out of the mix does.
void spu_voices_walk_silent(SpuVoiceSet& set, uint32_t frames, uint32_t from, uint32_t to);
// Logs an SPU event for voice v with its registers and the given address.
void spu_voice_log_event(uint8_t kind, uint32_t v, uint32_t address);
// The register block of voice v (hardware registers or private registers).
inline const uint16_t* spu_voice_regs(uint32_t v) {
    if (v < kSpuVoices) return &g_spu.regs[v * 8];
    return g_spu.private_regs[v - kSpuVoices];
}

// The reverb work area's layout for one rendered block (the registers do not change within one):
// the offsets, reduced into the area, of a step's accesses in the order it makes them.
constexpr uint32_t kSpuReverbAccesses = 32;
struct SpuReverbPlan {
    uint32_t base;
    uint32_t size;
    uint32_t order[kSpuReverbAccesses];
};
void spu_reverb_plan(SpuReverbPlan& plan);
// Whether a reverb step, with writes on or off, reads nothing whose value it uses and writes
// nothing (only its position moves).
bool spu_reverb_idle(bool write_enable);
// A reverb step that only moves on: silent output, the position one word further.
inline void spu_reverb_idle_step(const SpuReverbPlan& plan) {
    g_spu.rev_out_l = g_spu.rev_out_r = 0;
    g_spu.rev_cur = std::max(plan.base, (g_spu.rev_cur + 2) & 0x7FFFE);
}
// `steps` such steps at once. After the first the position is even and inside the area, where
// each step moves it one word on and the area's end wraps it to the base.
inline void spu_reverb_idle_steps(const SpuReverbPlan& plan, uint32_t steps) {
    if (steps == 0) return;
    spu_reverb_idle_step(plan);
    const uint64_t moved = g_spu.rev_cur - plan.base + uint64_t{2} * (steps - 1);
    g_spu.rev_cur = plan.base + static_cast<uint32_t>(moved % plan.size);
}
// One reverb step with the given clamped inputs.
void spu_reverb_step(const SpuReverbPlan& plan, int32_t in_l, int32_t in_r, bool write_enable);

// CD input ring: takes up to max frames oldest first and returns how many it took; frames a
// rendered frame wanted but the ring did not have count as underflows once audio was pushed.
uint32_t spu_cd_pop_frames(int16_t* out, uint32_t max);
void spu_cd_note_underflows(uint32_t frames);
// Output ring push of at most one block of frames; a full ring drops its oldest frames.
void spu_output_push(const int16_t* frames, uint32_t count);
void spu_rings_reset();

// Current volume of a voice side or main side as the register reads report it.
inline int16_t spu_current_volume(const SpuVolumeSweep& sweep, uint16_t reg) {
    if (reg & 0x8000) return sweep.level;
    return static_cast<int16_t>(reg * 2);
}

// Sample banks: frees banks 1..31 and moves the epoch on.
void spu_banks_reset();

// SPU event ring (diagnostics).
void spu_event_log(uint8_t kind, uint8_t voice, uint16_t pitch, uint32_t address, uint16_t adsr_lo,
                   uint16_t adsr_hi, uint16_t vol_l, uint16_t vol_r);
