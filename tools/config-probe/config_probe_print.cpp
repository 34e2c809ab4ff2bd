/*
 * Turns loaded configuration records into text with one "name = value" line per field, in a fixed
 * order, so that two outputs can be compared line by line. The print functions each wrap the
 * caller's stream in a Printer, whose typed methods format a value and pass it to one common line
 * writer. The game record also draws on two helpers for its runtime and widescreen parts. The site
 * list is separate: it is built and returned as a string in a positional format of its own,
 * without the Printer.
 */
#include "config_probe_print.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/config_codegen_hash.h"

namespace {

using namespace FenwarpV4;

// Writes named values to a stream it borrows: it neither opens nor closes it, so the stream must
// outlive the Printer. The method chosen fixes the notation of a value, and changing one changes
// every line printed through it.
class Printer {
  public:
    explicit Printer(std::FILE* out) : out_(out) {}
    void line(const char* name, const std::string& value) {
        // The finished text goes through fputs and not through a printf format, so a percent sign
        // in a title or path is printed as it stands.
        std::fputs(fmt::format("{} = {}\n", name, value).c_str(), out_);
    }
    // The quotes keep an empty string visible: it prints as "" and not as a line that ends after
    // the equals sign. The text between them is not escaped.
    void str(const char* name, const std::string& v) { line(name, fmt::format("\"{}\"", v)); }
    // The path is printed in the platform's native form, so separators can differ between systems
    // for the same configuration.
    void path(const char* name, const std::filesystem::path& v) { str(name, v.string()); }
    void flag(const char* name, bool v) { line(name, v ? "true" : "false"); }
    // Takes the widest signed type so that the smaller integer fields need no cast; container
    // sizes are cast by the callers.
    void num(const char* name, long long v) { line(name, std::to_string(v)); }
    // The default format gives the shortest text that reads back as the same double, so no digits
    // are lost to a fixed precision.
    void real(const char* name, double v) { line(name, fmt::format("{}", v)); }
    // Padded to eight digits so that addresses line up: 0x1F prints as 0x0000001F.
    void hex(const char* name, uint32_t v) { line(name, fmt::format("0x{:08X}", v)); }
    // Keeps the order of the vector and puts a comma before each element but the first. An empty
    // vector prints as [], so the line is there even when nothing is configured.
    void hexes(const char* name, const std::vector<uint32_t>& v) {
        std::string text = "[";
        for (size_t i = 0; i < v.size(); ++i)
            text += fmt::format("{}0x{:08X}", i ? ", " : "", v[i]);
        line(name, text + "]");
    }
    void strs(const char* name, const std::vector<std::string>& v) {
        std::string text = "[";
        for (size_t i = 0; i < v.size(); ++i)
            text += fmt::format("{}\"{}\"", i ? ", " : "", v[i]);
        line(name, text + "]");
    }
    // A settings value with its presence flag.
    template <class T> void opt(const char* name, bool has, const T& value) {
        // The branch is picked at compile time from the exact type of the argument. Strings and
        // paths are quoted, and whatever matches none of the named types falls to the last branch,
        // which prints it bare. A character pointer would land there too, so text has to be passed
        // as std::string.
        std::string text;
        if constexpr (std::is_same_v<T, bool>)
            text = value ? "true" : "false";
        else if constexpr (std::is_same_v<T, std::string>)
            text = fmt::format("\"{}\"", value);
        else if constexpr (std::is_same_v<T, std::filesystem::path>)
            text = fmt::format("\"{}\"", value.string());
        else
            text = fmt::format("{}", value);
        // The value is printed whether or not it was present. The suffix tells the two cases
        // apart, which the value alone cannot do when a file sets a field to its default.
        line(name, text + (has ? " (set)" : " (default)"));
    }

