// [widescreen]: the top-level keys, then [widescreen.cull], [widescreen.bg2d],
// [widescreen.backdrop] and [widescreen.dome].
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_game_widescreen.h"
#include "config/config_mips_fields.h"
#include "config/config_toml_read.h"

namespace FenwarpV4 {

namespace {

// Returns the exception and leaves the throw to the caller, so that the end of control flow is
// visible at the place of the check.
std::runtime_error ws_error(const std::string& path_text, const char* what) {
    return std::runtime_error(fmt::format("{}: {}", path_text, what));
}

// "edges"/"in_place" style word keys: false for the first word, true for the second.
bool read_word_choice(const toml::value& ws, const char* key, const char* off, const char* on,
                      const std::string& path_text) {
    // A missing key and the first word both give false, so the caller cannot tell them apart.
    // Other text throws, and the comparison is case-sensitive.
    std::string text;
    if (!read_key(ws, key, text)) return false;
    if (text == off) return false;
    if (text == on) return true;
    throw std::runtime_error(fmt::format("{}: [widescreen] {} must be \"{}\" or \"{}\", got \"{}\"",
                                         path_text, key, off, on, text));
}

// An accepted entry must be an instruction that produces its constant without help from any
// register; the checks on the fields of `expected` enforce this before the site is stored.
void read_signed_x_bounds(const toml::value& ws, const std::string& path_text, GameConfig& cfg) {
    toml::array entries;
    if (!read_key(ws, "signed_x_bound", entries)) return;
    std::set<uint32_t> physical;
    for (const toml::value& e : entries) {
        WidescreenSignedBoundSite site;
        site.address =
            parse_hex(toml::find<std::string>(e, "address"), "widescreen.signed_x_bound.address");
        site.expected =
            parse_hex(toml::find<std::string>(e, "expected"), "widescreen.signed_x_bound.expected");
        const uint32_t op = mips::opcode(site.expected);
        // 0x09 is ADDIU, 0x0D is ORI and 0x0F is LUI.
        if (op != 0x09 && op != 0x0D && op != 0x0F)
            throw ws_error(path_text, "[[widescreen.signed_x_bound]] expected must be LUI or "
                                      "ADDIU/ORI");
        // LUI takes no source register, so the field checks concern the other two. With an rs
        // other than $zero their result would depend on run-time data and would not be a constant.
        if (op != 0x0F) {
            if (mips::rs(site.expected) != 0)
                throw ws_error(
                    path_text,
                    "[[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero");
            // Writes to $zero are discarded by the CPU, so such an instruction would load nothing.
            if (mips::rt(site.expected) == 0)
                throw ws_error(path_text, "[[widescreen.signed_x_bound]] ADDIU/ORI expected must "
                                          "not write $zero");
            // 0x24020140, ADDIU $v0,$zero,320, passes; 0x24020000 loads 0 and is refused.
            if (mips::imm16(site.expected) == 0)
                throw ws_error(path_text, "[[widescreen.signed_x_bound]] ADDIU/ORI expected must "
                                          "have a non-zero signed screen edge");
        }
        // Compared by physical address, so two aliases of one instruction collide, while the
        // message shows the address as the file writes it.
        if (!physical.insert(physical_address(site.address)).second)
            throw std::runtime_error(
                fmt::format("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}",
                            path_text, site.address));
        cfg.ws_signed_x_bound.push_back(site);
    }
}

// Values go straight into cfg as they are read, and keys that depend on each other are checked
// right after the last of them. A throw therefore leaves cfg partly filled.
void read_top_level(const toml::value& ws, const std::string& path_text, GameConfig& cfg) {
    read_hex_list(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs", cfg.ws_sprite_tag_funcs);
    read_hex_key(ws, "sprite_anchor_addr", "widescreen.sprite_anchor_addr",
                 cfg.ws_sprite_anchor_addr);
    // An anchor of 0 counts as not set, so a list of tag functions is refused with it. The
    // reverse, an anchor without functions, is accepted.
    if (cfg.ws_sprite_anchor_addr == 0 && !cfg.ws_sprite_tag_funcs.empty())
        throw ws_error(path_text, "[widescreen] sprite_tag_funcs requires sprite_anchor_addr");
    read_key(ws, "hud_sprt_squash", cfg.ws_hud_sprt_squash);
    read_key(ws, "auto_ui_squash", cfg.ws_auto_ui_squash);
    // The two word keys become flags: "in_place" and "proportional" give true, and leaving a key
    // out is the same as writing "edges" or "original".
    cfg.ws_auto_ui_in_place =
        read_word_choice(ws, "auto_ui_anchor", "edges", "in_place", path_text);
    cfg.ws_auto_ui_proportional =
        read_word_choice(ws, "auto_ui_size", "original", "proportional", path_text);
    read_key(ws, "full_2d", cfg.ws_full_2d);
    read_key(ws, "gte_game_mode", cfg.ws_gte_game_mode);
    read_key(ws, "precise_nclip", cfg.ws_precise_nclip);

    const bool has_state_addr = ws.contains("gameplay_state_addr");
    // The two presence tests differ exactly when one key is given without the other. With both
    // absent, the two members keep what they held.
    if (has_state_addr != ws.contains("gameplay_state_values"))
        throw ws_error(path_text, "[widescreen] gameplay_state_addr and gameplay_state_values "
                                  "must be set together");
    if (has_state_addr) {
        read_hex_key(ws, "gameplay_state_addr", "widescreen.gameplay_state_addr",
                     cfg.ws_gameplay_state_addr);
        read_hex_list(ws, "gameplay_state_values", "widescreen.gameplay_state_values",
                      cfg.ws_gameplay_state_values);
        // The pairing test above sees only that the key exists, so an empty array gets past it and
        // has to be caught here.
        if (cfg.ws_gameplay_state_values.empty())
            throw ws_error(path_text, "[widescreen] gameplay_state_values must not be empty");
    }

    read_key(ws, "native_wide", cfg.ws_native_wide);
    read_key(ws, "nw_hud_corners", cfg.ws_nw_hud_corners);

    const bool has_lo = ws.contains("nw_left_hud_packet_lo");
    if (has_lo != ws.contains("nw_left_hud_packet_hi"))
        throw ws_error(path_text, "[widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi "
                                  "must be set together");
    if (has_lo) {
        read_hex_key(ws, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo",
                     cfg.ws_nw_left_hud_packet_lo);
        read_hex_key(ws, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi",
                     cfg.ws_nw_left_hud_packet_hi);
        // Needs both ends, so it follows both reads. Equal ends are refused as well: with lo at
        // 0x80100000, hi must be at least 0x80100001.
        if (cfg.ws_nw_left_hud_packet_lo >= cfg.ws_nw_left_hud_packet_hi)
            throw ws_error(path_text, "[widescreen] nw_left_hud_packet range is empty or reversed");
    }

    read_key(ws, "nw_backdrop", cfg.ws_nw_backdrop);
    read_key(ws, "clear_reveal", cfg.ws_clear_reveal);
    read_key(ws, "nw_flat_backdrop", cfg.ws_nw_flat_backdrop);
    read_key(ws, "nw_phase_backdrop", cfg.ws_nw_phase_backdrop);
    read_key(ws, "nw_textured_edges", cfg.ws_nw_textured_edges);
    // Read into a wide local first, so the range is tested before the value is narrowed to 32
    // bits. A missing key leaves 0, which may also be written out; 100 and 400 pass, 99 and 401
    // throw.
    toml::integer scale = 0;
    read_key(ws, "nw_textured_edge_scale", scale);
    if (scale != 0 && (scale < 100 || scale > 400))
        throw ws_error(path_text, "[widescreen] nw_textured_edge_scale must be 0 or in [100, 400]");
    cfg.ws_nw_textured_edge_scale = static_cast<int32_t>(scale);
    read_key(ws, "nw_full_mirror", cfg.ws_nw_full_mirror);

    read_signed_x_bounds(ws, path_text, cfg);

    read_key(ws, "offer", cfg.ws_offer);
    read_key(ws, "offer_ultrawide", cfg.ws_offer_ultrawide);
    read_key(ws, "adaptive_view", cfg.ws_adaptive_view);
}

// The result starts at 0 and the caller assigns it in every case, so a value that the member held
// earlier is replaced and not kept.
uint32_t read_bg2d_address(const toml::value& t, const char* key) {
    uint32_t value = 0;
    read_hex_key(t, key, fmt::format("widescreen.bg2d.{}", key), value);
    return value;
}

// A missing key returns `fallback`, but a written 0 is an error and does not ask for the default.
uint32_t read_bg2d_count(const toml::value& t, const char* key, uint32_t fallback) {
    toml::integer value = 0;
    if (!read_key(t, key, value)) return fallback;
    // The upper limit is the largest uint32_t, 4294967295, so the cast below loses nothing.
    if (value < 1 || value > 0xFFFFFFFFll)
        throw std::runtime_error(
            fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
    return static_cast<uint32_t>(value);
}

void read_bg2d(const toml::value& t, GameConfig& cfg) {
    cfg.ws_bg2d_count_site = read_bg2d_address(t, "count_site");
    cfg.ws_bg2d_startcol_site = read_bg2d_address(t, "startcol_site");
    cfg.ws_bg2d_startx_site = read_bg2d_address(t, "startx_site");
    cfg.ws_bg2d_stream_left_site = read_bg2d_address(t, "stream_left_site");
    cfg.ws_bg2d_stream_right_site = read_bg2d_address(t, "stream_right_site");
    cfg.ws_bg2d_bufbase_site = read_bg2d_address(t, "bufbase_site");
    cfg.ws_bg2d_cap_site = read_bg2d_address(t, "cap_site");
    read_hex_key(t, "layer_base", "widescreen.bg2d.layer_base", cfg.ws_bg2d_layer_base);
    read_hex_key(t, "ring_base", "widescreen.bg2d.ring_base", cfg.ws_bg2d_ring_base);
    read_hex_key(t, "map_size_addr", "widescreen.bg2d.map_size_addr", cfg.ws_bg2d_map_size_addr);
    read_hex_key(t, "layer_stride_addr", "widescreen.bg2d.layer_stride_addr",
                 cfg.ws_bg2d_layer_stride_addr);
    // Each count passes its own member as the fallback, so the value already in cfg stays when the
    // file does not set the key.
    cfg.ws_bg2d_ring_cols = read_bg2d_count(t, "ring_cols", cfg.ws_bg2d_ring_cols);
    cfg.ws_bg2d_layer_count = read_bg2d_count(t, "layer_count", cfg.ws_bg2d_layer_count);
    cfg.ws_bg2d_layer_struct_stride =
        read_bg2d_count(t, "layer_struct_stride", cfg.ws_bg2d_layer_struct_stride);
    cfg.ws_bg2d_packet_cap = read_bg2d_count(t, "packet_cap", cfg.ws_bg2d_packet_cap);
    // A power of two shares no bit with the number just below it: 64 & 63 is 0, while 48 & 47 is
    // 32 and throws. The test also covers a value kept from cfg when the key is missing.
    if ((cfg.ws_bg2d_ring_cols & (cfg.ws_bg2d_ring_cols - 1)) != 0)
        throw std::runtime_error("widescreen.bg2d.ring_cols must be a power of two");
    cfg.ws_bg2d_init_func = read_bg2d_address(t, "init_func");
}

} // namespace

// The top-level keys are read first, then each sub-table that exists. Without a [widescreen] table
// cfg stays untouched; after a throw it holds whatever was read up to that point and should not be
// used.
void read_widescreen_tables(const toml::value& root, const std::string& path_text,
                            GameConfig& cfg) {
    const toml::value* ws = find_table(root, "widescreen");
    if (ws == nullptr) return;
    read_top_level(*ws, path_text, cfg);
    // A null pointer from find_table means the sub-table is not in the file, so each one is
    // optional and its members are then left alone.
    if (const toml::value* cull = find_table(*ws, "cull"))
        read_widescreen_cull(*cull, path_text, cfg);
    if (const toml::value* bg2d = find_table(*ws, "bg2d")) read_bg2d(*bg2d, cfg);
    // Backdrop and dome consist of plain address lists, so they are read here directly and need no
    // cross-checks between keys.
    if (const toml::value* backdrop = find_table(*ws, "backdrop")) {
        read_hex_list(*backdrop, "x_sites", "widescreen.backdrop.x_sites", cfg.ws_backdrop_x_sites);
        read_hex_list(*backdrop, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs",
                      cfg.ws_backdrop_unsquash_funcs);
    }
    if (const toml::value* dome = find_table(*ws, "dome"))
        read_hex_list(*dome, "call_sites", "widescreen.dome.call_sites", cfg.ws_dome_call_sites);
}

} // namespace FenwarpV4
