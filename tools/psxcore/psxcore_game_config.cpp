// psxcore's --game-config: a game.toml read as start-up reads it, its widescreen set-up and site
// tables handed to the runtime.
#include "psxcore_sites.h"

#include "config/config_game_config.h"
#include "psx/geometry/ws_bdsite.h"
#include "psx/geometry/ws_cone.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_sites.h"

namespace {

constexpr int kWsModeStretch = 1;
constexpr int kDefaultClipEdge = 320;

int count_of(const std::vector<uint32_t>& v) {
    return static_cast<int>(v.size());
}

// The clip-edge x: the configured one, else the first screen-width cull immediate, else 320.
int clip_edge(const FenwarpV4::GameConfig& c) {
    if (c.ws_cull_clip_edge_width > 0) return c.ws_cull_clip_edge_width;
    if (!c.ws_cull_screen_w_imms.empty()) return static_cast<int>(c.ws_cull_screen_w_imms[0]);
    return kDefaultClipEdge;
}

// The keyed tables the compiled sites know: keep, masked-reject, scale, signed-bound, angle and
// packed-x sites, each split into one array per column.
void set_keyed_sites(const FenwarpV4::GameConfig& c) {
    std::vector<uint32_t> address, key, a, b;
    const auto reset = [&] {
        address.clear();
        key.clear();
        a.clear();
        b.clear();
    };
    for (const auto& s : c.ws_cull_keep) {
        address.push_back(s.address);
        key.push_back(s.expected);
        a.push_back(static_cast<uint32_t>(s.result));
    }
    gpu_ws_set_cull_keep_sites(address.data(), key.data(), a.data(), count_of(address));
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
        a.push_back(static_cast<uint32_t>(s.operand));
        b.push_back(static_cast<uint32_t>(s.half_extent));
    }
    gpu_ws_set_cull_scale_sites(address.data(), key.data(), a.data(), b.data(), count_of(address));
    reset();
    for (const auto& s : c.ws_signed_x_bound) {
        address.push_back(s.address);
        key.push_back(s.expected);
    }
    gpu_ws_set_signed_x_bound_sites(address.data(), key.data(), count_of(address));
    reset();
    for (const auto& s : c.ws_cull_angle) {
        address.push_back(s.address);
        key.push_back(s.expected);
    }
    gpu_ws_set_angle_sites(address.data(), key.data(), count_of(address));
    reset();
    for (const auto& s : c.ws_cull_packed_x) {
        address.push_back(s.address);
        key.push_back(s.expected);
    }
    gpu_ws_set_packed_x_sites(address.data(), key.data(), count_of(address));
}

// The part of start-up's widescreen step that the compiled sites depend on: the aspect and mode,
// the full-2D switch, the guard pixels and the address-list cull and backdrop site tables (the
// immediate sites go to the caller).
void hand_over(const FenwarpV4::GameConfig& c, std::vector<PsxcoreImmediateSite>& immediates) {
    const int num = c.runtime.aspect_w, den = c.runtime.aspect_h;
    gpu_ws_configure(num, den, static_cast<int>(c.ws_sprite_anchor_addr), c.ws_hud_sprt_squash,
                     ws_aspect_wider(num, den) ? kWsModeStretch : 0);
    gpu_ws_set_full_2d(c.ws_full_2d);
    gpu_ws_set_cull_guard_pixels(c.ws_cull_guard_pixels);
    gpu_ws_set_activation_guard_pixels(c.ws_cull_activation_guard_pixels);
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
    set_keyed_sites(c);
    gpu_ws_set_clip_edge_x_load_sites(c.ws_cull_clip_edge_x_load_sites.data(),
                                      count_of(c.ws_cull_clip_edge_x_load_sites), clip_edge(c));
    for (const auto& s : c.mod_immediate_sites)
        immediates.push_back({s.address, s.expected, static_cast<uint32_t>(s.group), s.values});
    gpu_ws_set_cull_screen_x_sites(c.ws_cull_screen_x_sites.data(),
                                   count_of(c.ws_cull_screen_x_sites));
    if (!c.ws_backdrop_x_sites.empty())
        psx_ws_set_backdrop_sites(c.ws_backdrop_x_sites.data(), count_of(c.ws_backdrop_x_sites));
}

} // namespace

void psxcore_game_config_apply(const std::string& path,
                               std::vector<PsxcoreImmediateSite>& immediates) {
    hand_over(FenwarpV4::load_game_config(path), immediates);
}
