// The netplay steps of the session set-up and its lobby-return end.
#include "startup/startup_disc_choice.h"
#include "startup/startup_launcher_disc.h"
#include "startup/startup_netplay.h"
#include "startup/startup_session.h"

#include "host/host_mod_present.h"
#include "host/host_turbo.h"
#include "host_base/host_session.h"
#include "host_base/host_video.h"
#include "mod_runtime/mod_lobby_caps.h"
#include "mod_runtime/mod_netplay_plans.h"
#include "mod_runtime/mod_netplay_title.h"
#include "mod_runtime/mod_runtime.h"
#include "mods/api/mod_netplay_profile.h"
#include "mods/api/mod_texture_banks.h"
#include "platform/platform_sdl3.h"
#include "psx/core/psx_cycle_scale.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_idle_skip.h"
#include "psx/core/psx_scheduler.h"
#include "psx/geometry/ws_config.h"
#include "psx/gpu/gpu_diag.h"
#include "psx/ports/psx_netplay.h"
#include "psx/sio/memcard_store.h"
#include "psx_cycles.h"
#include "savestate/api/netplay_config.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Room for the stall text; the whole admission line gets four times as much, 256 bytes. The
// formatting is bounded, so a longer line would be cut rather than overrun.
constexpr int kAdmitTextBytes = 64;
// The display aspects a title's netplay profile can fix, by its aspect code.
struct FixedAspect {
    unsigned num, den;
};
// The position in the table is the aspect code, the same one netplay_aspect_code returns: 0 is
// 4:3, 1 is 16:9 and 2 is 21:9. Reordering the entries would change what the codes mean.
constexpr FixedAspect kNetplayFixedAspects[] = {{4, 3}, {16, 9}, {21, 9}};

struct AspectWord {
    const char* text;
    int32_t code;
};
// Codes 1 and 2 agree with the display aspect codes. A word that is not listed leaves the setting
// at 0, which push_netplay_config stores before it searches.
constexpr AspectWord kLocalViewportAspects[] = {
    {"16:9", 1}, {"21:9", 2}, {"adaptive", 3}, {"fixed", 4}};

// With content negotiation the session plan's fingerprint is what peers compare; a guest cycle
// scale other than 1 changes guest timing, so it is folded in and every peer must run the same.
void session_netplay_content_fp(PsxNetplayConfig& net) {
    // The plan's fingerprint is set before the scale is mixed in, so that the mix lands on the
    // final value. The mix does not depend on negotiation: a scale other than 1 is folded in
    // either way.
    if (FenwarpV4::mod_runtime_netplay_content_negotiation())
        psx_netplay_set_content_fp(&net, FenwarpV4::mod_runtime_session_plan_fp().c_str());
    const uint32_t scale = psx_guest_cycle_scale_config();
    if (scale == 1) return;
    psx_netplay_mix_content_fp(&net, psx_netplay_cycle_scale_mix(scale, g_psx_gcs_batch));
    std::printf("fenwarp: netplay requires guest_cycle_scale %u, batch profile %d on every peer\n",
                scale, g_psx_gcs_batch);
}

} // namespace

// Shapes are compared by cross-multiplying, which avoids rounding but accepts exact ratios only.
// 1920x1080 gives 9*1920 = 17280 = 16*1080, so code 1. 2560x1080 gives 23040 against 21*1080 =
// 22680 and falls to 0, as do 4:3 and sizes of zero or less.
int netplay_aspect_code(int num, int den) {
    if (num <= 0 || den <= 0) return 0;
    if (9 * num == 21 * den) return 2;
    if (9 * num == 16 * den) return 1;
    return 0;
}

// Picks one of four commits. A title with a netplay profile fixes its aspect and takes the
// profile's commit; without content negotiation only the netplay view is committed; otherwise the
// choice depends on whether a lobby match supplied valid capabilities or the peers connect
// directly.
bool netplay_commit_mods(const std::filesystem::path& disc, std::string* error) {
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    const bool matched = caps->valid != 0;
    if (psx_mod_netplay_profile() != nullptr) {
        // The match's display shape when the lobby agreed one, else the player's own.
        const int code = matched ? netplay_aspect_code(static_cast<int>(caps->display_width),
                                                       static_cast<int>(caps->display_height))
                                 : netplay_aspect_code(g_host_session.video_aspect_num,
                                                       g_host_session.video_aspect_den);
        // A result of 0 means the aspect was not accepted, and the title then falls back to code
        // 0, which is 4:3. This is settled before the commit that follows.
        if (psx_mod_netplay_set_aspect(code) == 0) psx_mod_netplay_set_aspect(0);
        return FenwarpV4::mod_runtime_commit_netplay(disc, error);
    }
    if (!FenwarpV4::mod_runtime_netplay_content_negotiation())
        return FenwarpV4::mod_runtime_commit_netplay_view(disc, error);
    return matched ? FenwarpV4::mod_runtime_commit_for_netplay(disc, error)
                   : FenwarpV4::mod_runtime_commit_for_direct_netplay(disc, error);
}