  private:
    std::FILE* out_;
};

// Prints the part of the record that gathers several sections, which is why the name prefixes
// change along the way. Fields with a presence flag get a line only when the flag is set; fields
// without one are printed with whatever value they hold. A missing line therefore means "not
// given", while a printed value may be a default.
void print_runtime(Printer& p, const RuntimeConfig& r) {
    if (r.has_debug_port) p.num("runtime.debug_port", r.debug_port);
    p.str("runtime.language", r.language);
    // One line per entry under the same name, so an empty list leaves no line at all.
    for (const auto& l : r.languages)
        p.line("runtime.languages", fmt::format("{} ({})", l.code, l.label));
    if (r.has_window_title) p.str("runtime.window_title", r.window_title);
    if (r.has_controller) p.str("runtime.controller", r.controller);
    if (r.has_memcard_dir) p.path("runtime.memcard_dir", r.memcard_dir);
    if (r.has_disc_speed) p.str("runtime.disc_speed", r.disc_speed);
    if (r.has_instant_max_per_frame)
        p.num("runtime.instant_max_per_frame", r.instant_max_per_frame);
    // Only the first target and the number of targets are shown: arm 100 with targets 200, 201 and
    // 202 and rate 4 gives "arm 100 first 200 count 3 rate 4". front() needs a non-empty vector,
    // so a route must hold at least one target by the time it gets here.
    for (const auto& w : r.warm_cd_routes)
        p.line("runtime.warm_cd_route",
               fmt::format("arm {} first {} count {} rate {}", w.arm_lba, w.lbas.front(),
                           w.lbas.size(), w.instant_max_per_frame));
    p.flag("runtime.fast_boot", r.fast_boot);
    p.flag("runtime.openbios", r.openbios);
    p.flag("runtime.bios_hle", r.bios_hle);
    p.flag("runtime.hle_scheduler", r.hle_scheduler);
    p.flag("runtime.overlay_cache", r.overlay_cache);
    p.flag("runtime.idle_skip", r.idle_skip);
    // The flag decides and not the value, so a floor of 0 that was given is still printed.
    if (r.has_overlay_region_floor) p.hex("runtime.overlay_region_floor", r.overlay_region_floor);
    p.str("wobbin_timing.mode", r.wobbin_timing_mode);
    p.num("wobbin_timing.extra_early", r.wobbin_timing_extra_early);
    p.num("wobbin_timing.extra_late", r.wobbin_timing_extra_late);
    p.num("timing.guest_cycle_scale", r.guest_cycle_scale);
    // Just the number of entries; a change inside an entry does not show here.
    p.num("timing.guest_cycle_scale_gate.count",
          static_cast<long long>(r.guest_cycle_scale_gate.size()));
    p.num("video.supersampling", r.supersampling);
    p.num("video.internal_resolution", r.internal_resolution);
    p.num("video.dynamic_resolution_min", r.dynamic_resolution_min);
    p.num("video.supersample_milli", r.supersample_milli);
    p.num("video.texture_filtering", r.texture_filtering);
    p.num("video.fmv_filter", r.fmv_filter);
    p.num("video.renderer", r.renderer);
    p.num("video.antialiasing_mode", r.antialiasing_mode);
    p.real("video.bloom", r.bloom);
    // There is no presence flag for this field: an empty path stands for no shader and gives no
    // line.
    if (!r.post_shader.empty()) p.path("video.post_shader", r.post_shader);
    p.num("video.dithering", r.dithering);
    p.num("video.crt_filter", r.crt_filter);
    p.real("video.scanline_strength", r.scanline_strength);
    p.num("video.vsync", r.vsync);
    p.flag("video.frame_interpolation", r.frame_interpolation);
    p.num("video.frame_interpolation_fps", r.frame_interpolation_fps);
    // Width and height are joined into one unquoted value such as 16:9. The user settings print
    // theirs through the string branch of opt, so there it appears in quotes.
    p.line("video.aspect_ratio", fmt::format("{}:{}", r.aspect_w, r.aspect_h));
    p.num("audio.buffer_ms", r.buffer_ms);
    p.flag("audio.spu_hq", r.spu_hq);
    p.num("controller.p1_pad_mode", r.p1_pad_mode);
    p.num("controller.p2_pad_mode", r.p2_pad_mode);
    if (r.has_p1_device) p.str("controller.p1_device", r.p1_device);
    if (r.has_p2_device) p.str("controller.p2_device", r.p2_device);
    if (r.has_deadzone) p.num("controller.deadzone", r.deadzone);
    if (r.has_multitap) p.flag("controller.multitap", r.multitap);
    if (r.has_multitap_analog) p.flag("controller.multitap_analog", r.multitap_analog);
    if (!r.direct_shortcut.empty()) p.str("controller.direct_shortcut", r.direct_shortcut);
}

// Mixes full lists with bare counts. Where only a count is printed, moving a site to another
// address leaves the output the same; game_site_list writes those entries out with their
// addresses.
void print_widescreen(Printer& p, const GameConfig& c) {
    p.hexes("widescreen.sprite_tag_funcs", c.ws_sprite_tag_funcs);
    p.hex("widescreen.sprite_anchor_addr", c.ws_sprite_anchor_addr);
    p.flag("widescreen.auto_ui_in_place", c.ws_auto_ui_in_place);
    p.flag("widescreen.auto_ui_proportional", c.ws_auto_ui_proportional);
    p.flag("widescreen.native_wide", c.ws_native_wide);
    p.flag("widescreen.offer", c.ws_offer);
    p.num("widescreen.nw_textured_edge_scale", c.ws_nw_textured_edge_scale);
    // Each pair is the site's address followed by the instruction word expected there.
    for (const auto& s : c.ws_signed_x_bound)
        p.line("widescreen.signed_x_bound",
               fmt::format("0x{:08X} 0x{:08X}", s.address, s.expected));
    p.hexes("widescreen.cull.screen_w_imms", c.ws_cull_screen_w_imms);
    p.hexes("widescreen.cull.screen_h_imms", c.ws_cull_screen_h_imms);
    p.num("widescreen.cull.clip_edge_width", c.ws_cull_clip_edge_width);
    p.num("widescreen.cull.guard_pixels", c.ws_cull_guard_pixels);
    p.num("widescreen.cull.masked_reject.count",
          static_cast<long long>(c.ws_cull_masked_reject.size()));
    p.num("widescreen.cull.packed_x.count", static_cast<long long>(c.ws_cull_packed_x.size()));
    p.num("widescreen.cull.keep.count", static_cast<long long>(c.ws_cull_keep.size()));
    // Counts entries, not folds. The site list writes a line per fold, so one entry with three
    // complete folds is 1 here and three lines there.
    p.num("widescreen.cull.sxy.count", static_cast<long long>(c.ws_cull_sxy.size()));
    p.num("widescreen.cull.scale.count", static_cast<long long>(c.ws_cull_scale.size()));
    p.num("widescreen.cull.angle.count", static_cast<long long>(c.ws_cull_angle.size()));
    p.num("widescreen.cull.aspect_cone.sites.count",
          static_cast<long long>(c.ws_aspect_cone_sites.size()));
    p.hex("widescreen.bg2d.layer_base", c.ws_bg2d_layer_base);
    p.num("widescreen.bg2d.ring_cols", c.ws_bg2d_ring_cols);
    p.num("widescreen.bg2d.packet_cap", c.ws_bg2d_packet_cap);
    p.hexes("widescreen.backdrop.x_sites", c.ws_backdrop_x_sites);
    p.hexes("widescreen.dome.call_sites", c.ws_dome_call_sites);
}

} // namespace

