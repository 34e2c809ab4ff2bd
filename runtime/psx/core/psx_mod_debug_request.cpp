/*
 * Settles whether the debug server should run, and carries out bulk memory writes sent as JSON
 * text. debug_server_request only records a wish; debug_server_apply_request combines it with the
 * external switch, which wins when set, and starts or stops the server through the hooks.
 * debug_bulk_write is independent of that state: it parses and checks the whole request before the
 * first byte reaches guest memory, and returns null on success or a constant error text.
 */
#include "psx/core/psx_mod_debug_request.h"

#include "platform/platform_switch_read.h"
#include "psx/core/psx_memory.h"
#include "psx/ports/debug_server_hooks.h"
#include "psx_cycles.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBulkMaxBytes = 1024;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kMainRamWindowLast = 0x7FFFFFu;
constexpr size_t kAddrDigitsMax = 8;

constexpr const char* kBadAddr = "bad addr";
constexpr const char* kMissingAddr = "missing or invalid addr";
constexpr const char* kBadHexString = "missing or invalid hex string";
constexpr const char* kBadHexLength = "hex must contain 1 to 1024 complete bytes";
constexpr const char* kBadHex = "bad hex";
constexpr const char* kOutsideRam = "write outside contiguous main RAM";

int s_requested = 0;

enum class EnvSwitch { Unset, Off, On };

EnvSwitch env_switch() {
    const std::optional<std::string> v = fenwarp_switch::PSX_DEBUG_SERVER();
    if (!v) return EnvSwitch::Unset;
    // Only the exact texts 1 and 0 count; an empty value or a word such as true leaves the
    // decision to the recorded request.
    if (*v == "1") return EnvSwitch::On;
    if (*v == "0") return EnvSwitch::Off;
    return EnvSwitch::Unset;
}

bool white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* skip_white(const char* p) {
    while (white(*p))
        ++p;
    return p;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// After the key: white space, a colon, white space; null when the colon is missing.
const char* value_start(const char* after_key) {
    const char* p = skip_white(after_key);
    if (*p != ':') return nullptr;
    return skip_white(p + 1);
}

// A JSON string value at p (an opening quote): its text up to the closing quote, without
// backslashes or control characters. False when it is not such a string.
bool string_value(const char* p, const char** text, size_t* length) {
    // Accepts null so that a failed value_start can be passed straight in. The text returned
    // points into the request and has no terminator of its own, so its length must travel with it;
    // an empty string succeeds with length 0.
    if (p == nullptr || *p != '"') return false;
    const char* start = p + 1;
    const char* q = start;
    while (*q && *q != '"') {
        if (*q == '\\' || static_cast<unsigned char>(*q) < 0x20) return false;
        ++q;
    }
    if (*q != '"') return false;
    *text = start;
    *length = static_cast<size_t>(q - start);
    return true;
}

// Strings are read as hexadecimal with or without the 0x prefix, so "10" means 16. At most eight
// digits are allowed, so the shifts cannot lose bits; "0x" alone is refused.
const char* parse_string_address(const char* text, size_t length, uint32_t* out) {
    if (length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        length -= 2;
    }
    if (length == 0 || length > kAddrDigitsMax) return kBadAddr;
    uint32_t v = 0;
    for (size_t i = 0; i < length; ++i) {
        const int d = hex_value(text[i]);
        if (d < 0) return kBadAddr;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *out = v;
    return nullptr;
}

// Bare numbers are decimal, as in JSON: 2147549184 means 0x80010000.
const char* parse_number_address(const char* p, uint32_t* out) {
    if (p == nullptr || *p < '0' || *p > '9') return kMissingAddr;
    const char* start = p;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the number
        // is.
        if (v > 0xFFFFFFFFull) return kBadAddr;
        ++p;
    }
    // A lone 0 is valid, but 010 is not. The terminator check after this refuses 0x10, 1.5 and
    // 1e3, which would otherwise be cut short at the first non-digit.
    if (*start == '0' && p - start > 1) return kBadAddr;
    if (!(white(*p) || *p == ',' || *p == '}')) return kBadAddr;
    *out = static_cast<uint32_t>(v);
    return nullptr;
}

} // namespace

int debug_server_request(int on) {
    s_requested = on ? 1 : 0;
    return s_requested;
}

int debug_server_requested() {
    switch (env_switch()) {
    case EnvSwitch::On:
        return 1;
    case EnvSwitch::Off:
        return 0;
    case EnvSwitch::Unset:
        break;
    }
    return s_requested;
}

// Acts only when the wanted and actual states differ, so repeated calls are harmless. The port
// matters only at a start; a server already listening is not moved to another one.
void debug_server_apply_request(unsigned short port) {
    int listening = 0;
    debug_server_hooks().get_status(&listening, nullptr, nullptr);
    const EnvSwitch sw = env_switch();
    if (sw == EnvSwitch::Off) {
        if (listening) debug_server_hooks().shutdown();
        return;
    }
    if (sw == EnvSwitch::On || s_requested) {
        if (!listening) debug_server_hooks().init(port);
        return;
    }
    if (listening) debug_server_hooks().shutdown();
}

const char* debug_bulk_write(const char* request) {
    const char* addr_key = std::strstr(request, "\"addr\"");
    const char* addr_value = addr_key ? value_start(addr_key + 6) : nullptr;
    const char* addr_text = nullptr;
    size_t addr_length = 0;
    const bool addr_is_string = string_value(addr_value, &addr_text, &addr_length);

    const char* hex_key = std::strstr(request, "\"hex\"");
    const char* hex_text = nullptr;
    size_t hex_length = 0;
    // Tested before the address is parsed, so a request lacking both values reports the hex
    // string.
    if (hex_key == nullptr || !string_value(value_start(hex_key + 5), &hex_text, &hex_length))
        return kBadHexString;

    uint32_t address = 0;
    const char* error = addr_is_string ? parse_string_address(addr_text, addr_length, &address)
                                       : parse_number_address(addr_value, &address);
    if (error) return error;
    if (hex_length == 0 || hex_length > 2 * kBulkMaxBytes || hex_length % 2 != 0)
        return kBadHexLength;
    const size_t count = hex_length / 2;
    const uint32_t phys = address & kPhysMask;
    // RAM mirrors within the 8 MiB window are accepted, but a write may not run past the end of
    // RAM. With 2 MiB and mask 0x1FFFFF, physical 0x3FFFFE maps to 0x1FFFFE and leaves room for 2
    // bytes, so 3 are refused.
    if (phys > kMainRamWindowLast || count > g_memory_bus.g_psx_ram_size - (phys & g_psx_ram_mask))
        return kOutsideRam;
    // Decoding goes to a local buffer first, so a bad digit in the last pair leaves memory
    // unchanged. The length check above keeps count within its 1024 bytes.
    uint8_t bytes[kBulkMaxBytes];
    for (size_t i = 0; i < count; ++i) {
        const int hi = hex_value(hex_text[2 * i]);
        const int lo = hex_value(hex_text[2 * i + 1]);
        if (hi < 0 || lo < 0) return kBadHex;
        bytes[i] = static_cast<uint8_t>((hi << 4) | lo);
    }
    // Uses the address as given, segment bits included, rather than the masked one used for the
    // range check.
    for (size_t i = 0; i < count; ++i)
        psx_host_write_byte(address + static_cast<uint32_t>(i), bytes[i]);
    return nullptr;
}
