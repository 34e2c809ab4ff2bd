// Netplay settings from the environment, the lobby endpoint and the Start-button traces.
#include "savestate/api/netplay_config.h"

#include "host_base/host_clock.h"
#include "mods/api/mod_netplay_profile.h"
#include "platform/platform_env.h"
#include "platform/platform_switch_read.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace {

constexpr int32_t kDefaultSlotCount = 2;
constexpr int32_t kAutomaticInputPlayer = -1;
constexpr int32_t kDefaultDelay = 2;
constexpr int32_t kDefaultPrediction = 4;
constexpr uint32_t kDefaultSessionId = 1;
constexpr const char* kDefaultBind = "0.0.0.0:7777";
// No lobby client exists in this build: the built-in endpoint never leaves the machine.
constexpr const char* kBuiltInLobbyUrl = "ws://127.0.0.1:8765";
// Pressed reads as a clear bit: buttons 0xFFFF means Start is up, 0xFFF7 means it is held.
constexpr unsigned kStartButton = 0x0008; // active low
// Sizes StartTraces::slots and is also the bound psx_start_consumer_note checks before indexing
// it.
constexpr unsigned kConsumerSlots = 2;

// The variable's text when it is set and not empty.
std::optional<std::string> env_text(std::optional<std::string> v) {
    if (v && v->empty()) v.reset();
    return v;
}

