/*
 * Recomputes the results of guest culling instructions so that objects in the widened columns are
 * not rejected. The first helpers take the operands of one compare, branch or constant and move
 * its limit by the margin from ws_config. The site functions match an address and key against the
 * tables in g_ws_sites before applying such a helper, and otherwise leave the vanilla result
 * standing. The scanners near the end read instruction words to recognise screen culls by their
 * immediates. Nothing caches the margin, so a change of settings takes effect at the next call.
 */
#include "psx/geometry/ws_cull.h"

#include "psx/geometry/gte_nclip.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_sites.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kCullImmediates = 8;

// The width and height immediates the automatic cull rules look for and their switches, as the
// configuration sets them (process state).
struct WsCullRecord {
    struct {
        int32_t ws_cull_w_imms[kCullImmediates] = {320, 321};
        int32_t ws_cull_w_imm_n = 2;
        int32_t ws_cull_h_imms[kCullImmediates] = {224, 241};
        int32_t ws_cull_h_imm_n = 2;
        int32_t ws_auto_cull_on_cfg = 0;
        int32_t ws_auto_backdrop_on_cfg = 0;
    } process;
};
constinit WsCullRecord g_ws_cull;

int margin() {
    return psx_ws_x_margin();
}
int margin_320() {
    return psx_ws_x_margin_320();
}
int64_t s16(int64_t v) {
    return static_cast<int16_t>(v);
}
int64_t u16(int64_t v) {
    return static_cast<uint16_t>(v);
}
int b01(bool v) {
    return v ? 1 : 0;
}

// Division rounded half away from zero; d > 0.
int64_t div_round(int64_t n, int64_t d) {
    // Works on the magnitude so that both signs round alike: -7 / 2 gives (14 + 2) / 4 = 4, then
    // -4.
    const int64_t q = (2 * (n < 0 ? -n : n) + d) / (2 * d);
    return n < 0 ? -q : q;
}

int clamp32(int64_t v) {
    // Saturating keeps a widened bound from wrapping to the opposite sign, which would reverse the
    // guest's compare.
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()));
}

bool is_slti_or_sltiu(uint32_t word) {
    const uint32_t op = word >> 26;
    return op == 10 || op == 11;
}

bool in_list(const int32_t* list, int n, int64_t v) {
    for (int i = 0; i < n; ++i)
        if (list[i] == v) return true;
    return false;
}

bool width_compare(uint32_t word) {
    // The immediate is the low half of the word: 0x28420140 has opcode 10 and immediate 320, so it
    // matches the default list. It is read as unsigned, so a negative list entry never matches.
    return is_slti_or_sltiu(word) &&
           in_list(g_ws_cull.process.ws_cull_w_imms, g_ws_cull.process.ws_cull_w_imm_n, u16(word));
}

} // namespace

int psx_ws_activation_margin() {
    const int m = margin();
    // The guard only enlarges an existing margin. Without one the result stays 0.
    return m > 0 ? m + g_ws_config.process.ws_activation_guard_pixels : 0;
}

int psx_ws_cull_slti(int a, int b) {
    // With a margin of 53, a test against 320 becomes a test against 373. The sum is 64-bit, so a
    // large b cannot overflow.
    return b01(a < int64_t{b} + margin());
}
int psx_ws_cull_slti_lower(int a, int b) {
    // Moves a left limit outward: b = 0 with a margin of 53 accepts only values under -53.
    return b01(a < s16(b) - margin());
}

int psx_ws_cull_sltiu(int a, int b) {
    const int64_t m = margin();
    // One unsigned compare tests both ends, so the value moves up by m and the range grows by 2 *
    // m. With b = 320 and m = 53, x = -53 becomes 0 and passes, 372 becomes 425 and passes under
    // 426, and -54 becomes -1, which is huge when unsigned and fails.
    return b01(static_cast<uint32_t>(s16(a) + m) < static_cast<uint32_t>(b + 2 * m));
}

