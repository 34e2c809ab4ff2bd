// Float shadow renderer and its statistical verifier.
#include "psx/spu/spu_shadow.h"

#include "platform/platform_switch_read.h"
#include "psx/spu/spu_rings.h"
#include "psx/spu/spu_state.h"
#include "util/util_heap_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Mixes a block a second time in floating point from the recorded tap, judges that mix against the
// integer one, and overwrites the block while the judge approves. The renderer opens a block,
// fills one tap record per frame and then calls the process function, which reads the tap, feeds
// both mixes frame by frame to the verifier and copies its verdict into the info record. The
// verifier lives in one global and carries over between blocks, so a verdict rests on many of
// them. Moving CD input or a reset throws that state away, and approval must then be earned again.
constexpr uint32_t kWindowPoints = 1024;
// One envelope point is kept per 64 frames, so a window takes 32 blocks of 2,048 frames to fill.
constexpr uint32_t kDecimation = 64;
// Largest shift tried between the two mixes, in points: 56 points are 3,584 frames. It leaves
// 1,024 - 56 = 968 points to compare, the same number at every shift.
constexpr uint32_t kMaxDelay = 56;

// Holds the window being filled and the judgement that outlives it. It is cleared with memset, so
// it must stay plain data.
struct Verifier {
    float canon_env[2];
    float shadow_env[2];
    float canon[kWindowPoints][2];
    float shadow[kWindowPoints][2];
    uint32_t points;
    uint32_t decimation;
    uint32_t bad_windows;
    float gain;
    bool calibrated;
    float ratios[3];
    uint32_t ratio_count;
    bool approved;
    // Good windows in a row needed for approval: 1 at first, doubled by each revert, so 2, 4, 8
    // and at most 16.
    uint32_t required;
    uint32_t streak;
    uint64_t reverts;
    char pending[160];
    float last_correlation;
    float last_ratio;
    bool low_correlation;
};

// The shadow mix beside the canonical one: its tap, the verifier that approves it, the choice made
// and the scratch block of one call.
struct SpuShadowRecord {
    SpuShadowFrame* const s_shadow_tap =
        heap_table_startup<SpuShadowFrame>(kSpuShadowTapFrames, "SPU shadow tap");
    // Latched when a block begins, so a change of the setting cannot start or stop the recording
    // halfway through it.
    bool s_shadow_tap_on = false;
    uint32_t s_shadow_tap_frame = 0;

    Verifier s_verifier;
    SpuShadowInfo s_info;
    bool s_cd_bypass = false;
    uint64_t s_cd_consumed = 0;

    bool s_configured = false;
    // PSX_AUDIO_SHADOW, when set, overrides the configured choice; choosing again reads it again.
    PlatformEnvCached<std::optional<bool>> s_env_choice;
    float shadow[kSpuBlockFrames][2];
};
SpuShadowRecord g_spu_shadow;

void verifier_reset() {
    std::memset(&g_spu_shadow.s_verifier, 0, sizeof(g_spu_shadow.s_verifier));
    // Zero will not do for these two: a zero gain would silence the shadow, and a zero requirement
    // would stay zero when a revert doubles it.
    g_spu_shadow.s_verifier.gain = 1.0f;
    g_spu_shadow.s_verifier.required = 1;
}

// Pearson correlation of canonical points from..1023 with shadow points delayed by `delay`,
// averaged over the channels whose variances are both usable; -2 when none is.
double window_correlation(uint32_t delay) {
    const Verifier& v = g_spu_shadow.s_verifier;
    double sum = 0;
    int channels = 0;
    for (int c = 0; c < 2; ++c) {
        const uint32_t n = kWindowPoints - kMaxDelay;
        double ma = 0, mb = 0;
        for (uint32_t i = 0; i < n; ++i) {
            ma += v.canon[kMaxDelay + i][c];
            // At delay 56 shadow point 0 meets canonical point 56, at delay 0 both start at 56; a
            // larger delay would index before the array.
            mb += v.shadow[kMaxDelay - delay + i][c];
        }
        ma /= n;
        mb /= n;
        double cov = 0, va = 0, vb = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const double a = v.canon[kMaxDelay + i][c] - ma;
            const double b = v.shadow[kMaxDelay - delay + i][c] - mb;
            cov += a * b;
            va += a * a;
            vb += b * b;
        }
        va /= n;
        vb /= n;
        // A nearly flat channel has no meaningful correlation and would divide by almost zero, so
        // it is left out of the average.
        if (va > 1e-12 && vb > 1e-12) {
            sum += (cov / n) / std::sqrt(va * vb);
            ++channels;
        }
    }
    return channels ? sum / channels : -2;
}

