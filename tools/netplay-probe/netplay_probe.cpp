// netplay-probe config | start | parse-crc TEXT | exit-text CODE | stubs
//
//   config     the settings record after its defaults and the environment: "size=312", then one
//              name=value line per field in record order; then asks the start diagnostics'
//              switches, so those that are on print their notices
//   start      reports a failed start of that record as start-up does, and exits 1
//   parse-crc  the BIOS CRC read from TEXT, as %08X
//   exit-text  the user text of a match-end reason code, or "(null)"
//   stubs      name=answer for every entry point without transport that answers a value
#include "psx/ports/psx_netplay.h"
#include "savestate/api/netplay_config.h"
#include "savestate/api/netplay_texts.h"
#include "startup/startup_netplay.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// Writes to stderr, which keeps stdout for results, and returns 2 so that main can pass the value
// on as its exit status; the start command's status of 1 stays distinct from it.
int usage() {
    std::fprintf(stderr, "usage: netplay-probe config | start | parse-crc TEXT | exit-text CODE | "
                         "stubs\n");
    return 2;
}

// The record starts uninitialised, so the defaults must be written first and the environment
// applied over them. In the other order the environment would be applied to indeterminate values
// and the defaults would then be written on top.
PsxNetplayConfig env_config() {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    psx_netplay_apply_env(&c);
    return c;
}

void print_config(const PsxNetplayConfig& c) {
    std::printf("size=%zu\n", sizeof c);
    std::printf("enabled=%d\nslot=%d\nlaunch_flag1=%d\nlaunch_value1=%d\nhost_spectates=%d\n"
                "seat_map_valid=%d\n",
                c.enabled, c.slot, c.launch_flag1, c.launch_value1, c.host_spectates,
                c.seat_map_valid);
    std::printf("seat_map=");
    // The comma goes in front of every entry but the first, so entries 0, 1 and 2 print as "0,1,2"
    // with nothing trailing.
    for (int i = 0; i < kNetplaySeatMapEntries; ++i)
        std::printf("%s%d", i ? "," : "", c.seat_map[i]);
    std::printf("\nseat_map_extra=%d\nslot_count=%d\nlaunch_slots=%d\nlaunch_value2=%d\n"
                "input_player=%d\ndelay=%d\nprediction=%d\nlaunch_flag2=%d\nlaunch_flag3=%d\n"
                "ice_hub=%d\nforce_turn=%d\ntransport=%d\nmode=%d\nguest_memcard=%d\n"
                "content_fp=%s\nsession_id=%u\nbind=%s\npeer=%s\n",
                c.seat_map_extra, c.slot_count, c.launch_slots, c.launch_value2, c.input_player,
                c.delay, c.prediction, c.launch_flag2, c.launch_flag3, c.ice_hub, c.force_turn,
                c.transport, c.mode, c.guest_memcard, c.content_fp, c.session_id, c.bind, c.peer);
    // Pushes the whole record out before the switches below can print, so the notices follow it
    // whichever stream they use.
    std::fflush(stdout);
    // The answers of these calls are dropped, because they are made for the notices alone.
    psx_start_bisect_enabled();
    psx_start_bisect_no_gc_update_in_admit();
    psx_start_bisect_no_tiphold_capture();
    psx_start_bisect_no_catchup();
    psx_start_bisect_no_replay_produce();
    psx_start_bisect_spin_log();
    psx_start_consumer_enabled();
}

// The tests run from narrow to wide. A C string is a pointer too, so its case must come before the
// general one, or "abc" would print as "record". A null string gives "(null)", any other null
// pointer "0". Integers are widened to 64 bits, so that one format serves each width and keeps the
// sign: int -1 prints -1, uint32_t 0xFFFFFFFF prints 4294967295.
template <typename T> void print_answer(const char* name, T value) {
    if constexpr (std::is_same_v<T, const char*>)
        std::printf("%s=%s\n", name, value != nullptr ? value : "(null)");
    else if constexpr (std::is_pointer_v<T>)
        std::printf("%s=%s\n", name, value != nullptr ? "record" : "0");
    else if constexpr (std::is_signed_v<T>)
        std::printf("%s=%lld\n", name, static_cast<long long>(value));
    else
        std::printf("%s=%llu\n", name, static_cast<unsigned long long>(value));
}

