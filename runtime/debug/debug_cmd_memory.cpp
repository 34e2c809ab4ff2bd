// Registers, guest memory and VRAM: reads go through the guest bus as the guest would read
// (mirrors, scratchpad, BIOS, I/O registers with their side effects); writes are host writes.
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"

#include "host_base/host_frame_count.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_mod_debug_request.h"
#include "psx/gpu/gpu.h"
#include "psx_cycles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr unsigned kAddrArgMax = 32; // 31 characters and the NUL
// The text is 32 general registers plus eight named words and the frame number, which stays well
// below this size.
constexpr size_t kRegistersBuffer = 4096;
constexpr size_t kReplySlack = 256;
constexpr int kMemWordsDefault = 16;
constexpr int kMemWordsMax = 256;
// Room kept per word. An entry is at most 13 characters: a comma, two quotes, 0x and eight digits.
constexpr size_t kMemWordBytes = 32;
constexpr int kVramPeekDefaultW = 8;
constexpr int kVramPeekMax = 128;
constexpr int64_t kVramWidth = 1024;
constexpr int64_t kVramHeight = 512;

struct FreeDeleter {
    // The buffers come from malloc, so they have to go back through free; the default delete would
    // not match.
    void operator()(char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

// A failed allocation gives an empty Buffer instead of an exception, so callers test it before
// they write.
Buffer allocate(size_t bytes) {
    return Buffer(static_cast<char*>(std::malloc(bytes)));
}

// A required hexadecimal address argument; false after the "missing addr" reply.
bool address_arg(int id, const char* line, uint32_t* out) {
    char text[kAddrArgMax];
    if (json_get_str(line, "addr", text, sizeof text) == nullptr) {
        send_error(id, "missing addr");
        return false;
    }
    *out = debug_parse_hex(text);
    return true;
}

} // namespace

void debug_cmd_get_registers(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    if (cpu == nullptr) {
        send_error(id, "no cpu");
        return;
    }
    // Static, so the 4 KiB stay off the stack; the next call overwrites the text.
    static char text[kRegistersBuffer];
    size_t pos = static_cast<size_t>(
        std::snprintf(text, sizeof text, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":", id,
                      static_cast<unsigned long long>(s_frame_count)));
    // Moves pos past the array it writes, so the next print continues right behind it with only
    // the remaining size.
    append_word_array(text, sizeof text, &pos, cpu->gpr, 32);
    std::snprintf(text + pos, sizeof text - pos,
                  ",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\","
                  "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                  "\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                  cpu->hi, cpu->lo, cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE],
                  cpu->cop0[PSX_COP0_EPC], i_stat, i_mask, cpu->pc);
    debug_server_send_line(text);
}

void debug_cmd_read_ram(int id, const char* line) {
    uint32_t addr = 0;
    if (!address_arg(id, line, &addr)) return;
    const int asked = json_get_int(line, "len", 1);
    // Anything below 1 becomes 1 before the cast, so a negative length cannot turn into a huge
    // unsigned one. The upper limit is the size of guest RAM, wherever addr points.
    uint32_t len = asked < 1 ? 1u : static_cast<uint32_t>(asked);
    if (len > g_memory_bus.g_psx_ram_size) len = g_memory_bus.g_psx_ram_size;
    // Two hex digits per byte; the slack holds the reply's head, its closing part and the NUL. The
    // unbounded prints below rely on this size.
    Buffer text = allocate(static_cast<size_t>(len) * 2 + kReplySlack);
    if (!text) {
        send_error(id, "alloc failed");
        return;
    }
    char* p = text.get();
    p += std::sprintf(p, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"", id,
                      addr, len);
    static constexpr char kHex[] = "0123456789abcdef";
    for (uint32_t i = 0; i < len; ++i) {
        // The mask keeps both digit lookups inside the 16-entry table: 0xA7 gives "a7". The
        // address is unsigned, so a range running past 0xFFFFFFFF continues at 0.
        const uint32_t b = psx_read_byte(addr + i) & 0xFF;
        *p++ = kHex[b >> 4];
        *p++ = kHex[b & 0xF];
    }
    std::strcpy(p, "\"}");
    debug_server_send_line(text.get());
}

void debug_cmd_write_ram(int id, const char* line) {
    uint32_t addr = 0;
    if (!address_arg(id, line, &addr)) return;
    char val[kAddrArgMax];
    if (json_get_str(line, "val", val, sizeof val) == nullptr) {
        send_error(id, "missing val");
        return;
    }
    // Just the low byte is stored, so a val of 1234 writes 0x34.
    psx_host_write_byte(addr, debug_parse_hex(val) & 0xFF);
    send_ok(id);
}

void debug_cmd_write_bulk(int id, const char* line) {
    // A null result means success; otherwise it is the error text to send.
    if (const char* error = debug_bulk_write(line))
        send_error(id, error);
    else
        send_ok(id);
}

void debug_cmd_mem_words(int id, const char* line) {
    uint32_t addr = 0;
    if (!address_arg(id, line, &addr)) return;
    const int count = debug_clamp(json_get_int(line, "count", kMemWordsDefault), 1, kMemWordsMax);
    // The default 16 words take 16 * 32 + 256 = 768 bytes.
    const size_t size = static_cast<size_t>(count) * kMemWordBytes + kReplySlack;
    Buffer text = allocate(size);
    if (!text) {
        send_error(id, "oom");
        return;
    }
    char* base = text.get();
    size_t pos = static_cast<size_t>(std::snprintf(
        base, size, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr));
    // An entry starts only while a full 32 bytes are left, so snprintf never cuts one and pos
    // never passes size.
    for (int i = 0; i < count && size - pos >= kMemWordBytes; ++i)
        pos +=
            static_cast<size_t>(std::snprintf(base + pos, size - pos, "%s\"0x%08X\"", i ? "," : "",
                                              psx_read_word(addr + 4u * static_cast<uint32_t>(i))));
    std::snprintf(base + pos, size - pos, "]}");
    debug_server_send_line(base);
}

void debug_cmd_vram_peek(int id, const char* line) {
    const int x = json_get_int(line, "x", 0);
    const int y = json_get_int(line, "y", 0);
    const int w = debug_clamp(json_get_int(line, "w", kVramPeekDefaultW), 1, kVramPeekMax);
    const int h = debug_clamp(json_get_int(line, "h", 1), 1, kVramPeekMax);
    // Four hex digits per pixel and one NUL, at most 128 * 128 * 4 + 1 = 65,537 bytes. This holds
    // as long as each value prints as four digits.
    Buffer hex = allocate(static_cast<size_t>(w) * h * 4 + 1);
    if (!hex) {
        send_error(id, "alloc failed");
        return;
    }
    char* p = hex.get();
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            // Summed in 64 bits because x and y come unchecked from the request; INT_MAX + 1 would
            // overflow an int.
            const int64_t px = static_cast<int64_t>(x) + i;
            const int64_t py = static_cast<int64_t>(y) + j;
            const bool inside = px >= 0 && px < kVramWidth && py >= 0 && py < kVramHeight;
            // Pixels outside VRAM read as 0 rather than being skipped, so the text keeps w * h
            // groups, row by row, and a client can index it by position.
            const unsigned v =
                inside ? gpu_vram_peek(static_cast<int>(px), static_cast<int>(py)) : 0;
            p += std::sprintf(p, "%04x", v);
        }
    }
    *p = '\0';
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, x, y, w,
        h, hex.get());
}