void evaluate_window() {
    Verifier& v = g_spu_shadow.s_verifier;
    double canon_level = 0, shadow_level = 0;
    for (uint32_t i = 0; i < kWindowPoints; ++i)
        for (int c = 0; c < 2; ++c) {
            canon_level += v.canon[i][c];
            shadow_level += v.shadow[i][c];
        }
    canon_level /= kWindowPoints * 2;
    shadow_level /= kWindowPoints * 2;
    // A window this quiet gives no verdict: approval, streak and bad count stay as they were. The
    // test also keeps the division below away from zero.
    if (canon_level < 0.002) return;
    const double ratio = shadow_level / canon_level;
    double variance = 0;
    for (int c = 0; c < 2; ++c) {
        double m = 0;
        for (uint32_t i = 0; i < kWindowPoints; ++i)
            m += v.canon[i][c];
        m /= kWindowPoints;
        for (uint32_t i = 0; i < kWindowPoints; ++i)
            variance += (v.canon[i][c] - m) * (v.canon[i][c] - m);
    }
    variance /= kWindowPoints * 2;
    double corr = 1;
    // A steady canonical level has no shape to correlate, so it counts as full agreement and the
    // level ratio alone decides. If it does vary but no shift has a usable channel, the -2 turns
    // into 0, a bad result.
    if (variance > 1e-10) {
        double best = -2;
        for (uint32_t d = 0; d <= kMaxDelay; d += 2)
            best = std::max(best, window_correlation(d));
        corr = best < -1 ? 0 : best;
    }
    v.last_correlation = static_cast<float>(corr);
    v.last_ratio = static_cast<float>(ratio);
    v.low_correlation = corr < 0.5 && ratio >= 0.55 && ratio <= 1.6;

    // Before the gain is calibrated, a window that has the right shape but the wrong level is used
    // as a calibration sample and not judged. At most six are taken; after that such windows go to
    // the ordinary test.
    if (!v.calibrated && v.ratio_count < 6 && corr >= 0.7 && ratio >= 0.2 && ratio <= 5.0 &&
        (ratio < 0.85 || ratio > 1.15)) {
        v.ratios[v.ratio_count % 3] = static_cast<float>(ratio);
        v.ratio_count += 1;
        if (v.ratio_count >= 3) {
            const float m = (v.ratios[0] + v.ratios[1] + v.ratios[2]) / 3;
            const bool close = std::all_of(v.ratios, v.ratios + 3,
                                           [m](float r) { return std::fabs(r - m) <= 0.1f * m; });
            // Three samples within 10% of their mean settle the gain. Ratios 0.48, 0.50 and 0.52
            // have mean 0.50, so a gain of 1 becomes 2. A fourth to sixth sample replaces the
            // oldest one and tries again.
            if (close) {
                v.gain = std::clamp(v.gain / m, 0.25f, 4.0f);
                v.calibrated = true;
            }
        }
        return;
    }
    const bool good = corr >= 0.5 && ratio >= 0.55 && ratio <= 1.6;
    if (!v.approved) {
        if (good) {
            v.streak += 1;
            if (v.streak >= v.required) v.approved = true;
        } else {
            v.streak = 0;
        }
        return;
    }
    if (good) {
        if (v.bad_windows > 0) v.bad_windows -= 1;
        return;
    }
    // Good windows pay back bad ones, so approval survives isolated failures: bad, bad, good, bad,
    // bad counts 1, 2, 1, 2, 3 and only then reverts.
    v.bad_windows += 1;
    if (v.bad_windows >= 3) {
        std::snprintf(v.pending, sizeof(v.pending),
                      "shadow/canon correlation %.2f, level ratio %.2f (driver variant or "
                      "unsupported feature)",
                      corr, ratio);
        v.approved = false;
        v.streak = 0;
        v.bad_windows = 0;
        v.required = std::min<uint32_t>(v.required * 2, 16);
        v.reverts += 1;
    }
}

