// [widescreen.cull]: the plain site lists, the validated site tables and the scalar settings.
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_game_widescreen.h"
#include "config/config_mips_fields.h"
#include "config/config_toml_read.h"

namespace FenwarpV4 {

namespace {

// Limit for masked_reject and packed_x. Their error messages spell out 256, so a change here must
// be repeated in both texts; sxy has a separate limit of 64.
constexpr size_t kMaxSitesPerTable = 256;

// Drops the segment bits and the byte offset, so 0x80012344, 0xA0012344 and 0x00012344 all give
// 0x00012344. The result serves only as a key for finding duplicates; sites store the address as
// written.
constexpr uint32_t physical_word(uint32_t address) {
    return address & 0x1FFFFFFCu;
}

std::runtime_error cull_error(const std::string& path_text, const char* what) {
    return std::runtime_error(fmt::format("{}: {}", path_text, what));
}

// `table` goes into the message unchanged, so a caller that wants the double brackets passes them
// itself.
std::runtime_error duplicate_error(const std::string& path_text, const char* table,
                                   uint32_t address) {
    return std::runtime_error(
        fmt::format("{}: duplicate {} address 0x{:08X}", path_text, table, address));
}

void read_cull_site_list(const toml::value& cull, const char* key, std::vector<uint32_t>& list) {
    read_hex_list(cull, key, fmt::format("widescreen.cull.{}", key), list);
}

// toml::find throws when the key is missing, which makes every field read through here mandatory
// in its entry.
uint32_t read_site_hex(const toml::value& entry, const char* table, const char* key) {
    return parse_hex(toml::find<std::string>(entry, key),
                     fmt::format("widescreen.cull.{}.{}", table, key));
}

// The result of read_key is not needed: a missing key leaves the array empty, and the caller's
// loop then runs zero times.
toml::array read_entries(const toml::value& cull, const char* key) {
    toml::array entries;
    read_key(cull, key, entries);
    return entries;
}

// An entry is stored only if its word is a branch of the accepted shape, its address is new and
// its mask has at least one bit set.
void read_masked_reject(const toml::value& cull, GameConfig& cfg) {
    std::set<uint32_t> seen;
    for (const toml::value& e : read_entries(cull, "masked_reject")) {
        WidescreenMaskedRejectSite site;
        site.address = read_site_hex(e, "masked_reject", "address");
        site.expected = read_site_hex(e, "masked_reject", "expected");
        site.reject_mask = read_site_hex(e, "masked_reject", "reject_mask");
        // The mask ignores opcode bit 28, which lets one comparison accept both BNE (opcode 5) and
        // BLTZ (opcode 1), and it requires a zero rt field. 0x14400005 and 0x04400005 both reduce
        // to 0x04000000; BGEZ, 0x04410005, keeps its rt bit and fails.
        const bool shape_ok = (site.address & 3u) == 0 &&
                              (site.expected & 0xEC1F0000u) == 0x04000000u &&
                              mips::rs(site.expected) != 0 && site.reject_mask != 0;
        if (!shape_ok)
            throw std::runtime_error(
                "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask");
        if (!seen.insert(physical_word(site.address)).second)
            throw std::runtime_error("duplicate masked_reject address");
        cfg.ws_cull_masked_reject.push_back(site);
        // Tested after the push, so 256 sites are accepted and the 257th throws. Sites that were
        // in the vector before this call count too.
        if (cfg.ws_cull_masked_reject.size() > kMaxSitesPerTable)
            throw std::runtime_error("masked_reject supports at most 256 sites");
    }
}

void read_packed_x(const toml::value& cull, GameConfig& cfg) {
    std::set<uint32_t> seen;
    for (const toml::value& e : read_entries(cull, "packed_x")) {
        WidescreenPackedXSite site;
        site.address = read_site_hex(e, "packed_x", "address");
        site.expected = read_site_hex(e, "packed_x", "expected");
        // Once the last test has fixed the opcode at 0, a word of at least 0x200000 is one whose
        // rs field is not zero. That test also fixes the shift field at 0 and funct at 0x2B, SLTU.
        // 0x0062102B, with rs 3, rt 2 and rd 2, passes.
        const bool shape_ok = (site.address & 3u) == 0 && mips::rd(site.expected) != 0 &&
                              mips::rt(site.expected) != 0 && site.expected >= 0x200000u &&
                              (site.expected & 0xFC0007FFu) == 0x2Bu;
        if (!shape_ok)
            throw std::runtime_error("packed_x needs aligned SLTU rd,rs,rt with nonzero registers");
        if (!seen.insert(physical_word(site.address)).second)
            throw std::runtime_error("duplicate packed_x address");
        cfg.ws_cull_packed_x.push_back(site);
        if (cfg.ws_cull_packed_x.size() > kMaxSitesPerTable)
            throw std::runtime_error("packed_x supports at most 256 sites");
    }
}

// Leaving the lowest funct bit out of the mask makes 0x2A (SLT) and 0x2B (SLTU) both match. The
// register fields are not examined.
bool is_slt_or_sltu(uint32_t word) {
    return (word & 0xFC00003Eu) == 0x2Au;
}

void read_keep(const toml::value& cull, const std::string& path_text, GameConfig& cfg) {
    std::set<uint32_t> seen;
    for (const toml::value& e : read_entries(cull, "keep")) {
        WidescreenCullKeepSite site;
        site.address = read_site_hex(e, "keep", "address");
        site.expected = read_site_hex(e, "keep", "expected");
        const toml::integer result = toml::find<toml::integer>(e, "result");
        const uint32_t op = mips::opcode(site.expected);
        // 0x0A is SLTI and 0x0B is SLTIU; the register compares have opcode 0 and are recognised
        // by their funct bits.
        if (op != 0x0A && op != 0x0B && !is_slt_or_sltu(site.expected))
            throw cull_error(path_text, "[[widescreen.cull.keep]] expected must be "
                                        "SLT/SLTU/SLTI/SLTIU");
        // The unsigned cast folds two tests into one: -1 becomes the largest 64-bit number and is
        // refused along with 2 and above.
        if (static_cast<uint64_t>(result) > 1)
            throw cull_error(path_text, "[[widescreen.cull.keep]] result must be 0 or 1");
        site.result = static_cast<int32_t>(result);
        if (!seen.insert(physical_address(site.address)).second)
            throw duplicate_error(path_text, "[[widescreen.cull.keep]]", site.address);
        cfg.ws_cull_keep.push_back(site);
    }
}

void read_sxy(const toml::value& cull, const std::string& path_text, GameConfig& cfg) {
    // Shared by all entries of the table, since parse_sxy_cull_site adds the addresses it accepts.
    // A set made anew for each entry would miss instructions claimed by two sites.
    std::set<uint32_t> claimed;
    for (const toml::value& e : read_entries(cull, "sxy")) {
        cfg.ws_cull_sxy.push_back(parse_sxy_cull_site(e, path_text, claimed));
        // The 64th site is accepted and the 65th throws, because the size is tested after the
        // push.
        if (cfg.ws_cull_sxy.size() > 64)
            throw cull_error(path_text, "[[widescreen.cull.sxy]] supports at most 64 sites");
    }
}

// Only register compares are accepted, unlike in read_keep: the operand may be named as rt, and in
// SLTI and SLTIU rt is the destination and not something compared.
void read_scale(const toml::value& cull, const std::string& path_text, GameConfig& cfg) {
    std::set<uint32_t> seen;
    for (const toml::value& e : read_entries(cull, "scale")) {
        WidescreenCullScaleSite site;
        site.address = read_site_hex(e, "scale", "address");
        site.expected = read_site_hex(e, "scale", "expected");
        const std::string operand = toml::find<std::string>(e, "operand");
        if (operand != "rs" && operand != "rt")
            throw cull_error(path_text, "[[widescreen.cull.scale]] operand must be rs or rt");
        // Only the two words tested above can arrive here, so whatever is not "rs" must be "rt".
        site.operand = operand == "rs" ? 0 : 1;
        const toml::integer half_extent = toml::find<toml::integer>(e, "half_extent");
        if (half_extent < 1 || half_extent > 1024)
            throw cull_error(path_text, "[[widescreen.cull.scale]] half_extent must be 1..1024");
        site.half_extent = static_cast<int32_t>(half_extent);
        if (!is_slt_or_sltu(site.expected))
            throw cull_error(path_text, "[[widescreen.cull.scale]] expected must be SLT/SLTU");
        if (!seen.insert(physical_address(site.address)).second)
            throw duplicate_error(path_text, "[[widescreen.cull.scale]]", site.address);
        cfg.ws_cull_scale.push_back(site);
    }
}

// An accepted word sets a register to a small positive constant by adding the immediate to $zero.
// 0x24040200, ADDIU $a0,$zero,512, is an example.
void read_angle(const toml::value& cull, const std::string& path_text, GameConfig& cfg) {
    std::set<uint32_t> seen;
    for (const toml::value& e : read_entries(cull, "angle")) {
        WidescreenAngleSite site;
        site.address = read_site_hex(e, "angle", "address");
        site.expected = read_site_hex(e, "angle", "expected");
        const uint32_t op = mips::opcode(site.expected);
        const int32_t imm = mips::simm16(site.expected);
        // The immediate is read as signed, so 0xFFFF is -1 and fails the lower bound. 0x08 is ADDI
        // and 0x09 is ADDIU.
        if (mips::rs(site.expected) != 0 || (op != 0x08 && op != 0x09) || imm < 1 || imm > 1023)
            throw cull_error(path_text, "[[widescreen.cull.angle]] expected must be ADDI/ADDIU "
                                        "rt,zero,imm with imm in [1, 1023]");
        // Must come before the duplicate test, whose key drops the low two bits and would treat
        // 0x80012346 as 0x80012344.
        if ((site.address & 3u) != 0)
            throw std::runtime_error(
                fmt::format("{}: cull-angle address 0x{:08X} is not instruction-aligned", path_text,
                            site.address));
        if (!seen.insert(physical_word(site.address)).second)
            throw duplicate_error(path_text, "cull-angle", site.address);
        cfg.ws_cull_angle.push_back(site);
    }
}

// A missing key gives 0, the same as writing 0, so the member is always overwritten by the caller.
int32_t read_guard(const toml::value& cull, const char* key, const std::string& path_text) {
    toml::integer value = 0;
    read_key(cull, key, value);
    // A negative number turns into a huge unsigned one, so this single test covers both ends of
    // the range and the cast below cannot lose bits.
    if (static_cast<uint64_t>(value) > 256)
        throw std::runtime_error(
            fmt::format("{}: [widescreen.cull] {} must be in [0, 256]", path_text, key));
    return static_cast<int32_t>(value);
}

// A list that the file does not mention keeps its present contents.
void read_imm_list(const toml::value& cull, const char* key, std::vector<uint32_t>& list) {
    if (!cull.contains(key)) return;
    // Clears first, so that the file's list replaces the present one and never mixes with it.
    list.clear();
    read_cull_site_list(cull, key, list);
}

} // namespace

// The plain lists come first, then the checked site tables, then the remaining settings. Each
// table is checked for duplicates only within itself, so one instruction may appear in several.
// The first invalid value throws and leaves cfg partly filled.
void read_widescreen_cull(const toml::value& cull, const std::string& path_text, GameConfig& cfg) {
    read_cull_site_list(cull, "bias_sites", cfg.ws_cull_bias_sites);
    read_cull_site_list(cull, "bias_lower_sites", cfg.ws_cull_bias_lower_sites);
    read_cull_site_list(cull, "range_sites", cfg.ws_cull_range_sites);
    read_cull_site_list(cull, "a1_sites", cfg.ws_cull_a1_sites);
    read_cull_site_list(cull, "screen_x_sites", cfg.ws_cull_screen_x_sites);
    read_cull_site_list(cull, "slti_sites", cfg.ws_cull_slti_sites);
    read_cull_site_list(cull, "slti_lower_sites", cfg.ws_cull_slti_lower_sites);
    read_cull_site_list(cull, "bltz_sites", cfg.ws_cull_bltz_sites);
    read_cull_site_list(cull, "negsub_sites", cfg.ws_cull_negsub_sites);
    read_cull_site_list(cull, "vxrange_sites", cfg.ws_cull_vxrange_sites);
    read_cull_site_list(cull, "depth_sites", cfg.ws_cull_depth_sites);
    read_cull_site_list(cull, "plane_nx_sites", cfg.ws_cull_plane_nx_sites);
    read_cull_site_list(cull, "xclip_load_sites", cfg.ws_cull_xclip_load_sites);
    read_cull_site_list(cull, "nclip_keep_sites", cfg.ws_cull_nclip_keep_sites);
    read_cull_site_list(cull, "nclip_exact_sites", cfg.ws_cull_nclip_exact_sites);
    read_cull_site_list(cull, "branch_keep_sites", cfg.ws_cull_branch_keep_sites);
    read_cull_site_list(cull, "bgez_sites", cfg.ws_cull_bgez_sites);
    read_cull_site_list(cull, "clip_edge_x_load_sites", cfg.ws_cull_clip_edge_x_load_sites);

    toml::integer clip_edge_width = 0;
    // The range is tested only if the key is present. Leaving it out therefore stores 0, while a
    // written 0 is refused.
    if (read_key(cull, "clip_edge_width", clip_edge_width) &&
        (clip_edge_width < 1 || clip_edge_width > 1024))
        throw cull_error(path_text, "[widescreen.cull] clip_edge_width must be 1..1024");
    cfg.ws_cull_clip_edge_width = static_cast<int32_t>(clip_edge_width);

    read_masked_reject(cull, cfg);
    read_packed_x(cull, cfg);
    read_keep(cull, path_text, cfg);
    read_sxy(cull, path_text, cfg);
    read_scale(cull, path_text, cfg);
    read_angle(cull, path_text, cfg);
    // Optional: without this sub-table the aspect-cone members of cfg are not touched here.
    if (const toml::value* cone = find_table(cull, "aspect_cone"))
        read_aspect_cone(*cone, path_text, cfg);

    cfg.ws_cull_guard_pixels = read_guard(cull, "guard_pixels", path_text);
    cfg.ws_cull_activation_guard_pixels = read_guard(cull, "activation_guard_pixels", path_text);
    // Unlike the site lists above, these two go through read_imm_list, so that values already in
    // cfg survive when the key is missing.
    read_imm_list(cull, "screen_w_imms", cfg.ws_cull_screen_w_imms);
    read_imm_list(cull, "screen_h_imms", cfg.ws_cull_screen_h_imms);
    read_key(cull, "auto_screen_x", cfg.ws_cull_auto_screen_x);
    read_key(cull, "auto_backdrop", cfg.ws_cull_auto_backdrop);
}

} // namespace FenwarpV4
