// The settings record of a netplay session, its defaults and environment overrides, the lobby
// endpoint, and the opt-in Start-button traces ("start-bisect", "start-consumer") that compare
// how Start travels from the host's devices to the emulated pad offline and online.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kNetplayAddressBytes = 64;   // 63 characters and the terminator
inline constexpr size_t kNetplayContentFpBytes = 65; // 64 hexadecimal digits and the terminator
inline constexpr int kNetplaySeatMapEntries = 8;
inline constexpr int kNetplayTransportIce = 1;
inline constexpr int kNetplayTransportLan = 2;
inline constexpr int kNetplayModeRollback = 1;

// The record handed to the transport; fixed layout (checked below).
struct PsxNetplayConfig {
    int32_t enabled;
    int32_t slot;
    int32_t launch_flag1;
    int32_t launch_value1;
    int32_t host_spectates;
    int32_t seat_map_valid;
    int32_t seat_map[kNetplaySeatMapEntries];
    int32_t seat_map_extra;
    int32_t slot_count;
    int32_t launch_slots;
    int32_t launch_value2;
    int32_t input_player; // -1: automatic
    int32_t delay;
    int32_t prediction;
    int32_t launch_flag2;
    int32_t launch_flag3;
    int32_t ice_hub;
    int32_t force_turn;
    int32_t transport; // 0 default, 1 ICE, 2 LAN
    int32_t mode;      // 0 delay-based lockstep, 1 rollback
    int32_t guest_memcard;
    char content_fp[kNetplayContentFpBytes];
    uint32_t session_id;
    char bind[kNetplayAddressBytes];
    char peer[kNetplayAddressBytes];
};
static_assert(sizeof(PsxNetplayConfig) == 312);
static_assert(offsetof(PsxNetplayConfig, slot) == 4);
static_assert(offsetof(PsxNetplayConfig, launch_flag1) == 8);
static_assert(offsetof(PsxNetplayConfig, launch_value1) == 12);
static_assert(offsetof(PsxNetplayConfig, host_spectates) == 16);
static_assert(offsetof(PsxNetplayConfig, seat_map_valid) == 20);
static_assert(offsetof(PsxNetplayConfig, seat_map) == 24);
static_assert(offsetof(PsxNetplayConfig, seat_map_extra) == 56);
static_assert(offsetof(PsxNetplayConfig, slot_count) == 60);
static_assert(offsetof(PsxNetplayConfig, launch_slots) == 64);
static_assert(offsetof(PsxNetplayConfig, launch_value2) == 68);
static_assert(offsetof(PsxNetplayConfig, input_player) == 72);
static_assert(offsetof(PsxNetplayConfig, delay) == 76);
static_assert(offsetof(PsxNetplayConfig, prediction) == 80);
static_assert(offsetof(PsxNetplayConfig, launch_flag2) == 84);
static_assert(offsetof(PsxNetplayConfig, launch_flag3) == 88);
static_assert(offsetof(PsxNetplayConfig, ice_hub) == 92);
static_assert(offsetof(PsxNetplayConfig, force_turn) == 96);
static_assert(offsetof(PsxNetplayConfig, transport) == 100);
static_assert(offsetof(PsxNetplayConfig, mode) == 104);
static_assert(offsetof(PsxNetplayConfig, guest_memcard) == 108);
static_assert(offsetof(PsxNetplayConfig, content_fp) == 112);
static_assert(offsetof(PsxNetplayConfig, session_id) == 180);
static_assert(offsetof(PsxNetplayConfig, bind) == 184);
static_assert(offsetof(PsxNetplayConfig, peer) == 248);

extern "C" {

// Zero-fills the record, then slot_count 2, input_player -1, delay 2, prediction 4, session_id 1
// and bind "0.0.0.0:7777". Null is ignored.
void psx_netplay_config_defaults(PsxNetplayConfig* config);
// PSX_NETPLAY and the PSX_NET_* overrides. Numbers read as decimal (leading blanks, a sign,
// leading digits) and saturate at the field's limits. Null is ignored.
void psx_netplay_apply_env(PsxNetplayConfig* config);
// Puts `fingerprint` (cut to 64 characters) into the record's content fingerprint. Null is ignored.
void psx_netplay_set_content_fp(PsxNetplayConfig* config, const char* fingerprint);
// Mixes `value`'s eight hexadecimal digits into the last eight digits of the content fingerprint,
// digit by digit by exclusive-or, so peers running different guest timing never match. Mixed
// digits take the fingerprint's letter case; a fingerprint shorter than eight characters, or one
// whose last eight are not all hexadecimal digits, is left as it is (answer 0). Answers 1 when
// mixed.
int psx_netplay_mix_content_fp(PsxNetplayConfig* config, uint32_t value);
// The value peers must agree on for a guest cycle scale other than 1: the scale in the upper
// 24 bits, the batch profile in the lowest 8.
uint32_t psx_netplay_cycle_scale_mix(uint32_t scale, int32_t batch_profile);
// PSX_NET_LOBBY_URL when set and non-empty, else the built-in endpoint on this machine.
const char* psx_lobby_default_url();

// ---- Start diagnostics: each on only for the exact value "1", read once; the first answer
// that is on prints the switch's notice on standard error ----
int psx_start_bisect_enabled();
int psx_start_bisect_no_gc_update_in_admit();
int psx_start_bisect_no_tiphold_capture();
int psx_start_bisect_no_catchup();
int psx_start_bisect_no_replay_produce();
int psx_start_bisect_spin_log();
// One trace line while start-bisect is on. sdl, cap, deb and sio print "1"/"0", or "na" when
// negative; `path` null prints "?".
void psx_start_bisect_log(const char* path, int sim, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim);
int psx_start_consumer_enabled();
// 1, 2, 3 ... per call (sampled offline frames) while start-consumer is on; 0 when off.
int psx_start_consumer_offline_frame();
// One line per change of slot 0 or 1's Start state or tick while start-consumer is on.
void psx_start_consumer_note(unsigned slot, int sim, unsigned buttons);

} // extern "C"
