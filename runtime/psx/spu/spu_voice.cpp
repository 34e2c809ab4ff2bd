// The per-voice engine: key-on and key-off, ADPCM block fetch and decode, Gaussian
// interpolation or noise, the ADSR envelope, pitch with modulation, and the volume sweeps.
#include "psx/spu/spu_voice.h"
#include "psx/spu/spu_debug.h"
#include "psx/spu/spu_shadow.h"
#include "psx/spu/spu_state.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr int32_t kF0[5] = {0, 60, 115, 98, 122};
constexpr int32_t kF1[5] = {0, 0, -52, -55, -60};
constexpr uint8_t kSilentEnd[16] = {0x00, 0x01};

int32_t clamp16(int32_t x) {
    return std::clamp(x, -32768, 32767);
}

// The step rule shared by the envelope phases and the volume sweeps. Returns true when the
// counter wrapped and `delta` is to be applied to the level.
struct EnvStep {
    int32_t rate;
    bool decreasing;
    bool exponential;
    int32_t never_moves_rate; // the rate whose zero increment stays zero
};

// A step rule worked out for its rate: the level and increment it steps by, which an exponential
// fall scales by the level and an exponential rise changes from level 0x6000 on.
struct EnvPlan {
    int32_t delta, inc;
    int32_t delta_high, inc_high; // an exponential rise's from level 0x6000
    bool by_level;                // an exponential fall
    bool knee;                    // an exponential rise
};

EnvPlan plan_env(const EnvStep& p) {
    const int32_t r = p.rate;
    const int32_t shift = r >> 2;
    const int32_t step = p.decreasing ? -8 + (r & 3) : 7 - (r & 3);
    const int32_t scaled = r < 44 ? step * (1 << (11 - shift)) : step;
    const int32_t inc = r < 48 ? 0x8000 : (0x8000 >> std::min(shift - 11, 31));
    const auto moving = [&](int32_t i) { return i == 0 && r != p.never_moves_rate ? 1 : i; };
    EnvPlan e{scaled,
              moving(inc),
              scaled,
              moving(inc),
              p.exponential && p.decreasing,
              p.exponential && !p.decreasing};
    if (e.knee) {
        if (r < 40) {
            e.delta_high = scaled >> 2;
        } else if (r < 44) {
            e.delta_high = scaled >> 1;
            e.inc_high = moving(0x4000);
        } else {
            e.inc_high = moving(inc >> 2);
        }
    }
    return e;
}

[[gnu::always_inline]] inline bool env_planned_step(const EnvPlan& e, int32_t level,
                                                    int32_t& counter, int32_t& delta) {
    const bool high = e.knee && level >= 0x6000;
    delta = high ? e.delta_high : e.by_level ? (e.delta * level) >> 15 : e.delta;
    counter += high ? e.inc_high : e.inc;
    if (!(counter & 0x8000)) return false;
    counter = 0;
    return true;
}

bool env_step(const EnvStep& p, int32_t level, int32_t& counter, int32_t& delta) {
    return env_planned_step(plan_env(p), level, counter, delta);
}

// The step rule of each envelope phase, from the ADSR registers.
EnvStep adsr_rule(uint8_t phase, uint16_t lo, uint16_t hi) {
    switch (phase) {
    case kSpuAttack:
        return {(lo >> 8) & 0x7F, false, (lo & 0x8000) != 0, 127};
    case kSpuDecay:
        return {((lo >> 4) & 0xF) * 4, true, true, -1};
    case kSpuSustain:
        return {(hi >> 6) & 0x7F, (hi & 0x4000) != 0, (hi & 0x8000) != 0, 127};
    default:
        return {(hi & 0x1F) * 4, true, (hi & 0x20) != 0, 124};
    }
}