// Extended memory cards block netplay only; an offline session may use them whatever the codec.
bool session_netplay_mods_allowed(bool netplay) {
    if (!netplay || memcard_extension_codec_active() == 0) return true;
    std::fprintf(stderr, "fenwarp: selected mod uses extended memory cards, which are unsupported "
                         "in netplay\n");
    return false;
}

void session_netplay_mod_aspect(bool netplay) {
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    // A profile with an empty aspect mask fixes no shape, so the display aspect is left alone for
    // it, as it is offline.
    if (netplay && profile != nullptr && profile->aspect_mask != 0) {
        const int code = psx_mod_netplay_aspect();
        // A code outside the table is read as entry 0, so code 3 or -1 shows 4:3 instead of
        // reading past the array.
        const FixedAspect& a = kNetplayFixedAspects
            [code >= 0 && code < static_cast<int>(std::size(kNetplayFixedAspects)) ? code : 0];
        psx_mod_set_fixed_display_aspect(a.num, a.den);
    }
    // Called offline as well, with false, so the viewport aspect is handled for both kinds of
    // session.
    apply_netplay_local_viewport_aspect(netplay);
}

// Refuses only when all three hold: the session is netplay, the title's profile needs the banks
// and the backend lacks them.
bool session_netplay_texture_banks_ok(bool netplay) {
    if (!netplay || psx_mod_netplay_requires_texture_banks() == 0 ||
        psx_mod_texture_banks_supported() != 0)
        return true;
    std::fprintf(stderr, "fenwarp: this title's netplay profile requires OpenGL retained texture "
                         "banks; the backend is unavailable\n");
    return false;
}

std::string netplay_rematch_admission_line() {
    char stall[kAdmitTextBytes];
    uint32_t tick = 0;
    int32_t lead = 0;
    psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &lead);
    char line[kAdmitTextBytes * 4];
    std::snprintf(line, sizeof line,
                  "fenwarp: rematch enter-guest sim=%u stall=%s lead=%d device_svc=%d "
                  "call_unit=%d cyc=%llu\n",
                  psx_netplay_sim_tick(), stall, lead, psx_in_device_service,
                  g_dirty_ram.g_call_unit_depth, static_cast<unsigned long long>(psx_cycle_count));
    return line;
}

// Copies the title's netplay rules from its configuration into the globals that the disc check,
// the presenter and the widescreen code use. The split-screen choice must be stored before the
// projection and native-wide values, which are worked out from it.
void push_netplay_config(const FenwarpV4::GameConfig& g) {
    // Starting from a fresh record puts any field not assigned below back to its default.
    g_netplay_disc_expect = FenwarpV4::NetplayDiscExpect{};
    g_netplay_disc_expect.require_cue = g.netplay_require_cue;
    g_netplay_disc_expect.required_tracks = g.netplay_required_tracks;
    g_netplay_disc_expect.check_leadout = g.netplay_has_required_leadout_lba;
    g_netplay_disc_expect.required_leadout_lba =
        static_cast<uint32_t>(g.netplay_required_leadout_lba);
    g_netplay_disc_expect.required_disc_fp = g.netplay_required_disc_fp;
    g_host_mod_present_choice.netplay_local_viewport =
        g.netplay_local_viewport == "vertical_split" ? 1 : 0;
    g_netplay_local_viewport_aspect = 0;
    for (const AspectWord& a : kLocalViewportAspects)
        if (g.netplay_local_viewport_aspect == a.text) g_netplay_local_viewport_aspect = a.code;
    const std::vector<int> sites(g.netplay_local_viewport_width_sites.begin(),
                                 g.netplay_local_viewport_width_sites.end());
    gpu_ws_set_local_viewport_width_sites(sites.data(), static_cast<int>(sites.size()));
    // A projection renderer draws the split screen itself; otherwise each half is native-wide.
    g_host_mod_present_choice.netplay_local_viewport_projection =
        g_host_mod_present_choice.netplay_local_viewport != 0 &&
                g.netplay_local_viewport_renderer == "projection"
            ? 1
            : 0;
    // At most one of the two modes is on. Without "vertical_split" both are off; with it, the
    // "projection" renderer gives projection 1 and native-wide off, and any other renderer gives
    // projection 0 and native-wide on.
    gpu_ws_set_local_viewport_native_wide(
        g_host_mod_present_choice.netplay_local_viewport != 0 &&
        !g_host_mod_present_choice.netplay_local_viewport_projection);
    const std::vector<int> states(g.netplay_local_viewport_state_values.begin(),
                                  g.netplay_local_viewport_state_values.end());
    gpu_ws_set_local_viewport_state_gate(static_cast<int>(g.netplay_local_viewport_state_addr),
                                         states.data(), static_cast<int>(states.size()));
    // A title profile that carries its own netplay settings package negotiates content too.
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    const bool profile_settings = profile != nullptr && profile->settings_package_id != nullptr;
    FenwarpV4::mod_runtime_set_netplay_content_negotiation(g.netplay_content_negotiation ||
                                                           profile_settings);
}

