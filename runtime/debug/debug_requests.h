// One request line becomes one command call and one reply: the argument readers, the reply
// buffer and its writers, and the command table. Everything here runs on the emulation thread
// while a request is being served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t DEBUG_REQUEST_MAX = 8191; // characters of one request line

using DebugCommandHandler = void (*)(int id, const char* line);

struct DebugCommand {
    const char* name;
    DebugCommandHandler handler; // null: not built yet, answered as an unknown command
};

// The command table in lookup order (377 rows) and its row count.
const DebugCommand* debug_command_table();
size_t debug_command_count();

// Processes one request line into the reply buffer: an empty line produces no reply; an unknown
// name (or a row without a handler) gets the "unknown command" reply. `id_out` receives the
// request number.
void debug_request_process(const char* line, int* id_out);
// The request number of a line: the "id" key's value with base prefixes, 0 when absent or not a
// number.
int debug_request_id(const char* line);

// The reply buffer: allocated when the server starts, freed when it stops; each request starts
// with an empty reply. Appending works only while `debug_reply_open` is set (a request is being
// served).
bool debug_reply_buffer_init();
void debug_reply_buffer_free();
void debug_reply_clear();
void debug_reply_set_open(bool open);
const char* debug_reply_data();
size_t debug_reply_length();
// Whether `bytes` more of reply text (pieces with their line feeds) still fit under the reply
// limit; replies written in pieces stop adding entries before their closing piece would not.
bool debug_reply_fits(size_t bytes);

// Reply writers: each call appends one piece and a line feed.
__attribute__((format(printf, 1, 2))) void debug_server_send_fmt(const char* format, ...);
void debug_server_send_line(const char* text);
void send_ok(int id);
// Appends "{"id":N,"ok":false,"error":"TEXT"}".
void send_error(int id, const char* text);

// `count` bytes as two hexadecimal digits each, upper- or lower-case.
std::string debug_hex_bytes(const uint8_t* bytes, size_t count, bool upper);

// The oldest sequence number a ring of `size` records still holds after `total` writes.
inline uint64_t debug_ring_oldest(uint64_t total, uint64_t size) {
    return total >= size ? total - size : 0;
}

// Where an oldest-first page of the newest `count` records starts: `count` back from the total,
// never before the oldest record held.
inline uint64_t debug_ring_newest_start(uint64_t total, uint64_t size, int count) {
    const auto want = static_cast<uint64_t>(count);
    const uint64_t start = total > want ? total - want : 0;
    const uint64_t oldest = debug_ring_oldest(total, size);
    return start < oldest ? oldest : start;
}

// `v` held within lo..hi.
inline int debug_clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// One page of a ring as one line: "total", "oldest", "entries" (the entries text inside the
// brackets) and "emitted".
void debug_send_ring_page(int id, uint64_t total, uint64_t oldest, const std::string& entries,
                          int emitted);

// Writes "[" then the words as quoted "0x%08X" texts separated by "," then "]" at *position,
// adding no further word once 16 bytes or fewer remain before the end of the buffer.
void append_word_array(char* buffer, size_t size, size_t* position, const uint32_t* words,
                       unsigned count);

// Argument readers: keys are found by plain substring search of the quoted key.
// The key's value (a quoted text, or a bare value rewritten as "0x%llX" when it is all decimal
// digits), or null when the key is absent.
char* json_get_str(const char* line, const char* key, char* buffer, unsigned size);
// The key's value as a signed 32-bit integer with base prefixes (saturating); `fallback` when the
// key is absent or its value is not a number.
int json_get_int(const char* line, const char* key, int fallback);
// True when the line holds the quoted key.
bool json_key_present(const char* line, const char* key);
// True with the key's value in *out when the key holds a number (as json_get_int reads it).
bool json_int_present(const char* line, const char* key, int* out);
// A text read as unsigned hexadecimal after an optional "0x" or "0X", saturating at 32 bits.
uint32_t debug_parse_hex(const char* text);
// The key's value read as hexadecimal (an optional 0x skipped, saturating at 32 bits); `fallback`
// when the key is absent. A bare decimal value keeps its decimal value.
uint32_t json_get_hex(const char* line, const char* key, uint32_t fallback);
// The window arguments of the function entry and exit dumps; returns the count before the upper
// clamp, or 1 when that is below 2.
int fn_dump_parse(const char* line, uint64_t* seq_lo, uint64_t* seq_hi, uint32_t* addr_lo,
                  uint32_t* addr_hi, int* count);
