/*
 * Feeds configuration members into one running ConfigHash and returns its final state.
 * overlay_codegen_config_hash drives the section helpers, which put a label and usually a count
 * before the entries, with site lists passed through canonical_sorted or sorted numerically first.
 * The hash depends on the sequence of bytes, so reordering calls, renaming a label or adding an
 * unconditional write changes the result for existing configurations. Some members write nothing
 * while empty or at their default, which leaves the hash the same as without them.
 */
#include "config/config_codegen_hash.h"

#include <algorithm>
#include <array>

#include "config/config_list_orders.h"
#include "config/config_toml_read.h"

namespace FenwarpV4 {

void ConfigHash::label(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
        byte(static_cast<uint8_t>(*p));
    // The terminator marks where the label ends, so "ab" followed by "c" feeds different bytes
    // from "a" followed by "bc".
    byte(0);
}

void ConfigHash::word(uint32_t value) {
    // Shifting fixes the byte order whatever the host: 0x12345678 is fed as 78, 56, 34, 12.
    for (int i = 0; i < 4; ++i)
        byte(static_cast<uint8_t>(value >> (8 * i)));
}

void ConfigHash::words(const char* text, const std::vector<uint32_t>& list) {
    // Works on a copy because the list belongs to the caller and its written order can matter
    // elsewhere, as with the screen-width immediates in hash_cull_lists. {8, 4, 8} is fed as count
    // 2, then 4 and 8.
    std::vector<uint32_t> copy = list;
    std::sort(copy.begin(), copy.end());
    copy.erase(std::unique(copy.begin(), copy.end()), copy.end());
    label(text);
    count(copy.size());
    for (const uint32_t v : copy)
        word(v);
}

namespace {

// The conversion is modulo 2^32, so negative settings stay distinct: -1 becomes 0xFFFFFFFF.
uint32_t as_word(int32_t v) {
    return static_cast<uint32_t>(v);
}

// An empty list adds not even its label, unlike ConfigHash::words, which still writes the label
// and a zero count. Switching a list between the two changes the hash of configurations that leave
// it empty.
void words_when_present(ConfigHash& h, const char* text, const std::vector<uint32_t>& list) {
    if (!list.empty()) h.words(text, list);
}

void hash_packed_x(ConfigHash& h, const GameConfig& c) {
    if (c.ws_cull_packed_x.empty()) return;
    h.label("cull_packed_x");
    h.count(c.ws_cull_packed_x.size());
    for (const auto& s : canonical_sorted(c.ws_cull_packed_x)) {
        // Addresses pass through physical_address here, while hash_site_tables feeds them as
        // written, so there a different spelling of the same location gives a different hash.
        h.word(physical_address(s.address));
        h.word(s.expected);
    }
}

void hash_masked_reject(ConfigHash& h, const GameConfig& c) {
    if (c.ws_cull_masked_reject.empty()) return;
    h.label("cull_masked_reject");
    h.count(c.ws_cull_masked_reject.size());
    for (const auto& s : canonical_sorted(c.ws_cull_masked_reject)) {
        h.word(physical_address(s.address));
        h.word(s.expected);
        h.word(s.reject_mask);
    }
}

void hash_mod_immediates(ConfigHash& h, const GameConfig& c) {
    if (c.mod_immediate_sites.empty()) return;
    h.label("mod_immediate_sites");
    h.count(c.mod_immediate_sites.size());
    for (const auto& s : canonical_sorted(c.mod_immediate_sites)) {
        h.word(physical_address(s.address));
        h.word(s.expected);
        h.word(as_word(s.group));
        // The number of values varies by site, so it is written first to keep them apart from the
        // next site's words. The values keep their given order.
        h.count(s.values.size());
        for (const uint16_t v : s.values)
            h.word(v);
    }
}

void hash_cull_lists(ConfigHash& h, const GameConfig& c) {
    h.words("cull_bias", c.ws_cull_bias_sites);
    words_when_present(h, "cull_bias_lower", c.ws_cull_bias_lower_sites);
    h.words("cull_range", c.ws_cull_range_sites);
    h.words("cull_a1", c.ws_cull_a1_sites);
    h.words("cull_screen_x", c.ws_cull_screen_x_sites);
    h.words("cull_slti", c.ws_cull_slti_sites);
    h.words("cull_slti_lower", c.ws_cull_slti_lower_sites);
    h.words("cull_bltz", c.ws_cull_bltz_sites);
    h.words("cull_negsub", c.ws_cull_negsub_sites);
    h.words("cull_vxrange", c.ws_cull_vxrange_sites);
    h.words("cull_depth", c.ws_cull_depth_sites);
    h.words("cull_plane_nx", c.ws_cull_plane_nx_sites);
    h.words("cull_xclip_load", c.ws_cull_xclip_load_sites);
    h.words("cull_nclip_keep", c.ws_cull_nclip_keep_sites);
    h.words("cull_nclip_exact", c.ws_cull_nclip_exact_sites);
    h.words("cull_branch_keep", c.ws_cull_branch_keep_sites);
    h.words("cull_w_imms", c.ws_cull_screen_w_imms);
    h.words("cull_h_imms", c.ws_cull_screen_h_imms);
    h.words("backdrop_x", c.ws_backdrop_x_sites);
    h.words("backdrop_unsquash", c.ws_backdrop_unsquash_funcs);
    words_when_present(h, "cull_bgez", c.ws_cull_bgez_sites);
    if (!c.ws_cull_clip_edge_x_load_sites.empty()) {
        h.words("cull_clip_edge_x_load", c.ws_cull_clip_edge_x_load_sites);
        // The width the engine will really use: the configured one, else the first screen-width
        // immediate as written, else the 4:3 width.
        uint32_t width = 320;
        if (c.ws_cull_clip_edge_width != 0)
            width = as_word(c.ws_cull_clip_edge_width);
        else if (!c.ws_cull_screen_w_imms.empty())
            width = c.ws_cull_screen_w_imms.front();
        // Order counts here although h.words sorted the same immediates above: with no configured
        // width, {384, 320} feeds 384 and {320, 384} feeds 320.
        h.word(width);
    }
    words_when_present(h, "local_viewport_width", c.netplay_local_viewport_width_sites);
}

void hash_site_tables(ConfigHash& h, const GameConfig& c) {
    // This section, cull_keep and cull_angle write a label and a zero count even when empty;
    // cull_sxy and cull_scale write nothing then.
    h.label("signed_x_bounds");
    h.count(c.ws_signed_x_bound.size());
    for (const auto& s : canonical_sorted(c.ws_signed_x_bound)) {
        h.word(s.address);
        h.word(s.expected);
    }

    h.label("cull_keep");
    h.count(c.ws_cull_keep.size());
    for (const auto& s : canonical_sorted(c.ws_cull_keep)) {
        h.word(s.address);
        h.word(s.expected);
        h.word(as_word(s.result));
    }

    if (!c.ws_cull_sxy.empty()) {
        h.label("cull_sxy");
        h.count(c.ws_cull_sxy.size());
        for (const auto& s : canonical_sorted(c.ws_cull_sxy)) {
            h.word(as_word(s.kind));
            // The loader guarantees kind entries in each list; a shorter list hashes what it has.
            const size_t n =
                std::min({static_cast<size_t>(std::max(s.kind, 0)), s.fold_addresses.size(),
                          s.fold_expected.size(), s.vertex_regs.size()});
            // A negative kind was clamped to 0 before the cast, because as size_t it would be huge
            // and the list sizes would decide n.
            for (size_t i = 0; i < n; ++i) {
                h.word(s.fold_addresses[i]);
                h.word(s.fold_expected[i]);
                h.word(as_word(s.vertex_regs[i]));
            }
            h.word(s.consumer_address);
            h.word(s.consumer_expected);
        }
    }

    if (!c.ws_cull_scale.empty()) {
        h.label("cull_scale");
        h.count(c.ws_cull_scale.size());
        for (const auto& s : canonical_sorted(c.ws_cull_scale)) {
            h.word(s.address);
            h.word(s.expected);
            h.word(as_word(s.operand));
            h.word(as_word(s.half_extent));
        }
    }

    h.label("cull_angle");
    h.count(c.ws_cull_angle.size());
    for (const auto& s : canonical_sorted(c.ws_cull_angle)) {
        h.word(s.address);
        h.word(s.expected);
    }
}

void hash_aspect_cone(ConfigHash& h, const GameConfig& c) {
    h.label("aspect_cone");
    h.count(c.ws_aspect_cone_sites.size());
    for (const auto& s : canonical_sorted(c.ws_aspect_cone_sites)) {
        h.word(s.address);
        h.word(s.expected);
        h.word(as_word(s.cosine_threshold));
        h.word(as_word(s.object_reg));
        h.word(as_word(s.x_reg));
        h.word(as_word(s.z_reg));
        h.word(as_word(s.y_reg));
        h.flag(s.queue_guard);
    }
    h.word(c.ws_aspect_cone_forward_addr);
    // The default offsets add nothing to the stream. Other orders add the marker bytes and the
    // three offsets as written, so {2, 0, 4} and {4, 2, 0} hash differently.
    if (c.ws_aspect_cone_forward_offsets != std::array<uint32_t, 3>{0, 2, 4}) {
        for (const uint8_t marker : {0x53, 0x49, 0x58, 0x41})
            h.byte(marker);
        for (const uint32_t offset : c.ws_aspect_cone_forward_offsets)
            h.word(offset);
    }
    for (const int32_t v : {c.ws_aspect_cone_object_type_offset, c.ws_aspect_cone_object_reg,
                            c.ws_aspect_cone_x_reg, c.ws_aspect_cone_z_reg, c.ws_aspect_cone_y_reg,
                            c.ws_aspect_cone_hysteresis_pixels, c.ws_aspect_cone_queue_reserve})
        h.word(as_word(v));
    // The position in each triple is the queue index, so the values are fed unsorted.
    for (const auto* triple :
         {&c.ws_aspect_cone_queue_count_addrs, &c.ws_aspect_cone_queue_capacities,
          &c.ws_aspect_cone_queue_type_masks})
        for (const uint32_t v : *triple)
            h.word(v);
}

} // namespace

uint32_t overlay_codegen_config_hash(const GameConfig& c) {
    ConfigHash h;
    h.words("sprite_tag_funcs", c.ws_sprite_tag_funcs);
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
    hash_packed_x(h, c);
    hash_masked_reject(h, c);
    words_when_present(h, "mod_instruction_sites", c.mod_instruction_sites);
    hash_mod_immediates(h, c);
    hash_cull_lists(h, c);

    h.label("flags");
    h.flag(c.ws_cull_auto_screen_x);
    h.flag(c.ws_cull_auto_backdrop);
    h.word(c.ws_bg2d_init_func);
    h.word(as_word(c.ws_cull_guard_pixels));
    h.word(as_word(c.ws_cull_activation_guard_pixels));

    hash_site_tables(h, c);
    hash_aspect_cone(h, c);

    h.label("instruction_patches");
    h.count(c.patches.size());
    for (const auto& p : canonical_sorted(c.patches)) {
        h.word(physical_address(p.address));
        h.word(p.expected);
        h.word(p.replacement);
    }

    h.label("load_charge_batch");
    h.flag(c.load_charge_batch);
    // Sorted without removing repeats, unlike ConfigHash::words: {A, A} feeds count 2 and {A}
    // count 1.
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    h.count(batch.size());
    for (const uint32_t v : batch)
        h.word(v);
    return h.value();
}

} // namespace FenwarpV4
