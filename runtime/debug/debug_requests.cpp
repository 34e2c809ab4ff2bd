/*
 * Turns one request line into a handler call and collects what is written meanwhile into one
 * growing reply. debug_request_process finds the command and the request number; handlers get the
 * raw line, which the json readers search for quoted keys without building a parse tree. The reply
 * writers end in append_piece, which keeps text only while the reply is open and its buffer
 * exists. A caller therefore allocates the buffer, clears it and opens the reply before
 * processing, and closes it before the connection thread reads the data.
 */
#include "debug/debug_requests.h"

#include "psx/core/psx_ls_verifier.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kReplyInitialCap = 65536;
// Ten doublings of the initial capacity land exactly on this limit, so growth by doubling can use
// all of it.
constexpr size_t kReplyMaxCap = 67108864;
constexpr size_t kFormatBuffer = 65536;
constexpr unsigned kNameMax = 64;
constexpr unsigned kHexArgMax = 32;
constexpr size_t kWordArrayReserve = 16;
constexpr size_t kHexDigitsPerByte = 2;
constexpr unsigned kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0xF;
constexpr int kFnDumpDefaultCount = 256;
constexpr int kFnDumpMaxCount = 2048;

// The reply: the connection thread sends it under the server's lock once it is marked ready.
struct DebugReply {
    char* s_resp_buf = nullptr;
    size_t s_resp_len = 0;
    size_t s_resp_cap = 0;
};
DebugReply s_reply;
// The emulation thread's side: whether a reply is open, and the formatting buffer (static rather
// than on the stack: safe points can run on a guest thread's small fiber stack).
struct DebugRequestsRecord {
    bool s_reply_open = false;
    char buffer[kFormatBuffer];
};
DebugRequestsRecord g_debug_requests;

// The first occurrence of `"key"` in the line, or null.
const char* find_key(const char* line, const char* key) {
    char quoted[kNameMax + 2];
    const size_t n = std::strlen(key);
    // Two quotes and a terminator must fit as well, so a key of more than 63 characters counts as
    // absent.
    if (n + 3 > sizeof quoted) return nullptr;
    quoted[0] = '"';
    std::memcpy(quoted + 1, key, n);
    quoted[n + 1] = '"';
    quoted[n + 2] = '\0';
    const char* at = std::strstr(line, quoted);
    // The result points just past the closing quote, where the readers expect the colon.
    return at ? at + n + 2 : nullptr;
}

const char* skip_spaces_colons(const char* p) {
    while (*p == ' ' || *p == ':')
        ++p;
    return p;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A signed 32-bit number with base prefixes at p, saturating at the 32-bit limits.
int read_int32(const char* p) {
    errno = 0;
    // Base 0 reads "0x10" as 16 and "010" as 8.
    const long long v = std::strtoll(p, nullptr, 0);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Appends `length` bytes and a line feed while a request is being served; a piece that would take
// the buffer past its limit, or cannot be allocated, is dropped.
void append_piece(const char* text, size_t length) {
    if (!g_debug_requests.s_reply_open || s_reply.s_resp_buf == nullptr) return;
    // The two extra bytes are the line feed and the terminator. With 65000 bytes held, a piece of
    // 1000 needs 66002, so a capacity of 65536 doubles to 131072.
    const size_t need = s_reply.s_resp_len + length + 2;
    if (need > s_reply.s_resp_cap) {
        size_t cap = s_reply.s_resp_cap ? s_reply.s_resp_cap : kReplyInitialCap;
        while (cap < need && cap <= kReplyMaxCap)
            cap *= 2;
        if (cap > kReplyMaxCap || cap < need) return;
        char* grown = static_cast<char*>(std::realloc(s_reply.s_resp_buf, cap));
        // A failed realloc leaves the old block valid, so the pieces already written stay in the
        // reply.
        if (grown == nullptr) return;
        s_reply.s_resp_buf = grown;
        s_reply.s_resp_cap = cap;
    }
    std::memcpy(s_reply.s_resp_buf + s_reply.s_resp_len, text, length);
    s_reply.s_resp_len += length;
    s_reply.s_resp_buf[s_reply.s_resp_len++] = '\n';
    // The terminator is not counted in the length, and the next piece overwrites it.
    s_reply.s_resp_buf[s_reply.s_resp_len] = '\0';
}

void send_unknown(int id) {
    send_error(id, "unknown command");
}

} // namespace

bool debug_reply_buffer_init() {
    // A repeated call keeps the existing buffer together with its text.
    if (s_reply.s_resp_buf != nullptr) return true;
    s_reply.s_resp_buf = static_cast<char*>(std::malloc(kReplyInitialCap));
    if (s_reply.s_resp_buf == nullptr) return false;
    s_reply.s_resp_cap = kReplyInitialCap;
    s_reply.s_resp_len = 0;
    s_reply.s_resp_buf[0] = '\0';
    return true;
}

// Resetting the fields lets debug_reply_buffer_init allocate again, and until then the null
// pointer makes append_piece drop its text.
void debug_reply_buffer_free() {
    std::free(s_reply.s_resp_buf);
    s_reply.s_resp_buf = nullptr;
    s_reply.s_resp_len = 0;
    s_reply.s_resp_cap = 0;
}

// The capacity is kept, so a buffer grown by one large reply serves the following requests without
// growing again.
void debug_reply_clear() {
    s_reply.s_resp_len = 0;
    if (s_reply.s_resp_buf) s_reply.s_resp_buf[0] = '\0';
}

void debug_reply_set_open(bool open) {
    g_debug_requests.s_reply_open = open;
}

const char* debug_reply_data() {
    return s_reply.s_resp_buf ? s_reply.s_resp_buf : "";
}

size_t debug_reply_length() {
    return s_reply.s_resp_len;
}

// Has to agree with the limit in append_piece, or a caller told that its text fits would lose the
// piece. It checks size only; growing the buffer can still fail.
bool debug_reply_fits(size_t bytes) {
    // Each piece also takes its line feed, and the buffer keeps one byte for the terminator.
    return s_reply.s_resp_len + bytes + 1 <= kReplyMaxCap;
}

void debug_server_send_fmt(const char* format, ...) {
    if (!g_debug_requests.s_reply_open) return;
    auto& buffer = g_debug_requests.buffer;
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a text too long for the buffer needs this second copy
    // to be formatted again.
    va_copy(again, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n leaves out the terminator: 65535 characters still fit the static buffer, while 65536 go to
    // a heap block of the exact size. If that allocation fails, the piece is dropped.
    if (static_cast<size_t>(n) < sizeof buffer) {
        append_piece(buffer, static_cast<size_t>(n));
    } else if (char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1))) {
        std::vsnprintf(big, static_cast<size_t>(n) + 1, format, again);
        append_piece(big, static_cast<size_t>(n));
        std::free(big);
    }
    va_end(again);
}

