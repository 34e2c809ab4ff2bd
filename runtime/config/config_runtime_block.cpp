// parse_runtime_block: the [localization], [runtime] and [wobbin_timing] tables of game.toml,
// then the tables that the other readers of RuntimeConfig handle.
#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_game_config.h"
#include "config/config_runtime_readers.h"
#include "config/config_toml_read.h"
#include "util/host_paths.h"

namespace FenwarpV4 {

namespace {

// Errors found in this file leave through here. The half-filled RuntimeConfig is a local of
// parse_runtime_block, so a throw discards it and the caller gets no partial result.
[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// Adds one option to rc.languages for each element with a non-empty code; elements without one are
// skipped, not refused.
void read_localization(const toml::value& root, RuntimeConfig& rc) {
    if (!root.contains("localization")) return;
    const toml::value& t = toml::find(root, "localization");
    read_key(t, "language", rc.language);
    // Read after "language", so "default" wins when both are present; [runtime] language, read
    // later, replaces either.
    read_key(t, "default", rc.language);
    if (!t.contains("languages") || !t.at("languages").is_array()) return;
    for (const toml::value& e : t.at("languages").as_array()) {
        e.as_table(); // any other element ends the load with the library's type error
        if (!e.contains("code")) continue;
        RuntimeConfig::LanguageOption option;
        option.code = toml::find<std::string>(e, "code");
        if (!read_key(e, "label", option.label)) option.label = option.code;
        if (!option.code.empty()) rc.languages.push_back(std::move(option));
    }
}

// Checks one route and appends it once it has passed all checks. The single-table and the list
// form both come through here, so label carries the caller's table name into the messages.
void read_warm_route(const toml::value& t, const std::string& label, RuntimeConfig& rc) {
    if (!t.contains("arm_lba") || !t.contains("lbas"))
        fail(label + " arm_lba and lbas are required");
    RuntimeConfig::WarmCdRoute route;
    const int64_t arm = toml::find<toml::integer>(t, "arm_lba");
    // The range is checked on the 64-bit value, because 0x80000000 cast to int32_t would turn
    // negative.
    if (arm < 0 || arm > 0x7FFFFFFF) fail(fmt::format("{} arm_lba out of range: {}", label, arm));
    route.arm_lba = static_cast<int32_t>(arm);
    const auto lbas = toml::find<std::vector<toml::integer>>(t, "lbas");
    // The lower bound also keeps the lbas.front() calls in the duplicate test valid, for this
    // route and for those stored earlier.
    if (lbas.empty() || lbas.size() > 64) fail(label + " lbas must contain 1..64 entries");
    for (int64_t lba : lbas) {
        if (lba < 0 || lba > 0x7FFFFFFF) fail(fmt::format("{} LBA out of range: {}", label, lba));
        route.lbas.push_back(static_cast<int32_t>(lba));
    }
    // An absent key leaves 32 in place; this rate belongs to the route and is separate from the
    // [runtime] key of the same name.
    toml::integer rate = 32;
    if (read_key(t, "instant_max_per_frame", rate) && (rate < 1 || rate > 4096))
        fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", label, rate));
    route.instant_max_per_frame = static_cast<int32_t>(rate);
    // Two routes clash when arm_lba and the first LBA both agree: arm 100 with [200, 201] clashes
    // with arm 100 and [200, 300], but not with arm 100 and [201].
    for (const RuntimeConfig::WarmCdRoute& other : rc.warm_cd_routes)
        if (other.arm_lba == route.arm_lba && other.lbas.front() == route.lbas.front())
            fail(fmt::format("{} duplicates route arm {} / first LBA {}", label, route.arm_lba,
                             route.lbas.front()));
    rc.warm_cd_routes.push_back(std::move(route));
}

// The kept-capture folder must stay inside the project.
void check_persist_dir(const std::string& dir) {
    // Works on the text alone and treats both slash kinds as separators on each host, so one
    // game.toml gets the same answer everywhere. An empty string passes.
    const char* field = "runtime.overlay_capture_persist_dir";
    if (dir.find('\0') != std::string::npos)
        fail(fmt::format("{} must not contain a NUL byte", field));
    auto is_sep = [](char c) { return c == '/' || c == '\\'; };
    bool rooted = false;
    // A drive prefix counts as rooted even without a slash after it, so C:saves is refused as
    // well.
    if (dir.size() >= 2 && dir[1] == ':') {
        const char c = dir[0];
        rooted = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_sep(c);
    } else if (!dir.empty()) {
        rooted = is_sep(dir[0]);
    }
    if (rooted) fail(fmt::format("{} must be project-relative", field));
    size_t start = 0;
    // Refuses a part that is exactly "..": a/../b fails although it would end up inside, while
    // a/..b passes. For the last part end reaches dir.size(), so start = end + 1 ends the loop.
    while (start <= dir.size()) {
        size_t end = start;
        while (end < dir.size() && !is_sep(dir[end]))
            ++end;
        if (dir.compare(start, end - start, "..") == 0 && end - start == 2)
            fail(fmt::format("{} must stay inside the project", field));
        start = end + 1;
    }
}

// Takes the address as hex text or as a TOML integer; another type throws from toml::get.
void read_region_floor(const toml::value& t, RuntimeConfig& rc) {
    if (!t.contains("overlay_region_floor")) return;
    const toml::value& v = t.at("overlay_region_floor");
    const char* range = "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, "
                        "KSEG0/KSEG1 prefix allowed): ";
    uint32_t floor = 0;
    if (v.is_string()) {
        floor = parse_hex(v.as_string().str, "runtime.overlay_region_floor");
    } else {
        const int64_t n = toml::get<toml::integer>(v);
        if (n < 0 || n > 0xFFFFFFFFLL) fail(fmt::format("{}{}", range, n));
        floor = static_cast<uint32_t>(n);
    }
    // Drops the three segment bits and the low 16 bits before the test: 0x80012345 gives
    // 0x00010000 and passes, 0xA07FFFFF gives 0x007F0000 and passes, 0x80800000 gives 0x00800000
    // and fails.
    const uint32_t physical = floor & 0x1FFF0000u;
    if (physical < 0x10000u || physical > 0x7F0000u) fail(fmt::format("{}0x{:08X}", range, floor));
    // The floor is stored as written, with its prefix and low bits; the masked value serves the
    // test alone.
    rc.overlay_region_floor = floor;
    rc.has_overlay_region_floor = true;
}

// An absent key keeps the default in rc. The has_ flags record that game.toml supplied a value, so
// it can be told from a default equal to it.
void read_runtime(const toml::value& root, const std::filesystem::path& project_root,
                  RuntimeConfig& rc) {
    if (!root.contains("runtime")) return;
    const toml::value& t = toml::find(root, "runtime");

    read_key(t, "language", rc.language);
    toml::integer n = 0;
    if (read_key(t, "debug_port", n)) {
        if (n < 0 || n > 65535)
            fail(fmt::format("[runtime] debug_port out of range (0..65535): {}", n));
        rc.debug_port = static_cast<uint16_t>(n);
        rc.has_debug_port = true;
    }
    rc.has_window_title = read_key(t, "window_title", rc.window_title);
    if (read_key(t, "controller", rc.controller)) {
        // Lower-cased before the comparison, so DualShock is accepted and stored as dualshock.
        rc.controller = lower_ascii(rc.controller);
        if (rc.controller != "digital" && rc.controller != "dualshock")
            fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'",
                             rc.controller));
        rc.has_controller = true;
    }
    std::string text;
    if (read_key(t, "memcard_dir", text)) {
        rc.memcard_dir = host_resolve(project_root, text);
        rc.has_memcard_dir = true;
    }
    rc.has_disc_speed = read_key(t, "disc_speed", rc.disc_speed);
    if (read_key(t, "instant_max_per_frame", n)) {
        if (n < 1 || n > 4096)
            fail(fmt::format("[runtime] instant_max_per_frame out of range (1..4096): {}", n));
        rc.instant_max_per_frame = static_cast<int32_t>(n);
        rc.has_instant_max_per_frame = true;
    }
    // Read before the list, so this route is stored first and a list entry with the same arm and
    // first LBA is the one reported as the duplicate. The cap of 16 counts the list alone; both
    // forms together can give 17 routes.
    if (t.contains("warm_cd_route")) {
        std::fprintf(stderr, "fenwarp: warning: [runtime.warm_cd_route] is deprecated; use "
                             "[[runtime.warm_cd_routes]]\n");
        read_warm_route(t.at("warm_cd_route"), "[runtime.warm_cd_route]", rc);
    }
    if (t.contains("warm_cd_routes")) {
        const toml::value& routes = t.at("warm_cd_routes");
        if (!routes.is_array() || routes.as_array().empty() || routes.as_array().size() > 16)
            fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
        size_t index = 0;
        for (const toml::value& route : routes.as_array()) {
            if (!route.is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
            read_warm_route(route, fmt::format("[[runtime.warm_cd_routes]] entry {}", index++), rc);
        }
    }
    read_key(t, "fast_boot", rc.fast_boot);
    read_key(t, "openbios", rc.openbios);
    read_key(t, "bios_hle", rc.bios_hle);
    read_key(t, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
    read_key(t, "hide_hidden_mod_features", rc.hide_hidden_mod_features);
    read_key(t, "hle_scheduler", rc.hle_scheduler);
    read_key(t, "overlay_cache", rc.overlay_cache);
    read_key(t, "overlay_capture_history", rc.overlay_capture_history);
    if (read_key(t, "overlay_capture_persist_dir", rc.overlay_capture_persist_dir))
        check_persist_dir(rc.overlay_capture_persist_dir);
    rc.has_turbo_loads = read_key(t, "turbo_loads", rc.turbo_loads);
    rc.has_offer_turbo_loads = read_key(t, "offer_turbo_loads", rc.offer_turbo_loads);
    read_key(t, "turbo_audio_sink", rc.turbo_audio_sink);
    read_key(t, "idle_skip_store_counters", rc.idle_skip_store_counters);
    read_hex_list(t, "idle_skip_store_counter_sites", "runtime.idle_skip_store_counter_sites",
                  rc.idle_skip_store_counter_sites);
    read_key(t, "idle_skip", rc.idle_skip);
    // An empty command counts as not set, even though the key is present.
    if (read_key(t, "overlay_autocompile_cmd", rc.overlay_autocompile_cmd))
        rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
    if (read_key(t, "overlay_autocompile_cmd_tcc", rc.overlay_autocompile_cmd_tcc))
        rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
    read_key(t, "overlay_backend", rc.overlay_backend);
    read_region_floor(t, rc);
    read_hex_list(t, "overlay_native_block", "runtime.overlay_native_block",
                  rc.overlay_native_block);
}

// The table's presence alone sets has_wobbin_timing, so an empty [wobbin_timing] counts. mode
// takes any text here and is stored in lower case.
void read_wobbin_timing(const toml::value& root, RuntimeConfig& rc) {
    if (!root.contains("wobbin_timing")) return;
    const toml::value& t = toml::find(root, "wobbin_timing");
    t.as_table(); // a non-table value fails with the library's type error
    rc.has_wobbin_timing = true;
    if (read_key(t, "mode", rc.wobbin_timing_mode))
        rc.wobbin_timing_mode = lower_ascii(rc.wobbin_timing_mode);
    // Pairs each key with its member so that both margins share one range check.
    const std::pair<const char*, int32_t*> margins[] = {
        {"extra_early", &rc.wobbin_timing_extra_early},
        {"extra_late", &rc.wobbin_timing_extra_late}};
    for (const auto& [key, member] : margins) {
        toml::integer n = 0;
        if (!read_key(t, key, n)) continue;
        if (n < 0 || n > 60)
            fail(fmt::format("[wobbin_timing] {} out of range (0..60): {}", key, n));
        *member = static_cast<int32_t>(n);
    }
}

} // namespace

// Starts from a default RuntimeConfig and lets each reader overwrite what its table sets.
// [localization] must be read before [runtime], because both write rc.language and the later one
// wins.
RuntimeConfig parse_runtime_block(const toml::value& root,
                                  const std::filesystem::path& project_root) {
    RuntimeConfig rc;
    read_localization(root, rc);
    read_runtime(root, project_root, rc);
    read_wobbin_timing(root, rc);
    read_timing_table(root, rc);
    read_video_table(root, project_root, rc);
    read_launcher_audio_controller_tables(root, rc);
    return rc;
}

} // namespace FenwarpV4