// Prints identity, discs, recompiler inputs, runtime, per-site tables and widescreen settings in
// that order. Optional single values are left out when absent, while the lists printed in brackets
// appear even when empty. A new field belongs next to its section, since the line order is part of
// what a comparison of two outputs sees.
void print_game_config(std::FILE* out, const GameConfig& c) {
    Printer p(out);
    p.path("config_path", c.config_path);
    p.path("project_root", c.project_root);
    p.str("name", c.name);
    p.str("id", c.id);
    p.str("region", c.region);
    p.num("players", c.players);
    p.path("exe_path", c.exe_path);
    p.hex("load_address", c.load_address);
    p.hex("entry_pc", c.entry_pc);
    p.hex("text_size", c.text_size);
    p.hex("stack_base", c.stack_base);
    for (const auto& d : c.discs)
        p.path("disc", d);
    p.strs("disc_serials", c.disc_serials);
    // A checksum of 0 is a possible value, so a flag tells whether one was given; the text
    // checksum below uses emptiness for that.
    if (c.has_disc_crc) p.hex("disc_crc", c.disc_crc);
    if (!c.disc_sha1.empty()) p.str("disc_sha1", c.disc_sha1);
    p.strs("required_disc_sha256", c.required_disc_sha256);
    p.strs("required_disc_fps", c.required_disc_fps);
    p.str("netplay.local_viewport", c.netplay_local_viewport);
    p.flag("netplay.content_negotiation", c.netplay_content_negotiation);
    p.path("recompiler.seeds", c.seeds_path);
    p.path("recompiler.out_dir", c.out_dir);
    p.flag("recompiler.strict", c.strict);
    p.str("recompiler.discovery", c.discovery);
    p.str("recompiler.out_stem", c.out_stem);
    // Shows identifier, address, the word expected there and the word that replaces it, in that
    // order.
    for (const auto& patch : c.patches)
        p.line("recompiler.patch", fmt::format("{} 0x{:08X} 0x{:08X} -> 0x{:08X}", patch.id,
                                               patch.address, patch.expected, patch.replacement));
    p.flag("video.offer_vulkan", c.offer_vulkan);
    p.hexes("data_shards.funcs", c.data_shard_funcs);
    p.hexes("recompiler.mod_instruction_sites", c.mod_instruction_sites);
    p.hexes("recompiler.hot_funcs", c.hot_funcs);
    p.hexes("recompiler.load_charge_batch_funcs", c.load_charge_batch_funcs);
    p.hex("load_accel.vsync_query.func", c.vsync_query_func);
    print_runtime(p, c.runtime);
    for (const auto& d : c.draw_distance_clamps)
        p.line("draw_distance.clamp",
               fmt::format("0x{:08X} 0x{:08X} reg {} max {}", d.address, d.expected, d.reg, d.max));
    // The last number is how many values the site has, not the values themselves.
    for (const auto& m : c.mod_immediate_sites)
        p.line("mod_immediate.site", fmt::format("0x{:08X} 0x{:08X} group {} values {}", m.address,
                                                 m.expected, m.group, m.values.size()));
    print_widescreen(p, c);
    // The hash is computed from the whole record and not from the lines above, so it can differ
    // between two outputs that otherwise match. It is lower-case and zero-padded after the prefix:
    // 0x1A2B becomes gc00001a2b.
    p.line("codegen_hash", fmt::format("gc{:08x}", overlay_codegen_config_hash(c)));
}