// One envelope step; plan_of(phase) gives the phase's worked-out rule.
template <typename PlanOf>
[[gnu::always_inline]] inline void adsr_step(SpuVoice& vc, uint16_t lo, uint16_t hi,
                                             PlanOf&& plan_of) {
    int32_t level = static_cast<uint16_t>(vc.level);
    int32_t delta = 0;
    if (vc.phase == kSpuAttack && level == 0x7FFF) vc.phase = kSpuDecay;
    if (!env_planned_step(plan_of(vc.phase), level, vc.env_counter, delta)) return;
    switch (vc.phase) {
    case kSpuAttack:
        level = std::min(level + delta, 0x7FFF);
        break;
    case kSpuDecay:
        level = std::max(level + delta, 0);
        if (static_cast<uint32_t>(level) < ((lo & 0xFu) + 1) * 0x800) vc.phase = kSpuSustain;
        break;
    case kSpuSustain:
        level = static_cast<int16_t>(level + delta);
        if (level < 0) level = (hi & 0x4000) != 0 ? 0 : 0x7FFF;
        break;
    default:
        level = std::max(level + delta, 0);
        break;
    }
    vc.level = static_cast<int16_t>(level);
}

const uint8_t* block_source(const SpuVoice& vc, uint32_t p) {
    if (vc.bank == 0) {
        spu_irq_test(p, 16);
        return g_spu.ram + p;
    }
    if (vc.bank < 32) {
        const SpuSampleBank& b = g_spu.sample_banks[vc.bank];
        if (b.data != nullptr && b.length >= 16 && p <= b.length - 16) return b.data + p;
    }
    return kSilentEnd;
}

// Where a block rendered voice by voice puts the events its fetches log: in the block's list,
// stamped with the frame, to be logged in the order frame by frame rendering logs them. Null: at
// once.
struct DeferredEvents {
    uint32_t frame;
};

void log_fetch_event(uint8_t kind, uint32_t v, uint32_t address, const DeferredEvents* defer) {
    if (defer == nullptr) {
        spu_voice_log_event(kind, v, address);
        return;
    }
    g_spu.block_events[g_spu.block_event_count++] = {static_cast<uint16_t>(defer->frame), kind,
                                                     static_cast<uint8_t>(v), address};
}

void fetch_block(uint32_t v, SpuVoice& vc, const DeferredEvents* defer = nullptr) {
    const bool hardware = v < kSpuVoices;
    if (vc.flags & 0x01) {
        vc.address = vc.repeat & kSpuRamMask;
        if (vc.flags & 0x02) {
            if (vc.active) log_fetch_event(4, v, vc.repeat, defer);
        } else {
            if (vc.active) log_fetch_event(3, v, vc.repeat, defer);
            vc.phase = kSpuRelease;
            vc.env_counter = 0;
            vc.level = 0;
        }
    }
    uint32_t p = vc.address & kSpuRamMask;
    if (p >= 0x7FFF1) p = 0;
    const uint8_t* src = block_source(vc, p);
    vc.previous[0] = vc.samples[25];
    vc.previous[1] = vc.samples[26];
    vc.previous[2] = vc.samples[27];
    spu_decode_adpcm_block(src, vc.samples, vc.history1, vc.history2);
    const uint8_t block_flags = src[1];
    if (block_flags & 0x04) {
        vc.repeat = p;
        if (hardware) g_spu.regs[v * 8 + kVRegRepeat] = static_cast<uint16_t>(p / 8);
    }
    vc.flags = block_flags;
    vc.address = (p + 16) & kSpuRamMask;
    if (hardware && (block_flags & 0x01)) g_spu.endx_latch |= 1u << v;
    vc.position -= 28;
}

[[gnu::always_inline]] inline int32_t gauss(const SpuVoice& vc) {
    const int32_t i = static_cast<int32_t>((vc.counter >> 4) & 0xFF);
    const int32_t p = vc.position;
    const int16_t* g = spu_gauss_table;
    int32_t sum;
    if (p >= 3) {
        const int16_t* s = &vc.samples[p - 3];
        sum = g[255 - i] * s[0] + g[511 - i] * s[1] + g[256 + i] * s[2] + g[i] * s[3];
    } else {
        // The first samples of a block reach back into the block before. Positions run from 0
        // to 27; saying so keeps the compiler from reasoning about negative ones.
        if (p < 0) __builtin_unreachable();
        auto s = [&](int32_t k) -> int32_t { return k >= 0 ? vc.samples[k] : vc.previous[3 + k]; };
        sum = g[255 - i] * s(p - 3) + g[511 - i] * s(p - 2) + g[256 + i] * s(p - 1) + g[i] * s(p);
    }
    return static_cast<int16_t>(sum >> 15);
}

