/*
 * Prints windows of guest memory as JSON for crash and freeze reports. report_ram_peeks derives
 * the addresses from ra and s0, and append_peek formats one window. Both append_peek and
 * guest_word go through guest_bytes, which turns a guest address into a host pointer and a length
 * that stays in bounds. Bytes are copied to the stack before use, because the emulation thread may
 * still be writing them.
 */
#include "psx/trace/debug_ram_peeks.h"

#include "psx/trace/debug_peek.h"

#include "psx/core/psx_memory.h"

#include <cstring>

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kScratchLo = 0x1F800000u;
constexpr uint32_t kRamWindow = 0x800000u;
constexpr uint32_t kOverlayPeek = 0x80165000u;
constexpr unsigned kPeekBytes = 64;
constexpr unsigned kS0PeekBytes = 48;
constexpr uint32_t kRaBefore = 32;
constexpr uint32_t kS0Before = 16;
constexpr uint32_t kCallBefore = 8;
constexpr uint32_t kOpJ = 2;
constexpr uint32_t kOpJal = 3;

// Guest bytes for a peek: the scratchpad window or main RAM (folded), cut at their ends.
const uint8_t* guest_bytes(uint32_t address, unsigned* length) {
    // Dropping the top three bits folds the segment mirrors together: 0x80165000 and 0xA0165000
    // both become 0x00165000.
    const uint32_t phys = address & kPhysMask;
    if (phys >= kScratchLo && phys < kScratchLo + kReportScratchpadBytes) {
        const uint8_t* pad = memory_get_scratchpad_ptr();
        if (pad == nullptr) {
            *length = 0;
            return nullptr;
        }
        const uint32_t off = phys - kScratchLo;
        // 64 bytes asked for at 0x1F8003F0 start at offset 1008, so only the last 16 remain.
        if (*length > kReportScratchpadBytes - off) *length = kReportScratchpadBytes - off;
        return pad + off;
    }
    if (phys < kRamWindow && g_psx_ram != nullptr) {
        const uint32_t off = phys & g_psx_ram_mask;
        if (off >= g_memory_bus.g_psx_ram_size) {
            *length = 0;
            return nullptr;
        }
        if (*length > g_memory_bus.g_psx_ram_size - off)
            *length = g_memory_bus.g_psx_ram_size - off;
        return g_psx_ram + off;
    }
    *length = 0;
    return nullptr;
}

void append_peek(ReportText& r, const char* name, uint32_t address, unsigned length,
                 bool with_comma) {
    const uint8_t* data = guest_bytes(address, &length);
    uint8_t bytes[kReportScratchpadBytes];
    if (data) debug_peek_bytes(bytes, data, length);
    r.str(with_comma ? ",\"" : "\"").str(name).str("\":{\"addr\":\"").hex_fixed(address, 8);
    r.str("\",\"len\":").u64(length).str(",\"hex\":\"");
    if (data) r.hex_bytes(bytes, length);
    r.str("\"}");
}

bool guest_word(uint32_t address, uint32_t* out) {
    unsigned length = 4;
    const uint8_t* p = guest_bytes(address, &length);
    // A word cut by the end of a region is refused, not returned half filled.
    if (p == nullptr || length < 4) return false;
    debug_peek_bytes(out, p, 4);
    return true;
}

} // namespace

void report_ram_peeks(ReportText& r, uint32_t ra, uint32_t s0) {
    // The window shows 32 bytes on each side of ra. Below 32 the subtraction would wrap to a huge
    // address, so the window then starts at ra itself.
    append_peek(r, "ra", ra < kRaBefore ? (ra & ~3u) : (ra & ~3u) - kRaBefore, kPeekBytes, false);
    append_peek(r, "s0", s0 < kS0Before ? s0 : (s0 & ~3u) - kS0Before, kS0PeekBytes, true);
    uint32_t word = 0;
    // A MIPS call links past its delay slot, so the call sits 8 bytes before ra. With ra
    // 0x80010008 and the word 0x0C004100 at 0x80010000, the opcode is 3 and the target 0x80010400.
    const uint32_t call_at = (ra & ~3u) - kCallBefore;
    if (ra >= kCallBefore && guest_word(call_at, &word) &&
        ((word >> 26) == kOpJ || (word >> 26) == kOpJal)) {
        const uint32_t target = (call_at & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
        append_peek(r, "jal_target", target, kPeekBytes, true);
    } else {
        // A register call holds no target in its word; the key is still written, so readers find
        // it in every report.
        r.str(",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    }
    append_peek(r, "overlay_80165000", kOverlayPeek, kPeekBytes, true);
}

bool report_scratchpad_hex(ReportText& r) {
    const uint8_t* pad = memory_get_scratchpad_ptr();
    if (pad == nullptr) return false;
    uint8_t bytes[kReportScratchpadBytes];
    debug_peek_bytes(bytes, pad, sizeof bytes);
    r.hex_bytes(bytes, sizeof bytes);
    return true;
}
