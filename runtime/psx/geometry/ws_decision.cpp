/*
 * Chooses between a 4:3 picture and a widened one for the current frame, and gathers part of the
 * evidence for that choice. Vertex counts arrive through psx_ws_note_gte_project, which stamps
 * g_ws_decision with the frames that reached its thresholds; gpu_ws_present_native_43 later weighs
 * those stamps against the mode, the predicates and the gameplay word. That query also writes the
 * scene latch, the video cache and the scene hold, so its answer depends on earlier calls.
 */
#include "psx/geometry/ws_decision.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_switch_read.h"
#include "psx/geometry/ws_config.h"
#include "psx/gpu/gpu.h"
#include "psx/mdec/mdec.h"

#include <psx_cycles.h>

#include <algorithm>
#include <cstdlib>

constinit WsDecisionRecord g_ws_decision;

namespace {

// Unsigned 32-bit distance from a stamp to frame f.
uint32_t since(int32_t f, int32_t stamp) {
    // A stamp ahead of f wraps to a huge distance, so the "younger than N frames" tests reject it
    // instead of taking it for fresh.
    return static_cast<uint32_t>(f) - static_cast<uint32_t>(stamp);
}

// Updates a (last, sustained) stamp pair for frame f.
void stamp_pair(int32_t& last, int32_t& sustained, int32_t f) {
    // Repeated calls within one frame change nothing. Stamps at frames 10 and 11 give last 11 and
    // sustained 11; a next stamp at 13 moves last to 13 but leaves sustained at 11, because frame
    // 12 was skipped.
    if (last == f) return;
    if (static_cast<uint32_t>(last) + 1u == static_cast<uint32_t>(f)) sustained = f;
    last = f;
}

bool word_in(uint32_t address, const int32_t* values, int count) {
    const int32_t word = static_cast<int32_t>(psx_read_word(address));
    for (int i = 0; i < count; ++i)
        if (values[i] == word) return true;
    return false;
}

// The local-viewport gameplay condition: 1 yes, 0 fall through.
bool local_viewport_gameplay() {
    return g_ws_config.process.ws_local_viewport_cfg &&
           g_ws_config.process.ws_local_viewport_native && ws_split_recent() &&
           ws_local_viewport_gate_matches();
}

bool world_predicate_says_gameplay() {
    return g_ws_config.process.ws_mode == 2 && g_ws_decision.process.s_ws_world_scene_predicate &&
           g_ws_decision.process.s_ws_world_scene_predicate();
}

int32_t display_area_key() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // Packs the display origin into one comparable number: x 16, y 240 gives 240 * 1024 + 16 =
    // 245776.
    return (d.y << 10) | d.x;
}

// Candidate decision from the 3D evidence with hysteresis (1 = 4:3).
int evidence_decision(int32_t f) {
    WsSceneLatch& latch = g_ws_decision.ws_scene_latch;
    const uint32_t o = since(f, g_ws_decision.ws_sust_ovh_stamp);
    const WsBdx& bd = g_ws_decision.ws_bdx;
    // A sustained backdrop detection under 7 frames old forces 4:3 and drops the latch. It is
    // overruled only when overhang was sustained within 6 frames and the large vertex count within
    // 2.
    if (bd.sustained && bd.last_positive_frame == bd.last_sustained_frame &&
        since(f, bd.last_sustained_frame) < 7 &&
        (o > 6 || since(f, g_ws_decision.ws_world_scale.sustained) > 2)) {
        latch.is_3d = 0;
        return 1;
    }
    // A negative signed distance means the frame number went backwards, so a latch set in the
    // later timeline is discarded.
    if (latch.evaluated && static_cast<int32_t>(since(f, latch.last_eval_frame)) < 0)
        latch.is_3d = 0;
    latch.evaluated = 1;
    latch.last_eval_frame = f;
    // Sustained overhang is the one kind of evidence that sets the latch.
    if (o <= 6) {
        latch.is_3d = 1;
        latch.refresh_frame = f;
        return 0;
    }
    if (!latch.is_3d) return 1;
    // World geometry can keep a set latch alive but cannot set it, which is why the latch is
    // tested first.
    if (since(f, g_ws_decision.ws_last_world3d_stamp) < 3) {
        latch.refresh_frame = f;
        return 0;
    }
    // With the last refresh at frame 100 and no new evidence, frames up to 106 stay widened and
    // frame 107 turns to 4:3.
    if (since(f, latch.refresh_frame) >= 7) {
        latch.is_3d = 0;
        return 1;
    }
    return 0;
}

} // namespace

