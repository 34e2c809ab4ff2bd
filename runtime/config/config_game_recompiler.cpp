// The [recompiler], [data_shards] and [load_accel.vsync_query] tables of game.toml: how the
// game's code was translated and which functions and sites get special treatment.
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_game_readers.h"
#include "config/config_toml_read.h"
#include "util/host_paths.h"

namespace FenwarpV4 {

namespace {

void read_patches(const toml::value& rt, const std::string& path_text, GameConfig& cfg) {
    // The [[recompiler.patch]] entries arrive as one array of tables; a config without them is
    // valid and leaves cfg.patches empty.
    toml::array entries;
    if (!read_key(rt, "patch", entries)) return;
    std::set<std::string> ids;
    // Uniqueness is judged by physical address: 0x80010000 and 0x00010000 name the same word, and
    // two patches there would each expect to find their own original instruction.
    std::set<uint32_t> physical;
    for (const toml::value& e : entries) {
        RecompilerPatch p;
        // The id, address, expected and replacement are mandatory, as toml::find throws for a
        // missing key; only the note may be left out.
        p.id = toml::find<std::string>(e, "id");
        p.address = parse_hex(toml::find<std::string>(e, "address"), "recompiler.patch.address");
        p.expected = parse_hex(toml::find<std::string>(e, "expected"), "recompiler.patch.expected");
        p.replacement =
            parse_hex(toml::find<std::string>(e, "replacement"), "recompiler.patch.replacement");
        read_key(e, "note", p.note);
        if (p.id.empty()) throw std::runtime_error("recompiler.patch.id must not be empty");
        // MIPS instructions are four bytes long and aligned, so an address with either of its low
        // two bits set cannot be the start of one.
        if ((p.address & 3u) != 0)
            throw std::runtime_error(
                fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned",
                            path_text, p.id, p.address));
        if (!ids.insert(p.id).second)
            throw std::runtime_error(
                fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", path_text, p.id));
        if (!physical.insert(physical_address(p.address)).second)
            throw std::runtime_error(fmt::format("{}: duplicate [[recompiler.patch]] physical "
                                                 "address 0x{:08X} (KUSEG/KSEG aliases are one "
                                                 "site)",
                                                 path_text, physical_address(p.address)));
        // Reached only after all checks of this entry, so the stored patches have distinct ids and
        // distinct physical addresses.
        cfg.patches.push_back(std::move(p));
    }
}

void read_vsync_query(const toml::value& q, const std::string& path_text, GameConfig& cfg) {
    static const char* const kKeys[] = {"func", "counter_addr", "gpustat_ptr_addr",
                                        "timer1_ptr_addr", "timer1_cache_addr"};
    // Counts the five addresses so that they are accepted all together or not at all.
    int present = 0;
    for (const char* key : kKeys)
        present += q.contains(key) ? 1 : 0;
    // With none of the five present the query counts as not configured, and the event_horizon keys
    // are not read either.
    if (present == 0) return;
    if (present != 5)
        throw std::runtime_error(
            fmt::format("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, "
                        "timer1_ptr_addr, and timer1_cache_addr must be set together",
                        path_text));
    // Runs parallel to kKeys: index i pairs a key with the field that it fills. A reordering or
    // insertion in one array must be repeated in the other, and the count of 5 in the test above
    // and the loop below adjusted.
    uint32_t* const members[] = {
        &cfg.vsync_query_func, &cfg.vsync_query_counter_addr, &cfg.vsync_query_gpustat_ptr_addr,
        &cfg.vsync_query_timer1_ptr_addr, &cfg.vsync_query_timer1_cache_addr};
    for (size_t i = 0; i < 5; ++i)
        read_hex_key(q, kKeys[i], std::string("load_accel.vsync_query.") + kKeys[i], *members[i]);
    read_hex_list(q, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites",
                  cfg.event_horizon_sites);
    read_hex_list(q, "event_horizon_extra_sites",
                  "load_accel.vsync_query.event_horizon_extra_sites",
                  cfg.event_horizon_extra_sites);
    read_key(q, "event_horizon_any", cfg.event_horizon_any);
}

} // namespace

void read_recompiler_table(const toml::value& root, const std::string& path_text,
                           const std::string& exe_text, GameConfig& cfg) {
    if (!root.contains("recompiler"))
        throw std::runtime_error(fmt::format("{}: missing [recompiler] block", path_text));
    const toml::value& rt = toml::find(root, "recompiler");

    // One buffer serves the path keys in turn; each value is resolved before the next read
    // overwrites it.
    std::string text;
    if (!read_key(rt, "seeds", text))
        throw std::runtime_error(fmt::format("{}: [recompiler] missing 'seeds' field", path_text));
    cfg.seeds_path = host_resolve(cfg.project_root, text);
    if (read_key(rt, "bios_thunks", text))
        cfg.bios_thunks_path = host_resolve(cfg.project_root, text);
    if (read_key(rt, "bios_config", text))
        cfg.bios_config_path = host_resolve(cfg.project_root, text);
    // The default has to be set again here, because the buffer still holds the last path read and
    // a missing out_dir would otherwise pick that up.
    text = "generated";
    read_key(rt, "out_dir", text);
    cfg.out_dir = host_resolve(cfg.project_root, text);
    read_key(rt, "strict", cfg.strict);
    read_key(rt, "discovery", cfg.discovery);
    // The comparison is case-sensitive. A missing key keeps "whole-image" from GameConfig and
    // passes.
    if (cfg.discovery != "whole-image" && cfg.discovery != "reachable")
        throw std::runtime_error(fmt::format(
            "{}: [recompiler].discovery must be 'whole-image' or 'reachable'", path_text));
    // Only a missing out_stem is derived, from the last path component of the executable as
    // written in the config: "bin/GAME.EXE" gives "GAME".
    if (!read_key(rt, "out_stem", cfg.out_stem))
        cfg.out_stem = derive_out_stem(std::filesystem::path(exe_text).filename().string());
    read_patches(rt, path_text, cfg);
}

void read_load_tables(const toml::value& root, const std::string& path_text, GameConfig& cfg) {
    if (root.contains("data_shards"))
        read_hex_list(toml::find(root, "data_shards"), "funcs", "data_shards.funcs",
                      cfg.data_shard_funcs);

    // Relies on read_recompiler_table having run first, since that is where a config without
    // [recompiler] is turned away.
    const toml::value& rt = toml::find(root, "recompiler");
    read_hex_list(rt, "mod_instruction_sites", "recompiler.mod_instruction_sites",
                  cfg.mod_instruction_sites);
    // The mask tests two things at once: the low two bits demand word alignment, and bits 23 to 28
    // must be clear, which keeps the offset below 8 MiB. The top three bits choose the segment and
    // are not in the mask, so 0x80012340 and 0xA0012340 both pass; 0x1F801000 fails on the mask,
    // and addresses from 0xC0000000 up fail the first comparison.
    for (uint32_t site : cfg.mod_instruction_sites)
        if (site >= 0xC0000000u || (site & 0x1F800003u) != 0)
            throw std::runtime_error("mod instruction site must be aligned main RAM");
    read_hex_list(rt, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs",
                  cfg.mod_function_entry_funcs);
    read_hex_list(rt, "hot_funcs", "recompiler.hot_funcs", cfg.hot_funcs);
    read_key(rt, "load_charge_batch", cfg.load_charge_batch);
    read_hex_list(rt, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs",
                  cfg.load_charge_batch_funcs);
    // With batching on and no list of its own, the hot functions are used, so hot_funcs must
    // already be read. With batching off the list stays as the config gave it.
    if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty())
        cfg.load_charge_batch_funcs = cfg.hot_funcs;

    // Both levels are optional and are tested one after the other, because toml::find would throw
    // on a missing table.
    if (has_table(root, "load_accel")) {
        const toml::value& accel = toml::find(root, "load_accel");
        if (has_table(accel, "vsync_query"))
            read_vsync_query(toml::find(accel, "vsync_query"), path_text, cfg);
    }
}

} // namespace FenwarpV4
