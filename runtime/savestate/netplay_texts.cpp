// Match-end and start-failure texts, BIOS agreement, transport decision and the hub seat map.
#include "savestate/api/netplay_texts.h"

#include "savestate/api/netplay_config.h"

#include "psx/core/psx_bios_module.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// One row of the table searched by netplay_exit_reason_text: the code must match exactly, and the
// text is handed out unchanged.
struct ExitReason {
    const char* code;
    const char* text;
};

// Both columns are string literals, so a returned text stays valid for the whole run and must not
// be freed. Codes that have no row give null, not a general text.
constexpr ExitReason k_reasons[] = {
    {"netplay_boot_mismatch", "The match ended: the players' consoles started differently "
                              "(different BIOS image or boot settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
};

// Start codes with a text of their own. Any other code ends in the sentence that prints the bare
// number.
constexpr int kStartCodeConnection = -3;
constexpr int kStartCodeOnline = -4;
// Stages are consulted only for kStartCodeConnection. An unlisted stage falls back to a sentence
// that quotes the bind text.
constexpr int kStageOpenPort = 1;
constexpr int kStageBadBind = 2;
constexpr int kStageSocket = 3;
constexpr int kStageBadPeer = 4;
// 63 characters plus the terminator exactly fill the kHostPortBytes buffer for the host.
constexpr size_t kBindHostMax = 63;
// The longest bracketed text is 14 characters of prefix, 11 for a negative 32-bit number, 2 for
// the colon and space, 80 of system text and 1 for the bracket: 108, which fits kSystemPartBytes.
constexpr size_t kSystemTextMax = 80;
constexpr size_t kSystemPartBytes = 112; // at most 111 characters
constexpr size_t kHostPortBytes = 64;
constexpr size_t kCrcDigits = 8;
constexpr size_t kCrcTextBytes = 9;
constexpr size_t kLabelBytes = 32;
// Slot 0 is never given to a connection, so two slots are the least that leave one to serve.
constexpr int kSeatSlotsMin = 2;
constexpr int kSeatSlotsMax = 32;
// Each connection serves one slot. Eight connections can therefore fill slots 1 to 8, and a
// session of more than nine slots cannot be mapped completely.
constexpr int kHubConnectionsMax = 8;

// Access denied, address in use and address not available, by POSIX and Winsock numbers.
constexpr int kAccessErrors[] = {13, 10013};
// Plain numbers instead of errno macros let one build recognise the values of several systems: 48
// on macOS, 98 on Linux, 10048 from Winsock.
constexpr int kInUseErrors[] = {48, 98, 10048};
constexpr int kNotAvailableErrors[] = {49, 99, 10049};

// Taking the array by reference lets the compiler deduce N, so the sets may differ in length.
template <size_t N> bool one_of(int value, const int (&set)[N]) {
    for (int v : set)
        if (v == value) return true;
    return false;
}

// Accepts ASCII 0x20 to 0x7E only. One UTF-8 byte such as 0xC3 rejects the whole text, as does a
// line break; an empty text passes.
bool printable(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || static_cast<unsigned char>(*p) > 0x7E)
            return false;
    return true;
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// A CRC of 0 counts as no dump, in line with the parser, which returns 0 for unreadable text.
bool good_report(const NetplayBiosReport& r) {
    return r.valid != 0 && r.has_dump != 0 && r.dump_crc != 0;
}

} // namespace

// Returns null for a null or unknown code, so the caller needs its own wording for that case.
const char* netplay_exit_reason_text(const char* code) {
    if (code == nullptr) return nullptr;
    for (const ExitReason& r : k_reasons)
        if (std::strcmp(r.code, code) == 0) return r.text;
    return nullptr;
}

// The three sets share no number, so the order of the tests does not matter. Anything unlisted, 0
// included, is NETPLAY_BIND_OTHER.
int bind_error_kind(int system_error) {
    if (one_of(system_error, kAccessErrors)) return NETPLAY_BIND_ACCESS;
    if (one_of(system_error, kInUseErrors)) return NETPLAY_BIND_IN_USE;
    if (one_of(system_error, kNotAvailableErrors)) return NETPLAY_BIND_NOT_AVAILABLE;
    return NETPLAY_BIND_OTHER;
}