void debug_server_send_line(const char* text) {
    if (text) append_piece(text, std::strlen(text));
}

void send_ok(int id) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// The text goes between the quotes unescaped, so it must hold no quote, backslash or control
// character.
void send_error(int id, const char* text) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, text);
}

std::string debug_hex_bytes(const uint8_t* bytes, size_t count, bool upper) {
    static const char kUpper[] = "0123456789ABCDEF";
    static const char kLower[] = "0123456789abcdef";
    const char* digits = upper ? kUpper : kLower;
    std::string out;
    out.reserve(count * kHexDigitsPerByte);
    for (size_t i = 0; i < count; ++i) {
        // The high half comes first: 0xA5 gives "A5", or "a5" in lower case.
        out += digits[bytes[i] >> kNibbleBits];
        out += digits[bytes[i] & kNibbleMask];
    }
    return out;
}

void debug_send_ring_page(int id, uint64_t total, uint64_t oldest, const std::string& entries,
                          int emitted) {
    const std::string text = "{\"id\":" + std::to_string(id) +
                             ",\"ok\":true,\"total\":" + std::to_string(total) +
                             ",\"oldest\":" + std::to_string(oldest) + ",\"entries\":[" + entries +
                             "],\"emitted\":" + std::to_string(emitted) + "}";
    // Sent as a single piece, the page is appended whole or dropped whole, and its length is not
    // bound to the formatting buffer.
    append_piece(text.c_str(), text.size());
}

// *position must not lie beyond size, because size - pos is unsigned and would wrap. On return it
// stands on the terminator, so the next text written there continues the string.
void append_word_array(char* buffer, size_t size, size_t* position, const uint32_t* words,
                       unsigned count) {
    size_t pos = *position;
    auto put = [&](const char* text) {
        const size_t n = std::strlen(text);
        // The strict comparison keeps a byte for the terminator; a text that does not fit is left
        // out entirely, not cut.
        if (pos + n < size) {
            std::memcpy(buffer + pos, text, n + 1);
            pos += n;
        }
    };
    put("[");
    for (unsigned i = 0; i < count; ++i) {
        // A word takes at most 13 characters with its comma. From 17 free bytes that leaves 4,
        // enough for the closing bracket and the terminator.
        if (size - pos <= kWordArrayReserve) break;
        char word[16];
        std::snprintf(word, sizeof word, "%s\"0x%08X\"", i ? "," : "", words[i]);
        put(word);
    }
    put("]");
    *position = pos;
}

// Returns `buffer` itself, with the value cut to size - 1 characters. A quoted value is copied as
// it stands up to the next quote, with no escapes decoded.
char* json_get_str(const char* line, const char* key, char* buffer, unsigned size) {
    if (size == 0) return nullptr;
    const char* p = find_key(line, key);
    if (p == nullptr) return nullptr;
    p = skip_spaces_colons(p);
    unsigned n = 0;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"' && n + 1 < size)
            buffer[n++] = *p++;
        buffer[n] = '\0';
        return buffer;
    }
    while (*p && *p != ' ' && *p != ',' && *p != '}' && n + 1 < size)
        buffer[n++] = *p++;
    buffer[n] = '\0';
    bool digits = n > 0;
    for (unsigned i = 0; i < n && digits; ++i)
        digits = is_digit(buffer[i]);
    // The rewrite lets json_get_hex read every value in base 16: a bare 255 becomes "0xFF" and
    // stays 255, whereas a quoted "255" is taken as hexadecimal and gives 597.
    if (digits) {
        // strtoull saturates a value beyond 64 bits at the largest one.
        const unsigned long long v = std::strtoull(buffer, nullptr, 10);
        std::snprintf(buffer, size, "0x%llX", v);
    }
    return buffer;
}

