// [widescreen.cull.aspect_cone]: the view-cone compares and the guest data they depend on.
#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_game_widescreen.h"
#include "config/config_mips_fields.h"
#include "config/config_toml_read.h"

namespace FenwarpV4 {

namespace {

std::runtime_error cone_error(const std::string& path_text, const char* what) {
    return std::runtime_error(fmt::format("{}: [widescreen.cull.aspect_cone] {}", path_text, what));
}

// An optional integer whose wrong type also falls back to the default.
toml::integer lenient_integer(const toml::value& t, const char* key, toml::integer fallback) {
    if (!t.contains(key)) return fallback;
    const toml::value& v = toml::find(t, key);
    return v.is_integer() ? v.as_integer() : fallback;
}

void check_three(size_t count, const char* key, const std::string& path_text) {
    if (count != 3)
        throw std::runtime_error(
            fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values",
                        path_text, key));
}

// The three values as written; range tests run on them before they are narrowed, so a huge
// value cannot wrap into a valid one.
std::array<toml::integer, 3> read_cone_int_triple(const toml::value& t, const char* key,
                                                  const std::string& path_text) {
    const auto values = toml::find<std::vector<toml::integer>>(t, key);
    check_three(values.size(), key, path_text);
    for (const toml::integer v : values)
        if (v < 0)
            throw std::runtime_error(
                fmt::format("{}: [widescreen.cull.aspect_cone] {} values must be non-negative",
                            path_text, key));
    return {values[0], values[1], values[2]};
}

// Fills out directly; alignment and overlap are tested later by read_aspect_cone, once the values
// are in the configuration.
void read_cone_hex_triple(const toml::value& t, const char* key, std::array<uint32_t, 3>& out,
                          const std::string& path_text) {
    const auto texts = toml::find<std::vector<std::string>>(t, key);
    check_three(texts.size(), key, path_text);
    for (size_t i = 0; i < 3; ++i)
        out[i] = parse_hex(texts[i], fmt::format("widescreen.cull.aspect_cone.{}", key));
}

int32_t read_cone_site_register(const toml::value& site, const char* key, int32_t fallback,
                                const std::string& path_text) {
    // The value stays wide until the range test, so 4294967297 is refused and not narrowed to
    // register 1. A missing key takes the cone-wide register.
    const toml::integer reg =
        site.contains(key) ? toml::find<toml::integer>(site, key) : toml::integer{fallback};
    if (reg < 0 || reg > 31)
        throw std::runtime_error(fmt::format(
            "{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", path_text, key));
    return static_cast<int32_t>(reg);
}

bool in_range(toml::integer v, toml::integer lo, toml::integer hi) {
    return v >= lo && v <= hi;
}

// Runs after read_aspect_cone has stored the cone-wide registers, since those are the fallbacks
// for a site that names none of its own. An error throws at the first bad site, with the earlier
// ones already appended to the configuration.
void read_sites(const toml::value& cone, const std::string& path_text, GameConfig& cfg) {
    std::set<uint32_t> seen;
    for (const toml::value& e : toml::find<toml::array>(cone, "sites")) {
        WidescreenAspectConeSite site;
        site.address = parse_hex(toml::find<std::string>(e, "address"),
                                 "widescreen.cull.aspect_cone.sites.address");
        site.expected = parse_hex(toml::find<std::string>(e, "expected"),
                                  "widescreen.cull.aspect_cone.sites.expected");
        const uint32_t w = site.expected;
        // The instruction word itself selects the rule. 0x28620200 has opcode 0x0A, an SLTI whose
        // immediate 0x0200 gives a default threshold of 512. 0x0062102A has opcode 0, function
        // 0x2A and a zero shift field, an SLT that compares two registers and so needs an explicit
        // cosine_threshold.
        const bool slti = mips::opcode(w) == 0x0A;
        const bool slt = mips::opcode(w) == 0 && mips::funct(w) == 0x2A && mips::shamt(w) == 0;
        if (!slti && !slt)
            throw std::runtime_error(fmt::format(
                "{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT",
                path_text));
        // An SLT carries no threshold of its own, so its default can never pass.
        const toml::integer threshold =
            lenient_integer(e, "cosine_threshold", slti ? mips::imm16(w) : 0);
        // The default is checked as well as a configured value, so an SLTI with immediate 0x0800
        // (2048) is refused unless cosine_threshold overrides it with something in range.
        if (!in_range(threshold, 1, 1023))
            throw std::runtime_error(
                fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be "
                            "in [1, 1023] (and is required for SLT)",
                            path_text));
        site.cosine_threshold = static_cast<int32_t>(threshold);
        site.object_reg =
            read_cone_site_register(e, "object_reg", cfg.ws_aspect_cone_object_reg, path_text);
        site.x_reg = read_cone_site_register(e, "x_reg", cfg.ws_aspect_cone_x_reg, path_text);
        site.z_reg = read_cone_site_register(e, "z_reg", cfg.ws_aspect_cone_z_reg, path_text);
        site.y_reg = read_cone_site_register(e, "y_reg", cfg.ws_aspect_cone_y_reg, path_text);
        if (e.contains("queue_guard")) {
            const toml::value& guard = toml::find(e, "queue_guard");
            // A value of another type is ignored and leaves the member's default.
            if (guard.is_boolean()) site.queue_guard = guard.as_boolean();
        }
        // MIPS instructions are four bytes long and aligned to four, so either low bit set means
        // the address cannot name one.
        if ((site.address & 3u) != 0)
            throw std::runtime_error(
                fmt::format("{}: aspect-cone address 0x{:08X} is not instruction-aligned",
                            path_text, site.address));
        // The mask drops the top three bits, so the cached and uncached views of a location count
        // as one: 0x80012340 and 0xA0012340 both become 0x00012340. The site itself keeps the
        // address as written.
        if (!seen.insert(site.address & 0x1FFFFFFCu).second)
            throw std::runtime_error(
                fmt::format("{}: duplicate aspect-cone address 0x{:08X}", path_text, site.address));
        cfg.ws_aspect_cone_sites.push_back(site);
    }
}

} // namespace

