// Aspect cone and angle widening: view-cone culling sites recomputed with a horizontally widened
// cone, and half-angle constants widened by the margin.
#pragma once

#include <cstdint>

// Lays out the state for widening angle constants and view-cone tests at listed guest code
// addresses, all in one global record, g_ws_cone. Both kinds of site pair an address with a key,
// and the calls that test a site take the same pair. The two setters take parallel arrays that
// share one count. Visibility that must last across frames sits outside the process and stats
// groups, so each group can be handled according to its own lifetime.
struct WsAspectConeSite {
    uint32_t address;
    uint32_t key;
    // A smaller cosine means a wider cone: 512 is 0.5, which is 60 degrees either side of the
    // forward axis.
    int32_t threshold; // cosine, units of 1/1024
    uint8_t object_reg, x_reg, z_reg, y_reg;
    uint8_t queue_guard;
    uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep,
        outside_reject, queue_reject;
};

// Repeats the eight tallies at the end of WsAspectConeSite in the same order, so a tally added to
// one belongs in the other too.
struct WsAspectConeCounters {
    uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep,
        outside_reject, queue_reject;
};

constexpr int kWsAngleSites = 256;
constexpr int kWsAspectConeSites = 256;
constexpr int kWsAspectConeQueues = 3;
constexpr int kWsAspectConeStateSlots = 512;

// The angle and cone sites the configuration installs (process state), the per-object
// visibility the cone keeps across frames (console state) and the tallies (diagnostics).
struct WsConeRecord {
    struct AngleSite {
        uint32_t address, key;
    };
    struct ConeObjectState {
        // An entry names both site and object, so one object can hold a different visibility at
        // each site that tests it.
        uint32_t site;
        uint32_t object;
        int32_t last_frame;
        uint8_t visible;
    };
    ConeObjectState ws_aspect_cone_state[kWsAspectConeStateSlots]{};
    bool ws_aspect_cone_wide_latched = false;
    struct {
        AngleSite ws_angle_sites[kWsAngleSites]{};
        int32_t ws_angle_n = 0;
        WsAspectConeSite ws_aspect_cone_sites[kWsAspectConeSites]{};
        int32_t ws_aspect_cone_n = 0;
        uint32_t ws_aspect_cone_forward_addr = 0;
        // The defaults are two bytes apart, which fits three packed 16-bit components.
        int32_t ws_aspect_cone_forward_offsets[3] = {0, 2, 4};
        int32_t ws_aspect_cone_object_type_offset = 0;
        int32_t ws_aspect_cone_hysteresis_pixels = 0;
        int32_t ws_aspect_cone_queue_reserve = 0;
        // This array, the capacities and the type masks are parallel, with one element for each
        // queue.
        uint32_t ws_aspect_cone_queue_count_addrs[kWsAspectConeQueues] = {0, 0, 0};
        int32_t ws_aspect_cone_queue_capacities[kWsAspectConeQueues] = {0, 0, 0};
        uint32_t ws_aspect_cone_queue_type_masks[kWsAspectConeQueues] = {0, 0, 0};
    } process;
    struct {
        WsAspectConeCounters ws_aspect_cone_counters = {};
        uint32_t ws_aspect_cone_queue_highwater[kWsAspectConeQueues] = {0, 0, 0};
        uint64_t ws_angle_calls = 0, ws_angle_43_identity = 0;
        uint32_t ws_angle_max_vanilla = 0, ws_angle_max_widened = 0;
    } stats;
};
extern WsConeRecord g_ws_cone;

void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* keys, int count);
int psx_ws_angle_site(uint32_t address, uint32_t key, int* out);
int psx_ws_angle_widen(int angle);
int psx_ws_widen_angle_q12(int angle, int widening);

void gpu_ws_set_aspect_cone(const int* addresses, const int* keys, const int* thresholds,
                            const int* object_regs, const int* x_regs, const int* z_regs,
                            const int* y_regs, const int* queue_guards, int count, int forward_addr,
                            const int* forward_offsets, int object_type_offset,
                            int hysteresis_pixels, int queue_reserve, const int* queue_count_addrs,
                            const int* queue_capacities, const int* queue_type_masks);
int psx_ws_aspect_cone_site(const uint32_t* regs, uint32_t address, uint32_t key, int vanilla,
                            int* out);
int psx_ws_aspect_cone_result(uint32_t address, int vanilla, uint32_t object, int x, int z, int y);
// The vectors are passed as x, z, y, not x, y, z. Every parameter is an int, so the compiler
// accepts swapped arguments silently.
int psx_ws_aspect_cone_contains(int x, int z, int y, int fx, int fz, int fy, int threshold,
                                int margin);
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, uint32_t* out18);