void shadow_verifier_judge(const float canon[2], const float shadow[2]) {
    Verifier& v = g_spu_shadow.s_verifier;
    for (int c = 0; c < 2; ++c) {
        // Smoothed absolute levels are compared instead of waveforms, with a time constant of
        // about 133 frames (1 / 0.0075), so small phase differences between the mixes matter
        // little.
        v.canon_env[c] += (std::fabs(canon[c]) - v.canon_env[c]) * 0.0075f;
        v.shadow_env[c] += (std::fabs(shadow[c]) - v.shadow_env[c]) * 0.0075f;
    }
    if (++v.decimation < kDecimation) return;
    v.decimation = 0;
    for (int c = 0; c < 2; ++c) {
        v.canon[v.points][c] = v.canon_env[c];
        v.shadow[v.points][c] = v.shadow_env[c];
    }
    if (++v.points == kWindowPoints) {
        evaluate_window();
        v.points = 0;
    }
}

// The Catmull-Rom cubic between s1 and s2 at fraction t.
float cubic(const int16_t* s, float t) {
    const float s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
    // Gives s1 at t = 0 and s2 at t = 1. It can overshoot its inputs: 0, 1000, 1000, 0 at t = 0.5
    // gives 1125, which is why the final output is clamped.
    return s1 + t * (0.5f * (s2 - s0) + t * ((s0 - 2.5f * s1 + 2 * s2 - 0.5f * s3) +
                                             t * (1.5f * s1 - 0.5f * s0 - 1.5f * s2 + 0.5f * s3)));
}

} // namespace

void spu_shadow_set_enabled(bool on) {
    g_spu_shadow.s_configured = on;
    g_spu_shadow.s_env_choice = {};
}

bool spu_shadow_enabled() {
    const std::optional<bool> env = g_spu_shadow.s_env_choice.get([] {
        const auto v = fenwarp_switch::PSX_AUDIO_SHADOW();
        // An unset variable yields no value and leaves the configured choice in force. A set but
        // empty one means disabled; it needs its own test because strchr also finds the
        // terminating zero.
        if (!v.has_value()) return std::optional<bool>{};
        return std::optional<bool>{!v->empty() && std::strchr("OTYoty1", (*v)[0]) != nullptr};
    });
    return env.value_or(g_spu_shadow.s_configured);
}

void spu_shadow_reset() {
    g_spu_shadow.s_cd_bypass = false;
    g_spu_shadow.s_cd_consumed = 0;
    verifier_reset();
    std::memset(&g_spu_shadow.s_info, 0, sizeof(g_spu_shadow.s_info));
    g_spu_shadow.s_info.enabled = spu_shadow_enabled() ? 1 : 0;
    g_spu_shadow.s_info.gain = 1.0f;
    g_spu_shadow.s_shadow_tap_on = false;
    g_spu_shadow.s_shadow_tap_frame = 0;
}

void spu_shadow_tap_begin_block() {
    g_spu_shadow.s_shadow_tap_on = spu_shadow_enabled();
    g_spu_shadow.s_shadow_tap_frame = 0;
}

// Hands out the current record without clearing it, so the caller must set the enabled field and
// every slot's valid flag, or data of an earlier block is mixed. The same record is returned until
// the frame is ended.
SpuShadowFrame* spu_shadow_tap_frame() {
    if (!g_spu_shadow.s_shadow_tap_on || g_spu_shadow.s_shadow_tap_frame >= kSpuShadowTapFrames)
        return nullptr;
    return &g_spu_shadow.s_shadow_tap[g_spu_shadow.s_shadow_tap_frame];
}

void spu_shadow_tap_end_frame() {
    if (g_spu_shadow.s_shadow_tap_on && g_spu_shadow.s_shadow_tap_frame < kSpuShadowTapFrames)
        g_spu_shadow.s_shadow_tap_frame += 1;
}

const SpuShadowFrame* spu_shadow_tap_buffer() {
    return g_spu_shadow.s_shadow_tap;
}

uint32_t spu_shadow_tap_count() {
    return g_spu_shadow.s_shadow_tap_frame;
}

