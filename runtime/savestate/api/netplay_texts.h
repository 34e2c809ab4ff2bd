// Pure helpers the netplay front end and the lobby share: the player-facing texts of a match end
// or a failed start, the agreement on the BIOS a match uses, the transport decision table and the
// mapping of a hub's connections to session slots. Plain values and caller buffers only.
#pragma once

#include <cstddef>
#include <cstdint>

// One player's BIOS report.
struct NetplayBiosReport {
    uint32_t valid;
    uint32_t has_openbios;
    uint32_t has_dump;
    uint32_t asks_openbios;
    uint32_t dump_crc; // 0: none
    uint32_t asks_dump;
};
static_assert(sizeof(NetplayBiosReport) == 24);

enum NetplayBiosVerdictKind : int32_t {
    NETPLAY_BIOS_OPENBIOS = 0,
    NETPLAY_BIOS_COMMON_DUMP = 1,
    NETPLAY_BIOS_REFUSE = 2,
};

struct NetplayBiosVerdict {
    int32_t verdict; // a NetplayBiosVerdictKind
    int32_t crc;     // the common dump's CRC-32 for NETPLAY_BIOS_COMMON_DUMP
    int32_t first;   // player indexes that explain a refusal; -1 when not applicable
    int32_t second;
};

// Kinds of bind failure by system error.
enum NetplayBindError : int {
    NETPLAY_BIND_OTHER = 0,
    NETPLAY_BIND_IN_USE = 1,
    NETPLAY_BIND_ACCESS = 2,
    NETPLAY_BIND_NOT_AVAILABLE = 3,
};

// Seat map errors.
enum IceHubMapError : int {
    ICE_HUB_MAP_OK = 0,
    ICE_HUB_MAP_BAD_ARGUMENTS = 1,
    ICE_HUB_MAP_SEAT_WITHOUT_SLOT = 2,
    ICE_HUB_MAP_DUPLICATE = 3,
    ICE_HUB_MAP_SLOT_UNSERVED = 4,
};

// The user text of a match-end reason code, or null for an unknown (or null) code.
const char* netplay_exit_reason_text(const char* code);
// The user text of a failed start into `out` (nothing without a buffer or with size 0).
void netplay_start_failure_text(int code, int library_present, const char* bind, const char* peer,
                                int stage, int system_error, const char* system_text, char* out,
                                size_t out_size);
int bind_error_kind(int system_error);
// Whether a boot-digest mismatch that began at since_ms (0: none) has lasted hold_ms by now_ms,
// counted modulo 2^32.
bool netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t hold_ms);
// "openbios" (0), "scph1001" (1), otherwise "".
const char* netplay_bios_token(int kind);
// Eight lowercase hexadecimal digits, or the empty text for 0.
void netplay_bios_format_crc(uint32_t crc, char* out, size_t out_size);
// Exactly eight hexadecimal digits, with only blanks around them; 0 for anything else.
uint32_t netplay_bios_parse_crc(const char* text);
// The known image's label, else "BIOS %08x".
void netplay_bios_describe_crc(uint32_t crc, char* out, size_t out_size);
NetplayBiosVerdict netplay_bios_settle(NetplayBiosVerdict* out, const NetplayBiosReport* reports,
                                       int count);
// The refusal text of a verdict 2, else the empty text.
void netplay_bios_describe_refusal(const NetplayBiosVerdict* verdict,
                                   const NetplayBiosReport* reports, int count, char* out,
                                   size_t out_size);
int psx_transport_decide(int transport, int f1, int f2, int f3, int f4, int f5, int ice_available);
// Maps each hub connection's seat to a session slot (slot 0 is the host's). 0 on success, -1
// with *error set otherwise.
int psx_ice_hub_map_seats(const int* slot_owners, int explicit_owners, int slot_count, int offset,
                          const int* seats, int connection_count, int* slot_map, int* error);
const char* psx_ice_hub_map_error_text(int error);
