// The render clock: whole output frames owed since the last render, 768 guest cycles each,
// rendered in blocks and handed to the output chain.
#include "psx/spu/audio_trace.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_shadow.h"
#include "psx/spu/spu_state.h"
#include "psx_cycles.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

int32_t clamp16(int32_t x) {
    return std::clamp(x, -32768, 32767);
}

// The four capture buffers (CD left and right, voices 1 and 3) take one 16-bit word per frame
// at the same position.
constexpr uint32_t kCaptureBuffers = 4;
constexpr uint32_t kCaptureBufferBytes = 0x400;

void capture_frame(int32_t cd_l, int32_t cd_r, int32_t voice1, int32_t voice3) {
    const int32_t values[kCaptureBuffers] = {cd_l, cd_r, voice1, voice3};
    const uint32_t pos = g_spu.capture_pos;
    // Only a restored state can hold a position past the buffers; it still lands in RAM.
    auto address = [pos](uint32_t k) { return (pos + k * kCaptureBufferBytes) & kSpuRamMask; };
    // The interrupt tests go first: the writes cannot change what they find.
    if (spu_irq_armed())
        for (uint32_t k = 0; k < kCaptureBuffers; ++k)
            spu_irq_test(address(k), 2);
    uint8_t* ram = g_spu.ram;
    const auto put = [ram](uint32_t a, uint32_t a1, int32_t value) {
        const uint16_t v = static_cast<uint16_t>(value);
        ram[a] = static_cast<uint8_t>(v);
        ram[a1] = static_cast<uint8_t>(v >> 8);
    };
    if (pos < kCaptureBufferBytes) {
        // Inside the buffers no word reaches the end of RAM.
        for (uint32_t k = 0; k < kCaptureBuffers; ++k)
            put(pos + k * kCaptureBufferBytes, pos + k * kCaptureBufferBytes + 1, values[k]);
    } else {
        for (uint32_t k = 0; k < kCaptureBuffers; ++k)
            put(address(k), (address(k) + 1) & kSpuRamMask, values[k]);
    }
    g_spu.capture_pos = (pos + 2) & (kCaptureBufferBytes - 1);
}

// The capture buffers' words of a whole block at once, in the order capture_frame would write
// them: for a block mixed voice by voice, with the interrupt not armed, the position inside the
// buffers and the reverb idle or its work area above them, nothing else in the block reads or
// writes them. A voice outside `live` gives 0 on every frame, as frames past the CD's do.
void capture_block(const SpuVoiceMix* mix, const int16_t* cd, uint32_t cd_frames, uint32_t frames,
                   uint64_t live) {
    uint8_t* ram = g_spu.ram;
    const uint32_t pos = g_spu.capture_pos;
    // Buffer k's words of frames [from, from + n), at `at` bytes into it; word(f) is frame f's.
    // Sound RAM holds its halfwords low byte first, as the host does: one 16-bit store each.
    const auto fill = [ram](uint32_t k, uint32_t at, uint32_t from, uint32_t n, auto word) {
        uint8_t* out = ram + k * kCaptureBufferBytes + at;
        for (uint32_t i = 0; i < n; ++i) {
            const uint16_t v = static_cast<uint16_t>(word(from + i));
            std::memcpy(out + 2 * i, &v, sizeof v);
        }
    };
    const auto zero = [ram](uint32_t k, uint32_t at, uint32_t n) {
        std::memset(ram + k * kCaptureBufferBytes + at, 0, 2 * static_cast<size_t>(n));
    };
    // The position wraps at the buffers' end: one run of frames up to it at a time.
    for (uint32_t f = 0, at = pos; f < frames; at = 0) {
        const uint32_t n = std::min(frames - f, (kCaptureBufferBytes - at) / 2);
        const uint32_t with_cd = std::min(n, cd_frames > f ? cd_frames - f : 0);
        for (uint32_t side = 0; side < 2; ++side) {
            fill(side, at, f, with_cd, [cd, side](uint32_t i) { return cd[i * 2 + side]; });
            zero(side, at + 2 * with_cd, n - with_cd);
        }
        if ((live >> 1) & 1)
            fill(2, at, f, n, [mix](uint32_t i) { return mix[i].voice1; });
        else
            zero(2, at, n);
        if ((live >> 3) & 1)
            fill(3, at, f, n, [mix](uint32_t i) { return mix[i].voice3; });
        else
            zero(3, at, n);
        f += n;
        g_spu.capture_pos = (at + 2 * n) & (kCaptureBufferBytes - 1);
    }
}

