// The stereo shed policy: decides before each stereo pair of extra views whether to skip ("shed")
// it and show the last pair again. It keeps a moving average of the pair cost; while that is over
// the budget it sheds a bounded streak, then renders one pair as a probe, and it leaves an episode
// with hysteresis. The render-pass code owns the record; main thread only. Times are host
// milliseconds the caller passes in.
#pragma once

#include <cstdint>

struct StereoShedPolicy {
    int32_t enabled;
    double budget_ms;
    double probe_ms;     // longest shed streak before a probe pair
    uint32_t max_streak; // most consecutive sheds before a probe pair
    double hysteresis;   // fraction of the budget under which an episode ends
    double avg_ms;
    int32_t shedding;
    int32_t probe_pending;
    uint32_t streak;
    uint64_t streak_start_ms;
    uint64_t last_pair_ms;
    int32_t have_pair;
    uint64_t pairs_noted;
    uint64_t total_sheds;
};

// Each call does nothing (or answers 0) for a null record.
void stereo_shed_policy_init(StereoShedPolicy* p);
// Applies PSX_STEREO_SHED, _PROBE_MS, _MAX_STREAK and _HYSTERESIS where set.
void stereo_shed_policy_configure_from_env(StereoShedPolicy* p);
void stereo_shed_policy_set_budget(StereoShedPolicy* p, double budget_ms);
// Forgets the average and any episode; keeps configuration, budget, last pair and total sheds.
void stereo_shed_policy_reset(StereoShedPolicy* p);
// 1 to shed the coming pair, 0 to render it.
int stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now_ms);
void stereo_shed_policy_note_pair(StereoShedPolicy* p, double cost_ms, uint64_t now_ms,
                                  int success);
uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p);
uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now_ms);
double stereo_shed_policy_avg_ms(const StereoShedPolicy* p);
uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now_ms);
