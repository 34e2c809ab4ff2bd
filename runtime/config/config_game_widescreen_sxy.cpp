// [[widescreen.cull.sxy]]: one AND fold of a primitive's screen words and its consumer branch.
#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_game_widescreen.h"
#include "config/config_mips_fields.h"
#include "config/config_toml_read.h"

namespace FenwarpV4 {

namespace {

// File order is kept because fold_addresses, fold_expected and vertex_regs are later matched by
// index. toml::find throws on a missing key or a non-string entry; an empty array passes here and
// fails the length check in parse_sxy_cull_site.
std::vector<uint32_t> read_hex_array(const toml::value& entry, const char* key) {
    std::vector<uint32_t> values;
    for (const std::string& text : toml::find<std::vector<std::string>>(entry, key))
        values.push_back(parse_hex(text, fmt::format("widescreen.cull.sxy.{}", key)));
    return values;
}

// The fold's addresses (each AND, then the consumer) must run upward inside one segment and
// belong to no other fold of the file.
void check_address_sequence(const std::vector<uint32_t>& addresses, const std::string& path_text,
                            std::set<uint32_t>& claimed) {
    for (size_t i = 0; i < addresses.size(); ++i) {
        const uint32_t a = addresses[i];
        // The XOR stays below 0x20000000 when the top three bits agree: 0x80012340 against
        // 0xA0012340 gives 0x20000000 and is refused.
        if ((a & 3u) != 0 || (a ^ addresses[0]) >= 0x20000000u)
            sxy_site_error(path_text,
                           fmt::format("0x{:08X} must be word-aligned and in the segment of the "
                                       "first AND",
                                       a));
        if (i > 0 && a <= addresses[i - 1])
            sxy_site_error(path_text,
                           fmt::format("0x{:08X} must follow 0x{:08X}", a, addresses[i - 1]));
        // The segment bits are masked off first, so 0x80012340 and 0xA0012340 share the key
        // 0x00012340. Keys inserted before a later failure stay in the set.
        if (!claimed.insert(a & 0x1FFFFFFCu).second)
            sxy_site_error(path_text,
                           fmt::format("address 0x{:08X} is already used by another sxy site", a));
    }
}

// Needs the array lengths checked beforehand, since fold_expected[0] and vertex_regs[i] are read
// without a bounds test.
void check_fold_shape(const WidescreenSxyCullSite& site, const std::string& path_text) {
    const uint32_t fold = mips::rd(site.fold_expected[0]);
    if (fold == 0) sxy_site_error(path_text, "the AND fold must not write $zero");
    for (size_t i = 0; i < site.fold_expected.size(); ++i) {
        const uint32_t e = site.fold_expected[i];
        const uint32_t v = static_cast<uint32_t>(site.vertex_regs[i]);
        // The mask keeps the opcode, shift amount and function code and drops the three registers.
        // 0x012A4024, `and $8, $9, $10`, leaves 0x24 and has destination 8.
        if ((e & 0xFC0007FFu) != 0x24u || mips::rd(e) != fold)
            sxy_site_error(path_text, fmt::format("fold_expected 0x{:08X} must be `and r, ...` "
                                                  "with the same destination as the first AND",
                                                  e));
        if (v == fold)
            sxy_site_error(path_text, fmt::format("vertex register {} is the fold register", fold));
        // AND is commutative, so the vertex may be either source. If both sources are the vertex,
        // `other` equals v and the checks below refuse it.
        uint32_t other = 0;
        if (mips::rs(e) == v)
            other = mips::rt(e);
        else if (mips::rt(e) == v)
            other = mips::rs(e);
        else
            sxy_site_error(
                path_text,
                fmt::format("fold_expected 0x{:08X} does not read vertex register {}", e, v));
        // The first AND seeds the fold, so its other source is the mask; $zero there would clear
        // the result whatever the vertex holds. With vertices 9, 10, 11, mask 12 and fold 8, the
        // accepted chain is 8 = 9 & 12, 8 = 8 & 10, 8 = 8 & 11.
        if (i == 0) {
            const bool is_vertex = std::find(site.vertex_regs.begin(), site.vertex_regs.end(),
                                             static_cast<int32_t>(other)) != site.vertex_regs.end();
            if (other == 0 || other == fold || is_vertex)
                sxy_site_error(path_text, fmt::format("first AND 0x{:08X} must combine vertex "
                                                      "register {} with a separate mask register",
                                                      e, v));
        } else if (other != fold) {
            // Without the fold as a source, this AND would discard the vertices already combined.
            sxy_site_error(path_text, fmt::format("fold_expected 0x{:08X} must combine vertex "
                                                  "register {} with the fold register {}",
                                                  e, v, fold));
        }
    }
    const uint32_t c = site.consumer_expected;
    const uint32_t op = mips::opcode(c);
    // Either operand order is accepted and the branch offset is ignored: 0x11000005, `beq $8,
    // $zero`, passes for fold 8.
    const bool compares_fold =
        (mips::rt(c) == 0 && mips::rs(c) == fold) || (mips::rs(c) == 0 && mips::rt(c) == fold);
    if ((op != 0x04 && op != 0x05) || !compares_fold)
        sxy_site_error(path_text, fmt::format("consumer_expected 0x{:08X} must be beq/bne of the "
                                              "fold register {} against $zero",
                                              c, fold));
}

} // namespace

// Throws on each call, so code after a failed check is not reached; the callers rely on that.
void sxy_site_error(const std::string& path_text, const std::string& detail) {
    throw std::runtime_error(fmt::format("{}: [[widescreen.cull.sxy]] {}", path_text, detail));
}

// The order of checks matters: lengths come before the indexed loops, and rising addresses before
// the span limits. An exception yields no site, but `claimed` may already hold some of its
// addresses.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& entry, const std::string& path_text,
                                          std::set<uint32_t>& claimed) {
    WidescreenSxyCullSite site;
    const std::string kind = toml::find<std::string>(entry, "kind");
    // The vertex count doubles as the required length of the three arrays.
    if (kind == "tri")
        site.kind = 3;
    else if (kind == "quad")
        site.kind = 4;
    else
        sxy_site_error(path_text, "kind must be \"tri\" or \"quad\"");

    for (const toml::integer reg : toml::find<std::vector<toml::integer>>(entry, "vertex_regs")) {
        // Tested before the cast, so a large value cannot wrap into range.
        if (reg < 1 || reg > 31)
            sxy_site_error(path_text, fmt::format("vertex_regs: {} is not a GPR 1..31", reg));
        site.vertex_regs.push_back(static_cast<int32_t>(reg));
    }
    site.fold_addresses = read_hex_array(entry, "fold_addresses");
    site.fold_expected = read_hex_array(entry, "fold_expected");
    site.consumer_address = parse_hex(toml::find<std::string>(entry, "consumer_address"),
                                      "widescreen.cull.sxy.consumer_address");
    site.consumer_expected = parse_hex(toml::find<std::string>(entry, "consumer_expected"),
                                       "widescreen.cull.sxy.consumer_expected");

    const size_t n = static_cast<size_t>(site.kind);
    if (site.vertex_regs.size() != n || site.fold_addresses.size() != n ||
        site.fold_expected.size() != n)
        sxy_site_error(path_text, fmt::format("{} needs exactly {} vertex_regs, fold_addresses and "
                                              "fold_expected",
                                              kind, n));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (site.vertex_regs[i] == site.vertex_regs[j])
                sxy_site_error(path_text, "vertex_regs must be distinct");

    // The consumer joins the sequence to get the same alignment, order and ownership checks as the
    // ANDs.
    std::vector<uint32_t> sequence = site.fold_addresses;
    sequence.push_back(site.consumer_address);
    check_address_sequence(sequence, path_text, claimed);
    // The addresses are known to rise here, so the unsigned difference cannot wrap. 60 bytes is 15
    // steps of four, hence 16 instructions counting both ends.
    if (site.fold_addresses.back() - site.fold_addresses.front() > 60)
        sxy_site_error(path_text, "the AND fold spans more than 16 instructions");
    if (site.consumer_address - site.fold_addresses.back() > 16)
        sxy_site_error(path_text, "consumer_address must be within 4 instructions of the last AND");
    check_fold_shape(site, path_text);
    return site;
}

} // namespace FenwarpV4
