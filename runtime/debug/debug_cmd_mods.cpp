// The debug commands that reach into mods and neighbouring services: the mods' counters and
// commands, the guest-function overrides, the kernel-code blessing statistics, the resident
// disc-file cache and the netplay status.
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "psx/ports/mod_core_hooks.h"

#include "host_base/host_frame_count.h"
#include "mods/api/mod_func_override.h"
#include "psx/cdrom/resident.h"
#include "psx/core/psx_kernel_bless.h"
#include "psx/ports/psx_netplay.h"
#include "psx_mod_plugin.h"
#include "util/util_json.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

namespace {

// Size of the three snapshot arrays and the upper limit for the entries read back from them.
constexpr int kCounterMax = 128;
// The longest counter entry (a 94-character name, two 20-digit numbers, braces and a comma)
// needs 169 bytes, so the reply always has room for its closing part.
constexpr size_t kCounterEntryBytes = 176;
// Covers the reply's head and its closing part, neither of which is counted per entry.
constexpr size_t kCounterReplySlack = 256;
constexpr size_t kCounterNameMax = 94;
constexpr size_t kCommandNameMax = 63;
constexpr size_t kCommandArgsMax = 1023;
constexpr int kCommandReplyBytes = 1024;
// Tested before each character, so an escaped pair begun at 2,044 may end at 2,046.
constexpr size_t kEscapedReplyMax = 2045;
constexpr size_t kOverrideReplyBytes = 16384;
// Tested before each entry, so the list can run past this mark by the length of one entry.
constexpr size_t kOverrideStop = 16128;
constexpr size_t kOverrideIdBytes = 64;
constexpr size_t kReplyHeadSlack = 64;
constexpr int kEventsDefault = 4096;
constexpr size_t kNetplayArchitectureBytes = 32;
constexpr size_t kNetplayStallBytes = 64;
constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * KiB;

bool is_control(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters, which would strip UTF-8 text.
    return static_cast<unsigned char>(c) < 0x20;
}

// A counter name without control characters, quotes and backslashes, at most 94 characters.
std::string counter_name(const char* name) {
    std::string out;
    // The limit counts characters kept, not characters read. A null name gives an empty string.
    for (const char* p = name; p != nullptr && *p != '\0' && out.size() < kCounterNameMax; ++p)
        if (!is_control(*p) && *p != '"' && *p != '\\') out.push_back(*p);
    return out;
}

// A command's reply as a JSON string body: quote and backslash escaped, a line feed as \n,
// other control characters dropped; stops once 2,045 characters are written.
std::string escaped_reply(const char* text) {
    std::string out;
    // For example, the three characters a"b followed by a line feed become a\"b\n, six characters
    // in all.
    for (const char* p = text; *p != '\0' && out.size() < kEscapedReplyMax; ++p) {
        if (*p == '"' || *p == '\\') {
            out.push_back('\\');
            out.push_back(*p);
        } else if (*p == '\n') {
            out += "\\n";
        } else if (!is_control(*p)) {
            out.push_back(*p);
        }
    }
    return out;
}

// Asks `fill` with each buffer size in turn until the text fits; empty when none does.
template <typename Fill>
bool fitted_text(std::initializer_list<size_t> sizes, Fill fill, std::string& out) {
    // A fill result of 0 means the text did not fit, and the next larger size is tried with a
    // fresh, zeroed buffer. The out string is touched only on success.
    for (const size_t size : sizes) {
        std::vector<char> buffer;
        try {
            buffer.assign(size, '\0');
        } catch (const std::bad_alloc&) {
            // Running out of memory gives the same false as text that never fits, so callers
            // report both as too large.
            return false;
        }
        if (fill(buffer.data(), static_cast<uint32_t>(size)) != 0) {
            // Copies up to the first NUL, not the whole buffer.
            out = buffer.data();
            return true;
        }
    }
    return false;
}

} // namespace

