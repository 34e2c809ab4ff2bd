/*
 * Translates one game configuration into calls on the widescreen, geometry, renderer and
 * guest-core setters. Scalars go straight to a setter or into the shared g_host_session, plain
 * address lists go as pointer and count, and record lists are first split into parallel columns or
 * repacked into the consumer's struct. The entry point at the end runs the helpers one after
 * another and returns no status. Rebuilt tables live in local vectors, so the pointers handed over
 * are valid only until the helper returns.
 */
#include "startup/startup_widescreen.h"

#include "gl/gl_renderer.h"
#include "host_base/host_session.h"
#include "psx/core/psx_sites.h"
#include "psx/geometry/gte_projection.h"
#include "psx/geometry/ws_backdrop.h"
#include "psx/geometry/ws_bdsite.h"
#include "psx/geometry/ws_bg2d.h"
#include "psx/geometry/ws_cone.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_cull.h"
#include "psx/geometry/ws_decision.h"
#include "psx/geometry/ws_sites.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

using FenwarpV4::GameConfig;

constexpr int kDefaultClipEdge = 320;
// This is both the stride of the flattened vertex arrays and the cap on vertices copied per group.
// The setter call passes only the number of groups, so a change here must be matched by the
// consumer.
constexpr size_t kSxyVertexSlots = 4;

// Setters take an int length beside a raw pointer. An empty vector gives 0, and its data pointer
// may then be null.
int count_of(const std::vector<uint32_t>& v) {
    return static_cast<int>(v.size());
}

// Copies element by element, because a setter that wants int pointers cannot be given the uint32_t
// storage directly.
std::vector<int> as_ints(const std::vector<uint32_t>& v) {
    return std::vector<int>(v.begin(), v.end());
}

// The clip-edge x: the configured one, else the first screen-width cull immediate, else 320.
int clip_edge(const GameConfig& c) {
    // A width of 0 counts as not configured. With width 0 and immediates 384 and 320 the result is
    // 384, since only the first entry is looked at; with no immediates it is 320.
    if (c.ws_cull_clip_edge_width > 0) return c.ws_cull_clip_edge_width;
    if (!c.ws_cull_screen_w_imms.empty()) return static_cast<int>(c.ws_cull_screen_w_imms[0]);
    return kDefaultClipEdge;
}