// Builds one line per site: a kind word, the address, then extra fields whose meaning depends only
// on their position. A reader has to agree on both the words and the field order, so renaming a
// kind or swapping two fields changes the format. Sites keep the order of the configuration and
// are neither sorted nor merged, so an address present in two lists is written twice.
std::string game_site_list(const GameConfig& c) {
    // The header names the configuration file, so the same sites loaded through another path give
    // a different first line.
    std::string text = "# Guest-code sites of " + c.config_path.string() + "\n";
    const auto add = [&text](const char* kind, uint32_t address) {
        text += fmt::format("{} 0x{:08X}\n", kind, address);
    };
    // For kinds that need nothing but an address. An empty list adds no text, so a kind without
    // sites is absent from the result.
    const auto add_all = [&add](const char* kind, const std::vector<uint32_t>& sites) {
        for (const uint32_t a : sites)
            add(kind, a);
    };
    add_all("cull_bias", c.ws_cull_bias_sites);
    add_all("cull_bias_lower", c.ws_cull_bias_lower_sites);
    add_all("cull_range", c.ws_cull_range_sites);
    add_all("cull_screen_x", c.ws_cull_screen_x_sites);
    add_all("cull_slti", c.ws_cull_slti_sites);
    add_all("cull_slti_lower", c.ws_cull_slti_lower_sites);
    add_all("cull_bltz", c.ws_cull_bltz_sites);
    add_all("cull_negsub", c.ws_cull_negsub_sites);
    add_all("cull_vxrange", c.ws_cull_vxrange_sites);
    add_all("cull_depth", c.ws_cull_depth_sites);
    add_all("cull_plane_nx", c.ws_cull_plane_nx_sites);
    add_all("cull_xclip_load", c.ws_cull_xclip_load_sites);
    add_all("cull_branch_keep", c.ws_cull_branch_keep_sites);
    add_all("cull_bgez", c.ws_cull_bgez_sites);
    add_all("cull_clip_edge_x_load", c.ws_cull_clip_edge_x_load_sites);
    add_all("backdrop_x", c.ws_backdrop_x_sites);
    // From here on, kinds carry more than an address. The second field is the expected instruction
    // word, and any others follow it.
    for (const auto& k : c.ws_cull_keep)
        text += fmt::format("cull_keep 0x{:08X} 0x{:08X} {}\n", k.address, k.expected, k.result);
    for (const auto& k : c.ws_cull_scale)
        text += fmt::format("cull_scale 0x{:08X} 0x{:08X} {} {}\n", k.address, k.expected,
                            k.operand, k.half_extent);
    for (const auto& k : c.ws_signed_x_bound)
        text += fmt::format("cull_signed_x_bound 0x{:08X} 0x{:08X}\n", k.address, k.expected);
    for (const auto& k : c.ws_cull_angle)
        text += fmt::format("cull_angle 0x{:08X} 0x{:08X}\n", k.address, k.expected);
    for (const auto& k : c.ws_cull_packed_x)
        text += fmt::format("cull_packed_x 0x{:08X} 0x{:08X}\n", k.address, k.expected);
    // The registers are written as object, x, z, y. The z register comes before y, which is easy
    // to swap by mistake because all four are plain numbers.
    for (const auto& k : c.ws_aspect_cone_sites)
        text += fmt::format("cull_aspect_cone 0x{:08X} 0x{:08X} {} {} {} {}\n", k.address,
                            k.expected, k.object_reg, k.x_reg, k.z_reg, k.y_reg);
    for (const auto& k : c.ws_cull_masked_reject)
        text += fmt::format("cull_masked_reject 0x{:08X} 0x{:08X} 0x{:08X}\n", k.address,
                            k.expected, k.reject_mask);
    // Addresses and expected words are two parallel vectors matched by index. The loop stops at
    // the shorter one, so no read goes past an end: three addresses with two expected words give
    // two lines.
    for (const auto& s : c.ws_cull_sxy)
        for (size_t i = 0; i < s.fold_addresses.size() && i < s.fold_expected.size(); ++i)
            text += fmt::format("cull_sxy 0x{:08X} 0x{:08X}\n", s.fold_addresses[i],
                                s.fold_expected[i]);
    // Only the address is written for this kind; the expected word, group and number of values
    // appear in print_game_config.
    for (const auto& m : c.mod_immediate_sites)
        add("mod_immediate", m.address);
    return text;
}

