#include "vr/host_stereo_shed.h"

#include "platform/platform_switch_read.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr double kDefaultProbeMs = 250.0;
constexpr uint32_t kDefaultMaxStreak = 8;
constexpr double kDefaultHysteresis = 0.9;
constexpr double kMinProbeMs = 10.0;
constexpr double kMaxProbeMs = 5000.0;
constexpr int64_t kMinStreak = 1;
constexpr int64_t kMaxStreak = 240;
constexpr double kMinHysteresis = 0.5;
constexpr double kMaxHysteresis = 1.0;
constexpr double kAverageKeep = 0.9;
constexpr double kAverageTake = 0.1;

uint64_t since(uint64_t now_ms, uint64_t start_ms) {
    return now_ms >= start_ms ? now_ms - start_ms : 0;
}

} // namespace

void stereo_shed_policy_init(StereoShedPolicy* p) {
    if (p == nullptr) return;
    *p = StereoShedPolicy{};
    p->enabled = 1;
    p->probe_ms = kDefaultProbeMs;
    p->max_streak = kDefaultMaxStreak;
    p->hysteresis = kDefaultHysteresis;
}

void stereo_shed_policy_configure_from_env(StereoShedPolicy* p) {
    if (p == nullptr) return;
    if (const std::optional<bool> on = fenwarp_switch::PSX_STEREO_SHED()) p->enabled = *on ? 1 : 0;
    // Unparsable values take the bottom of each range.
    if (const auto text = fenwarp_switch::PSX_STEREO_SHED_PROBE_MS())
        p->probe_ms = platform_switch_clamp(platform_switch_parse_real(text->c_str()), kMinProbeMs,
                                            kMinProbeMs, kMaxProbeMs);
    if (const auto text = fenwarp_switch::PSX_STEREO_SHED_MAX_STREAK())
        p->max_streak = static_cast<uint32_t>(platform_switch_clamp(
            platform_switch_parse_number(PlatformSwitchRule::kInteger, text->c_str()), kMinStreak,
            kMinStreak, kMaxStreak));
    if (const auto text = fenwarp_switch::PSX_STEREO_SHED_HYSTERESIS())
        p->hysteresis = platform_switch_clamp(platform_switch_parse_real(text->c_str()),
                                              kMinHysteresis, kMinHysteresis, kMaxHysteresis);
}

void stereo_shed_policy_set_budget(StereoShedPolicy* p, double budget_ms) {
    if (p == nullptr) return;
    p->budget_ms = budget_ms > 0.0 ? budget_ms : 0.0;
}

void stereo_shed_policy_reset(StereoShedPolicy* p) {
    if (p == nullptr) return;
    p->avg_ms = 0.0;
    p->shedding = 0;
    p->probe_pending = 0;
    p->streak = 0;
    p->streak_start_ms = 0;
    p->pairs_noted = 0;
}

int stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now_ms) {
    if (p == nullptr || p->enabled == 0) return 0;
    if (p->avg_ms > p->budget_ms) {
        if (p->shedding == 0) {
            p->shedding = 1;
            p->streak = 0;
            p->streak_start_ms = now_ms;
        }
    } else if (p->avg_ms < p->budget_ms * p->hysteresis) {
        p->shedding = 0;
        p->streak = 0;
        return 0;
    } else if (p->shedding == 0) {
        return 0;
    }
    const auto probe_ms = static_cast<uint64_t>(p->probe_ms);
    if (p->streak < p->max_streak && since(now_ms, p->streak_start_ms) < probe_ms) {
        ++p->streak;
        ++p->total_sheds;
        return 1;
    }
    p->probe_pending = 1;
    p->streak = 0;
    p->streak_start_ms = now_ms;
    return 0;
}

void stereo_shed_policy_note_pair(StereoShedPolicy* p, double cost_ms, uint64_t now_ms,
                                  int success) {
    if (p == nullptr) return;
    const double x = std::max(cost_ms, 0.0);
    if (p->probe_pending != 0) {
        p->probe_pending = 0;
        p->avg_ms = x;
        if (x <= p->budget_ms) {
            p->shedding = 0;
            p->streak = 0;
        }
    } else {
        p->avg_ms = p->pairs_noted == 0 ? x : kAverageKeep * p->avg_ms + kAverageTake * x;
    }
    ++p->pairs_noted;
    if (success != 0) {
        p->last_pair_ms = now_ms;
        p->have_pair = 1;
    }
}

uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p) {
    return p != nullptr ? p->streak : 0;
}

uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now_ms) {
    if (p == nullptr || p->shedding == 0) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(since(now_ms, p->streak_start_ms), UINT32_MAX));
}

double stereo_shed_policy_avg_ms(const StereoShedPolicy* p) {
    return p != nullptr ? p->avg_ms : 0.0;
}

uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now_ms) {
    if (p == nullptr || p->have_pair == 0) return 0;
    return since(now_ms, p->last_pair_ms);
}