int psx_ws_cull_sltu_band(int a, int b) {
    const int64_t m = margin();
    if (m <= 0) return b01(static_cast<uint32_t>(a) < static_cast<uint32_t>(b));
    // Only the lower end moves, to four margins left of zero. The upper limit b stays.
    return b01(s16(a) >= -4 * m && s16(a) < b);
}

int psx_ws_cull_vxrange(int a, int b) {
    const int64_t m = margin();
    // Cutting the sum to 16 bits makes sign-extended and zero-extended inputs behave alike: 0xFFCB
    // is -53, and adding 53 wraps it to 0.
    return b01(static_cast<uint32_t>(u16(a + m)) < static_cast<uint32_t>(s16(b) + 2 * m));
}

int psx_ws_cull_bltz(int a) {
    return b01(a < -int64_t{margin()});
}
int psx_ws_cull_bgez(int a) {
    // A negative margin counts as zero, so this test is never stricter than the plain sign test.
    return b01(a >= -int64_t{std::max(margin(), 0)});
}

int psx_ws_cull_bltz_hi(int a) {
    // The coordinate sits in the upper half of the word, so the margin is shifted to the same
    // scale.
    return b01(a < -(int64_t{std::max(margin(), 0)} << 16));
}

// Rebuilds the upper-half constant with its limit pushed away from zero. With a margin of 53, 320
// becomes 373 and -16 becomes -69, while 0 stays 0 because it has no side to move to.
int psx_ws_cull_lui_hi(int imm) {
    const int64_t m = margin();
    uint32_t hi;
    if (m <= 0)
        hi = static_cast<uint32_t>(imm) << 16;
    else if (s16(imm) > 0)
        hi = static_cast<uint32_t>(s16(imm) + m) << 16;
    else if (u16(imm) == 0)
        hi = 0;
    else
        hi = static_cast<uint32_t>(s16(imm) - m) << 16;
    return static_cast<int>(hi);
}

int psx_ws_screen_x_bound(int a) {
    const int64_t m = margin();
    // The sign tells which edge the bound stands for: at margin 53, -160 becomes -213 and 160
    // becomes 213.
    if (a < 0) return clamp32(a - m);
    if (a > 0) return clamp32(a + m);
    return 0;
}

int psx_ws_player_x_bound(int a) {
    const int64_t m = margin_320();
    if (m < 1) return a;
    // Scales in 320-wide units, hence the normalised margin: 160 with a margin of 53 becomes 426 *
    // 160 / 320 = 213.
    return static_cast<int>((2 * m + 320) * a / 320);
}

int psx_ws_depth_bound(int a) {
    if (margin() <= 0 || g_ws_config.process.ws_cfg_den <= 0) return a;
    // Depth grows by the target aspect over 4:3, so 1000 at 16:9 becomes 48000 / 36, rounded to
    // 1333.
    return clamp32(div_round(int64_t{a} * 3 * g_ws_config.process.ws_cfg_num,
                             4LL * g_ws_config.process.ws_cfg_den));
}

// Shrinks the x part of a side plane's normal, which tilts the plane outward. At 16:9 the factor
// is 36/48, so 4096 becomes 3072. In a split-screen layout the factor is source width over
// presented width.
int psx_ws_plane_nx(int a) {
    if (margin() <= 0) return a;
    int64_t num, den;
    int base, width, present, offset;
    if (ws_local_viewport_layout(&base, &width, &present, &offset)) {
        num = width;
        den = present;
    } else {
        num = 4LL * g_ws_config.process.ws_cfg_den;
        den = 3LL * g_ws_config.process.ws_cfg_num;
    }
    if (den <= 0) return a;
    return clamp32(div_round(int64_t{a} * num, den));
}

int psx_ws_xclip_bound(int a) {
    // The largest int is a right-hand limit that screen coordinates do not reach.
    return margin() > 0 ? 0x7FFFFFFF : a;
}

int psx_ws_clip_edge_x(int a, int edge) {
    const int m = margin();
    if (m <= 0) return a;
    // Only the two exact screen edges move. Points between them keep their position, so geometry
    // inside the screen is not distorted.
    if (a == 0) return -m;
    if (a == edge) return clamp32(int64_t{edge} + m);
    return a;
}