// The count comes first, so a file without options still prints "option.count = 0" and can be told
// from output that was cut off.
void print_game_options(std::FILE* out, const GameOptions& options) {
    Printer p(out);
    p.num("option.count", static_cast<long long>(options.options.size()));
    for (const GameOption& o : options.options) {
        std::string text = fmt::format("\"{}\" addr 0x{:08X} size {} init_store_pc 0x{:08X}",
                                       o.name, o.address, o.size, o.init_store_pc);
        // The bounds are shown only when the option has a range; without one, min and max carry no
        // information.
        if (o.has_range) text += fmt::format(" range {}..{}", o.min, o.max);
        p.line("option", text);
    }
}

// Prints the profile's scalar fields, then its tables with one line per entry. An empty table
// leaves no line, so unlike the bracketed lists of the game record it cannot be seen in the
// output.
void print_bios_profile(std::FILE* out, const BiosProfile& b) {
    Printer p(out);
    p.path("config_path", b.config_path);
    p.path("project_root", b.project_root);
    p.str("name", b.name);
    p.str("id", b.id);
    p.path("rom_path", b.rom_path);
    p.hex("load_address", b.load_address);
    p.hex("entry_pc", b.entry_pc);
    p.hex("text_size", b.text_size);
    p.str("image.sha256", b.image_sha256);
    p.flag("image.redistributable", b.image_redistributable);
    p.path("recompiler.seeds", b.seeds_path);
    p.path("recompiler.out_dir", b.out_dir);
    p.flag("recompiler.strict", b.strict);
    p.str("recompiler.out_stem", b.out_stem);
    for (const auto& v : b.vectors)
        p.line("bios_vector", fmt::format("ram 0x{:08X} index_reg {} table_rom 0x{:08X} count {} "
                                          "table_ram 0x{:08X}",
                                          v.ram_addr, v.index_reg, v.table_rom_addr, v.table_count,
                                          v.table_ram_addr));
    for (const auto& a : b.aliases)
        p.line("bios_alias", fmt::format("ram 0x{:08X} target 0x{:08X}", a.ram_addr, a.target_key));
    // The ROM range is shown as low..high, followed by the RAM start and the runtime base. The
    // dispatch word says which of the two address ranges is used, and kernel_bless is added only
    // when it is set.
    for (const auto& c : b.copies)
        p.line("address_model.copy",
               fmt::format("\"{}\" rom 0x{:08X}..0x{:08X} ram 0x{:08X} base 0x{:08X} dispatch {}{}",
                           c.name, c.rom_lo, c.rom_hi, c.ram_lo, c.runtime_base,
                           c.dispatch_ram ? "ram" : "rom", c.kernel_bless ? " kernel_bless" : ""));
    // Indexed directly by the slot's resume value, so the order must follow that numbering: 0 is
    // jalr, 1 is fallthrough, 2 is none. A new value needs its word here before a profile can use
    // it, because the lookup has no bounds check.
    static const char* const kResume[] = {"jalr", "fallthrough", "none"};
    // The length is hexadecimal without padding, unlike the addresses: 16 bytes print as 0x10.
    for (const auto& s : b.install_slots)
        p.line("install_slot", fmt::format("ram 0x{:08X} len 0x{:X} resume {}", s.ram_addr, s.len,
                                           kResume[s.resume]));
    p.hex("runtime_exports.shell_entry_phys", b.shell_entry_phys);
    p.hex("runtime_exports.deliver_event_ret", b.deliver_event_ret);
}