void debug_cmd_mod_counters(int id, const char*) {
    const char* names[kCounterMax] = {};
    uint64_t counts[kCounterMax] = {};
    uint64_t last[kCounterMax] = {};
    uint64_t overflow = 0;
    const int total = mod_hooks().counters_snapshot(names, counts, last, kCounterMax, &overflow);
    // The total is forced into 0 to 128 before it is used as an index limit, so a larger or
    // negative one cannot lead past the arrays.
    const size_t n = static_cast<size_t>(std::clamp(total, 0, kCounterMax));
    // Two counters, for example, get 2 * 176 + 256 = 608 bytes. The same number is the ceiling for
    // the appends below, so the string does not grow beyond its reservation.
    const size_t capacity = n * kCounterEntryBytes + kCounterReplySlack;
    std::string out;
    try {
        out.reserve(capacity);
    } catch (const std::bad_alloc&) {
        send_error(id, "alloc failed");
        return;
    }
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id,
                 static_cast<unsigned long long>(s_frame_count));
    for (size_t i = 0; i < n; ++i) {
        // Each entry is built apart with its leading comma and added whole or not at all, so a
        // stop leaves no half-written object.
        std::string entry = i == 0 ? "" : ",";
        text_appendf(entry, "{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}",
                     counter_name(names[i]).c_str(), static_cast<unsigned long long>(counts[i]),
                     static_cast<unsigned long long>(last[i]));
        if (out.size() + entry.size() >= capacity) break;
        out += entry;
    }
    std::string closing;
    text_appendf(closing, "],\"overflow\":%llu}", static_cast<unsigned long long>(overflow));
    if (out.size() + closing.size() < capacity) out += closing;
    debug_server_send_line(out.c_str());
}

void debug_cmd_mod_cmd(int id, const char* line) {
    // Read whole, so that a name or arguments the fixed fields would cut are refused instead.
    std::vector<char> name(DEBUG_REQUEST_MAX + 1);
    std::vector<char> args(DEBUG_REQUEST_MAX + 1);
    if (json_get_str(line, "name", name.data(), static_cast<unsigned>(name.size())) == nullptr) {
        send_error(id, "name required");
        return;
    }
    // Arguments are optional: without them the command runs with an empty string.
    if (json_get_str(line, "args", args.data(), static_cast<unsigned>(args.size())) == nullptr)
        args[0] = '\0';
    // A name of 63 characters still passes. A longer one gets the same answer as a name that no
    // mod knows.
    if (std::strlen(name.data()) > kCommandNameMax) {
        send_error(id, "unknown mod command");
        return;
    }
    if (std::strlen(args.data()) > kCommandArgsMax) {
        send_error(id, "args too long");
        return;
    }
    // Zeroed, so a command that writes no reply yields an empty string.
    char reply[kCommandReplyBytes] = {};
    const int result = mod_hooks().run_command(name.data(), args.data(), reply, kCommandReplyBytes);
    // Only -1 stands for an unknown command. Other results, negative ones included, go to the
    // client as a successful reply.
    if (result == -1) {
        send_error(id, "unknown mod command");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"result\":%d,\"reply\":\"%s\"}\n", id, result,
                          escaped_reply(reply).c_str());
}

void debug_cmd_resident_status(int id, const char*) {
    std::string packs;
    // Sizes grow by a factor of four, so a small status costs one 4 KiB attempt and a large one at
    // most six.
    if (!fitted_text({4 * KiB, 16 * KiB, 64 * KiB, 256 * KiB, 1 * MiB, 4 * MiB},
                     psx_resident_status_json, packs)) {
        send_error(id, "resident status too large");
        return;
    }
    std::string out;
    try {
        out.reserve(packs.size() + kReplyHeadSlack);
    } catch (const std::bad_alloc&) {
        send_error(id, "alloc failed");
        return;
    }
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"packs\":", id);
    // The packs text goes in unquoted, so it has to be a complete JSON value by itself.
    out += packs + "}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_resident_events(int id, const char* line) {
    const int lo = json_get_int(line, "frame_lo", 0);
    // An absent or negative frame_hi means no upper limit; a negative frame_lo counts as 0 below.
    const int hi = json_get_int(line, "frame_hi", -1);
    const int count = json_get_int(line, "count", kEventsDefault);
    // Refused here because the count is later cast to unsigned, where -1 would ask for
    // 4,294,967,295 events.
    if (count <= 0) {
        send_error(id, "count must be positive");
        return;
    }
    const uint64_t frame_lo = lo < 0 ? 0 : static_cast<uint64_t>(lo);
    const uint64_t frame_hi = hi < 0 ? UINT64_MAX : static_cast<uint64_t>(hi);
    std::string events;
    // Adapts the events query to the two-argument form that fitted_text calls, carrying the frame
    // range and count along.
    const auto fill = [&](char* buffer, uint32_t size) {
        return psx_resident_events_json(buffer, size, frame_lo, frame_hi,
                                        static_cast<uint32_t>(count));
    };
    // The call runs first and sets events; the other tests then look at the text. The merge below
    // drops the first character, so it must be an opening brace with at least one more character
    // behind it.
    if (!fitted_text({64 * KiB, 256 * KiB, 1 * MiB, 4 * MiB, 16 * MiB}, fill, events) ||
        events.size() < 2 || events.front() != '{') {
        send_error(id, "resident events too large");
        return;
    }
    std::string out;
    try {
        out.reserve(events.size() + kReplyHeadSlack);
    } catch (const std::bad_alloc&) {
        send_error(id, "alloc failed");
        return;
    }
    // The cache's object merged into the reply: its members follow "ok" directly.
    text_appendf(out, "{\"id\":%d,\"ok\":true", id);
    // With id 7, {"a":1} becomes {"id":7,"ok":true,"a":1}, while {} becomes {"id":7,"ok":true}.
    // The comma is left out for the empty object, and the closing brace of events ends the reply.
    if (events != "{}") out += ",";
    out += events.substr(1);
    debug_server_send_line(out.c_str());
}