int psx_ws_masked_reject(int value, int mask) {
    // With a margin, only the masked bits can still reject: value 1 with mask 2 gives 0, where the
    // plain test gives 1.
    return margin() > 0 ? b01((value & mask) != 0) : b01(value != 0);
}

int psx_ws_cull_keep_result(int vanilla, int keep) {
    return margin() > 0 ? b01(keep != 0) : vanilla;
}

int psx_ws_cull_scale(int a, int half_extent) {
    const int64_t m = margin_320();
    if (half_extent <= 0 || m <= 0) return a;
    // Widens in proportion to the half extent: 1000 with extent 160 and margin 53 becomes 213000 /
    // 160 = 1331.
    return clamp32(int64_t{a} * (half_extent + m) / half_extent);
}

int psx_ws_cull_sxy_and(int a, int b) {
    const int r = a & b;
    const int m = margin();
    // Bit 15 of the AND stays set while the vertices combined so far have negative x. Clearing it
    // when this vertex lies between -m and -1 stops the polygon from being rejected as wholly off
    // the left edge. The upper half is left alone.
    if (m > 0 && s16(r) < 0 && s16(b) >= -m) return r & ~0x8000;
    return r;
}

int psx_ws_masked_reject_site(uint32_t address, uint32_t key, int value, int vanilla) {
    if (margin() <= 0) return vanilla;
    const uint32_t a = address & 0x1FFFFFFFu;
    for (int i = 0; i < g_ws_sites.process.ws_masked_reject_n; ++i)
        if (g_ws_sites.process.ws_masked_reject_sites[i].address == a &&
            g_ws_sites.process.ws_masked_reject_sites[i].key == key)
            return psx_ws_masked_reject(
                value, static_cast<int>(g_ws_sites.process.ws_masked_reject_sites[i].mask));
    return vanilla;
}

int psx_ws_cull_keep_site(uint32_t address, uint32_t key, int vanilla, int* out) {
    const uint32_t a = address & 0x1FFFFFFFu;
    for (int i = 0; i < g_ws_sites.process.ws_cull_keep_n; ++i) {
        if (g_ws_sites.process.ws_cull_keep_sites[i].address == a &&
            g_ws_sites.process.ws_cull_keep_sites[i].key == key) {
            // A match returns 1 even with a null out. With no margin the value written is the
            // vanilla one.
            if (out)
                *out = psx_ws_cull_keep_result(
                    vanilla, static_cast<int>(g_ws_sites.process.ws_cull_keep_sites[i].keep));
            return 1;
        }
    }
    return 0;
}

int psx_ws_cull_packed_x(int a, int b) {
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    const int64_t m = margin();
    // The widened test applies only when x and width sit alone in the upper halves and the width
    // is from 1 to 1024. Anything else gets the plain unsigned compare. With b = 0x01400000 the
    // width is 320, and a margin of 53 accepts x from -53 to 372.
    if (m > 0 && ub >= 1 && ub <= 0x0400FFFFu && (ua & 0xFFFF) == 0 && (ub & 0xFFFF) == 0) {
        const int64_t x = a >> 16;
        const int64_t w = ub >> 16;
        return b01(x + m >= 0 && x + m < w + 2 * m);
    }
    return b01(ua < ub);
}

int psx_ws_cull_packed_x_site(uint32_t address, uint32_t key, int a, int b, int* out) {
    const uint32_t addr = address & 0x1FFFFFFFu;
    bool found = false;
    for (int i = 0; i < g_ws_sites.process.ws_packed_x_n && !found; ++i)
        found = g_ws_sites.process.ws_packed_x_sites[i].address == addr &&
                g_ws_sites.process.ws_packed_x_sites[i].key == key;
    if (!found) return 0;
    if (out) *out = psx_ws_cull_packed_x(a, b);
    return 1;
}