void record_shadow(uint32_t v, const SpuVoice& vc, SpuShadowVoiceSlot& slot) {
    for (int k = 0; k < 4; ++k)
        slot.s[k] = vc.samples[std::clamp(vc.position - 1 + k, 0, 27)];
    slot.fraction = static_cast<float>(vc.counter) / 4096.0f;
    slot.level = static_cast<uint16_t>(vc.level);
    slot.vol_l = static_cast<int16_t>(g_spu.sweep_voice_env[v][0].level / 2);
    slot.vol_r = static_cast<int16_t>(g_spu.sweep_voice_env[v][1].level / 2);
    slot.valid = 1;
}

} // namespace

void spu_decode_adpcm_block(const uint8_t* block, int16_t* out28, int16_t& history1,
                            int16_t& history2) {
    const uint8_t header = block[0];
    const int32_t shift = std::min(header & 0x0F, 12);
    const int32_t filter = header >= 0x50 ? 0 : header >> 4;
    const int32_t f0 = kF0[filter];
    const int32_t f1 = kF1[filter];
    int32_t h1 = history1;
    int32_t h2 = history2;
    auto sample = [&](int32_t n) {
        const int32_t s = clamp16(((n * 4096) >> shift) + ((f0 * h1 + f1 * h2 + 32) >> 6));
        h2 = h1;
        h1 = s;
        return static_cast<int16_t>(s);
    };
    // Each data byte holds two signed nibbles, the earlier sample in the low one.
    for (int k = 0; k < 14; ++k) {
        const uint8_t byte = block[2 + k];
        out28[2 * k] = sample(static_cast<int8_t>(byte << 4) >> 4);
        out28[2 * k + 1] = sample(static_cast<int8_t>(byte) >> 4);
    }
    history1 = static_cast<int16_t>(h1);
    history2 = static_cast<int16_t>(h2);
}

void spu_sweep_step(SpuVolumeSweep& sweep, uint16_t reg) {
    if (!(reg & 0x8000)) return;
    const bool invert = (reg & 0x1000) != 0;
    int32_t m = std::clamp<int32_t>(invert ? -sweep.level : sweep.level, 0, 0x7FFF);
    const EnvStep p{reg & 0x7F, (reg & 0x2000) != 0, (reg & 0x4000) != 0, 127};
    int32_t delta = 0;
    if (env_step(p, m, sweep.counter, delta)) m = std::clamp(m + delta, 0, 0x7FFF);
    sweep.level = static_cast<int16_t>(invert ? -m : m);
}

void spu_voice_log_event(uint8_t kind, uint32_t v, uint32_t address) {
    const uint16_t* r = spu_voice_regs(v);
    spu_event_log(kind, static_cast<uint8_t>(v), r[kVRegPitch], address, r[kVRegAdsrLo],
                  r[kVRegAdsrHi], r[kVRegVolL], r[kVRegVolR]);
}

void spu_voice_key_on(uint32_t v) {
    SpuVoice& vc = g_spu.voices[v];
    const uint16_t* r = &g_spu.regs[v * 8];
    vc.bank = vc.next_bank;
    vc.next_bank = 0;
    std::memset(vc.samples, 0, sizeof(vc.samples));
    std::memset(vc.previous, 0, sizeof(vc.previous));
    vc.counter = 0;
    vc.history1 = vc.history2 = 0;
    vc.flags = 0;
    vc.level = 0;
    vc.env_counter = 0;
    vc.phase = kSpuAttack;
    vc.active = 1;
    vc.address = (r[kVRegStart] & 0xFFFEu) * 8;
    vc.repeat = (r[kVRegRepeat] & 0xFFFEu) * 8;
    vc.position = 28;
    g_spu.key_on_count += 1;
    g_spu.endx_latch &= ~(1u << v);
    spu_voice_log_event(1, v, vc.address);
}

void spu_voice_key_off(uint32_t v) {
    SpuVoice& vc = g_spu.voices[v];
    if (!vc.active) return;
    spu_voice_log_event(2, v, vc.address);
    vc.phase = kSpuRelease;
    vc.env_counter = 0;
}