uint32_t voice_count() {
    return g_spu.private_enabled ? kSpuAllVoices : kSpuVoices;
}

// The voices with a volume side in sweep mode; only theirs move from frame to frame.
uint64_t sweeping_voice_mask() {
    uint64_t mask = 0;
    for (uint32_t v = 0; v < voice_count(); ++v) {
        const uint16_t* r = spu_voice_regs(v);
        if ((r[kVRegVolL] | r[kVRegVolR]) & 0x8000) mask |= uint64_t{1} << v;
    }
    return mask;
}

// A volume sweep moves only in sweep mode.
void sweep_step(SpuVolumeSweep& sweep, uint16_t reg) {
    if (reg & 0x8000) spu_sweep_step(sweep, reg);
}

int32_t noise_frame_step(uint16_t ctrl) {
    return static_cast<int32_t>((ctrl >> 8) & 3) + 4;
}

void noise_step(uint16_t ctrl) {
    g_spu.noise_timer -= noise_frame_step(ctrl);
    if (g_spu.noise_timer >= 0) return;
    const uint32_t old = g_spu.noise_lfsr;
    const uint32_t fb = ((old >> 15) ^ (old >> 12) ^ (old >> 11) ^ (old >> 10)) & 1;
    g_spu.noise_lfsr = static_cast<uint16_t>(((old << 1) + fb) ^ 1);
    const int32_t reload = 0x20000 >> ((ctrl >> 10) & 0xF);
    g_spu.noise_timer += reload;
    if (g_spu.noise_timer < 0) g_spu.noise_timer += reload;
}

// The noise generator over `frames` frames, each frame's output before its step into
// values[0..frames) when given; without them the frames that only count the timer down pass at
// once.
void noise_run(uint16_t ctrl, uint32_t frames, uint16_t* values) {
    if (values != nullptr) {
        for (uint32_t f = 0; f < frames; ++f) {
            values[f] = g_spu.noise_lfsr;
            noise_step(ctrl);
        }
        return;
    }
    const int32_t d = noise_frame_step(ctrl);
    for (uint32_t left = frames; left > 0;) {
        const int32_t t = g_spu.noise_timer;
        const uint32_t counting = std::min(t >= 0 ? static_cast<uint32_t>(t / d) : 0u, left);
        g_spu.noise_timer -= static_cast<int32_t>(counting) * d;
        left -= counting;
        if (left == 0) break;
        noise_step(ctrl);
        --left;
    }
}

// What stays fixed for a whole block: registers change only between blocks.
struct BlockPlan {
    uint16_t ctrl;
    bool voices_live; // the voice sweeps step (some voice is live or the shadow tap records)
    bool by_voice;    // the voices were mixed voice by voice into g_spu.block_mix
    SpuVoiceSet voices;
    uint64_t sweeping;
    uint32_t cd_frames; // CD frames taken for the block; later frames read as silence
    SpuReverbPlan reverb;
    bool reverb_idle;   // every reverb step of the block only moves on (spu_reverb_idle)
    bool capture_whole; // the capture buffers take the block's words at its end (capture_block)
    bool main_swept;    // a main volume side sweeps; else both stay at main_l and main_r
    int32_t main_l, main_r;
    bool metered; // the level meters are armed: the voices-only mix is kept for theirs
};

// Frame f's voices, frame by frame: the sweeps step, then the live voices mix.
SpuVoiceMix mix_frame(const BlockPlan& plan, SpuShadowFrame* tap) {
    if (!plan.voices_live) return SpuVoiceMix{};
    for (uint64_t m = plan.sweeping; m != 0; m &= m - 1) {
        const uint32_t v = static_cast<uint32_t>(std::countr_zero(m));
        const uint16_t* r = spu_voice_regs(v);
        sweep_step(g_spu.sweep_voice_env[v][0], r[kVRegVolL]);
        sweep_step(g_spu.sweep_voice_env[v][1], r[kVRegVolR]);
    }
    return spu_voices_mix(plan.voices, tap);
}

