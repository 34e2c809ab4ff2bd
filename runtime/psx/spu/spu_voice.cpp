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

// The interpolation of four samples in a row, oldest first, at the pitch counter's fraction.
[[gnu::always_inline]] inline int32_t interpolate(int32_t s0, int32_t s1, int32_t s2, int32_t s3,
                                                  uint32_t counter) {
    const int16_t* w = spu_gauss_weights.w[(counter >> 4) & 0xFF];
    const int32_t sum = w[0] * s0 + w[1] * s1 + w[2] * s2 + w[3] * s3;
    return static_cast<int16_t>(sum >> 15);
}

[[gnu::always_inline]] inline int32_t gauss(const SpuVoice& vc) {
    const int32_t p = vc.position;
    if (p >= 3) {
        const int16_t* s = &vc.samples[p - 3];
        return interpolate(s[0], s[1], s[2], s[3], vc.counter);
    }
    // The first samples of a block reach back into the block before. Positions run from 0 to 27;
    // saying so keeps the compiler from reasoning about negative ones.
    if (p < 0) __builtin_unreachable();
    auto s = [&](int32_t k) -> int32_t { return k >= 0 ? vc.samples[k] : vc.previous[3 + k]; };
    return interpolate(s(p - 3), s(p - 2), s(p - 1), s(p), vc.counter);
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

namespace {

// Each data byte of a block holds two signed nibbles, the earlier sample in the low one. A
// nibble in the top four of 16 bits is itself times 4096, which the header's shift then scales
// down: the two samples of each byte before that.
using Halves8 = int16_t __attribute__((vector_size(16)));
constexpr uint32_t kBlockDataBytes = 14;
struct NibbleSamples {
    int16_t s[256][2];
};
constexpr NibbleSamples kNibbleSamples = [] {
    NibbleSamples t{};
    for (uint32_t b = 0; b < 256; ++b) {
        t.s[b][0] = static_cast<int16_t>(b << 12);
        t.s[b][1] = static_cast<int16_t>((b & 0xF0) << 8);
    }
    return t;
}();

// A block's 28 samples with filter kFilter from its data bytes; without a filter a sample is its
// scaled nibble alone, always in range.
template <int32_t kFilter>
void decode_filtered(const uint8_t* data, int32_t shift, int16_t* out28, int16_t& history1,
                     int16_t& history2) {
    constexpr int32_t f0 = kF0[kFilter];
    constexpr int32_t f1 = kF1[kFilter];
    int16_t raw[32] = {}; // four rows of eight lanes
#pragma GCC unroll 14
    for (uint32_t k = 0; k < kBlockDataBytes; ++k)
        std::memcpy(raw + 2 * k, kNibbleSamples.s[data[k]], sizeof kNibbleSamples.s[0]);
    for (uint32_t row = 0; row < 4; ++row) {
        Halves8 lanes;
        std::memcpy(&lanes, raw + 8 * row, sizeof lanes);
        lanes >>= shift;
        std::memcpy(raw + 8 * row, &lanes, sizeof lanes);
    }
    int32_t h1 = history1;
    int32_t h2 = history2;
    if (kFilter == 0) {
        std::memcpy(out28, raw, 28 * sizeof(int16_t));
        h1 = raw[27];
        h2 = raw[26];
    } else {
        const auto filtered = [](int32_t scaled, int32_t n1, int32_t n2) {
            return spu_clamp16_seldom(scaled + ((f0 * n1 + f1 * n2 + 32) >> 6));
        };
        for (uint32_t k = 0; k < 28; k += 2) {
            const int32_t s0 = filtered(raw[k], h1, h2);
            const int32_t s1 = filtered(raw[k + 1], s0, h1);
            out28[k] = static_cast<int16_t>(s0);
            out28[k + 1] = static_cast<int16_t>(s1);
            h2 = s0;
            h1 = s1;
        }
    }
    history1 = static_cast<int16_t>(h1);
    history2 = static_cast<int16_t>(h2);
}

using DecodeFiltered = void (*)(const uint8_t*, int32_t, int16_t*, int16_t&, int16_t&);
constexpr DecodeFiltered kDecodeFiltered[5] = {decode_filtered<0>, decode_filtered<1>,
                                               decode_filtered<2>, decode_filtered<3>,
                                               decode_filtered<4>};

} // namespace

void spu_decode_adpcm_block(const uint8_t* block, int16_t* out28, int16_t& history1,
                            int16_t& history2) {
    const uint8_t header = block[0];
    const int32_t shift = std::min(header & 0x0F, 12);
    const int32_t filter = header >= 0x50 ? 0 : header >> 4;
    kDecodeFiltered[filter](block + 2, shift, out28, history1, history2);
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
// How many of the next `left` frames of voice v, at a pitch no modulation moves, change nothing
// but its counters: no block fetch is due at their start, and an active voice's envelope, its
// level in range, neither steps nor changes phase; env_inc is its counter's move a frame then.
// 0: the next frame takes the whole way.
uint32_t quiet_frames(uint32_t v, const SpuVoice& vc, uint32_t pitch, const EnvPlan* plans,
                      uint32_t left, int32_t& env_inc) {
    env_inc = 0;
    if (!vc.active && v >= kSpuVoices) return left; // a private voice rests until its key-on
    const int32_t short_of = static_cast<int32_t>(kBlockSamples) - vc.position;
    if (short_of <= 0 || short_of > static_cast<int32_t>(kBlockSamples) || vc.counter > 0xFFF)
        return 0;
    uint32_t n = left;
    if (pitch != 0) {
        const uint32_t owed = (static_cast<uint32_t>(short_of) << 12) - vc.counter;
        n = std::min(n, (owed + pitch - 1) / pitch);
    }
    if (!vc.active) return n;
    const int32_t level = vc.level;
    const int32_t counter = vc.env_counter;
    if (level < 0 || counter < 0 || counter >= 0x8000) return 0;
    if ((vc.phase == kSpuAttack && level == 0x7FFF) || (vc.phase == kSpuRelease && level == 0))
        return 0;
    const EnvPlan& e = plans[vc.phase];
    env_inc = e.knee && level >= 0x6000 ? e.inc_high : e.inc;
    if (env_inc > 0) n = std::min(n, static_cast<uint32_t>((0x7FFF - counter) / env_inc));
    return n;
}

// Voice v's outputs over a block's frames at a pitch no modulation moves, without noise, into
// out[0..frames): quiet frames (quiet_frames) run as a row, through the interpolation over the
// block before's last samples and the current ones side by side; the others take the whole way.
void voice_outputs_steady(uint32_t v, SpuVoice& vc, const uint16_t* r, uint32_t frames,
                          int32_t* out, const EnvPlan* plans) {
    const uint32_t pitch = std::min<uint32_t>(r[kVRegPitch], kMaxPitch);
    int16_t row[3 + kBlockSamples];
    const auto load_row = [&row, &vc] {
        std::memcpy(row, vc.previous, sizeof vc.previous);
        std::memcpy(row + 3, vc.samples, sizeof vc.samples);
    };
    load_row();
    DeferredEvents defer{0};
    for (uint32_t f = 0; f < frames;) {
        int32_t env_inc = 0;
        const uint32_t n = quiet_frames(v, vc, pitch, plans, frames - f, env_inc);
        if (n == 0) {
            defer.frame = f;
            out[f] = voice_frame(v, vc, r, false, 0, false, 0, nullptr, &defer,
                                 [plans](uint8_t phase) -> const EnvPlan& { return plans[phase]; });
            load_row();
            ++f;
            continue;
        }
        uint32_t counter = vc.counter;
        int32_t position = vc.position;
        if (vc.active) {
            const int32_t level = vc.level;
            for (uint32_t k = f; k < f + n; ++k) {
                const int16_t* s = &row[position];
                // The level is at most 0x7FFF: the product stays in 16 bits.
                out[k] = (interpolate(s[0], s[1], s[2], s[3], counter) * level) >> 15;
                counter += pitch;
                position += static_cast<int32_t>(counter >> 12);
                counter &= 0xFFF;
            }
            vc.env_counter += static_cast<int32_t>(n) * env_inc;
        } else {
            std::fill(out + f, out + f + n, 0);
            if (v < kSpuVoices) {
                const uint64_t moved = counter + uint64_t{n} * pitch;
                position += static_cast<int32_t>(moved >> 12);
                counter = static_cast<uint32_t>(moved & 0xFFF);
            }
        }
        vc.counter = counter;
        vc.position = position;
        f += n;
    }
}

template <bool kSweeps, bool kNoisy, bool kModulated>
void voice_outputs(uint32_t v, SpuVoice& vc, const uint16_t* r, uint32_t frames,
                   const uint16_t* noise, const int32_t* before_out, int32_t* out,
                   const EnvPlan* plans) {
    // The sweeps first: nothing else in the voice's frames reads or moves them.
    if (kSweeps) {
        int16_t* volumes = g_spu.block_volumes;
        for (uint32_t f = 0; f < frames; ++f) {
            sweep_voice(v, r);
            volumes[2 * f] = g_spu.sweep_voice_env[v][0].level;
            volumes[2 * f + 1] = g_spu.sweep_voice_env[v][1].level;
        }
    }
    if (!kNoisy && !kModulated) {
        voice_outputs_steady(v, vc, r, frames, out, plans);
        return;
    }
    DeferredEvents defer{0};
    for (uint32_t f = 0; f < frames; ++f) {
        defer.frame = f;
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
