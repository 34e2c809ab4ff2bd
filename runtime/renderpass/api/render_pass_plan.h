// How many render passes fit into a frame and at which fractional times, which generation slot a
// pass image goes into, which images bracket a moment, and what a pass costs. Pure functions over
// records their callers own.
#pragma once

#include <cstdint>

// Times in one unit (the OpenGL side uses performance-counter ticks).
struct PlanPhaseParams {
    double first_present;    // a present from which presents repeat
    double present_interval; // above 0
    double window_start;
    double window_length; // the plan period, above 0
    double pass_cost;     // 0 or less: unknown
    double budget;        // below 0: unlimited
    uint32_t max_passes;  // above 0
};

struct RenderPassCostModel {
    double estimate;
    double warm[3];
    uint32_t samples;
    uint32_t cold_skips;
    uint32_t plans;
    uint32_t rewarm_interval; // in plans; 0 means the default
    double reference;         // 0 = none
};

// Phases are Q16 fractions of the window (1..65535).
constexpr uint32_t kRenderPassQ16One = 65536;
// Largest image count of one generation slot.
constexpr uint32_t kRenderPassMaxImages = 17;

uint32_t render_pass_plan_phases(const PlanPhaseParams* params, uint32_t* phases,
                                 uint32_t* candidates_out);
int render_pass_select(const uint32_t* values, uint32_t count, double position, uint32_t* lo,
                       uint32_t* hi, float* weight);
int render_pass_gen_select(const uint32_t* values, uint32_t count, double position, uint32_t* lo,
                           uint32_t* hi, float* weight);
int render_pass_gen_select_mode(const uint32_t* values, uint32_t count, double position, int hold,
                                uint32_t* lo, uint32_t* hi, float* weight);
int render_pass_generation_oldest(uint32_t mask, const uint64_t* stamps, uint32_t count);
int render_pass_generation_write(uint32_t current, uint32_t busy, const uint64_t* stamps,
                                 uint32_t count);
int render_pass_gen_flip_matches(int flipped, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                 uint32_t a5, uint32_t b1, uint32_t b2, uint32_t b3, uint32_t b4,
                                 uint32_t b5);
double render_pass_ema(double average, double sample);
void render_pass_cost_add(RenderPassCostModel* model, double sample, int cold);
double render_pass_cost_estimate(const RenderPassCostModel* model);
int render_pass_cost_note_plan(RenderPassCostModel* model);
double render_pass_budget(double idle, double spare, double cap, double fraction);
// Images one generation slot may hold at w x h pixels: 256 MiB shared by three slots of
// four-byte pixels, at most 17 (17 for an empty size).
uint32_t render_pass_image_cap(int64_t w, int64_t h);

// 1 when the current guest cycle is not before a published pair's and at most 24 frames after it.
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle,
                                  uint32_t cycles_per_frame);