// A frame's dry and reverb inputs: its voices' mix and the CD input at its volumes.
struct SideInputs {
    int32_t dry_l, dry_r, rev_l, rev_r;
};
[[gnu::always_inline]] inline SideInputs side_inputs(const BlockPlan& plan, const SpuVoiceMix& mix,
                                                     uint32_t f) {
    SideInputs in{mix.dry_l, mix.dry_r, mix.rev_l, mix.rev_r};
    if (!(plan.ctrl & kSpuCtrlCdIn)) return in;
    int16_t cd_l = 0, cd_r = 0;
    if (f < plan.cd_frames) {
        cd_l = g_spu.block_cd[f * 2];
        cd_r = g_spu.block_cd[f * 2 + 1];
    }
    const int32_t l = (cd_l * static_cast<int16_t>(g_spu.regs[kRegCdVolL])) >> 15;
    const int32_t r = (cd_r * static_cast<int16_t>(g_spu.regs[kRegCdVolR])) >> 15;
    in.dry_l += l;
    in.dry_r += r;
    if (plan.ctrl & kSpuCtrlCdReverb) {
        in.rev_l += l;
        in.rev_r += r;
    }
    return in;
}

// One side of an output frame: its dry mix and reverb output at the main volume.
int16_t output_side(int32_t mixed, int32_t main) {
    return static_cast<int16_t>(std::min((spu_clamp16_seldom(mixed) * main) >> 15, 32767));
}

// Whether a block's frames take the plain way: mixed voice by voice, with no shadow tap, the main
// volumes fixed and the capture buffers written at the block's end.
bool plain_frames(const BlockPlan& plan, bool tap_on) {
    return plan.by_voice && !tap_on && !plan.main_swept && plan.capture_whole;
}

// Output frame f of the block into g_spu.block, its voices-only mix into g_spu.block_voices;
// kPlain: the block's frames take the plain way (plain_frames), which leaves the tap null.
template <bool kPlain>
[[gnu::always_inline]] inline void render_frame(const BlockPlan& plan, uint32_t f,
                                                SpuShadowFrame* tap) {
    const bool by_voice = kPlain || plan.by_voice;
    const bool main_swept = !kPlain && plan.main_swept;
    const bool reverb_idle = plan.reverb_idle;
    const bool capture_whole = kPlain || plan.capture_whole;
    if (kPlain) tap = nullptr;
    const uint16_t ctrl = plan.ctrl;
    int16_t* out = &g_spu.block[f * 2];
    if (tap != nullptr) std::memset(tap, 0, sizeof(*tap));
    const int32_t main_l =
        main_swept ? spu_current_volume(g_spu.sweep_main_env[0], g_spu.regs[kRegMainVolL])
                   : plan.main_l;
    const int32_t main_r =
        main_swept ? spu_current_volume(g_spu.sweep_main_env[1], g_spu.regs[kRegMainVolR])
                   : plan.main_r;
    if (tap != nullptr) {
        tap->main_l = static_cast<int16_t>(main_l / 2);
        tap->main_r = static_cast<int16_t>(main_r / 2);
        tap->enabled = 1;
    }
    if (main_swept) {
        sweep_step(g_spu.sweep_main_env[0], g_spu.regs[kRegMainVolL]);
        sweep_step(g_spu.sweep_main_env[1], g_spu.regs[kRegMainVolR]);
    }

    const SpuVoiceMix mix = by_voice ? g_spu.block_mix[f] : mix_frame(plan, tap);
    if (plan.metered) {
        g_spu.block_voices[f * 2] = static_cast<int16_t>(clamp16(mix.dry_l));
        g_spu.block_voices[f * 2 + 1] = static_cast<int16_t>(clamp16(mix.dry_r));
    }

    int16_t cd_l = 0, cd_r = 0;
    if (f < plan.cd_frames) {
        cd_l = g_spu.block_cd[f * 2];
        cd_r = g_spu.block_cd[f * 2 + 1];
    }
    const SideInputs in = side_inputs(plan, mix, f);
    const int32_t dry_l = in.dry_l, dry_r = in.dry_r, rev_l = in.rev_l, rev_r = in.rev_r;

    if (!capture_whole) capture_frame(cd_l, cd_r, mix.voice1, mix.voice3);

    if (!by_voice) noise_step(ctrl); // mixed voice by voice, the block's noise ran first

    int32_t out_l, out_r;
    if (g_spu.rev_phase) {
        const int32_t in_l = clamp16((rev_l + g_spu.rev_in_hold_l) >> 1);
        const int32_t in_r = clamp16((rev_r + g_spu.rev_in_hold_r) >> 1);
        const int32_t old_l = g_spu.rev_out_l;
        const int32_t old_r = g_spu.rev_out_r;
        if (reverb_idle)
            spu_reverb_idle_step(plan.reverb);
        else
            spu_reverb_step(plan.reverb, in_l, in_r, (ctrl & kSpuCtrlReverbWrite) != 0);
        out_l = (old_l + g_spu.rev_out_l) >> 1;
        out_r = (old_r + g_spu.rev_out_r) >> 1;
        g_spu.rev_phase = 0;
    } else {
        g_spu.rev_in_hold_l = rev_l;
        g_spu.rev_in_hold_r = rev_r;
        out_l = g_spu.rev_out_l;
        out_r = g_spu.rev_out_r;
        g_spu.rev_phase = 1;
    }

    out[0] = output_side(dry_l + out_l, main_l);
    out[1] = output_side(dry_r + out_r, main_r);
}