int psx_ws_cull_scale_site(uint32_t address, uint32_t key, int a, int b, int* out) {
    const uint32_t addr = address & 0x1FFFFFFFu;
    for (int i = 0; i < g_ws_sites.process.ws_cull_scale_n; ++i) {
        const WsCullScaleSite& site = g_ws_sites.process.ws_cull_scale_sites[i];
        if (site.address != addr || site.key != key) continue;
        const int he = static_cast<int>(site.half_extent);
        // A nonzero operand field means the limit is in b, so only that side is scaled.
        const int sa = site.operand ? a : psx_ws_cull_scale(a, he);
        const int sb = site.operand ? psx_ws_cull_scale(b, he) : b;
        if (out)
            *out = (key & 0x3F) == 0x2A
                       ? b01(sa < sb)
                       : b01(static_cast<uint32_t>(sa) < static_cast<uint32_t>(sb));
        return 1;
    }
    return 0;
}

// Returns the vertex register for one instruction of a known cull sequence, or 0 for no match. The
// whole sequence must be in memory: the gate word has to hold its value and the other sites their
// keys. The matched site is not read again, since the caller's key already agreed. With no reader
// nothing can be confirmed, so the result is 0.
int psx_ws_sxy_cull_vertex_reg(uint32_t address, uint32_t key, WsCodeReader reader) {
    const uint32_t addr = address & 0x1FFFFFFFu;
    for (int g = 0; g < g_ws_sites.process.g_psx_ws_sxy_cull_n; ++g) {
        const WsSxyCullGroup& group = g_ws_sites.process.ws_sxy_cull_sites[g];
        int matched = -1;
        for (uint32_t j = 0; j < group.count; ++j)
            if (group.sites[j] == addr && group.keys[j] == key) matched = static_cast<int>(j);
        if (matched < 0 || !reader) continue;
        if (reader(group.gate_address) != group.gate_value) continue;
        bool others_match = true;
        for (uint32_t j = 0; j < group.count && others_match; ++j)
            if (static_cast<int>(j) != matched && reader(group.sites[j]) != group.keys[j])
                others_match = false;
        if (others_match) return static_cast<int>(group.regs[matched]);
    }
    return 0;
}

int psx_ws_nclip_branch(uint32_t address, uint32_t key, int value, int vanilla) {
    if (margin() <= 0 || !g_ws_config.process.ws_precise_nclip_cfg) return vanilla;
    // The first table is searched by word-aligned address, while the full address goes on to
    // gte_nclip_zero_positive. A match here decides the result, and the second table is not tried.
    const uint32_t zero_addr = address & 0x1FFFFFFCu;
    for (int i = 0; i < g_ws_sites.process.ws_nclip_zero_n; ++i) {
        if (g_ws_sites.process.ws_nclip_zero_sites[i].address != zero_addr ||
            g_ws_sites.process.ws_nclip_zero_sites[i].key != key)
            continue;
        if (value == 0 && gte_nclip_zero_positive(0, address)) {
            ++g_ws_sites.stats.ws_nclip_rescues;
            return 0;
        }
        return vanilla;
    }
    const uint32_t addr = address & 0x1FFFFFFFu;
    for (int i = 0; i < g_ws_sites.process.ws_nclip_n; ++i) {
        if (g_ws_sites.process.ws_nclip_sites[i].address != addr ||
            g_ws_sites.process.ws_nclip_sites[i].key != key)
            continue;
        int e = 0;
        const int known = g_ws_sites.process.ws_nclip_previous[i]
                              ? gte_nclip_native_wide_previous_sign(value, &e)
                              : gte_nclip_native_wide_sign(value, &e);
        // If the precise sign is not known, the guest's own result stands.
        if (!known) return vanilla;
        const uint32_t op = key >> 26;
        int decision;
        // Repeats the branch condition on the precise value: opcode 7 is bgtz and 6 is blez. The
        // remaining case takes bit 16, which is 0 for bltz and 1 for bgez, and uses it to invert
        // the test. For e = -5, bltz gives 1 and bgez gives 0.
        if (op == 7)
            decision = b01(e > 0);
        else if (op == 6)
            decision = b01(e <= 0);
        else
            decision = b01(e < 0) ^ static_cast<int>((key >> 16) & 1);
        // Counts only decisions that differ from the vanilla one.
        if (decision != vanilla) ++g_ws_sites.stats.ws_nclip_rescues;
        return decision;
    }
    return vanilla;
}

