// Draw-distance clamp sites, mod immediate sites and the refusal of the retired [quality] tables.
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "config/config_game_readers.h"
#include "config/config_toml_read.h"

namespace FenwarpV4 {

namespace {

// The top six bits of a MIPS word choose the instruction class; 0 means that the operation is
// named by the low six funct bits instead.
uint32_t opcode(uint32_t w) {
    return w >> 26;
}
uint32_t rs(uint32_t w) {
    return (w >> 21) & 31u;
}
// In the I-type ALU forms this field is the destination, while in the register forms it is a
// source, so callers must look at the opcode first.
uint32_t rt(uint32_t w) {
    return (w >> 16) & 31u;
}

// Each entry is checked in full before it is appended, so a throw leaves the earlier entries in
// cfg and nothing of the refused one.
void read_draw_distance(const toml::value& root, const std::string& path_text, GameConfig& cfg) {
    if (!root.contains("draw_distance")) return;
    toml::array entries;
    if (!read_key(toml::find(root, "draw_distance"), "clamp", entries)) return;
    // Keyed by physical address, so 0x80012340 and 0xA0012340 count as one instruction and the
    // second of them is refused.
    std::set<uint32_t> physical;
    for (const toml::value& e : entries) {
        game_toml::DrawDistanceClampSite site;
        site.address =
            parse_hex(toml::find<std::string>(e, "address"), "draw_distance.clamp.address");
        site.expected =
            parse_hex(toml::find<std::string>(e, "expected"), "draw_distance.clamp.expected");
        // Both numbers stay 64 bits wide until their range checks have passed; narrowed at once, a
        // reg of 4294967297 would become 1 and be accepted.
        const int64_t reg = toml::find<toml::integer>(e, "reg");
        const int64_t max = toml::find<toml::integer>(e, "max");
        if ((site.address & 3u) != 0)
            throw std::runtime_error(
                fmt::format("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned",
                            path_text, site.address));
        if (!physical.insert(physical_address(site.address)).second)
            throw std::runtime_error(fmt::format(
                "{}: duplicate draw-distance clamp address 0x{:08X}", path_text, site.address));
        if (reg < 1 || reg > 31)
            throw std::runtime_error(fmt::format(
                "{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", path_text, site.address));
        if (max < std::numeric_limits<int32_t>::min() || max > std::numeric_limits<int32_t>::max())
            throw std::runtime_error(
                fmt::format("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value",
                            path_text, site.address));
        site.reg = static_cast<int32_t>(reg);
        site.max = static_cast<int32_t>(max);
        // A maximum on a register matters only to an instruction that reads it. For ADDIU
        // $v0,$a0,4 a reg of 4 passes, while 2, the destination, is refused.
        if (!draw_distance_clamp_reads(site.expected, static_cast<uint32_t>(site.reg)))
            throw std::runtime_error(
                fmt::format("{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU "
                            "instruction that reads reg {}",
                            path_text, site.address, site.expected, site.reg));
        cfg.draw_distance_clamps.push_back(site);
    }
}

// The rules about a single site are left to mod_immediate_site_error; this loop handles the value
// range, which must be tested before narrowing, and duplicates, which need the other entries.
void read_mod_immediates(const toml::value& root, const std::string& path_text, GameConfig& cfg) {
    if (!root.contains("mod_immediate")) return;
    toml::array entries;
    if (!read_key(toml::find(root, "mod_immediate"), "sites", entries)) return;
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const toml::value& e : entries) {
        ModImmediateSite site;
        site.address =
            parse_hex(toml::find<std::string>(e, "address"), "mod_immediate.sites.address");
        site.expected =
            parse_hex(toml::find<std::string>(e, "expected"), "mod_immediate.sites.expected");
        // The -1 stored for a bad group is outside 0..63, so mod_immediate_site_error refuses it
        // and the message carries the site's address.
        const int64_t group = toml::find<toml::integer>(e, "group");
        // A group beyond 32 bits must not wrap into the valid range.
        site.group = (group < 0 || group > 63) ? -1 : static_cast<int32_t>(group);
        for (const toml::value& v : toml::find<toml::array>(e, "values")) {
            const int64_t value = toml::get<toml::integer>(v);
            // The range covers both the signed and the unsigned reading of 16 bits, so -1 and
            // 65535 are both accepted and both stored as 0xFFFF.
            if (value < -32768 || value > 65535)
                throw std::runtime_error(
                    fmt::format("{}: mod_immediate site 0x{:08X}: value {} does not fit 16 bits",
                                path_text, site.address, value));
            site.values.push_back(static_cast<uint16_t>(value & 0xFFFF));
        }
        // Must follow the loop above, since the number of collected values is one of the things
        // tested.
        const std::string error = mod_immediate_site_error(site);
        if (!error.empty())
            throw std::runtime_error(
                fmt::format("{}: mod_immediate site 0x{:08X}: {}", path_text, site.address, error));
        // The expected word is part of the key, so one address may be listed twice if the entries
        // expect different instructions.
        if (!seen.insert({physical_address(site.address), site.expected}).second)
            throw std::runtime_error(
                fmt::format("{}: duplicate mod_immediate site 0x{:08X}", path_text, site.address));
        cfg.mod_immediate_sites.push_back(std::move(site));
    }
}

} // namespace