namespace {

// Pitch counter steps of one frame: a pitch moves at most four samples.
constexpr uint32_t kMaxPitch = 0x4000;
constexpr uint32_t kBlockSamples = 28;
constexpr uint32_t kBlockBytes = 16;

// One frame of voice v, its state in vc and its registers in r; returns its output e. prev_e is
// the output of voice v-1 this frame, noise_value the noise generator's output; plan_of(phase)
// gives the envelope phase's worked-out rule.
template <typename PlanOf>
[[gnu::always_inline]] inline int32_t voice_frame(uint32_t v, SpuVoice& vc, const uint16_t* r,
                                                  bool noise, uint16_t noise_value, bool pitch_mod,
                                                  int32_t prev_e, SpuShadowVoiceSlot* slot,
                                                  const DeferredEvents* defer, PlanOf&& plan_of) {
    if (!vc.active && (v >= kSpuVoices || (r[kVRegPitch] == 0 && vc.position < 28))) return 0;

    if (vc.position >= 28) fetch_block(v, vc, defer);

    int32_t e = 0;
    if (vc.active) {
        const int32_t raw = noise ? static_cast<int16_t>(noise_value) : gauss(vc);
        e = clamp16((raw * static_cast<int32_t>(static_cast<uint16_t>(vc.level))) >> 15);
        if (slot != nullptr) record_shadow(v, vc, *slot);
        adsr_step(vc, r[kVRegAdsrLo], r[kVRegAdsrHi], plan_of);
        if (vc.phase == kSpuRelease && vc.level == 0) vc.active = 0;
    }

    uint32_t p = r[kVRegPitch];
    if (pitch_mod) {
        const int32_t sp = static_cast<int16_t>(p);
        p = static_cast<uint32_t>((sp * (prev_e + 0x8000)) >> 15) & 0xFFFF;
    }
    p = std::min<uint32_t>(p, kMaxPitch);
    vc.counter += p;
    vc.position += static_cast<int32_t>(vc.counter >> 12);
    vc.counter &= 0xFFF;
    return e;
}

// Whether a voice's block fetches over `frames` frames stay inside sound RAM's bytes [from, to):
// walked block by block as the fetches go (the next block, or the loop address after a loop end;
// a loop start sets that address), reading the flags there, which nothing in the block writes
// while every fetch stays inside. A voice moving `pitch` a frame fetches at most once per 28
// samples.
bool fetches_stay_inside(const SpuVoice& vc, uint32_t pitch, uint32_t frames, uint32_t from,
                         uint32_t to) {
    if (vc.bank != 0) return true; // mod sample banks are host memory
    const uint64_t samples =
        static_cast<uint64_t>(vc.position) + ((vc.counter + uint64_t{frames} * pitch) >> 12);
    uint32_t next = vc.address & kSpuRamMask, repeat = vc.repeat & kSpuRamMask;
    uint8_t flags = vc.flags;
    for (uint64_t fetches = samples / kBlockSamples + 1; fetches > 0; --fetches) {
        if (flags & 0x01) next = repeat;
        const uint32_t p = next >= kSpuRamBytes - kBlockBytes + 1 ? 0 : next;
        if (p < from || p + kBlockBytes > to) return false;
        flags = g_spu.ram[p + 1];
        if (flags & 0x04) repeat = p;
        next = (p + kBlockBytes) & kSpuRamMask;
    }
    return true;
}

} // namespace

void spu_voices_walk_silent(SpuVoiceSet& set, uint32_t frames, uint32_t from, uint32_t to) {
    // A fetch could raise the interrupt, whose place among the block's other accesses counts.
    if (spu_irq_armed()) return;
    const uint64_t candidates = set.live & ~set.pitch_mod & ((uint64_t{1} << kSpuVoices) - 1);
    for (uint64_t m = candidates; m != 0; m &= m - 1) {
        const uint32_t v = static_cast<uint32_t>(std::countr_zero(m));
        SpuVoice& vc = g_spu.voices[v];
        const uint32_t pitch = std::min<uint32_t>(g_spu.regs[v * 8 + kVRegPitch], kMaxPitch);
        if (vc.active || !fetches_stay_inside(vc, pitch, frames, from, to)) continue;
        // From fetch to fetch at once: a frame fetches when it starts at the block's end, then
        // moves the counter by the pitch; the frames up to the next block's end only count.
        for (uint32_t left = frames; left > 0;) {
            if (vc.position >= static_cast<int32_t>(kBlockSamples)) fetch_block(v, vc);
            const int32_t short_of = static_cast<int32_t>(kBlockSamples) - vc.position;
            const uint64_t owed = static_cast<uint64_t>(std::max(short_of, 0)) << 12;
            uint64_t due = 1; // a frame at a time where a frame may already fetch again
            if (short_of > 0 && pitch == 0)
                due = left;
            else if (short_of > 0 && owed > vc.counter)
                due = (owed - vc.counter + pitch - 1) / pitch;
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(due, left));
            const uint64_t moved = vc.counter + uint64_t{n} * pitch;
            vc.position += static_cast<int32_t>(moved >> 12);
            vc.counter = static_cast<uint32_t>(moved & 0xFFF);
            left -= n;
        }
        set.live &= ~(uint64_t{1} << v);
    }
}