// Builds one sentence in out, cut to out_size and terminated. A missing library outranks every
// code, and the stage and system error matter only for connection failures. Null bind and peer
// texts are read as empty.
void netplay_start_failure_text(int code, int library_present, const char* bind, const char* peer,
                                int stage, int system_error, const char* system_text, char* out,
                                size_t out_size) {
    if (out == nullptr || out_size == 0) return;
    out[0] = '\0';
    if (bind == nullptr) bind = "";
    if (peer == nullptr) peer = "";
    char host[kHostPortBytes] = "";
    char port[kHostPortBytes] = "";
    if (const char* colon = std::strrchr(bind, ':');
        colon != nullptr && static_cast<size_t>(colon - bind) <= kBindHostMax) {
        const int host_len = static_cast<int>(colon - bind);
        // An empty host, as in ":7000", is shown as the IPv4 address for all interfaces.
        if (host_len == 0)
            std::snprintf(host, sizeof host, "0.0.0.0");
        else
            std::snprintf(host, sizeof host, "%.*s", host_len, bind);
        // The port is copied without checking that it is a number. The sentences print at most
        // five characters of it, enough for 65535, and fifteen of the host, enough for
        // 255.255.255.255.
        std::snprintf(port, sizeof port, "%s", colon + 1);
    }
    char system[kSystemPartBytes];
    // The system's own wording is added only if it is short and plain ASCII; otherwise the error
    // number stands alone.
    if (system_text != nullptr && system_text[0] != '\0' &&
        std::strlen(system_text) <= kSystemTextMax && printable(system_text))
        std::snprintf(system, sizeof system, "(system error %d: %s)", system_error, system_text);
    else
        std::snprintf(system, sizeof system, "(system error %d)", system_error);

    if (library_present == 0) {
        std::snprintf(out, out_size,
                      "This build has no netplay: it was built without the netplay library.");
    } else if (code == kStartCodeConnection) {
        if (stage == kStageOpenPort) {
            // The three known kinds carry advice and just the number. Only the remaining kind
            // prints the system's wording, because there is no advice to give.
            const int kind = bind_error_kind(system_error);
            if (kind == NETPLAY_BIND_ACCESS)
                std::snprintf(out, out_size,
                              "Netplay could not open UDP port %.5s on %.15s (system error %d). "
                              "The operating system does not allow this port. Choose another "
                              "port and start again.",
                              port, host, system_error);
            else if (kind == NETPLAY_BIND_IN_USE)
                std::snprintf(out, out_size,
                              "Netplay could not open UDP port %.5s on %.15s (system error %d). "
                              "Another program or the operating system holds that port. Choose "
                              "another port and start again.",
                              port, host, system_error);
            else if (kind == NETPLAY_BIND_NOT_AVAILABLE)
                std::snprintf(out, out_size,
                              "Netplay could not listen on %.15s (system error %d). That address "
                              "is not one of this computer's addresses. Check the listen address "
                              "and start again.",
                              host, system_error);
            else
                std::snprintf(out, out_size, "Netplay could not open UDP port %.5s on %.15s %s.",
                              port, host, system);
        } else if (stage == kStageBadBind) {
            std::snprintf(out, out_size,
                          "Netplay could not start: \"%.60s\" is not an address and a port to "
                          "listen on.",
                          bind);
        } else if (stage == kStageSocket) {
            std::snprintf(out, out_size, "Netplay could not open a network socket %s.", system);
        } else if (stage == kStageBadPeer) {
            std::snprintf(out, out_size,
                          "Netplay could not start: the other player's address \"%.60s\" could "
                          "not be used.",
                          peer);
        } else {
            std::snprintf(out, out_size, "Netplay could not start its connection on %.60s.", bind);
        }
    } else if (code == kStartCodeOnline) {
        std::snprintf(out, out_size, "Netplay could not start the online connection.");
    } else {
        std::snprintf(out, out_size, "Netplay could not start (code %d).", code);
    }
}

// A since_ms of 0 means no mismatch is being timed. The unsigned subtraction survives a wrap of
// the millisecond counter: since 0xFFFFFFF0 and now 0x10 give 32 ms.
bool netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t hold_ms) {
    return since_ms != 0 && now_ms - since_ms >= hold_ms;
}

// An unknown kind gives an empty string, never null, so the result can be printed directly.
const char* netplay_bios_token(int kind) {
    if (kind == 0) return "openbios";
    if (kind == 1) return "scph1001";
    return "";
}

// Writes eight lower-case digits, which need nine bytes with the terminator. CRC 0 becomes an
// empty text, which netplay_bios_parse_crc turns back into 0.
void netplay_bios_format_crc(uint32_t crc, char* out, size_t out_size) {
    if (out == nullptr || out_size == 0) return;
    if (crc == 0)
        out[0] = '\0';
    else
        std::snprintf(out, out_size, "%08x", crc);
}