// The plain way's frames (plain_frames) with the reverb idle. The first two take the whole way, for
// the reverb's output from before the block still sounds in them; an idle reverb step leaves it 0,
// so from the third frame on a frame's output is its dry mix at the main volumes, and of the reverb
// only its position and the input held for the next step move.
void render_plain_frames(const BlockPlan& plan, uint32_t frames) {
    constexpr uint32_t kHead = 2;
    const uint32_t head = std::min(frames, kHead);
    for (uint32_t f = 0; f < head; ++f)
        render_frame<true>(plan, f, nullptr);
    if (frames == head) return;
    const uint32_t cd_end = (plan.ctrl & kSpuCtrlCdIn) ? std::min(plan.cd_frames, frames) : 0;
    const SpuVoiceMix* mix = g_spu.block_mix;
    const auto run = [&plan, mix](uint32_t from, uint32_t to, auto with_cd) {
        int16_t* out = g_spu.block + 2 * from;
        for (const SpuVoiceMix* m = mix + from; m != mix + to; ++m, out += 2) {
            int32_t dry_l = m->dry_l, dry_r = m->dry_r;
            if constexpr (decltype(with_cd)::value) {
                const SideInputs in = side_inputs(plan, *m, static_cast<uint32_t>(m - mix));
                dry_l = in.dry_l;
                dry_r = in.dry_r;
            }
            out[0] = output_side(dry_l, plan.main_l);
            out[1] = output_side(dry_r, plan.main_r);
        }
    };
    run(head, std::max(head, cd_end), std::true_type{});
    run(std::max(head, cd_end), frames, std::false_type{});
    for (uint32_t f = head; plan.metered && f < frames; ++f) {
        g_spu.block_voices[f * 2] = static_cast<int16_t>(clamp16(mix[f].dry_l));
        g_spu.block_voices[f * 2 + 1] = static_cast<int16_t>(clamp16(mix[f].dry_r));
    }
    // Frames that start in phase 0 hold their reverb input, the others step.
    const uint32_t rest = frames - head;
    const uint32_t phase = g_spu.rev_phase;
    const uint32_t last_held = frames - 1 - ((phase + rest - 1) & 1);
    if (last_held >= head) {
        const SideInputs in = side_inputs(plan, g_spu.block_mix[last_held], last_held);
        g_spu.rev_in_hold_l = in.rev_l;
        g_spu.rev_in_hold_r = in.rev_r;
    }
    spu_reverb_idle_steps(plan.reverb, (rest + phase) / 2);
    g_spu.rev_phase = static_cast<uint8_t>((phase + rest) & 1);
}

// With the SPU off every frame is silent and nothing else moves.
void render_frames(const BlockPlan& plan, uint32_t frames, bool tap_on) {
    if (!(plan.ctrl & kSpuCtrlOn)) {
        std::memset(g_spu.block, 0, static_cast<size_t>(frames) * 4);
        for (uint32_t f = 0; tap_on && f < frames; ++f) {
            std::memset(spu_shadow_tap_frame(), 0, sizeof(SpuShadowFrame));
            spu_shadow_tap_end_frame();
        }
        return;
    }
    if (plan.by_voice) {
        // The noise first: nothing else in a frame reads or moves it.
        const bool noisy = (plan.voices.noise & plan.voices.live) != 0;
        noise_run(plan.ctrl, frames, noisy ? g_spu.block_noise : nullptr);
        if (plan.voices_live)
            spu_voices_mix_block(plan.voices, plan.sweeping, frames,
                                 noisy ? g_spu.block_noise : nullptr, g_spu.block_mix);
        else
            std::memset(g_spu.block_mix, 0, sizeof(SpuVoiceMix) * frames);
    }
    if (plain_frames(plan, tap_on) && plan.reverb_idle) {
        render_plain_frames(plan, frames);
    } else if (plain_frames(plan, tap_on)) {
        for (uint32_t f = 0; f < frames; ++f)
            render_frame<true>(plan, f, nullptr);
    } else {
        for (uint32_t f = 0; f < frames; ++f) {
            render_frame<false>(plan, f, tap_on ? spu_shadow_tap_frame() : nullptr);
            if (tap_on) spu_shadow_tap_end_frame();
        }
    }
    if (plan.capture_whole)
        capture_block(g_spu.block_mix, g_spu.block_cd, plan.cd_frames, frames, plan.voices.live);
    audio_trace_pcm(3, g_spu.block_voices, static_cast<int>(frames));
}