// Some switches are stored in g_host_session as 0 or 1 and others go only to their setter, so a
// new switch has to be sent where its reader looks.
void set_switches(const GameConfig& c) {
    g_host_session.ws_anchor_addr = static_cast<int32_t>(c.ws_sprite_anchor_addr);
    g_host_session.ws_hud_sprt = c.ws_hud_sprt_squash ? 1 : 0;
    gpu_ws_set_auto_ui_squash(c.ws_auto_ui_squash);
    gpu_ws_set_auto_ui_in_place(c.ws_auto_ui_in_place);
    gpu_ws_set_auto_ui_proportional(c.ws_auto_ui_proportional);
    // The same switch has just gone to the setter; this second copy has to be derived from the
    // same member so that the two agree.
    g_host_session.ws_auto_ui_proportional_cfg = c.ws_auto_ui_proportional ? 1 : 0;
    gpu_ws_set_full_2d(c.ws_full_2d);
    gpu_ws_bg2d_configure(c.ws_bg2d_layer_base, c.ws_bg2d_ring_base, c.ws_bg2d_map_size_addr,
                          c.ws_bg2d_layer_stride_addr, static_cast<int>(c.ws_bg2d_ring_cols),
                          static_cast<int>(c.ws_bg2d_layer_count),
                          static_cast<int>(c.ws_bg2d_layer_struct_stride),
                          static_cast<int>(c.ws_bg2d_packet_cap));
    gpu_ws_set_gte_game_mode(c.ws_gte_game_mode);
    gpu_ws_set_precise_nclip(c.ws_precise_nclip);
    // The converted list needs a name because both its pointer and its size are used in the call
    // below.
    const std::vector<int> states = as_ints(c.ws_gameplay_state_values);
    gpu_ws_set_gameplay_state_gate(static_cast<int>(c.ws_gameplay_state_addr), states.data(),
                                   static_cast<int>(states.size()));
    g_host_session.ws_native_wide = c.ws_native_wide ? 1 : 0;
    gpu_ws_set_nw_hud_corners(c.ws_nw_hud_corners);
    gpu_ws_set_nw_left_hud_packet_range(static_cast<int>(c.ws_nw_left_hud_packet_lo),
                                        static_cast<int>(c.ws_nw_left_hud_packet_hi));
    gpu_ws_set_nw_backdrop(c.ws_nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(c.ws_nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(c.ws_nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(c.ws_nw_textured_edges, c.ws_nw_textured_edge_scale);
    // Mirroring every native-wide draw is the slow path a title asks for by name.
    gl_renderer_set_wide_fast(!c.ws_nw_full_mirror);
}

// The address-list cull tables.
void set_cull_lists(const GameConfig& c) {
    gpu_ws_set_cull_guard_pixels(c.ws_cull_guard_pixels);
    gpu_ws_set_activation_guard_pixels(c.ws_cull_activation_guard_pixels);
    // These lists are passed on even when empty, so the consumer then receives a count of 0 rather
    // than no call at all.
    gpu_ws_set_explicit_cull_sites(c.ws_cull_bias_sites.data(), count_of(c.ws_cull_bias_sites),
                                   c.ws_cull_slti_sites.data(), count_of(c.ws_cull_slti_sites),
                                   c.ws_cull_range_sites.data(), count_of(c.ws_cull_range_sites));
    gpu_ws_set_slti_lower_cull_sites(c.ws_cull_slti_lower_sites.data(),
                                     count_of(c.ws_cull_slti_lower_sites));
    gpu_ws_set_bias_lower_cull_sites(c.ws_cull_bias_lower_sites.data(),
                                     count_of(c.ws_cull_bias_lower_sites));
    gpu_ws_set_negsub_cull_sites(c.ws_cull_negsub_sites.data(), count_of(c.ws_cull_negsub_sites));
    gpu_ws_set_vxrange_cull_sites(c.ws_cull_vxrange_sites.data(),
                                  count_of(c.ws_cull_vxrange_sites));
    gpu_ws_set_depth_cull_sites(c.ws_cull_depth_sites.data(), count_of(c.ws_cull_depth_sites));
    gpu_ws_set_plane_nx_sites(c.ws_cull_plane_nx_sites.data(), count_of(c.ws_cull_plane_nx_sites));
    gpu_ws_set_xclip_load_sites(c.ws_cull_xclip_load_sites.data(),
                                count_of(c.ws_cull_xclip_load_sites));
    gpu_ws_set_branch_cull_sites(c.ws_cull_bltz_sites.data(), count_of(c.ws_cull_bltz_sites),
                                 c.ws_cull_bgez_sites.data(), count_of(c.ws_cull_bgez_sites),
                                 c.ws_cull_branch_keep_sites.data(),
                                 count_of(c.ws_cull_branch_keep_sites));
    // The clip edge is resolved before the call, so the consumer gets the final x with its load
    // sites and need not know about the fallbacks.
    gpu_ws_set_clip_edge_x_load_sites(c.ws_cull_clip_edge_x_load_sites.data(),
                                      count_of(c.ws_cull_clip_edge_x_load_sites), clip_edge(c));
}

// The keyed site tables, each record split into one array per column.
void set_keep_and_sxy(const GameConfig& c) {
    // Every pass of the loop pushes once to each column, so one index describes one record and the
    // length of the address column serves for all three.
    std::vector<uint32_t> address, key, result;
    for (const auto& s : c.ws_cull_keep) {
        address.push_back(s.address);
        key.push_back(s.expected);
        result.push_back(static_cast<uint32_t>(s.result));
    }
    gpu_ws_set_cull_keep_sites(address.data(), key.data(), result.data(), count_of(address));

    // Each fold group fills four vertex slots; the slots past its vertex count stay unused.
    const size_t groups = c.ws_cull_sxy.size();
    // Vertex j of group g sits at g * 4 + j, so vertex 1 of group 2 is element 9. The vectors
    // start zeroed, which leaves 0 in the slots a group does not fill.
    std::vector<int> counts(groups), regs(groups * kSxyVertexSlots);
    std::vector<uint32_t> folds(groups * kSxyVertexSlots), words(groups * kSxyVertexSlots);
    std::vector<uint32_t> gates(groups), gate_words(groups);
    for (size_t g = 0; g < groups; ++g) {
        const auto& s = c.ws_cull_sxy[g];
        counts[g] = s.kind;
        // The shortest of the three lists decides, capped at four: lengths 3, 3 and 4 copy three
        // vertices. Without the cap a longer list would spill into the next group's slots, or past
        // the end of the arrays for the last group.
        const size_t n = std::min({s.fold_addresses.size(), s.fold_expected.size(),
                                   s.vertex_regs.size(), kSxyVertexSlots});
        for (size_t j = 0; j < n; ++j) {
            folds[g * kSxyVertexSlots + j] = s.fold_addresses[j];
            words[g * kSxyVertexSlots + j] = s.fold_expected[j];
            regs[g * kSxyVertexSlots + j] = s.vertex_regs[j];
        }
        // The consumer address and its expected word exist once per group, so they are indexed by
        // g and not by vertex slot.
        gates[g] = s.consumer_address;
        gate_words[g] = s.consumer_expected;
    }
    gpu_ws_set_sxy_cull_sites(counts.data(), folds.data(), words.data(), regs.data(), gates.data(),
                              gate_words.data(), static_cast<int>(groups));
}

// Sends four tables through the same four vectors. The first two always hold address and expected
// word; the other two change meaning, carrying the reject mask in one table and the operand and
// half extent in another.
void set_compare_tables(const GameConfig& c) {
    std::vector<uint32_t> address, key, a, b;
    // Has to run between tables. Otherwise two packed-x rows followed by three masked-reject rows
    // would be sent with a count of 5 while the mask column holds only 3 entries.
    const auto reset = [&] {
        address.clear();
        key.clear();
        a.clear();
        b.clear();
    };
    for (const auto& s : c.ws_cull_packed_x) {
        address.push_back(s.address);
        key.push_back(s.expected);
    }
    gpu_ws_set_packed_x_sites(address.data(), key.data(), count_of(address));
    reset();
    for (const auto& s : c.ws_cull_masked_reject) {
        address.push_back(s.address);
        key.push_back(s.expected);
        a.push_back(s.reject_mask);
    }
    gpu_ws_set_masked_reject_sites(address.data(), key.data(), a.data(), count_of(address));
    reset();
    for (const auto& s : c.ws_cull_scale) {
        address.push_back(s.address);
        key.push_back(s.expected);
        // The casts keep the low 32 bits, so a negative value travels in two's complement form: -1
        // becomes 0xFFFFFFFF.
        a.push_back(static_cast<uint32_t>(s.operand));
        b.push_back(static_cast<uint32_t>(s.half_extent));
    }
    gpu_ws_set_cull_scale_sites(address.data(), key.data(), a.data(), b.data(), count_of(address));
    reset();
    for (const auto& s : c.ws_cull_angle) {
        address.push_back(s.address);
        key.push_back(s.expected);
    }
    gpu_ws_set_angle_sites(address.data(), key.data(), count_of(address));
}

// The guest core's draw-distance clamp and immediate-patch sites.
void set_core_sites(const GameConfig& c) {
    std::vector<FenwarpV4::DrawDistanceClampSite> clamps;
    // The braces fill the runtime struct by position, so this order has to follow the order of its
    // members.
    for (const auto& s : c.draw_distance_clamps)
        clamps.push_back({s.address, s.expected, static_cast<uint32_t>(s.reg), s.max});
    psx_draw_distance_set_clamp_sites(clamps.data(), static_cast<int>(clamps.size()));
    std::vector<ModImmediateSiteEntry> entries;
    for (const auto& s : c.mod_immediate_sites) {
        // Value initialisation zeroes the whole entry, so value slots that receive nothing from
        // the configuration hold 0.
        ModImmediateSiteEntry e{};
        e.address = s.address;
        e.expected_word = s.expected;
        e.group = static_cast<uint32_t>(s.group);
        e.value_count = static_cast<uint32_t>(s.values.size());
        std::copy_n(s.values.begin(), std::min(s.values.size(), std::size(e.values)), e.values);
        entries.push_back(e);
    }
    psx_mod_immediate_set_sites(entries.data(), static_cast<int>(entries.size()));
}

// The aspect-cone sites, one array per column, with the cone's shared values.
void set_aspect_cone(const GameConfig& c) {
    std::vector<int> address, key, threshold, object, x, z, y, guard;
    for (const auto& s : c.ws_aspect_cone_sites) {
        // Addresses from 0x80000000 up turn into negative ints with the same 32 bits; 0x80010000
        // is passed as -2147418112.
        address.push_back(static_cast<int>(s.address));
        key.push_back(static_cast<int>(s.expected));
        threshold.push_back(s.cosine_threshold);
        object.push_back(s.object_reg);
        x.push_back(s.x_reg);
        z.push_back(s.z_reg);
        y.push_back(s.y_reg);
        guard.push_back(s.queue_guard ? 1 : 0);
    }
    // Converts the fixed triples. They are handed over without a count, so the length of three is
    // part of the agreement with the consumer.
    const auto ints = [](const std::array<uint32_t, 3>& v) {
        return std::array<int, 3>{static_cast<int>(v[0]), static_cast<int>(v[1]),
                                  static_cast<int>(v[2])};
    };
    const auto offsets = ints(c.ws_aspect_cone_forward_offsets);
    const auto counts = ints(c.ws_aspect_cone_queue_count_addrs);
    const auto capacities = ints(c.ws_aspect_cone_queue_capacities);
    const auto masks = ints(c.ws_aspect_cone_queue_type_masks);
    // Nearly all of these arguments are int pointers, so the compiler would accept two swapped
    // columns without complaint. Note that z comes before y.
    gpu_ws_set_aspect_cone(address.data(), key.data(), threshold.data(), object.data(), x.data(),
                           z.data(), y.data(), guard.data(), static_cast<int>(address.size()),
                           static_cast<int>(c.ws_aspect_cone_forward_addr), offsets.data(),
                           c.ws_aspect_cone_object_type_offset, c.ws_aspect_cone_hysteresis_pixels,
                           c.ws_aspect_cone_queue_reserve, counts.data(), capacities.data(),
                           masks.data());
}

void set_screen_sites(const GameConfig& c) {
    gte_ws_configure_dome_sites(c.ws_dome_call_sites.data(), count_of(c.ws_dome_call_sites));
    gpu_ws_set_auto_hooks(c.ws_cull_auto_screen_x, c.ws_cull_auto_backdrop);
    gpu_ws_set_cull_screen_x_sites(c.ws_cull_screen_x_sites.data(),
                                   count_of(c.ws_cull_screen_x_sites));
    // One filled list is enough for the call, and the other then goes with a count of 0. When both
    // are empty the setter is not called and its state stays as it was.
    if (!c.ws_cull_screen_w_imms.empty() || !c.ws_cull_screen_h_imms.empty()) {
        const std::vector<int> w = as_ints(c.ws_cull_screen_w_imms);
        const std::vector<int> h = as_ints(c.ws_cull_screen_h_imms);
        gpu_ws_set_cull_imms(w.data(), static_cast<int>(w.size()), h.data(),
                             static_cast<int>(h.size()));
    }
    // As with the immediates, an empty list means no call, so it does not clear sites set earlier.
    if (!c.ws_backdrop_x_sites.empty())
        psx_ws_set_backdrop_sites(c.ws_backdrop_x_sites.data(), count_of(c.ws_backdrop_x_sites));
}

} // namespace

// The helpers run in a fixed sequence that nothing here checks, so a new table should be placed
// with care. The signed x bound table is built inline between the switches and the cull lists, and
// its two columns grow together so that one count fits both.
void push_widescreen_config(const GameConfig& game) {
    set_switches(game);
    std::vector<uint32_t> address, key;
    for (const auto& s : game.ws_signed_x_bound) {
        address.push_back(s.address);
        key.push_back(s.expected);
    }
    gpu_ws_set_signed_x_bound_sites(address.data(), key.data(), count_of(address));
    gpu_ws_set_clear_reveal(game.ws_clear_reveal);
    set_cull_lists(game);
    set_keep_and_sxy(game);
    set_compare_tables(game);
    set_core_sites(game);
    set_aspect_cone(game);
    set_screen_sites(game);
}