// A set number saturated into the field's range.
void read_int(const std::optional<int64_t>& value, int32_t* field) {
    // An unset variable leaves the field alone. The clamp is done in 64 bits before the cast, so
    // 3000000000 becomes 2147483647 instead of wrapping negative. No narrower limit for the
    // particular setting is applied here.
    if (value)
        *field = static_cast<int32_t>(std::clamp<int64_t>(
            *value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Unset or empty text keeps the address already there. Text too long for the field is cut to its
// size less one, and snprintf always terminates it.
void read_address(const std::optional<std::string>& text, char (&field)[kNetplayAddressBytes]) {
    if (text && !text->empty()) std::snprintf(field, sizeof field, "%s", text->c_str());
}

// Three outcomes: on writes 1, off writes 0, and unset keeps the value, so the variable can also
// turn off a flag that was set earlier.
void read_flag(const std::optional<bool>& on, int32_t* field) {
    if (on) *field = *on ? 1 : 0;
}

// One diagnostic switch: on only for the exact value "1"; its notice once when on.
int exact_one_switch(PlatformEnvCached<int>& cache, bool (*read)(), const char* notice) {
    // The switch is read and the notice printed inside the cache's loader, so each caller must
    // pass a cache of its own; a shared one would hand one switch's answer to another.
    return cache.get([&] {
        const int on = read() ? 1 : 0;
        if (on && notice != nullptr) {
            std::fprintf(stderr, "%s\n", notice);
            std::fflush(stderr);
        }
        return on;
    });
}

// A negative sample means the caller had no reading at that point and prints as "na", which keeps
// it distinct from a released button.
const char* trace_bit(int v) {
    if (v < 0) return "na";
    return v != 0 ? "1" : "0";
}

// The last line printed for one slot. The tick and start values mean nothing until noted is true,
// which is how a first note is told from a repeat at tick 0.
struct ConsumerSlot {
    bool noted = false;
    int tick = 0;
    int start = 0;
};

// Line numbers and frame count for the two traces. They run for the life of the process; nothing
// in these functions sets them back.
struct StartTraces {
    unsigned bisect_lines = 0;
    unsigned consumer_lines = 0;
    int offline_frames = 0;
    ConsumerSlot slots[kConsumerSlots];
};

StartTraces& traces() {
    static StartTraces t;
    return t;
}

} // namespace

extern "C" {

// Overwrites the whole struct, so it has to run before psx_netplay_apply_env and
// psx_netplay_set_content_fp or their results are lost. Fields not named below end up zeroed, and
// a null config is ignored.
void psx_netplay_config_defaults(PsxNetplayConfig* config) {
    if (config == nullptr) return;
    *config = PsxNetplayConfig{};
    config->slot_count = kDefaultSlotCount;
    config->input_player = kAutomaticInputPlayer;
    config->delay = kDefaultDelay;
    config->prediction = kDefaultPrediction;
    config->session_id = kDefaultSessionId;
    std::snprintf(config->bind, sizeof config->bind, "%s", kDefaultBind);
}

// Overlays the environment on whatever the config already holds: a variable that is unset leaves
// its field as it was. Numbers are only saturated to the field's type, and unrecognised transport
// or mode words change nothing.
void psx_netplay_apply_env(PsxNetplayConfig* config) {
    if (config == nullptr) return;
    // This switch can only turn netplay on; when it is off, an enabled flag set earlier stays set.
    // The force_turn switch below works the same way.
    if (fenwarp_switch::PSX_NETPLAY()) config->enabled = 1;
    read_int(fenwarp_switch::PSX_NET_SLOT(), &config->slot);
    read_int(fenwarp_switch::PSX_NET_SLOTS(), &config->slot_count);
    read_int(fenwarp_switch::PSX_NET_INPUT_PLAYER(), &config->input_player);
    read_int(fenwarp_switch::PSX_NET_DELAY(), &config->delay);
    read_int(fenwarp_switch::PSX_NET_PREDICTION(), &config->prediction);
    // The id is unsigned, so it gets its own clamp: -5 becomes 0 and 4294967296 becomes
    // 4294967295.
    if (const std::optional<int64_t> id = fenwarp_switch::PSX_NET_SESSION_ID())
        config->session_id = static_cast<uint32_t>(
            std::clamp<int64_t>(*id, 0, std::numeric_limits<uint32_t>::max()));
    read_address(fenwarp_switch::PSX_NET_BIND(), config->bind);
    read_address(fenwarp_switch::PSX_NET_PEER(), config->peer);
    if (std::optional<std::string> v = env_text(fenwarp_switch::PSX_NET_TRANSPORT())) {
        if (*v == "ice" || *v == "ICE") config->transport = kNetplayTransportIce;
        if (*v == "lan" || *v == "LAN") config->transport = kNetplayTransportLan;
    }
    if (fenwarp_switch::PSX_NET_FORCE_TURN()) config->force_turn = 1;
    if (std::optional<std::string> v = env_text(fenwarp_switch::PSX_NET_MODE())) {
        if (*v == "rollback" || *v == "rb") config->mode = kNetplayModeRollback;
        if (*v == "delay" || *v == "delay-sync") config->mode = 0;
    }
    read_flag(fenwarp_switch::PSX_NET_GUEST_MEMCARD(), &config->guest_memcard);
    read_flag(fenwarp_switch::PSX_NET_HOST_SPECTATES(), &config->host_spectates);
    // Must stay after the mode has been read: it overrides both PSX_NET_MODE and a mode already in
    // the config, so rollback cannot be selected when the mod profile does not support it.
    if (psx_mod_netplay_rollback_supported() == 0) config->mode = 0;
}

// A null fingerprint clears the field. Longer text is cut to fit, and the cut text is then what
// psx_netplay_mix_content_fp works on, including its last eight characters.
void psx_netplay_set_content_fp(PsxNetplayConfig* config, const char* fingerprint) {
    if (!config) return;
    std::snprintf(config->content_fp, sizeof config->content_fp, "%s",
                  fingerprint ? fingerprint : "");
}

// XORs value into the last eight hex digits of the fingerprint, in place, and returns 1. Earlier
// characters and the length stay the same. It returns 0, with the text unchanged, for a null
// config, fewer than eight characters or a non-hex character in the tail.
int psx_netplay_mix_content_fp(PsxNetplayConfig* config, uint32_t value) {
    constexpr size_t kMixedDigits = 8;
    constexpr unsigned kBitsPerDigit = 4;
    if (!config) return 0;
    char* fp = config->content_fp;
    const size_t n = strnlen(fp, sizeof config->content_fp);
    if (n < kMixedDigits) return 0;
    char* tail = fp + n - kMixedDigits;
    // The whole tail is checked before any digit is written, so a rejected fingerprint is not left
    // half mixed.
    for (size_t i = 0; i < kMixedDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(tail[i]))) return 0;
    // Mixed digits follow the fingerprint's own letter case.
    const bool upper = std::any_of(fp, fp + n, [](char c) { return c >= 'A' && c <= 'F'; });
    const char* const digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (size_t i = 0; i < kMixedDigits; ++i) {
        // The leftmost tail digit takes the highest four bits: i = 0 shifts by 28, i = 7 by 0. For
        // example, tail "0000000f" mixed with 0x10000001 becomes "1000000e".
        const unsigned shift = static_cast<unsigned>(kMixedDigits - 1 - i) * kBitsPerDigit;
        const char c = tail[i];
        const unsigned digit = std::isdigit(static_cast<unsigned char>(c))
                                   ? static_cast<unsigned>(c - '0')
                                   : static_cast<unsigned>(std::tolower(c) - 'a' + 10);
        const unsigned mixed = (digit ^ (value >> shift)) & 0xFu;
        tail[i] = digits[mixed];
    }
    return 1;
}

// Packs both settings into one word, the profile in the low byte and the scale above it: scale 3
// with profile 2 gives 0x302. The mask stops a negative profile from spilling into the scale bits;
// -1 becomes 0xFF.
uint32_t psx_netplay_cycle_scale_mix(uint32_t scale, int32_t batch_profile) {
    constexpr unsigned kScaleShift = 8;
    constexpr uint32_t kProfileMask = 0xFFu;
    return (scale << kScaleShift) | (static_cast<uint32_t>(batch_profile) & kProfileMask);
}

const char* psx_lobby_default_url() {
    static PlatformEnvCached<std::string> url;
    // An empty variable counts as unset, so it also falls back to the built-in address.
    url.get([] {
        std::optional<std::string> v = env_text(fenwarp_switch::PSX_NET_LOBBY_URL());
        return v ? *v : std::string(kBuiltInLobbyUrl);
    });
    return url.value.c_str(); // the cached text itself, which lives on
}

int psx_start_bisect_enabled() {
    static PlatformEnvCached<int> cache;
    return exact_one_switch(cache, &fenwarp_switch::PSX_START_BISECT,
                            "fenwarp: start-bisect ON (PSX_START_BISECT=1 — every "
                            "SDL/cap/stage/sio Start sample; hold Start 1s offline + online; "
                            "compare streams)");
}

int psx_start_bisect_no_gc_update_in_admit() {
    static PlatformEnvCached<int> cache;
    return exact_one_switch(cache, &fenwarp_switch::PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT,
                            "fenwarp: start-bisect NO GameControllerUpdate in admit spin");
}

int psx_start_bisect_no_tiphold_capture() {
    static PlatformEnvCached<int> cache;
    return exact_one_switch(cache, &fenwarp_switch::PSX_START_BISECT_NO_TIPHOLD_CAPTURE,
                            "fenwarp: start-bisect NO TipHold capture refresh");
}

int psx_start_bisect_no_catchup() {
    static PlatformEnvCached<int> cache;
    return exact_one_switch(cache, &fenwarp_switch::PSX_START_BISECT_NO_CATCHUP,
                            "fenwarp: start-bisect NO catch-up budget");
}

int psx_start_bisect_no_replay_produce() {
    static PlatformEnvCached<int> cache;
    return exact_one_switch(cache, &fenwarp_switch::PSX_START_BISECT_NO_REPLAY_PRODUCE,
                            "fenwarp: start-bisect NO Replay tip produce");
}

// The null message makes this switch silent: turning it on prints no notice.
int psx_start_bisect_spin_log() {
    static PlatformEnvCached<int> cache;
    return exact_one_switch(cache, &fenwarp_switch::PSX_START_BISECT_SPIN, nullptr);
}

int psx_start_consumer_enabled() {
    static PlatformEnvCached<int> cache;
    return exact_one_switch(cache, &fenwarp_switch::PSX_START_CONSUMER,
                            "fenwarp: start-consumer ON (PSX_START_CONSUMER=1 — per-sim Start "
                            "bit at SIO apply; hold Start offline + online; compare game-visible "
                            "timelines)");
}

// Prints one line per sample and does nothing while the switch is off. The four samples go through
// trace_bit and may be "na"; latch, tip_hold and resim are plain flags, where any nonzero value
// prints 1.
void psx_start_bisect_log(const char* path, int sim, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim) {
    if (!psx_start_bisect_enabled()) return;
    // Counted only after the switch test, so the first printed line is n=1 and the numbers have no
    // gaps.
    const unsigned n = ++traces().bisect_lines;
    std::fprintf(stderr,
                 "fenwarp: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s "
                 "deb=%s sio=%s latch=%d tip_hold=%d resim=%d\n",
                 n, "offline", path != nullptr ? path : "?",
                 static_cast<unsigned>(psx_host_mono_ms()), static_cast<unsigned>(sim),
                 trace_bit(sdl), trace_bit(cap), trace_bit(deb), trace_bit(sio), latch ? 1 : 0,
                 tip_hold ? 1 : 0, resim ? 1 : 0);
}

// Counts frames from 1 while the trace is on. A return of 0 means the trace is off, and the count
// does not advance then.
int psx_start_consumer_offline_frame() {
    if (!psx_start_consumer_enabled()) return 0;
    return ++traces().offline_frames;
}

// Prints the Start bit a slot received at a tick, with the edge against that slot's previous line.
// Example: 0xFFFF at sim 10 prints start=0 edge "-", 0xFFF7 at sim 11 prints start=1 with the down
// arrow, and the same note again at sim 11 prints nothing.
void psx_start_consumer_note(unsigned slot, int sim, unsigned buttons) {
    if (slot >= kConsumerSlots || !psx_start_consumer_enabled()) return;
    ConsumerSlot& s = traces().slots[slot];
    const int start = (buttons & kStartButton) == 0 ? 1 : 0;
    // Only an exact repeat of tick and Start bit is dropped. A changed bit within one tick still
    // prints, while a change in other buttons alone does not.
    if (s.noted && s.tick == sim && s.start == start) return;
    const char* edge = "-";
    // A slot's first note has nothing to compare with, so it shows "-" even if Start is already
    // held.
    if (s.noted && start != s.start) edge = start ? "↓" : "↑";
    const unsigned n = ++traces().consumer_lines;
    std::fprintf(stderr,
                 "fenwarp: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s "
                 "buttons=%04x wall_ms=%u resim=%d\n",
                 n, "offline", static_cast<unsigned>(sim), static_cast<int>(slot), start, edge,
                 buttons & 0xFFFFu, static_cast<unsigned>(psx_host_mono_ms()), 0);
    // Stored last, because the repeat and edge tests above need the previous values.
    s.noted = true;
    s.tick = sim;
    s.start = start;
}

} // extern "C"