void print_stubs() {
// The entry lists are macros that apply this one to each of their rows, so an entry added there is
// printed here without a change. args brings its own parentheses, which makes "name args" a
// complete call, and #name gives the label.
#define NETPLAY_PROBE_PRINT(type, name, params, args, answer) print_answer<type>(#name, name args);
    PSX_NETPLAY_VALUE_ENTRIES(NETPLAY_PROBE_PRINT)
#undef NETPLAY_PROBE_PRINT
#define NETPLAY_PROBE_RECORD(name) print_answer<const void*>(#name, name());
    PSX_NETPLAY_RECORD_ENTRIES(NETPLAY_PROBE_RECORD)
#undef NETPLAY_PROBE_RECORD
    print_answer<const void*>("psx_lobby_join_info", psx_lobby_join_info());
    // These calls are written out by hand with zeros and null pointers, so the labels must be kept
    // equal to the function names here.
    print_answer<uint32_t>("np_sched_wire_for_sim", np_sched_wire_for_sim(0));
    print_answer<const char*>("np_sched_admit_stall_tag", np_sched_admit_stall_tag());
    print_answer<int>("np_sched_on_remote_miss", np_sched_on_remote_miss(0, 0, 0, 0, 0, nullptr));
    print_answer<int>("psx_lobby_seat_valid", psx_lobby_seat_valid(0));
    print_answer<int>("psx_netplay_diag_snapshot",
                      psx_netplay_diag_snapshot(nullptr, 0, nullptr, nullptr));
    print_answer<int>("psx_netplay_live_pad_buttons", psx_netplay_live_pad_buttons(nullptr));
    print_answer<int>("psx_lobby_mod_xfer_failed", psx_lobby_mod_xfer_failed(nullptr, 0));
    print_answer<int>("psx_lobby_json_str", psx_lobby_json_str(nullptr, nullptr, nullptr, 0));
    print_answer<int>("psx_lobby_replay_room", psx_lobby_replay_room(nullptr, nullptr, 0, 0));
    print_answer<int>("psx_lobby_ingest_record", psx_lobby_ingest_record(nullptr, nullptr, 0, 0));
    print_answer<int>("psx_lobby_settle_session_bios",
                      psx_lobby_settle_session_bios(nullptr, 0, nullptr, nullptr, 0));
    print_answer<const char*>("psx_lobby_default_url", psx_lobby_default_url());
}

} // namespace

int main(int argc, char** argv) {
    // Every command below also tests the exact argument count, so "config x" matches nothing and
    // ends in usage with status 2.
    if (argc < 2) return usage();
    const char* what = argv[1];
    if (std::strcmp(what, "config") == 0 && argc == 2) {
        print_config(env_config());
        return 0;
    }
    if (std::strcmp(what, "start") == 0 && argc == 2) {
        // C++ leaves the order of the two arguments open, so neither the start call nor env_config
        // may depend on the other having run. The status is 1 whatever the start call answers.
        netplay_start_failure(psx_netplay_start(nullptr), env_config());
        return 1;
    }
    if (std::strcmp(what, "parse-crc") == 0 && argc == 3) {
        std::printf("%08X\n", netplay_bios_parse_crc(argv[2]));
        return 0;
    }
    if (std::strcmp(what, "exit-text") == 0 && argc == 3) {
        // A null answer is replaced before printing, since passing null to %s is undefined. It
        // still counts as an answer, so the status stays 0.
        const char* text = netplay_exit_reason_text(argv[2]);
        std::printf("%s\n", text != nullptr ? text : "(null)");
        return 0;
    }
    if (std::strcmp(what, "stubs") == 0 && argc == 2) {
        print_stubs();
        return 0;
    }
    return usage();
}