// False means the session must not go on. True does not prove that netplay is running: it is also
// the answer when netplay is disabled, and when a start from the lobby failed and a soft exit was
// requested instead.
bool session_start_netplay(PsxNetplayConfig& net, const StartupValues& v, const std::string& disc) {
    if (!net.enabled) return true;
    const FenwarpV4::NetplayDiscExpect expect = netplay_expect_for_disc(disc);
    const FenwarpV4::DiscIdentity id = FenwarpV4::identify_disc(
        disc, expected_serial_for_disc(disc, v.game_id), 0, false, false, &expect);
    // The fingerprint and the verdict are published before the checks below, so the launcher and
    // the lobby hold this disc's values even when netplay is then refused.
    g_launcher_disc.session_disc_fp = id.toc_fingerprint;
    g_launcher_disc.session_netplay_disc_ok = id.netplay_ok;
    psx_lobby_set_disc_fp(g_launcher_disc.session_disc_fp.c_str());
    if (!id.netplay_ok) {
        std::fprintf(stderr, "fenwarp: netplay refused — disc mount not valid for online (%s)\n",
                     id.netplay_message.empty() ? "TOC fingerprint missing or policy failed"
                                                : id.netplay_message.c_str());
        return false;
    }
    // Tested apart from the verdict above, so a disc that passes the policy without yielding a
    // fingerprint is refused too.
    if (id.toc_fingerprint.empty()) {
        std::fprintf(stderr, "fenwarp: netplay refused — no verified disc TOC fingerprint (mount "
                             "the supported .cue dump)\n");
        return false;
    }
    if (net.bind[0] == '\0') {
        std::fprintf(stderr,
                     "fenwarp: netplay refused — empty bind (bind='%s' peer='%s' "
                     "session=%u)\n",
                     net.bind, net.peer, net.session_id);
        return false;
    }
    // The content fingerprint has to be in the configuration before psx_netplay_start receives it.
    session_netplay_content_fp(net);
    const int code = psx_netplay_start(&net);
    if (code != 0) {
        netplay_start_failure(code, net);
        // A direct session ends here with false, while one that came from the lobby leaves by the
        // soft exit.
        if (!g_host_session.netplay_from_lobby) return false;
        netplay_soft_exit("netplay_start_failed");
        return true;
    }
    apply_netplay_local_viewport_aspect(true);
    const std::string transport = psx_netplay_transport_name();
    std::printf("fenwarp: netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d "
                "bind=%s peer=%s session=%u\n",
                transport.c_str(), net.slot, net.input_player, net.delay, net.force_turn, net.bind,
                transport == "ice" ? "(ice)" : net.peer, net.session_id);
    return true;
}

bool session_netplay_start_barrier(bool later_session) {
    if (!psx_netplay_active()) return true;
    // Pumping first moves waiting system events into SDL's queue, so the flush discards those as
    // well. Keys pressed while the session was loading then do not reach the first ticks.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    std::printf("fenwarp: netplay waiting for peer START + tick-0 admit…\n");
    // Flushed now because the next call may wait a long time for the peer, and the line should be
    // visible meanwhile.
    std::fflush(stdout);
    netplay_barrier_admit(-1);
    // The wait can also end with a request to go back to the lobby. The caller then gets false,
    // before any of the lockstep settings below are changed.
    if (psx_return_to_lobby_requested()) return false;
    netplay_host_present_uncap();
    // Idle skipping and automatic movie skipping are local shortcuts, and lockstep needs every
    // peer to run the same ticks. Neither is switched back on in this function.
    psx_idle_skip_set_enabled(0);
    std::printf("fenwarp: netplay — idle_skip forced off\n");
    g_host_turbo.auto_skip_fmv = 0;
    std::printf("fenwarp: netplay lockstep armed (sim_tick=%u, vsync off)\n",
                psx_netplay_sim_tick());
    if (later_session) std::fputs(netplay_rematch_admission_line().c_str(), stdout);
    std::fflush(stdout);
    return true;
}

// The session teardown keeps the lobby alive, so the lobby is disconnected as a step of its own.
// SDL is shut down last, after everything that may still use it. The 0 is a normal end, not an
// error.
int session_lobby_return_end() {
    teardown_game_session_keep_lobby();
    FenwarpV4::mod_runtime_end_netplay();
    psx_lobby_disconnect();
    SDL_Quit();
    return 0;
}