// Reads the scalars into wide integers, tests them, then narrows them into cfg; the queue triples
// and the sites follow. A failure throws at once and may leave cfg partly filled, so its contents
// count only after a normal return.
void read_aspect_cone(const toml::value& cone, const std::string& path_text, GameConfig& cfg) {
    const uint32_t forward_addr = parse_hex(toml::find<std::string>(cone, "forward_addr"),
                                            "widescreen.cull.aspect_cone.forward_addr");
    const toml::integer type_offset = toml::find<toml::integer>(cone, "object_type_offset");
    const std::array<toml::integer, 4> regs = {
        toml::find<toml::integer>(cone, "object_reg"), toml::find<toml::integer>(cone, "x_reg"),
        toml::find<toml::integer>(cone, "z_reg"), toml::find<toml::integer>(cone, "y_reg")};
    const toml::integer hysteresis = lenient_integer(cone, "hysteresis_pixels", 0);
    const toml::integer reserve = lenient_integer(cone, "queue_reserve", 0);

    // These tests must precede the casts below: 4294967296 as object_type_offset would otherwise
    // be stored as 0.
    if (!in_range(type_offset, 0, 65535))
        throw cone_error(path_text, "object_type_offset must be in [0, 65535]");
    for (const toml::integer reg : regs)
        if (!in_range(reg, 0, 31))
            throw cone_error(path_text, "register indices must be in [0, 31]");
    if (!in_range(hysteresis, 0, 256) || !in_range(reserve, 0, 256))
        throw cone_error(path_text, "hysteresis_pixels and queue_reserve must be in [0, 256]");
    // With bit 0 set, a 16-bit load from the address would fault on MIPS.
    if ((forward_addr & 1u) != 0)
        throw cone_error(path_text, "forward_addr must be halfword-aligned");

    cfg.ws_aspect_cone_forward_addr = forward_addr;
    cfg.ws_aspect_cone_object_type_offset = static_cast<int32_t>(type_offset);
    cfg.ws_aspect_cone_object_reg = static_cast<int32_t>(regs[0]);
    cfg.ws_aspect_cone_x_reg = static_cast<int32_t>(regs[1]);
    cfg.ws_aspect_cone_z_reg = static_cast<int32_t>(regs[2]);
    cfg.ws_aspect_cone_y_reg = static_cast<int32_t>(regs[3]);
    cfg.ws_aspect_cone_hysteresis_pixels = static_cast<int32_t>(hysteresis);
    cfg.ws_aspect_cone_queue_reserve = static_cast<int32_t>(reserve);

    if (cone.contains("forward_offsets")) {
        const auto offsets = read_cone_int_triple(cone, "forward_offsets", path_text);
        // Sorting a copy tests the set of values while offsets keeps the order that assigns them
        // to X, Z and Y. [4, 0, 2] passes and is stored as X 4, Z 0, Y 2; [0, 2, 2] fails. Without
        // the key the array keeps what it held.
        std::array<toml::integer, 3> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        if (sorted != std::array<toml::integer, 3>{0, 2, 4})
            throw cone_error(path_text, "forward_offsets must be a permutation of [0, 2, 4] for "
                                        "X, Z, Y (Y is world vertical)");
        for (size_t i = 0; i < 3; ++i)
            cfg.ws_aspect_cone_forward_offsets[i] = static_cast<uint32_t>(offsets[i]);
    }

    read_cone_hex_triple(cone, "queue_count_addrs", cfg.ws_aspect_cone_queue_count_addrs,
                         path_text);
    const auto capacities = read_cone_int_triple(cone, "queue_capacities", path_text);
    read_cone_hex_triple(cone, "queue_type_masks", cfg.ws_aspect_cone_queue_type_masks, path_text);
    const auto& masks = cfg.ws_aspect_cone_queue_type_masks;
    // Index q ties the three lists together: count address, capacity and type mask at one position
    // describe the same queue.
    for (size_t q = 0; q < 3; ++q) {
        if ((cfg.ws_aspect_cone_queue_count_addrs[q] & 1u) != 0)
            throw cone_error(path_text, "queue_count_addrs values must be halfword-aligned");
        // The upper limit is the largest signed 16-bit value.
        if (!in_range(capacities[q], 1, 32767))
            throw cone_error(path_text, "queue_capacities values must be in [1, 32767]");
        cfg.ws_aspect_cone_queue_capacities[q] = static_cast<uint32_t>(capacities[q]);
        // Equality is refused too, so at least one slot remains outside the reserve: capacity 64
        // accepts a reserve of 63 but not 64.
        if (reserve >= capacities[q])
            throw cone_error(path_text, "queue_reserve must be smaller than every queue capacity");
        // Each mask is compared with those before it, which covers the three pairs. Masks 0x1, 0x2
        // and 0x6 pass at q 1, then fail at q 2 because 0x6 & 0x3 is 0x2. A zero mask overlaps
        // nothing.
        const bool overlap = (q == 1 && (masks[0] & masks[1]) != 0) ||
                             (q == 2 && (masks[2] & (masks[0] | masks[1])) != 0);
        if (overlap) throw cone_error(path_text, "queue_type_masks must not overlap");
    }

    if (!cone.contains("sites"))
        throw cone_error(path_text, "requires at least one [[...sites]] entry");
    read_sites(cone, path_text, cfg);
}

} // namespace FenwarpV4
