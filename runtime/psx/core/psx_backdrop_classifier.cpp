// The interpreter's back-drop classifier: finds, in the code around a pc, the game's back-drop
// position computation (a multiply by the 1/10 reciprocal 0x66666667 of the camera halfword, the
// quotient taken with MFHI and SRA 5, then offset by two immediates) and marks the two offset
// instructions with their direction and the distance between the offsets.
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mips_fields.h"
#include "psx/core/psx_sites.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The result for one pc, valid only while the code generation and the instruction word still
// match; kind 0 means the pc is no offset instruction, and that answer is cached too.
struct BackdropCacheEntry {
    uint32_t pc;
    uint32_t gen;
    uint32_t word;
    uint8_t kind;
    int16_t param;
};
constexpr uint32_t kCache = 8192;
BackdropCacheEntry s_cache[kCache];

struct BackdropSite {
    uint32_t address;
    uint8_t kind;
    int32_t param;
};
constexpr int kMaxSites = 32;

bool is_transfer(uint32_t w) {
    const uint32_t op = op_of(w);
    return (op >= 1 && op <= 7) || (op == 0 && (fn_of(w) == 8 || fn_of(w) == 9));
}

// The first record for an address wins; later duplicates, and sites beyond the list's capacity,
// are dropped.
void add_site(BackdropSite* list, int& n, uint32_t address, uint8_t kind, int32_t param) {
    for (int k = 0; k < n; ++k)
        if (list[k].address == address) return;
    if (n < kMaxSites) list[n++] = {address, kind, param};
}

// Follows the quotient register q from the SRA at index j; records the two uses on success.
bool follow_quotient(const uint32_t* w, int count, int j, uint32_t q, uint32_t base,
                     BackdropSite* list, int& n) {
    // Register fields are five bits wide, so 32 can never equal one and stands for "no register
    // yet".
    constexpr uint32_t kNone = 32;
    bool a = false, b = false;
    uint32_t a1 = 0, a2 = 0, d = kNone;
    int32_t c = 0, i2 = 0;
    // Looks at no more than eight instructions after the SRA.
    int end = std::min(j + 9, count);
    for (int k = j + 1; k < end; ++k) {
        if (a && b) break;
        const uint32_t x = w[k], op = op_of(x);
        const uint32_t addr = base + 4 * static_cast<uint32_t>(k);
        // A J does not stop the scan, but only its delay slot is still examined.
        if (op == 2) {
            end = std::min(k + 2, end);
            continue;
        }
        if (is_transfer(x)) break;
        // The second add must write a register other than the first one's, otherwise it would just
        // replace that result.
        if ((op == 0x08 || op == 0x09) && rs_of(x) == q && !(a && rt_of(x) == d)) {
            if (!a) {
                // The add overwrites the quotient, so no second offset could be taken from it.
                if (rt_of(x) == q) return false;
                a = true;
                a1 = addr;
                d = rt_of(x);
                c = simm_of(x);
            } else {
                b = true;
                a2 = addr;
                i2 = simm_of(x);
            }
            continue;
        }
        const uint32_t fn = fn_of(x), s = rs_of(x), t = rt_of(x), rd = rd_of(x);
        const bool one_source = (s == 0) != (t == 0);
        // A register move of the quotient counts as an offset of 0.
        if (op == 0 && (fn == 0x21 || fn == 0x25) && one_source && (s != 0 ? s : t) == q) {
            if (rd == q) break;
            if (a) {
                if (rd != d) {
                    b = true;
                    a2 = addr;
                    i2 = 0;
                }
                continue;
            }
            if (b || k + 6 >= count) {
                a = true;
                a1 = addr;
                d = rd;
                c = 0;
                continue;
            }
            // Matches a clamp of negative quotients: copy q to rd, shift q left 16 to test the
            // halfword's sign, and BGEZ past the end with q = rd + imm in the delay slot;
            // otherwise rd is zeroed and the same add repeated. Either way q then holds the
            // clamped value plus imm.
            const uint32_t clamp_add = (0x09u << 26) | (rd << 21) | (q << 16);
            const bool clamp = w[k + 1] == ((q << 16) | (q << 11) | (16u << 6)) &&
                               w[k + 2] == ((1u << 26) | (q << 21) | (1u << 16) | 3u) &&
                               (w[k + 3] & 0xFFFF0000u) == clamp_add &&
                               w[k + 4] == ((rd << 11) | 0x21u) && w[k + 5] == w[k + 3];
            if (clamp) {
                // The move belonged to the clamp, so the search for both offsets restarts after
                // its six words, with room for eight more instructions.
                end = std::min(k + 14, count);
                k += 5;
                a = b = false;
                d = kNone;
                continue;
            }
            a = true;
            a1 = addr;
            d = rd;
            c = 0;
            b = false;
            continue;
        }
        // Before any offset is found, adding or subtracting another register carries the quotient
        // on into rd, which is followed from here.
        if (op == 0 && ((fn == 0x21 && s != 0 && t != 0) || fn == 0x23) && (s == q || t == q)) {
            if (a || b) break;
            q = rd;
            a = b = false;
            d = kNone;
            continue;
        }
        if ((op == 0 && (rd == q || rd == d)) || (op >= 8 && op <= 15 && (t == q || t == d))) break;
    }
    if (!(a && b) || i2 == c) return false;
    // The smaller offset gets kind 1 and the larger kind 2: a first offset of -160 and a second of
    // 160 give kinds 1 and 2, both with param 320.
    const int32_t param = std::abs(c - i2);
    add_site(list, n, a1, i2 < c ? 2 : 1, param);
    add_site(list, n, a2, i2 < c ? 1 : 2, param);
    return true;
}