int json_get_int(const char* line, const char* key, int fallback) {
    const char* p = find_key(line, key);
    if (p == nullptr) return fallback;
    p = skip_spaces_colons(p);
    // Skipping the quote makes "12" and 12 read alike.
    if (*p == '"') ++p;
    // Without this test a value such as true would be read as 0 and the fallback would never
    // apply.
    if (*p != '-' && !is_digit(*p)) return fallback;
    return read_int32(p);
}

bool json_key_present(const char* line, const char* key) {
    return find_key(line, key) != nullptr;
}

// *out is left untouched when the result is false.
bool json_int_present(const char* line, const char* key, int* out) {
    // Two different fallbacks agree only when the value was read from the line.
    const int a = json_get_int(line, key, 0);
    if (a != json_get_int(line, key, 1)) return false;
    *out = a;
    return true;
}

uint32_t debug_parse_hex(const char* text) {
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    const unsigned long long v = std::strtoull(p, nullptr, 16);
    // "1FFFFFFFF" gives 0xFFFFFFFF, and a text without hexadecimal digits gives 0.
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

uint32_t json_get_hex(const char* line, const char* key, uint32_t fallback) {
    char text[kHexArgMax];
    if (json_get_str(line, key, text, sizeof text) == nullptr) return fallback;
    return debug_parse_hex(text);
}

int fn_dump_parse(const char* line, uint64_t* seq_lo, uint64_t* seq_hi, uint32_t* addr_lo,
                  uint32_t* addr_hi, int* count) {
    // Reads the full 64-bit range, unlike json_get_int. An absent or non-numeric key gives 0, so
    // the caller cannot tell a missing seq_hi from an explicit 0.
    auto read_u64 = [&](const char* key) -> uint64_t {
        const char* p = find_key(line, key);
        if (p == nullptr) return 0;
        p = skip_spaces_colons(p);
        if (*p == '"') ++p;
        if (!is_digit(*p)) return 0;
        return std::strtoull(p, nullptr, 0);
    };
    *seq_lo = read_u64("seq_lo");
    *seq_hi = read_u64("seq_hi");
    *addr_lo = json_get_hex(line, "addr_lo", 0);
    *addr_hi = json_get_hex(line, "addr_hi", 0xFFFFFFFFu);
    // A count of 5000 stores 2048 in *count but returns 5000, so the caller can see what was asked
    // for; -3 gives 1 in both, and a missing count gives 256 in both.
    const int raw = json_get_int(line, "count", kFnDumpDefaultCount);
    const int low = raw < 1 ? 1 : raw;
    *count = low > kFnDumpMaxCount ? kFnDumpMaxCount : low;
    return low < 2 ? 1 : low;
}

// The connection thread calls this too, for its ping answer, so it must work from the line alone
// and not touch the reply state.
int debug_request_id(const char* line) {
    const char* p = find_key(line, "id");
    if (p == nullptr) return 0;
    p = skip_spaces_colons(p);
    if (*p == '"') ++p;
    if (*p != '-' && !is_digit(*p)) return 0;
    return read_int32(p);
}

void debug_request_process(const char* line, int* id_out) {
    *id_out = 0;
    if (line[0] == '\0') return;
    char name[kNameMax];
    // A line without a "cmd" key is itself taken as the command name, cut to 63 characters and
    // stripped of trailing spaces and carriage returns.
    if (json_get_str(line, "cmd", name, sizeof name) == nullptr) {
        size_t n = std::strlen(line);
        if (n > kNameMax - 1) n = kNameMax - 1;
        std::memcpy(name, line, n);
        while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\r'))
            --n;
        name[n] = '\0';
    }
    // The number is handed out before the handler runs, because
    // debug_server_abandon_running_request puts it into its error reply while the handler is still
    // unfinished.
    const int id = debug_request_id(line);
    *id_out = id;
    const DebugCommand* table = debug_command_table();
    const size_t count = debug_command_count();
    for (size_t i = 0; i < count; ++i) {
        // The first row with the name decides; if it has no handler, the search ends and later
        // rows are not tried.
        if (std::strcmp(table[i].name, name) != 0) continue;
        if (table[i].handler == nullptr) break;
        // Begin and end must stay paired around the handler. When a request is abandoned midway,
        // debug_server_abandon_running_request makes the closing call instead.
        ls_suppress_begin();
        table[i].handler(id, line);
        ls_suppress_end();
        return;
    }
    send_unknown(id);
}