void debug_cmd_kernel_bless(int id, const char*) {
    // Zeroed first, so a field the query does not set is reported as 0.
    KernelBlessStats s{};
    psx_kernel_bless_stats(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,"
        "\"native_hits\":%llu,\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,"
        "\"patch_skips\":%llu}",
        id, static_cast<unsigned long long>(s.entries), static_cast<unsigned long long>(s.clean),
        static_cast<unsigned long long>(s.mismatch), static_cast<unsigned long long>(s.native_hits),
        static_cast<unsigned long long>(s.verifies),
        static_cast<unsigned long long>(s.invalidations),
        static_cast<unsigned long long>(s.patch_ranges),
        static_cast<unsigned long long>(s.patch_skips));
}

void debug_cmd_func_override(int id, const char*) {
    // Read once. The loop also ends when an index gives no entry, so the reply's count can be
    // higher than the number of overrides listed.
    const int count = mod_hooks().func_override_count();
    std::string out;
    out.reserve(kOverrideReplyBytes);
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"count\":%d,\"overrides\":[", id, count);
    for (int i = 0; i < count && out.size() < kOverrideStop; ++i) {
        char name[kOverrideIdBytes] = {};
        uint32_t phys = 0;
        uint64_t calls = 0;
        uint64_t misses = 0;
        uint32_t guards = 0;
        int32_t credit = 0;
        if (mod_hooks().func_override_get_ex(i, name, sizeof name, &phys, &calls, &misses, &guards,
                                             &credit) == 0)
            break;
        if (i > 0) out += ",";
        // A negative credit is sent as the quoted word self and others as a bare number, so
        // clients must accept both types in this field.
        const std::string credit_text = credit < 0 ? "\"self\"" : std::to_string(credit);
        // The id inside an entry is the override's own text, quoted and escaped, not the request
        // number at the head of the reply.
        text_appendf(out,
                     "{\"id\":%s,\"addr\":\"0x%08X\",\"calls\":%llu,\"guard_misses\":%llu,"
                     "\"guarded\":%d,\"credit\":%s}",
                     json_quote(name).c_str(), phys, static_cast<unsigned long long>(calls),
                     static_cast<unsigned long long>(misses), guards != 0 ? 1 : 0,
                     credit_text.c_str());
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_netplay_status(int id, const char*) {
    // All outputs start at zero or empty, so a query that sets nothing still leaves printable
    // values.
    char architecture[kNetplayArchitectureBytes] = {};
    char stall[kNetplayStallBytes] = {};
    int max_players = 0;
    int players = 0;
    uint32_t tick = 0;
    int remote_lead = 0;
    // The desync query leaves its outputs alone when there is nothing to report.
    uint32_t desync_tick = 0;
    uint32_t local_hash = 0;
    uint32_t remote_hash = 0;
    psx_netplay_diag_snapshot(architecture, sizeof architecture, &max_players, &players);
    // The reply's tick and remote_lead come from this query, together with the stall text, and not
    // from the snapshot above.
    psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &remote_lead);
    const int desync = psx_netplay_input_desync(&desync_tick, &local_hash, &remote_hash);
    // The strings made by json_quote are temporaries that live until this call returns, so their
    // c_str pointers stay valid while the reply is formatted.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%d,\"host\":%d,\"rollback\":%d,\"architecture\":%s,"
        "\"max_players\":%d,\"players\":%d,\"tick\":%u,\"resolved_through\":%u,\"stall\":%s,"
        "\"remote_lead\":%d,\"desync\":%d,\"desync_tick\":%u,\"local_hash\":%u,"
        "\"remote_hash\":%u}",
        id, psx_netplay_active(), psx_netplay_is_host(), psx_netplay_rollback_mode(),
        json_quote(architecture).c_str(), max_players, players, tick,
        psx_netplay_resolved_through(), json_quote(stall).c_str(), remote_lead, desync, desync_tick,
        local_hash, remote_hash);
}