// One attempt at the MULT at index i with the constant in c and the camera in m.
bool try_mult(const uint32_t* w, int count, int i, uint32_t c, uint32_t m, uint32_t base,
              BackdropSite* list, int& n) {
    const int lower = std::max(0, i - 48);
    uint32_t value = 0;
    if (!psx_ws_bd_constant(i, lower, c, 4, &value) || value != 0x66666667u || i + 1 >= count ||
        !psx_ws_bd_camera(i, lower, m, 8))
        return false;
    uint32_t hi_reg = 32;
    // MFHI yields about 0.4 times the multiplicand and SRA 5 divides by 32, so 800 gives 320 and
    // then 10. The first matching SRA decides the outcome, and a branch or jump before it abandons
    // the attempt.
    for (int j = i + 1; j <= i + 16 && j < count; ++j) {
        const uint32_t x = w[j];
        if (is_transfer(x)) return false;
        if (op_of(x) != 0) continue;
        if (fn_of(x) == 0x10) {
            hi_reg = rd_of(x);
        } else if (fn_of(x) == 0x03 && hi_reg != 32 && rt_of(x) == hi_reg && ((x >> 6) & 31) == 5) {
            return follow_quotient(w, count, j, rd_of(x), base, list, n);
        }
    }
    return false;
}

} // namespace

int ws_backdrop_site_kind(uint32_t pc, int* param) {
    const uint32_t p = pc & 0x1FFFFFFF;
    const uint32_t now = fetch_word(pc);
    // Addresses 32 KB apart share an entry, which is why the full pc is compared below.
    BackdropCacheEntry& e = s_cache[(pc & 0x7FFC) / 4];
    if (e.pc != pc || e.gen != g_code_tracking.process.g_dirty_ram_code_gen || e.word != now) {
        uint32_t* w = g_site_tables.g_ws_backdrop_words;
        // The window spans 128 words on each side of the pc, cut at the ends of RAM; a pc beyond
        // RAM gets an empty window and thus kind 0.
        const uint32_t lo = (p > 512 ? p - 512 : 0) & ~3u;
        const uint32_t hi = std::min<uint32_t>(g_memory_bus.g_psx_ram_size, p + 516);
        int count = 0;
        const uint8_t* ram_bytes = memory_get_ram_ptr();
        for (uint32_t a = lo; a + 4 <= hi && count < kWsBackdropWindowWords; a += 4)
            std::memcpy(&w[count++], ram_bytes + a, 4);
        BackdropSite list[kMaxSites];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const uint32_t x = w[i];
            if (op_of(x) != 0 || fn_of(x) != 0x18 || rs_of(x) == rt_of(x)) continue;
            // MULT takes its operands in either order, so the swapped roles are tried when the
            // first attempt fails.
            if (!try_mult(w, count, i, rs_of(x), rt_of(x), lo, list, n))
                try_mult(w, count, i, rt_of(x), rs_of(x), lo, list, n);
        }
        e = {pc, g_code_tracking.process.g_dirty_ram_code_gen, now, 0, 0};
        for (int k = 0; k < n; ++k) {
            // Site addresses are physical because the window base is, hence the comparison with p
            // rather than pc.
            if (list[k].address == (p & ~3u)) {
                e.kind = list[k].kind;
                e.param = static_cast<int16_t>(list[k].param);
                break;
            }
        }
    }
    if (param) *param = e.param;
    return e.kind;
}
