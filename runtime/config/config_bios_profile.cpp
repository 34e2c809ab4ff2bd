/*
 * Turns a BIOS profile written in TOML into a BiosProfile, or throws, so a caller never receives a
 * half-filled one. load_bios_config first fixes the config path and the project root, because the
 * readers resolve the ROM, seeds and output paths against that root. It then parses the file and
 * passes one profile by reference through read_program and read_recompiler, in that order, since
 * the second may replace the output stem that the first derived. Optional keys keep a value set
 * beforehand, while required ones go through toml::find, which throws when the key is absent or of
 * another type.
 */
#include "config/config_bios_profile.h"

#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <toml.hpp>

#include "config/config_bios_rom.h"
#include "config/config_game_config.h"
#include "config/config_toml_read.h"
#include "util/host_paths.h"

namespace FenwarpV4 {

namespace fs = std::filesystem;

namespace {

// The value must be a TOML string such as "0xBFC00000"; a bare TOML integer makes toml::find
// throw. The field argument is the dotted name handed to parse_hex along with the text.
uint32_t required_hex(const toml::value& t, const char* key, const char* field) {
    return parse_hex(toml::find<std::string>(t, key), field);
}

uint32_t optional_hex(const toml::value& t, const char* key, const char* field, uint32_t fallback) {
    uint32_t value = fallback;
    read_hex_key(t, key, field, value);
    return value;
}

// Keeps the low 32 bits and reads them as signed: 31 stays 31, 4294967295 becomes -1 and
// 4294967299 becomes 3. An oversized integer is therefore wrapped, not refused.
int32_t low_32(toml::integer v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

void read_program(const toml::value& program, const std::string& path_text, BiosProfile& p) {
    p.name = toml::find<std::string>(program, "name");
    read_key(program, "id", p.id);
    std::string rom_text;
    // The short circuit gives 'rom' precedence: 'exe' is looked up only when 'rom' is absent.
    if (!read_key(program, "rom", rom_text) && !read_key(program, "exe", rom_text))
        throw std::runtime_error(
            fmt::format("{}: [program] missing 'rom' or 'exe' field", path_text));
    p.rom_path = resolve_bios_rom(host_resolve(p.project_root, rom_text));
    // The stem comes from the file name as written in the profile, not from the path
    // resolve_bios_rom returned. It is only a default, which [recompiler] out_stem can override.
    p.out_stem = derive_out_stem(fs::path(rom_text).filename().string());
    p.load_address = required_hex(program, "load_address", "program.load_address");
    // Without entry_pc, execution starts at the load address, so load_address has to be read
    // before this line.
    p.entry_pc = optional_hex(program, "entry_pc", "program.entry_pc", p.load_address);
    p.text_size = required_hex(program, "text_size", "program.text_size");
    if (const toml::value* image = find_table(program, "image")) {
        read_key(*image, "sha256", p.image_sha256);
        read_key(*image, "redistributable", p.image_redistributable);
    }
}

// A missing key gives an empty array, so the loops over optional lists simply do nothing. The
// array is returned by value and lives as long as the range-for that walks it.
toml::array entries_of(const toml::value& t, const char* key) {
    toml::array entries;
    read_key(t, key, entries);
    return entries;
}

void read_address_model(const toml::value& model, const std::string& path_text, BiosProfile& p) {
    // The mask may be left out, but if given it has to be the one supported value, which drops the
    // top three address bits: 0x9FC00000 and 0xBFC00000 both become 0x1FC00000.
    if (model.contains("normalize_mask") &&
        required_hex(model, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFFu)
        throw std::runtime_error(
            fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", path_text));
    for (const toml::value& e : entries_of(model, "copy")) {
        BiosAddrCopy copy;
        copy.name = toml::find<std::string>(e, "name");
        copy.rom_lo = required_hex(e, "rom_lo", "address_model.copy.rom_lo");
        copy.rom_hi = required_hex(e, "rom_hi", "address_model.copy.rom_hi");
        copy.ram_lo = required_hex(e, "ram_lo", "address_model.copy.ram_lo");
        copy.runtime_base = required_hex(e, "runtime_base", "address_model.copy.runtime_base");
        const std::string key = toml::find<std::string>(e, "dispatch_key");
        if (key != "ram" && key != "rom")
            throw std::runtime_error(
                fmt::format("{}: address_model.copy '{}': dispatch_key must be \"ram\" or "
                            "\"rom\", got '{}'",
                            path_text, copy.name, key));
        copy.dispatch_ram = key == "ram";
        read_key(e, "kernel_bless", copy.kernel_bless);
        p.copies.push_back(copy);
    }
}

void read_recompiler(const toml::value& rec, const std::string& path_text, BiosProfile& p) {
    if (!rec.contains("seeds"))
        throw std::runtime_error(fmt::format("{}: [recompiler] missing 'seeds' field", path_text));
    p.seeds_path = host_resolve(p.project_root, toml::find<std::string>(rec, "seeds"));
    std::string out_dir = "generated";
    read_key(rec, "out_dir", out_dir);
    p.out_dir = host_resolve(p.project_root, out_dir);
    read_key(rec, "strict", p.strict);
    // Absent, this leaves the stem that read_program derived from the ROM name.
    read_key(rec, "out_stem", p.out_stem);

    for (const toml::value& e : entries_of(rec, "bios_vectors")) {
        BiosVectorTable v;
        v.ram_addr = required_hex(e, "ram_addr", "bios_vectors.ram_addr");
        // Register index and table count are plain TOML integers, unlike the addresses around
        // them, which are hexadecimal strings.
        v.index_reg = low_32(toml::find<toml::integer>(e, "index_reg"));
        v.table_rom_addr = required_hex(e, "table_rom_addr", "bios_vectors.table_rom_addr");
        v.table_count = low_32(toml::find<toml::integer>(e, "table_count"));
        v.table_ram_addr = optional_hex(e, "table_ram_addr", "bios_vectors.table_ram_addr", 0);
        p.vectors.push_back(v);
    }
    for (const toml::value& e : entries_of(rec, "bios_aliases")) {
        BiosAlias a;
        a.ram_addr = required_hex(e, "ram_addr", "bios_aliases.ram_addr");
        a.target_key = required_hex(e, "target_key", "bios_aliases.target_key");
        p.aliases.push_back(a);
    }
    if (const toml::value* model = find_table(rec, "address_model"))
        read_address_model(*model, path_text, p);
    for (const toml::value& e : entries_of(rec, "install_slots")) {
        BiosInstallSlot slot;
        slot.ram_addr = required_hex(e, "ram_addr", "install_slots.ram_addr");
        slot.len = optional_hex(e, "len", "install_slots.len", 16);
        // An entry without 'resume' behaves as "jalr" and is stored as 0. Any other unknown word
        // is an error that names the slot by its address.
        std::string resume = "jalr";
        read_key(e, "resume", resume);
        if (resume == "jalr")
            slot.resume = 0;
        else if (resume == "fallthrough")
            slot.resume = 1;
        else if (resume == "none")
            slot.resume = 2;
        else
            throw std::runtime_error(fmt::format("{}: install_slots 0x{:08X}: resume must be "
                                                 "\"jalr\", \"fallthrough\" or \"none\", got '{}'",
                                                 path_text, slot.ram_addr, resume));
        p.install_slots.push_back(slot);
    }
    if (const toml::value* exports = find_table(rec, "runtime_exports")) {
        // Each export is optional by itself, and 0 stands for one that is not given.
        p.shell_entry_phys =
            optional_hex(*exports, "shell_entry_phys", "runtime_exports.shell_entry_phys", 0);
        p.deliver_event_ret =
            optional_hex(*exports, "deliver_event_ret", "runtime_exports.deliver_event_ret", 0);
    }
}

} // namespace

BiosProfile load_bios_config(const fs::path& file) {
    BiosProfile p;
    p.config_path = host_path_is_absolute(file) ? file : fs::absolute(file);
    const std::string path_text = p.config_path.string();
    std::error_code ec;
    // The error_code overload does not throw: a path that cannot be examined, for instance through
    // lack of permission, is reported as not found too.
    if (!fs::exists(p.config_path, ec))
        throw std::runtime_error(fmt::format("config file not found: {}", path_text));
    p.project_root = find_project_root(p.config_path);

    toml::value root;
    try {
        // Only syntax errors are reworded with the file's path here; exceptions from the later key
        // lookups reach the caller as they were thrown.
        root = parse_toml_file(p.config_path);
    } catch (const toml::syntax_error& e) {
        throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", path_text, e.what()));
    }
    if (root.contains("runtime"))
        throw std::runtime_error(fmt::format(
            "{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a "
            "preference. Runtime options belong in game.toml / settings.toml. (The "
            "BIOS-dependent HLE gating is expressed by [recompiler.runtime_exports]: "
            "shell_entry_phys enables the boot-skip, deliver_event_ret enables the kernel-call "
            "HLE tier.)",
            path_text));

    // When both blocks are present [program] wins and [game] is ignored.
    const char* program_key = root.contains("program") ? "program" : "game";
    if (!root.contains(program_key))
        throw std::runtime_error(fmt::format("{}: missing [program] (or [game]) block", path_text));
    read_program(toml::find(root, program_key), path_text, p);

    if (!root.contains("recompiler"))
        throw std::runtime_error(fmt::format("{}: missing [recompiler] block", path_text));
    read_recompiler(toml::find(root, "recompiler"), path_text, p);
    return p;
}

} // namespace FenwarpV4