uint64_t gpu_ws_native_wide_nclip_rescues() {
    return g_ws_sites.stats.ws_nclip_rescues;
}

void gpu_ws_set_cull_imms(const int* width_list, int width_count, const int* height_list,
                          int height_count) {
    // A null or empty list keeps the values already in place, so one list can be changed without
    // the other. Entries beyond the eighth are ignored.
    if (width_list && width_count > 0) {
        g_ws_cull.process.ws_cull_w_imm_n = std::min(width_count, kCullImmediates);
        std::copy(width_list, width_list + g_ws_cull.process.ws_cull_w_imm_n,
                  g_ws_cull.process.ws_cull_w_imms);
    }
    if (height_list && height_count > 0) {
        g_ws_cull.process.ws_cull_h_imm_n = std::min(height_count, kCullImmediates);
        std::copy(height_list, height_list + g_ws_cull.process.ws_cull_h_imm_n,
                  g_ws_cull.process.ws_cull_h_imms);
    }
}

int psx_ws_is_cull_w_imm(int value) {
    return b01(in_list(g_ws_cull.process.ws_cull_w_imms, g_ws_cull.process.ws_cull_w_imm_n, value));
}

void gpu_ws_set_auto_hooks(int cull, int backdrop) {
    g_ws_cull.process.ws_auto_cull_on_cfg = b01(cull != 0);
    g_ws_cull.process.ws_auto_backdrop_on_cfg = b01(backdrop != 0);
}

int psx_ws_auto_cull_on() {
    return g_ws_cull.process.ws_auto_cull_on_cfg;
}
int psx_ws_auto_backdrop_on() {
    return g_ws_cull.process.ws_auto_backdrop_on_cfg;
}

// Needs one width and one height immediate, in either order, anywhere in the words given. A value
// in both lists counts as a width, so it cannot satisfy both conditions by itself.
int psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
    if (!words || count <= 0) return 0;
    bool width = false, height = false;
    for (int i = 0; i < count; ++i) {
        if (!is_slti_or_sltiu(words[i])) continue;
        const int64_t imm = u16(words[i]);
        if (in_list(g_ws_cull.process.ws_cull_w_imms, g_ws_cull.process.ws_cull_w_imm_n, imm))
            width = true;
        else if (in_list(g_ws_cull.process.ws_cull_h_imms, g_ws_cull.process.ws_cull_h_imm_n, imm))
            height = true;
        if (width && height) return 1;
    }
    return 0;
}

int psx_ws_cull_bltz_at(const uint32_t* words, int count, int n) {
    // The mask leaves the register and branch offset free and fixes opcode and condition, so only
    // bltz passes.
    if (!words || n < 0 || n >= count || (words[n] & 0xFC1F0000u) != 0x04000000u) return 0;
    // The simplest form has the width compare in the branch's delay slot.
    if (n + 1 < count && width_compare(words[n + 1])) return 1;
    if (n == 0) return 0;
    const uint32_t addu = words[n - 1];
    const uint32_t bltz_rs = (words[n] >> 21) & 0x1F;
    // The other form tests an object with a radius. An addu must have just written the register
    // that bltz tests, as in centre + radius < 0.
    if ((addu & 0xFC00003Fu) != 0x21u || ((addu >> 11) & 0x1F) != bltz_rs) return 0;
    for (int i = n + 1; i <= n + 4 && i < count; ++i) {
        // Looks for the matching centre - radius: a subu whose upper 16 bits equal those of the
        // addu, meaning the same two source registers. It must come within four words of the
        // branch, and the width compare within two words after it.
        if ((words[i] & 0xFC00003Fu) != 0x23u || (words[i] >> 16) != (addu >> 16)) continue;
        for (int j = i + 1; j <= i + 2 && j < count; ++j)
            if (width_compare(words[j])) return 1;
    }
    return 0;
}