// Any encoding not recognised below gives false, loads, stores and branches included. Register 0
// is refused because $zero cannot hold anything but 0.
bool draw_distance_clamp_reads(uint32_t w, uint32_t reg) {
    if (reg < 1 || reg > 31) return false;
    const uint32_t op = opcode(w);
    // ADDI to XORI have rs as their only register source. LUI, opcode 15, reads no register and
    // ends in false.
    if (op >= 8 && op <= 14) return rs(w) == reg;
    if (op != 0) return false;
    const uint32_t funct = w & 63u;
    // SLL, SRL and SRA shift by a constant, so rt is the only register they read.
    if (funct == 0 || funct == 2 || funct == 3) return rt(w) == reg;
    // The variable shifts, ADD to NOR, SLT and SLTU read both fields. For 0x00851021, ADDU
    // $v0,$a0,$a1, registers 4 and 5 match and 2 does not.
    const bool two_sources = funct == 4 || funct == 6 || funct == 7 ||
                             (funct >= 0x20 && funct <= 0x27) || funct == 0x2A || funct == 0x2B;
    return two_sources && (rs(w) == reg || rt(w) == reg);
}

// Returns the text of the first broken rule, or an empty string if the site is acceptable; the
// caller adds the path and address.
std::string mod_immediate_site_error(const ModImmediateSite& site) {
    if ((site.address & 3u) != 0) return "address is not instruction-aligned";
    // Bits 23 to 28 must be clear, which keeps the offset below 8 MiB: 0x80012340 passes,
    // 0x1F801000 and 0xBFC00000 do not.
    if (site.address >= 0xC0000000u || (site.address & 0x1F800000u) != 0)
        return "address is not main RAM";
    const uint32_t op = opcode(site.expected);
    const bool itype = (op >= 8 && op <= 15) || (op >= 32 && op <= 43);
    // Opcode 39 lies inside the load range but is LWU, which belongs to 64-bit MIPS, so it is
    // excluded by itself.
    if (!itype || op == 39)
        return "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)";
    if (site.group < 0 || site.group > 63) return "group must be 0..63";
    if (site.values.empty()) return "values must list at least one immediate";
    if (site.values.size() > 15) return "at most 15 values";
    return {};
}

// The mere presence of a quality key stops the load, even if the table is empty. By then the
// clamps are already in cfg, but the mod sites have not been read.
void read_site_tables(const toml::value& root, const std::string& path_text, GameConfig& cfg) {
    read_draw_distance(root, path_text, cfg);
    if (root.contains("quality"))
        throw std::runtime_error(fmt::format(
            "{}: [quality.*] graphics presets are no longer supported; delete the [quality] tables "
            "(the title's [video] keys are its only look, and players adjust it through the "
            "built-in CRT Filter and Image Filtering mods, docs/config_schema.md)",
            path_text));
    read_mod_immediates(root, path_text, cfg);
}

} // namespace FenwarpV4
