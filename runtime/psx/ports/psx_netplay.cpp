// The netplay entry points of a build without a transport: every one answers "no netplay".
#include "psx/ports/psx_netplay.h"

#include <cstdio>

namespace {

// Gives each netplay call a fixed answer. The macros turn the header's tables into function
// bodies, and the entries that write through pointers are spelled out after them, sharing put_text
// for their text. No call changes any state kept here, so the order of calls does not matter.
constexpr const char* kOff = "off";
constexpr const char* kNoLobbyClient = "this build has no lobby client";
constexpr const char* kSchedulerStub = "stub";
constexpr const char* kBuiltInBios = "openbios";
// The settled BIOS token and its terminator.
constexpr size_t kSettleBufferMin = 9;
// Lobby records a transport would fill: room for any of them, all zero.
constexpr size_t kLobbyRecordBytes = 4096;
// Pad bits are clear while a button is held, so idle is all ones; 0 would read as every button
// pressed.
constexpr uint16_t kNoButtons = 0xFFFF;

// Writes `text` into a caller buffer, cut to size - 1 characters; nothing without room.
void put_text(char* buffer, size_t size, const char* text) {
    // Callers hand over their buffers unchecked and rely on this test; snprintf then terminates
    // the text even when it cuts it.
    if (buffer == nullptr || size == 0) return;
    std::snprintf(buffer, size, "%s", text);
}

// The entries that use this all return the same block, which lasts for the whole program; the
// caller must not free it or write to it.
const void* zero_record() {
    static const unsigned char record[kLobbyRecordBytes] = {};
    return record;
}

} // namespace

extern "C" {

// args is unused in a body; it stays in the list because each row passes five arguments.
#define PSX_NETPLAY_DEFINE_VALUE(type, name, params, args, answer)                                 \
    type name params {                                                                             \
        return answer;                                                                             \
    }
#define PSX_NETPLAY_DEFINE_QUIET(name, params)                                                     \
    void name params {}
#define PSX_NETPLAY_DEFINE_RECORD(name)                                                            \
    const void* name() {                                                                           \
        return zero_record();                                                                      \
    }
// Expanded inside extern "C", so the definitions get the same linkage as the header's declarations
// of the same rows.
PSX_NETPLAY_VALUE_ENTRIES(PSX_NETPLAY_DEFINE_VALUE)
PSX_NETPLAY_QUIET_ENTRIES(PSX_NETPLAY_DEFINE_QUIET)
PSX_NETPLAY_RECORD_ENTRIES(PSX_NETPLAY_DEFINE_RECORD)
#undef PSX_NETPLAY_DEFINE_VALUE
#undef PSX_NETPLAY_DEFINE_QUIET
#undef PSX_NETPLAY_DEFINE_RECORD

int32_t g_psx_netplay_active = 0;

const PsxLobbyJoinInfo* psx_lobby_join_info() {
    static const PsxLobbyJoinInfo info{};
    return &info;
}

int psx_netplay_diag_snapshot(char* buffer, size_t size, int* a, int* b) {
    put_text(buffer, size, kOff);
    if (a != nullptr) *a = 0;
    if (b != nullptr) *b = 0;
    return 0;
}

void psx_netplay_admit_wait_info(char* buffer, size_t size, uint32_t* tick, int32_t* lead) {
    put_text(buffer, size, kOff);
    if (tick != nullptr) *tick = 0;
    if (lead != nullptr) *lead = 0;
}

void psx_netplay_link_diag(char* buffer, size_t size) {
    put_text(buffer, size, kOff);
}

int psx_netplay_live_pad_buttons(uint16_t* buttons) {
    if (buttons != nullptr) *buttons = kNoButtons;
    return 0;
}

// dst and src may be the same context; the result is then simply its pc cleared.
void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src) {
    if (dst == nullptr || src == nullptr) return;
    *dst = *src;
    // Must follow the copy, which would otherwise bring back the pc of src.
    dst->pc = 0;
}

uint32_t np_sched_wire_for_sim(uint32_t tick) {
    return tick;
}

const char* np_sched_admit_stall_tag() {
    return "";
}

int np_sched_on_remote_miss(uint32_t, int, int, int, int, const char** why) {
    if (why != nullptr) *why = kSchedulerStub;
    return 1;
}

// A seat of -1 becomes 4294967295 when cast, so one comparison rejects both ends of the range.
int psx_lobby_seat_valid(int seat) {
    return static_cast<unsigned>(seat) < static_cast<unsigned>(kLobbySeats) ? 1 : 0;
}

int psx_lobby_mod_xfer_failed(char* buffer, size_t size) {
    put_text(buffer, size, "");
    return 0;
}

int psx_lobby_json_str(const void*, const char*, char* buffer, size_t size) {
    put_text(buffer, size, "");
    return 0;
}

int psx_lobby_replay_room(const void*, char* buffer, size_t size, int) {
    put_text(buffer, size, kNoLobbyClient);
    return kLobbyRefused;
}

int psx_lobby_ingest_record(const void*, char* buffer, size_t size, int) {
    put_text(buffer, size, kNoLobbyClient);
    return kLobbyRefused;
}

int psx_lobby_settle_session_bios(char* buffer, size_t size, uint32_t* crc, char* text,
                                  size_t text_size) {
    // "openbios" is 8 characters and its terminator the ninth, so the token is never stored cut. A
    // refusal returns before crc and text are touched.
    if (buffer == nullptr || size < kSettleBufferMin) return kLobbyRefused;
    put_text(buffer, size, kBuiltInBios);
    if (crc != nullptr) *crc = 0;
    put_text(text, text_size, "");
    return 0;
}

} // extern "C"