void render_block(uint32_t frames, bool push) {
    BlockPlan plan{};
    plan.ctrl = g_spu.regs[kRegCtrl];
    plan.metered = audio_levels_armed();
    spu_shadow_tap_begin_block();
    const bool tap_on = spu_shadow_tap_frame() != nullptr;
    plan.voices = spu_voice_set();
    plan.voices_live = plan.voices.live != 0 || tap_on;
    plan.sweeping = sweeping_voice_mask();
    spu_reverb_plan(plan.reverb);
    // Registers stay through the block, and an interrupt armed at its start can only fire in it:
    // a reverb idle at the start stays idle, and volumes that do not sweep stay.
    plan.reverb_idle = spu_reverb_idle((plan.ctrl & kSpuCtrlReverbWrite) != 0);
    plan.main_swept = ((g_spu.regs[kRegMainVolL] | g_spu.regs[kRegMainVolR]) & 0x8000) != 0;
    plan.main_l = spu_current_volume(g_spu.sweep_main_env[0], g_spu.regs[kRegMainVolL]);
    plan.main_r = spu_current_volume(g_spu.sweep_main_env[1], g_spu.regs[kRegMainVolR]);
    if (plan.ctrl & kSpuCtrlOn) {
        plan.cd_frames = spu_cd_pop_frames(g_spu.block_cd, frames);
        if (plan.ctrl & kSpuCtrlCdIn) spu_cd_note_underflows(frames - plan.cd_frames);
        // What the block writes: the capture buffers (beyond them only after a restored
        // state's odd position) and, with reverb writes on, the work area.
        const uint32_t from = g_spu.capture_pos < kCaptureBufferBytes
                                  ? kCaptureBuffers * kCaptureBufferBytes
                                  : kSpuRamBytes;
        const uint32_t to = (plan.ctrl & kSpuCtrlReverbWrite) ? plan.reverb.base : kSpuRamBytes;
        spu_voices_walk_silent(plan.voices, frames, from, to);
        plan.by_voice = !tap_on && spu_voices_mix_by_voice(plan.voices, frames, from, to);
        plan.capture_whole =
            plan.by_voice && !spu_irq_armed() && g_spu.capture_pos < kCaptureBufferBytes &&
            (plan.reverb.base >= kCaptureBuffers * kCaptureBufferBytes || plan.reverb_idle);
    }
    render_frames(plan, frames, tap_on);

    g_spu.render_frames += frames;
    if (plan.metered) {
        const AudioPcmLevels levels = audio_pcm_levels(g_spu.block, static_cast<int>(frames));
        g_spu.nonzero_frames += levels.nonzero;
        g_spu.last_peak = levels.peak;
        g_spu.peak = std::max(g_spu.peak, levels.peak);
    }
    spu_shadow_process(g_spu.block, static_cast<int>(frames));
    if (g_spu.pcm_overlay != nullptr) g_spu.pcm_overlay(g_spu.block, static_cast<int>(frames));
    audio_trace_pcm(0, g_spu.block, static_cast<int>(frames));
    if (push) spu_output_push(g_spu.block, frames);
}

} // namespace

void spu_catch_up() {
    const uint64_t now = psx_get_cycle_count();
    if (!g_spu.s_clock_valid) {
        g_spu.s_clock = now;
        g_spu.s_clock_valid = 1;
        return;
    }
    if (now < g_spu.s_clock) {
        g_spu.s_clock = now;
        return;
    }
    const uint64_t elapsed = now - g_spu.s_clock;
    if (elapsed < kSpuFrameCycles || g_spu.s_catching_up) return;
    uint64_t frames = elapsed / kSpuFrameCycles;
    g_spu.s_catching_up = true;
    g_spu.s_clock += frames * kSpuFrameCycles;
    const bool push = g_spu.s_output_suppressed == nullptr || g_spu.s_output_suppressed() == 0;
    while (frames > 0) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, kSpuBlockFrames));
        render_block(n, push);
        frames -= n;
    }
    g_spu.s_catching_up = false;
}
