// psxcore's --game-config: a game.toml read as start-up reads it, its widescreen set-up and site
// tables handed to the runtime.
#include "psxcore_sites.h"

#include "config/config_game_config.h"
#include "psx/geometry/ws_bdsite.h"
#include "psx/geometry/ws_cone.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_sites.h"

#include <array>

namespace {

// Mode given to gpu_ws_configure when the configured aspect counts as wider; otherwise 0 is
// passed.
constexpr int kWsModeStretch = 1;
constexpr int kDefaultClipEdge = 320;

// The setters take a raw pointer with an int count, so the vector's size_t is narrowed here once.
int count_of(const std::vector<uint32_t>& v) {
    return static_cast<int>(v.size());
}

// The clip-edge x: the configured one, else the first screen-width cull immediate, else 320.
int clip_edge(const FenwarpV4::GameConfig& c) {
    // Zero or a negative width counts as not configured. With width 0 and a first immediate of
    // 0x180 the result is 384; with no immediates either, it is 320.
    if (c.ws_cull_clip_edge_width > 0) return c.ws_cull_clip_edge_width;
    if (!c.ws_cull_screen_w_imms.empty()) return static_cast<int>(c.ws_cull_screen_w_imms[0]);
    return kDefaultClipEdge;
}

// The keyed tables the compiled sites know: keep, masked-reject, scale, signed-bound, angle and
// packed-x sites, each split into one array per column.
void set_keyed_sites(const FenwarpV4::GameConfig& c) {
    // Row n of a table is element n of each column in use. The same four vectors serve the six
    // tables in turn: key holds the expected value, a and b hold whatever else a table needs.
    std::vector<uint32_t> address, key, a, b;
    // Must run between two tables. Without it the next table's rows would be appended behind the
    // previous ones, and count_of(address) would cover both.
    const auto reset = [&] {
        address.clear();
        key.clear();
        a.clear();
        b.clear();
    };
    for (const auto& s : c.ws_cull_keep) {
        address.push_back(s.address);
        key.push_back(s.expected);
        // The cast keeps the low 32 bits, so a result of -1 travels as 0xFFFFFFFF.
        a.push_back(static_cast<uint32_t>(s.result));
    }
    // The pointers lead into the local vectors, whose rows the next reset() drops. The count comes
    // from address, so a column that is passed along needs one push per site.
    gpu_ws_set_cull_keep_sites(address.data(), key.data(), a.data(), count_of(address));
    reset();
    for (const auto& s : c.ws_cull_masked_reject) {
        address.push_back(s.address);
        key.push_back(s.expected);
        a.push_back(s.reject_mask);
    }
    gpu_ws_set_masked_reject_sites(address.data(), key.data(), a.data(), count_of(address));
    reset();
    // The one table here with two values per site, hence the second payload column b.
    for (const auto& s : c.ws_cull_scale) {
        address.push_back(s.address);
        key.push_back(s.expected);
        a.push_back(static_cast<uint32_t>(s.operand));
        b.push_back(static_cast<uint32_t>(s.half_extent));
    }
    gpu_ws_set_cull_scale_sites(address.data(), key.data(), a.data(), b.data(), count_of(address));
    reset();
    // This table and the two after it carry just an address and an expected value, so a and b stay
    // empty.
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

// The aspect-cone sites, one array per column, with the cone's shared values.
void set_aspect_cone(const FenwarpV4::GameConfig& c) {
    // Eight parallel columns. Each site pushes once into each of them, which keeps the lengths
    // equal; the setter is told address.size() alone.
    std::vector<int> address, key, threshold, object, x, z, y, guard;
    for (const auto& s : c.ws_aspect_cone_sites) {
        // The columns are int, so an address such as 0x80012340 turns into a negative number with
        // the same 32 bits.
        address.push_back(static_cast<int>(s.address));
        key.push_back(static_cast<int>(s.expected));
        threshold.push_back(s.cosine_threshold);
        object.push_back(s.object_reg);
        x.push_back(s.x_reg);
        z.push_back(s.z_reg);
        y.push_back(s.y_reg);
        // The flag becomes an explicit 0 or 1 because the column is passed as an int array.
        guard.push_back(s.queue_guard ? 1 : 0);
    }
    // Converts the three-element unsigned arrays to int. The results are kept in named locals
    // below, so their data() pointers stay valid throughout the setter call.
    const auto ints = [](const std::array<uint32_t, 3>& v) {
        return std::array<int, 3>{static_cast<int>(v[0]), static_cast<int>(v[1]),
                                  static_cast<int>(v[2])};
    };
    const auto offsets = ints(c.ws_aspect_cone_forward_offsets);
    const auto counts = ints(c.ws_aspect_cone_queue_count_addrs);
    const auto capacities = ints(c.ws_aspect_cone_queue_capacities);
    const auto masks = ints(c.ws_aspect_cone_queue_type_masks);
    // The call is made even with no sites: the count is then 0 and the shared values are still
    // passed. Many neighbouring arguments have the same type, so a swapped pair would compile
    // without complaint; keep the order in step with the declaration.
    gpu_ws_set_aspect_cone(address.data(), key.data(), threshold.data(), object.data(), x.data(),
                           z.data(), y.data(), guard.data(), static_cast<int>(address.size()),
                           static_cast<int>(c.ws_aspect_cone_forward_addr), offsets.data(),
                           c.ws_aspect_cone_object_type_offset, c.ws_aspect_cone_hysteresis_pixels,
                           c.ws_aspect_cone_queue_reserve, counts.data(), capacities.data(),
                           masks.data());
}

// The part of start-up's widescreen step that the compiled sites depend on: the aspect and mode,
// the full-2D switch, the guard pixels and the address-list cull and backdrop site tables (the
// immediate sites go to the caller).
void hand_over(const FenwarpV4::GameConfig& c, std::vector<PsxcoreImmediateSite>& immediates) {
    const int num = c.runtime.aspect_w, den = c.runtime.aspect_h;
    // The ratio goes in as width then height, and the same pair decides the mode: stretch when
    // ws_aspect_wider holds, 0 when it does not.
    gpu_ws_configure(num, den, static_cast<int>(c.ws_sprite_anchor_addr), c.ws_hud_sprt_squash,
                     ws_aspect_wider(num, den) ? kWsModeStretch : 0);
    gpu_ws_set_full_2d(c.ws_full_2d);
    gpu_ws_set_cull_guard_pixels(c.ws_cull_guard_pixels);
    gpu_ws_set_activation_guard_pixels(c.ws_cull_activation_guard_pixels);
    // An empty list is handed over with count 0 instead of being skipped. Each pointer is followed
    // by the count of its own list, and the pairing has to be kept when a list is added.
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
    set_aspect_cone(c);
    // The edge is worked out at this point by clip_edge and goes along with the sites that load
    // it, including when the configuration sets no width.
    gpu_ws_set_clip_edge_x_load_sites(c.ws_cull_clip_edge_x_load_sites.data(),
                                      count_of(c.ws_cull_clip_edge_x_load_sites), clip_edge(c));
    // Appends to the caller's vector without clearing it, so entries already there stay in front.
    for (const auto& s : c.mod_immediate_sites)
        immediates.push_back({s.address, s.expected, static_cast<uint32_t>(s.group), s.values});
    gpu_ws_set_cull_screen_x_sites(c.ws_cull_screen_x_sites.data(),
                                   count_of(c.ws_cull_screen_x_sites));
    // Unlike the lists above, an empty backdrop list makes no call, so it does not replace
    // backdrop sites set earlier.
    if (!c.ws_backdrop_x_sites.empty())
        psx_ws_set_backdrop_sites(c.ws_backdrop_x_sites.data(), count_of(c.ws_backdrop_x_sites));
}

} // namespace

// The file is loaded while the argument is evaluated, before hand_over starts. If loading throws,
// no setter has been called and immediates is unchanged.
void psxcore_game_config_apply(const std::string& path,
                               std::vector<PsxcoreImmediateSite>& immediates) {
    hand_over(FenwarpV4::load_game_config(path), immediates);
}