// Accepts exactly eight hex digits, with blanks before them and blanks or line ends after them.
// Returns 0 for anything else; "00000000" gives the same 0, so callers cannot tell it from a
// failure.
uint32_t netplay_bios_parse_crc(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (blank(*p))
        ++p;
    uint32_t value = 0;
    // The terminator is not a hex digit, so a short text returns here before the pointer can pass
    // its end.
    for (size_t i = 0; i < kCrcDigits; ++i, ++p) {
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return 0;
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        // Each digit shifts the earlier ones up by four bits: after "1f" the value is 0x1f. The
        // digits sort before the letters, so one comparison separates the two ranges.
        value = (value << 4) | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    // A ninth digit or other trailing text makes the whole input invalid.
    for (; *p != '\0'; ++p)
        if (!blank(*p) && *p != '\n' && *p != '\r') return 0;
    return value;
}

// Known images are shown by their label, others as "BIOS" and eight hex digits.
void netplay_bios_describe_crc(uint32_t crc, char* out, size_t out_size) {
    if (out == nullptr || out_size == 0) return;
    for (const PsxKnownBiosImage& image : psx_known_bios_images)
        if (image.crc32 == crc) {
            std::snprintf(out, out_size, "%s", image.label);
            return;
        }
    std::snprintf(out, out_size, "BIOS %08x", crc);
}

// One pass answers two questions: whether all players hold the same dump, and whether OpenBIOS is
// wanted and available. A shared dump is the normal choice, OpenBIOS the fallback, refusal the
// last resort. The result is returned and also copied to out if given.
NetplayBiosVerdict netplay_bios_settle(NetplayBiosVerdict* out, const NetplayBiosReport* reports,
                                       int count) {
    // This default is also the answer for null or empty reports: OpenBIOS, no CRC and no players
    // named.
    NetplayBiosVerdict v{NETPLAY_BIOS_OPENBIOS, 0, -1, -1};
    if (reports != nullptr && count > 0) {
        int reference = -1;
        bool agree = true;
        bool all_openbios = true, someone_asks_openbios = false, someone_insists = false;
        for (int i = 0; i < count; ++i) {
            const NetplayBiosReport& r = reports[i];
            // Only the first obstacle is recorded. A player without a usable dump is named in
            // first alone; two differing dumps fill first and second. Later reports still count
            // for the OpenBIOS flags.
            if (agree) {
                if (!good_report(r)) {
                    agree = false;
                    v.first = i;
                } else if (reference < 0) {
                    reference = i;
                } else if (r.dump_crc != reports[reference].dump_crc) {
                    agree = false;
                    v.first = reference;
                    v.second = i;
                }
            }
            if (r.valid == 0) continue;
            all_openbios = all_openbios && r.has_openbios != 0;
            someone_asks_openbios = someone_asks_openbios || r.asks_openbios != 0;
            // A player insists on the dump by asking for it, having it and not asking for OpenBIOS
            // as well.
            someone_insists =
                someone_insists || (r.asks_dump != 0 && r.has_dump != 0 && r.asks_openbios == 0);
        }
        if (agree) {
            // With matching dumps OpenBIOS wins only if somebody asks for it, nobody insists on
            // the dump and all_openbios held. One request against one insistence therefore gives
            // the common dump.
            if (someone_insists || !someone_asks_openbios || !all_openbios) {
                v.verdict = NETPLAY_BIOS_COMMON_DUMP;
                // Agreement over at least one report means reference is set. The cast keeps the
                // bits, so a CRC from 0x80000000 up appears negative and must be read back as
                // unsigned.
                v.crc = static_cast<int32_t>(reports[reference].dump_crc);
            }
        } else if (!all_openbios) {
            v.verdict = NETPLAY_BIOS_REFUSE;
        } else {
            // The differing dumps do not matter once OpenBIOS is used, so only a refusal names
            // players.
            v.first = v.second = -1;
        }
    }
    if (out != nullptr) *out = v;
    return v;
}

// Leaves out empty for every verdict except a refusal.
void netplay_bios_describe_refusal(const NetplayBiosVerdict* verdict,
                                   const NetplayBiosReport* reports, int count, char* out,
                                   size_t out_size) {
    if (out == nullptr || out_size == 0) return;
    out[0] = '\0';
    if (verdict == nullptr || verdict->verdict != NETPLAY_BIOS_REFUSE) return;
    // The indices come from the caller's verdict, so they are checked against this report list
    // before use.
    const auto inside = [&](int i) { return reports != nullptr && i >= 0 && i < count; };
    // Two valid indices mean two differing dumps. A second of -1 means a dump was unusable, which
    // selects the other sentence.
    if (inside(verdict->first) && inside(verdict->second)) {
        char a[kLabelBytes], b[kLabelBytes];
        netplay_bios_describe_crc(reports[verdict->first].dump_crc, a, sizeof a);
        netplay_bios_describe_crc(reports[verdict->second].dump_crc, b, sizeof b);
        std::snprintf(out, out_size,
                      "Players use different BIOS images (%s and %s), and not everyone has "
                      "OpenBIOS. Use the same BIOS dump.",
                      a, b);
    } else {
        std::snprintf(out, out_size,
                      "A player has no usable BIOS dump for this game (or an older build), and "
                      "not everyone has OpenBIOS.");
    }
}

// The tests are ranked, and the first that applies decides. ICE being unavailable gives -1 when f1
// is set, but at the last line it only turns 1 into 0.
int psx_transport_decide(int transport, int f1, int f2, int f3, int f4, int f5, int ice_available) {
    if (f1) return transport != kNetplayTransportLan && ice_available ? 2 : -1;
    // This precedes the test of f3 and f4, so the LAN transport gives 0 whatever those two and f5
    // hold.
    if (f2 || transport == kNetplayTransportLan) return 0;
    if (f3 || f4) return f5 ? 0 : -1;
    return transport == kNetplayTransportIce && ice_available ? 1 : 0;
}

// Fills slot_map[i] with the slot served by connection i and returns 0. On failure it returns -1
// with the reason in the optional error, and slot_map may already be partly written, so it is
// valid only after 0.
int psx_ice_hub_map_seats(const int* slot_owners, int explicit_owners, int slot_count, int offset,
                          const int* seats, int connection_count, int* slot_map, int* error) {
    const auto fail = [error](int code) {
        if (error != nullptr) *error = code;
        return -1;
    };
    if (error != nullptr) *error = ICE_HUB_MAP_OK;
    if (slot_count < kSeatSlotsMin || slot_count > kSeatSlotsMax || connection_count < 1 ||
        connection_count > kHubConnectionsMax || seats == nullptr || slot_map == nullptr ||
        (explicit_owners && slot_owners == nullptr))
        return fail(ICE_HUB_MAP_BAD_ARGUMENTS);
    // The range check above keeps slot_count within this array.
    bool taken[kSeatSlotsMax] = {};
    for (int i = 0; i < connection_count; ++i) {
        const int s = seats[i];
        if (s < 0) return fail(ICE_HUB_MAP_SEAT_WITHOUT_SLOT);
        for (int k = 0; k < i; ++k)
            if (seats[k] == s) return fail(ICE_HUB_MAP_DUPLICATE);
        int slot = -1;
        if (explicit_owners) {
            // The search starts at 1 because slot 0 takes no connection. Owners {0, 5, 3} with
            // seats {3, 5} give slots 2 and 1.
            for (int j = 1; j < slot_count && slot < 0; ++j)
                if (slot_owners[j] == s) slot = j;
            if (slot < 0) return fail(ICE_HUB_MAP_SEAT_WITHOUT_SLOT);
        } else {
            // Here offset is a switch, not an amount: nonzero adds one, so seats 0 and 1 become
            // slots 1 and 2. With 0 the seat is the slot, and seat 0 is refused. The 64-bit sum
            // cannot overflow for the largest int.
            const int64_t wide = static_cast<int64_t>(s) + (offset != 0 ? 1 : 0);
            if (wide == 0 || wide >= slot_count) return fail(ICE_HUB_MAP_SEAT_WITHOUT_SLOT);
            slot = static_cast<int>(wide);
        }
        if (taken[slot]) return fail(ICE_HUB_MAP_DUPLICATE);
        taken[slot] = true;
        slot_map[i] = slot;
    }
    // Each slot from 1 up needs a connection: four slots with two connections fail here even if
    // both seats were valid.
    for (int j = 1; j < slot_count; ++j)
        if (!taken[j]) return fail(ICE_HUB_MAP_SLOT_UNSERVED);
    return 0;
}

const char* psx_ice_hub_map_error_text(int error) {
    switch (error) {
    case ICE_HUB_MAP_OK:
        return "ok";
    case ICE_HUB_MAP_BAD_ARGUMENTS:
        return "bad arguments";
    case ICE_HUB_MAP_SEAT_WITHOUT_SLOT:
        return "a connected seat holds no session slot";
    case ICE_HUB_MAP_DUPLICATE:
        return "two connections for one seat";
    case ICE_HUB_MAP_SLOT_UNSERVED:
        return "a session slot has no connection";
    default:
        return "unknown";
    }
}