// Unlike the runtime part of the game record, this prints settings that were not given as well,
// marked by the suffix from opt. The set of lines is therefore the same for every file, and two
// outputs differ only in values and suffixes.
void print_user_settings(std::FILE* out, const UserSettings& s) {
    Printer p(out);
    // Comes first because it qualifies the rest: the loader reports a file that does not parse
    // through this flag, and the settings are printed all the same.
    p.flag("syntax_error", s.syntax_error);
    p.opt("video.renderer", s.has_renderer, s.renderer);
    p.opt("video.window_width", s.has_window_width, s.window_width);
    p.opt("video.fov_scale", s.has_fov_scale, s.fov_scale);
    p.opt("video.auto_skip_fmv", s.has_auto_skip_fmv, s.auto_skip_fmv);
    p.opt("video.turbo_loads", s.has_turbo_loads, s.turbo_loads);
    p.opt("video.fast_boot", s.has_fast_boot, s.fast_boot);
    p.opt("video.bios_hle", s.has_bios_hle, s.bios_hle);
    p.opt("video.fullscreen", s.has_fullscreen, s.fullscreen);
    p.opt("video.low_latency_input", s.has_low_latency_input, s.low_latency_input);
    p.opt("video.render_thread", s.has_render_thread, s.render_thread);
    p.opt("video.present_thread", s.has_present_thread, s.present_thread);
    p.opt("video.frame_generation", s.has_frame_generation, s.frame_generation);
    p.opt("video.vsync", s.has_vsync, s.vsync);
    p.opt("video.frame_interpolation", s.has_frame_interpolation, s.frame_interpolation);
    p.opt("video.frame_interpolation_fps", s.has_frame_interpolation_fps,
          s.frame_interpolation_fps);
    // Two fields share one presence flag and are joined into one string, so the pair is reported
    // as set or default together.
    p.opt("video.aspect_ratio", s.has_aspect_ratio,
          fmt::format("{}:{}", s.aspect_width, s.aspect_height));
    p.opt("video.adaptive_view", s.has_adaptive_view, s.adaptive_view);
    p.opt("hotkeys.rewind_pad", s.has_rewind_pad, s.rewind_pad);
    p.opt("hotkeys.save_state_menu_pad", s.has_save_state_menu_pad, s.save_state_menu_pad);
    p.opt("hotkeys.fast_forward_pad", s.has_fast_forward_pad, s.fast_forward_pad);
    p.opt("hotkeys.fast_forward_speed", s.has_fast_forward_speed, s.fast_forward_speed);
    // The flag is shown as a word. Wrapping it in std::string selects the quoted branch of opt;
    // the bare conditional would be a character pointer and print without quotes.
    p.opt("hotkeys.fast_forward_mode", s.has_fast_forward_mode,
          std::string(s.fast_forward_mode ? "toggle" : "hold"));
    p.opt("hotkeys.fast_forward_toggle_pad", s.has_fast_forward_toggle_pad,
          s.fast_forward_toggle_pad);
    p.opt("launcher.skip_launcher", s.has_skip_launcher, s.skip_launcher);
    p.opt("netplay.player_name", s.has_player_name, s.player_name);
    p.opt("netplay.lobby_url", s.has_lobby_url, s.lobby_url);
    p.opt("bios.path", s.has_bios_path, s.bios_path);
    p.opt("disc.path", s.has_disc_path, s.disc_path);
    p.opt("disc.selected", s.has_disc_selected, s.disc_selected);
    p.opt("memcard.dir", s.has_memcard_dir, s.memcard_dir);
    p.opt("memcard.card1", s.has_card1, s.card1);
    p.opt("memcard.card2", s.has_card2, s.card2);
    p.opt("memcard.enable1", s.has_enable1, s.enable1);
    p.opt("memcard.enable2", s.has_enable2, s.enable2);
    // Indexes start at 0 and printed names at 1, so index 0 gives controller.p1_device. The loop
    // bound is the constant of the settings type, so the output follows the number of players it
    // holds.
    for (int i = 0; i < UserSettings::kPlayers; ++i) {
        const std::string n = fmt::format("controller.p{}", i + 1);
        // The joined name is a temporary that lives until the end of the full statement, so the
        // pointer stays valid for the call. It must not be kept beyond it.
        p.opt((n + "_device").c_str(), s.has_device[i], s.device[i]);
        p.opt((n + "_mode").c_str(), s.has_pad_mode[i], s.pad_mode[i]);
        p.opt((n + "_deadzone").c_str(), s.has_pad_deadzone[i], s.pad_deadzone[i]);
    }
    // The shared dead zone, separate from the per-player values above; both are printed, and
    // nothing here decides which one applies.
    p.opt("controller.deadzone", s.has_deadzone, s.deadzone);
    p.opt("controller.multitap", s.has_multitap, s.multitap);
    p.opt("controller.multitap_analog", s.has_multitap_analog, s.multitap_analog);
    p.opt("controller.jogcon_force_feedback", s.has_jogcon_force_feedback, s.jogcon_force_feedback);
    p.opt("localization.language", s.has_language, s.language);
    // These names match the ones print_runtime uses, so a user's value can be set beside the
    // game's; only the suffix is added.
    p.opt("wobbin_timing.mode", s.has_timing_mode, s.timing_mode);
    p.opt("wobbin_timing.extra_early", s.has_extra_early, s.extra_early);
    p.opt("wobbin_timing.extra_late", s.has_extra_late, s.extra_late);
}