namespace {

// Voice v's output e at its current volumes, into a frame's mix.
void mix_in(SpuVoiceMix& mix, const SpuVoiceSet& set, uint32_t v, int32_t e) {
    if (v == 1) mix.voice1 = e;
    if (v == 3) mix.voice3 = e;
    const int32_t l = (g_spu.sweep_voice_env[v][0].level * e) >> 15;
    const int32_t r = (g_spu.sweep_voice_env[v][1].level * e) >> 15;
    mix.dry_l += l;
    mix.dry_r += r;
    if ((set.reverb_send >> v) & 1) {
        mix.rev_l += l;
        mix.rev_r += r;
    }
}

// A voice's volume sweeps over one frame.
void sweep_voice(uint32_t v, const uint16_t* r) {
    spu_sweep_step(g_spu.sweep_voice_env[v][0], r[kVRegVolL]);
    spu_sweep_step(g_spu.sweep_voice_env[v][1], r[kVRegVolR]);
}

} // namespace

namespace {

// Voice v's outputs over a block's frames into out[0..frames), and its volumes into
// g_spu.block_volumes while it sweeps; plans holds its envelope's rules by phase. One copy for
// each way the block holds the voice's sweep, noise and modulation, so that its loop tests none.
template <bool kSweeps, bool kNoisy, bool kModulated>
void voice_outputs(uint32_t v, SpuVoice& vc, const uint16_t* r, uint32_t frames,
                   const uint16_t* noise, const int32_t* before_out, int32_t* out,
                   const EnvPlan* plans) {
    int16_t* volumes = g_spu.block_volumes;
    DeferredEvents defer{0};
    for (uint32_t f = 0; f < frames; ++f) {
        defer.frame = f;
        if (kSweeps) {
            sweep_voice(v, r);
            volumes[2 * f] = g_spu.sweep_voice_env[v][0].level;
            volumes[2 * f + 1] = g_spu.sweep_voice_env[v][1].level;
        }
        out[f] =
            voice_frame(v, vc, r, kNoisy, kNoisy && noise != nullptr ? noise[f] : 0, kModulated,
                        kModulated && before_out != nullptr ? before_out[f] : 0, nullptr, &defer,
                        [plans](uint8_t phase) -> const EnvPlan& { return plans[phase]; });
    }
}

using VoiceOutputs = void (*)(uint32_t, SpuVoice&, const uint16_t*, uint32_t, const uint16_t*,
                              const int32_t*, int32_t*, const EnvPlan*);
// By sweep (4), noise (2) and modulation (1).
constexpr VoiceOutputs kVoiceOutputs[8] = {
    voice_outputs<false, false, false>, voice_outputs<false, false, true>,
    voice_outputs<false, true, false>,  voice_outputs<false, true, true>,
    voice_outputs<true, false, false>,  voice_outputs<true, false, true>,
    voice_outputs<true, true, false>,   voice_outputs<true, true, true>,
};

// A voice's outputs e[0..frames) into a block's mix at its volumes: those of each frame while it
// sweeps, else fixed_l and fixed_r. The first voice mixed starts the mix; one copy for each way
// the block holds the start, the sweep and the reverb send, so that the loop tests none.
template <bool kFirst, bool kSweeps, bool kSend>
void mix_outputs(const int32_t* e, const int16_t* volumes, int32_t fixed_l, int32_t fixed_r,
                 uint32_t frames, SpuVoiceMix* mix) {
    for (uint32_t f = 0; f < frames; ++f) {
        const int32_t l = ((kSweeps ? volumes[2 * f] : fixed_l) * e[f]) >> 15;
        const int32_t rr = ((kSweeps ? volumes[2 * f + 1] : fixed_r) * e[f]) >> 15;
        SpuVoiceMix& m = mix[f];
        if (kFirst) {
            m = {l, rr, kSend ? l : 0, kSend ? rr : 0, 0, 0};
            continue;
        }
        m.dry_l += l;
        m.dry_r += rr;
        if (kSend) {
            m.rev_l += l;
            m.rev_r += rr;
        }
    }
}

using VoiceMix = void (*)(const int32_t*, const int16_t*, int32_t, int32_t, uint32_t, SpuVoiceMix*);
// By start (4), sweep (2) and send (1).
constexpr VoiceMix kVoiceMixes[8] = {
    mix_outputs<false, false, false>, mix_outputs<false, false, true>,
    mix_outputs<false, true, false>,  mix_outputs<false, true, true>,
    mix_outputs<true, false, false>,  mix_outputs<true, false, true>,
    mix_outputs<true, true, false>,   mix_outputs<true, true, true>,
};

// Voice v's frames of a block into out[0..frames) and the block's mix, which the first voice
// mixed starts: its state kept in locals for the run, its envelope's rules worked out once;
// before_out holds the outputs of voice v-1 (null: that voice is not live).
void render_voice_run(uint32_t v, const SpuVoiceSet& set, bool sweeps, uint32_t frames,
                      const uint16_t* noise, const int32_t* before_out, int32_t* out,
                      SpuVoiceMix* mix, bool first) {
    SpuVoice vc = g_spu.voices[v];
    const uint16_t* r = spu_voice_regs(v);
    const bool noisy = ((set.noise >> v) & 1) != 0;
    const bool modulated = ((set.pitch_mod >> v) & 1) != 0;
    EnvPlan plans[4];
    for (uint8_t phase = kSpuAttack; phase <= kSpuRelease; ++phase)
        plans[phase] = plan_env(adsr_rule(phase, r[kVRegAdsrLo], r[kVRegAdsrHi]));
    kVoiceOutputs[(sweeps ? 4 : 0) | (noisy ? 2 : 0) | (modulated ? 1 : 0)](v, vc, r, frames, noise,
                                                                            before_out, out, plans);
    const int16_t* volumes = g_spu.block_volumes;
    g_spu.voices[v] = vc;
    const bool send = ((set.reverb_send >> v) & 1) != 0;
    kVoiceMixes[(first ? 4 : 0) | (sweeps ? 2 : 0) | (send ? 1 : 0)](
        out, volumes, g_spu.sweep_voice_env[v][0].level, g_spu.sweep_voice_env[v][1].level, frames,
        mix);
    if (v == 1)
        for (uint32_t f = 0; f < frames; ++f)
            mix[f].voice1 = out[f];
    if (v == 3)
        for (uint32_t f = 0; f < frames; ++f)
            mix[f].voice3 = out[f];
}

} // namespace