int32_t ws_frame_number() {
    return static_cast<int32_t>(static_cast<uint32_t>(s_frame_count));
}

int ws_full_2d_mode() {
    return (g_ws_config.process.ws_full_2d || fenwarp_switch::PSX_WS_FORCE_2D()) ? 1 : 0;
}

int ws_gameplay_recognisable() {
    const bool gate = g_ws_decision.process.ws_gameplay_state_addr != 0 &&
                      g_ws_decision.process.ws_gameplay_state_value_count > 0;
    return g_ws_decision.process.s_ws_world_scene_predicate != nullptr || gate ||
                   ws_full_2d_mode() || g_ws_config.process.ws_gte_game_mode_cfg
               ? 1
               : 0;
}

void psx_ws_note_gte_project(uint32_t count) {
    const int32_t f = ws_frame_number();
    if (f != g_ws_decision.ws_gte_frame) {
        // The finished count is kept as the previous frame's only if that frame directly precedes
        // this one; after a gap the previous count is 0.
        g_ws_decision.ws_gte_prev_verts =
            static_cast<uint32_t>(f) == static_cast<uint32_t>(g_ws_decision.ws_gte_frame) + 1u
                ? g_ws_decision.ws_gte_count
                : 0;
        g_ws_decision.ws_gte_frame = f;
        g_ws_decision.ws_gte_count = 0;
    }
    g_ws_decision.ws_gte_count += count;
    const uint32_t total = g_ws_decision.ws_gte_count;
    // The thresholds apply to the frame's running total, not to one call: three calls of 20 reach
    // 60, so the third sets the 48-vertex stamp. stamp_pair ignores later calls in the same frame.
    if (total >= 512)
        stamp_pair(g_ws_decision.ws_world_scale.last, g_ws_decision.ws_world_scale.sustained, f);
    if (total >= 3 && g_ws_config.process.ws_gte_game_mode_cfg) g_ws_decision.ws_last_gte_stamp = f;
    if (total >= 48)
        stamp_pair(g_ws_decision.ws_last_world3d_stamp, g_ws_decision.ws_sust_world3d_stamp, f);
}

int ws_game_mode() {
    const int32_t f = ws_frame_number();
    if (world_predicate_says_gameplay()) return 1;
    if (local_viewport_gameplay()) return 1;
    // A configured state word settles the question both ways: on a mismatch the result is 0, and
    // the 2D, GTE and tag tests below are not reached.
    if (g_ws_decision.process.ws_gameplay_state_addr &&
        g_ws_decision.process.ws_gameplay_state_value_count > 0)
        return word_in(static_cast<uint32_t>(g_ws_decision.process.ws_gameplay_state_addr),
                       g_ws_decision.process.ws_gameplay_state_values,
                       g_ws_decision.process.ws_gameplay_state_value_count)
                   ? 1
                   : 0;
    if (ws_full_2d_mode()) return 1;
    if (g_ws_config.process.ws_gte_game_mode_cfg && since(f, g_ws_decision.ws_last_gte_stamp) < 46)
        return 1;
    return since(f, g_ws_decision.ws_last_tag_stamp) < 3 ? 1 : 0;
}