void spu_shadow_process(int16_t* block, int frames) {
    if (!spu_shadow_enabled() || frames <= 0 || block == nullptr) return;
    Verifier& v = g_spu_shadow.s_verifier;
    // Frames pushed less frames waiting are those that have left the ring. With 1,000 pushed,
    // waiting counts of 200, 0 and 0 give 800, 1,000 and 1,000: the second block still counts as
    // moving, the third does not.
    const uint64_t consumed = spu_cd_push_frames() - spu_cd_frames_waiting();
    const bool cd_moving = consumed != g_spu_shadow.s_cd_consumed || spu_cd_frames_waiting() > 0;
    g_spu_shadow.s_cd_consumed = consumed;
    if ((g_spu.regs[kRegCtrl] & 1) && cd_moving) {
        if (!g_spu_shadow.s_cd_bypass) {
            g_spu_shadow.s_cd_bypass = true;
            // Done only on entering the bypass, so the message appears once. The tap holds voices
            // but no CD audio, so comparing the mixes here would count against the shadow.
            verifier_reset();
            g_spu_shadow.s_info.proven = 0;
            g_spu_shadow.s_info.correlation = 0;
            g_spu_shadow.s_info.level_ratio = 0;
            g_spu_shadow.s_info.gain = 1.0f;
            std::snprintf(g_spu_shadow.s_info.reason, sizeof(g_spu_shadow.s_info.reason),
                          "CD/XA input uses the complete canonical mix");
            std::fputs("[spu_shadow] CD/XA input: canonical mix immediately\n", stderr);
        }
        return;
    }
    g_spu_shadow.s_cd_bypass = false;

    auto& shadow = g_spu_shadow.shadow;
    // Frames beyond the recorded ones stay silent in the shadow instead of reading old tap
    // records.
    const int recorded = std::min<int>(frames, static_cast<int>(g_spu_shadow.s_shadow_tap_frame));
    for (int f = 0; f < frames; ++f) {
        shadow[f][0] = shadow[f][1] = 0;
        if (f >= recorded || !g_spu_shadow.s_shadow_tap[f].enabled) continue;
        const SpuShadowFrame& fr = g_spu_shadow.s_shadow_tap[f];
        float acc[2] = {0, 0};
        for (const SpuShadowVoiceSlot& slot : fr.voices) {
            if (!slot.valid) continue;
            // Volumes are stored halved, so 16384 stands for 1.0. A steady sample of 16384 with
            // level 16384, voice volume 8192 and main volume 8192 gives 16384 / 8 = 2048, or
            // 0.0625 after scaling at gain 1.
            const float c = cubic(slot.s, slot.fraction) * (slot.level / 32768.0f);
            acc[0] += c * (slot.vol_l / 16384.0f);
            acc[1] += c * (slot.vol_r / 16384.0f);
        }
        acc[0] *= fr.main_l / 16384.0f;
        acc[1] *= fr.main_r / 16384.0f;
        shadow[f][0] = v.gain * acc[0] / 32768.0f;
        shadow[f][1] = v.gain * acc[1] / 32768.0f;
    }
    const bool was_approved = v.approved;
    // This must run before the block is overwritten below, or the shadow would be compared with
    // itself. A gain calibrated here first applies to the next block, as this one is already
    // mixed.
    for (int f = 0; f < frames; ++f) {
        const float canon[2] = {block[f * 2] / 32768.0f, block[f * 2 + 1] / 32768.0f};
        shadow_verifier_judge(canon, shadow[f]);
    }
    g_spu_shadow.s_info.enabled = 1;
    g_spu_shadow.s_info.proven = v.approved ? 1 : 0;
    g_spu_shadow.s_info.reverts = v.reverts;
    g_spu_shadow.s_info.correlation = v.last_correlation;
    g_spu_shadow.s_info.level_ratio = v.last_ratio;
    g_spu_shadow.s_info.gain = v.gain;
    if (was_approved && !v.approved && v.pending[0] != '\0') {
        static_assert(sizeof(g_spu_shadow.s_info.reason) == sizeof(v.pending));
        std::memcpy(g_spu_shadow.s_info.reason, v.pending, sizeof(v.pending));
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \u2014 %s\n",
                     v.pending);
        v.pending[0] = '\0';
    }
    // The verdict covers the whole block, even when the window that changed it ended in the
    // middle.
    if (!v.approved) return;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            block[f * 2 + c] =
                static_cast<int16_t>(std::clamp(shadow[f][c] * 32768.0f, -32768.0f, 32767.0f));
}

void spu_shadow_get_info(SpuShadowInfo* out) {
    if (out != nullptr) *out = g_spu_shadow.s_info;
}

// Per slot 8 + 4 + 2 + 2 + 2 + 1 + 1 = 20 bytes; per frame 48 * 20 + 8 = 968.
static_assert(sizeof(SpuShadowVoiceSlot) == 20);
static_assert(sizeof(SpuShadowFrame) == 968);