SpuVoiceMix spu_voices_mix(const SpuVoiceSet& set, SpuShadowFrame* tap) {
    SpuVoiceMix mix{};
    int32_t prev_e = 0;
    uint32_t prev_v = kSpuAllVoices;
    for (uint64_t m = set.live; m != 0; m &= m - 1) {
        const uint32_t v = static_cast<uint32_t>(std::countr_zero(m));
        const uint16_t* r = spu_voice_regs(v);
        const int32_t e =
            voice_frame(v, g_spu.voices[v], r, ((set.noise >> v) & 1) != 0, g_spu.noise_lfsr,
                        ((set.pitch_mod >> v) & 1) != 0, prev_v + 1 == v ? prev_e : 0,
                        tap != nullptr ? &tap->voices[v] : nullptr, nullptr, [r](uint8_t phase) {
                            return plan_env(adsr_rule(phase, r[kVRegAdsrLo], r[kVRegAdsrHi]));
                        });
        prev_e = e;
        prev_v = v;
        mix_in(mix, set, v, e);
    }
    return mix;
}

bool spu_voices_mix_by_voice(const SpuVoiceSet& set, uint32_t frames, uint32_t from, uint32_t to) {
    if (spu_irq_armed()) return false;
    for (uint64_t m = set.live; m != 0; m &= m - 1) {
        const uint32_t v = static_cast<uint32_t>(std::countr_zero(m));
        // After its first fetch a voice fetches at most once in kSpuFramesPerBlockFetched frames,
        // which bounds the block's events.
        if (g_spu.voices[v].position >= static_cast<int32_t>(2 * kBlockSamples)) return false;
        const uint32_t pitch = ((set.pitch_mod >> v) & 1) != 0
                                   ? kMaxPitch
                                   : std::min<uint32_t>(spu_voice_regs(v)[kVRegPitch], kMaxPitch);
        if (!fetches_stay_inside(g_spu.voices[v], pitch, frames, from, to)) return false;
    }
    return true;
}