int gpu_ws_present_native_43() {
    if (g_ws_config.process.ws_mode == 0) return 0;
    if (g_ws_decision.process.s_ws_native_scene_predicate &&
        g_ws_decision.process.s_ws_native_scene_predicate())
        return 1;
    const int32_t f = ws_frame_number();
    const bool retained =
        g_ws_config.process.ws_mode == 2 && g_ws_decision.process.s_ws_retained_scene_predicate;
    int b = 0;
    int32_t key = 0;
    WsSceneHold& hold = g_ws_decision.s_ws_scene_hold;
    if (retained) {
        b = g_ws_decision.process.s_ws_retained_scene_predicate();
        key = display_area_key();
        // A pinned 4:3 hold ends when the predicate answers neither 1 nor 2, or answers 2 for
        // another display area. The stamps then move 1000 frames back, so evidence gathered
        // earlier cannot widen the next scene at once.
        if (hold.valid && hold.held_result && hold.pinned && b != 1 &&
            !(b == 2 && key == hold.pinned_key)) {
            g_ws_decision.ws_scene_latch.is_3d = 0;
            g_ws_decision.ws_world_scale.last = g_ws_decision.ws_world_scale.sustained = f - 1000;
            g_ws_decision.ws_last_ovh_stamp = g_ws_decision.ws_sust_ovh_stamp = f - 1000;
            g_ws_decision.ws_last_world3d_stamp = g_ws_decision.ws_sust_world3d_stamp = f - 1000;
            g_ws_decision.ws_ovh_count = 0;
        }
    }

    int r;
    // Outside game mode the latch is cleared too, so a return to gameplay needs fresh overhang
    // evidence.
    if (!ws_game_mode()) {
        g_ws_decision.ws_scene_latch.is_3d = 0;
        r = 1;
    } else if (world_predicate_says_gameplay() || local_viewport_gameplay() || ws_full_2d_mode() ||
               g_ws_config.process.ws_gte_game_mode_cfg) {
        r = 0;
    } else {
        r = evidence_decision(f);
    }
    if (!retained && r == 1) return 1;

    // The video test runs once per frame number; later calls in that frame reuse the cached
    // answer. A 24-bit display or recent MDEC activity counts as video.
    if (f != g_ws_decision.s_ws_fmv_frame_cache) {
        g_ws_decision.s_ws_fmv_frame_cache = f;
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        g_ws_decision.s_ws_fmv_cached = d.depth24 ? 1 : (mdec_recently_active(30) != 0 ? 1 : 0);
    }
    if (!retained) return g_ws_decision.s_ws_fmv_cached;

    // Video overrides a pinned hold and stores 4:3 as the held result, which a following answer of
    // 1 from the retained predicate will then keep.
    if (g_ws_decision.s_ws_fmv_cached) {
        hold.valid = 1;
        hold.held_result = 1;
        hold.pinned = 0;
        return 1;
    }
    // Answer 2 keeps the held result only while the display area equals the pinned one; otherwise
    // the pin is released and r is stored.
    if (b == 2) {
        if (hold.pinned && hold.pinned_key == key && hold.valid) return hold.held_result;
        hold.pinned = 0;
    } else if (b == 1) {
        // Answer 1 pins the current display area and returns the earlier result, so r is used only
        // when nothing valid is held.
        hold.pinned_key = key;
        hold.pinned = 1;
        if (hold.valid) return hold.held_result;
    } else {
        hold.pinned = 0;
    }
    hold.valid = 1;
    hold.held_result = r;
    return r;
}

void gpu_ws_set_gameplay_state_gate(int address, const int* values, int count) {
    g_ws_decision.process.ws_gameplay_state_addr = address;
    // A null list gives a count of 0, which switches the gate off. At most 16 values are copied,
    // so the caller's array need not outlive the call.
    g_ws_decision.process.ws_gameplay_state_value_count =
        values ? std::clamp(count, 0, kWsGameplayStateValues) : 0;
    for (int i = 0; i < g_ws_decision.process.ws_gameplay_state_value_count; ++i)
        g_ws_decision.process.ws_gameplay_state_values[i] = values[i];
}

void gpu_ws_set_native_scene_predicate(WsScenePredicate fn) {
    g_ws_decision.process.s_ws_native_scene_predicate = fn;
}
void psx_mod_set_world_scene_predicate(WsScenePredicate fn) {
    g_ws_decision.process.s_ws_world_scene_predicate = fn;
}

void psx_mod_set_retained_scene_predicate(WsScenePredicate fn) {
    g_ws_decision.process.s_ws_retained_scene_predicate = fn;
    // The old hold belongs to the previous predicate, so it is marked invalid and the next
    // decision has to be computed.
    g_ws_decision.s_ws_scene_hold = WsSceneHold{0, 1, 0, 0};
    const int32_t f = ws_frame_number();
    g_ws_decision.ws_world_scale.last = g_ws_decision.ws_world_scale.sustained = f - 1000;
}