void spu_voices_mix_block(const SpuVoiceSet& set, uint64_t sweeping, uint32_t frames,
                          const uint16_t* noise, SpuVoiceMix* mix) {
    if (set.live == 0) std::memset(mix, 0, sizeof(SpuVoiceMix) * frames);
    g_spu.block_event_count = 0;
    // The sweeps of the voices outside the mix move on by themselves.
    for (uint64_t m = sweeping & ~set.live; m != 0; m &= m - 1) {
        const uint32_t v = static_cast<uint32_t>(std::countr_zero(m));
        const uint16_t* r = spu_voice_regs(v);
        for (uint32_t f = 0; f < frames; ++f)
            sweep_voice(v, r);
    }
    // Voice by voice, lowest first: a modulated voice reads the outputs of the voice before it,
    // which the block keeps (outputs of a voice outside the mix are 0).
    int32_t* previous = g_spu.block_voice_out[0];
    int32_t* current = g_spu.block_voice_out[1];
    uint32_t prev_v = kSpuAllVoices;
    for (uint64_t m = set.live; m != 0; m &= m - 1) {
        const uint32_t v = static_cast<uint32_t>(std::countr_zero(m));
        render_voice_run(v, set, ((sweeping >> v) & 1) != 0, frames, noise,
                         prev_v + 1 == v ? previous : nullptr, current, mix,
                         prev_v == kSpuAllVoices);
        std::swap(previous, current);
        prev_v = v;
    }
    // The events in the order frame by frame rendering logs them: by frame, then by voice.
    SpuBlockEvent* events = g_spu.block_events;
    std::stable_sort(
        events, events + g_spu.block_event_count,
        [](const SpuBlockEvent& a, const SpuBlockEvent& b) { return a.frame < b.frame; });
    for (uint32_t i = 0; i < g_spu.block_event_count; ++i)
        spu_voice_log_event(events[i].kind, events[i].voice, events[i].address);
}

SpuVoiceSet spu_voice_set() {
    SpuVoiceSet set{};
    auto pair = [](uint32_t lo_index) {
        return g_spu.regs[lo_index] | (static_cast<uint64_t>(g_spu.regs[lo_index + 1]) << 16);
    };
    const uint64_t hardware = (uint64_t{1} << kSpuVoices) - 1;
    const uint32_t n = g_spu.private_enabled ? kSpuAllVoices : kSpuVoices;
    for (uint32_t v = 0; v < n; ++v) {
        const SpuVoice& vc = g_spu.voices[v];
        if (vc.active ||
            (v < kSpuVoices && (g_spu.regs[v * 8 + kVRegPitch] != 0 || vc.position >= 28)))
            set.live |= uint64_t{1} << v;
    }
    set.reverb_send = pair(kRegReverbOnLo) & hardware;
    set.noise = pair(kRegNoiseLo) & hardware;
    // Voice 0 has no voice before it to modulate its pitch.
    set.pitch_mod = pair(kRegPmonLo) & hardware & ~uint64_t{1};
    for (uint32_t i = 0; i < kSpuVoices; ++i) {
        const uint64_t bit = uint64_t{1} << (kSpuVoices + i);
        if (g_spu.private_modes[i] & 1) set.noise |= bit;
        if (g_spu.private_modes[i] & 2) set.reverb_send |= bit;
    }
    return set;
}
