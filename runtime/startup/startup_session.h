// The parts of the session set-up that deal with the disc and with the window.
#pragma once

#include "startup/startup_config.h"
#include "startup/startup_options.h"

#include <filesystem>
#include <string>

// Mounts the session disc (empty: none), hands a roster of discs to the drive with the disc-tray
// hook, arms the warm CD routes, identifies the disc's region, arms the text image guard and sets
// the disc speed. False after the "Disc Could Not Be Mounted" warning.
bool session_mount_disc(const StartupValues& v, const std::string& disc, const char* argv0);

// The game window with its icon, the audio stream and the SDL presentation path (renderer,
// staging buffer, streaming texture); an OpenGL choice without a context falls back to software.
// An OpenGL window is high-density when the output scale asked for is 2x or more or matches the
// display. False after a failure line.
bool session_open_window(const StartupOptions& o, const StartupValues& v, const std::string& title,
                         int renderer, int requested_scale, const char* argv0);
// The hidden OpenGL validation window; false after a failure line (SDL shut down). `pinned`:
// netplay or a dual raster holds the output scale, else the context's own is read back.
bool session_open_hidden_gl(bool pinned);

// The texture filter: PSX_TEXTURE_FILTER over the configured one, handed to the renderer unless a
// mod chose its own.
void session_apply_texture_filter(StartupValues& v);
// The renderer's drawing settings (PGXP depth, colour perspective and seams, FMV chroma, texture
// level of detail and anisotropy, accurate blending, depth-clear threshold, texture-window
// batching): each environment override over the configured value.
void session_apply_render_settings(const StartupValues& v);

// The session's back end: `renderer` 0 software, 1 OpenGL (Vulkan is not built: OpenGL offline,
// software in a match). A match draws in software at 1x; OpenGL only presents it (dual raster).
// `refused` after the line saying the title's netplay profile needs OpenGL.
struct SessionRenderer {
    int renderer = 0;
    bool dual_raster = false;
    bool refused = false;
};
SessionRenderer session_select_renderer(const StartupOptions& o, bool netplay);
// The output factor a session may use: offline the one asked for; in a match only a dual raster
// presents above 1x (said when above 1), anything else simulates and presents at 1x.
int session_netplay_scale(int factor, bool netplay, bool dual_raster);

// The plugins' display hooks back to none before a session's plugins activate (scene predicates,
// native-wide correction, backdrop preload, draw-distance clamp, cycle-scale gate, render passes),
// after the first session also the RAM size request and the texture-bank resolver and batching;
// then the texture banks and the plugins' guest memory start the session. False when either
// cannot.
bool session_reset_mod_display(bool later_session);

// A new run's video state: the applied resolution and boot settings are taken afresh when the
// window opens, the execution generation advances (skipping 0), and the mounted-disc resolvers
// and the disc tray start empty.
void session_reset_video_state();
// Zeroes what the previous run's guest code left in the debug and dispatch bookkeeping: the
// current function, the last store's address, the call-unit and dispatch depths.
void session_reset_guest_depths();

// ---- Netplay steps of the session (the glue itself is startup_netplay.h) ----
// With netplay asked for: the disc checked against the match's expectation, the bind address,
// then the transport started (a failure is reported; a match from the lobby goes on offline).
// False after a refusal or a failed start outside the lobby: the process ends with exit 1.
bool session_start_netplay(PsxNetplayConfig& net, const StartupValues& v, const std::string& disc);
// While a match runs: the tick-0 admission before the guest first runs and the uncapped present;
// a rematch (a later session) also reports its admission state. False when a return to the lobby
// is pending instead.
bool session_netplay_start_barrier(bool later_session);
// "fenwarp: rematch enter-guest ..." with the admission wait, the device-service and call-unit
// depths and the guest cycle count.
std::string netplay_rematch_admission_line();
// The aspect code a match agrees on for a display shape: 2 for 21:9, 1 for 16:9, else 0 (also for
// a size that is not positive).
int netplay_aspect_code(int num, int den);
// The mods' commit for a netplay session: through the title's netplay profile (with the match's
// or the player's aspect), else the own-view commit without content negotiation, else the matched
// or the direct one. False with the reason in `error`.
bool netplay_commit_mods(const std::filesystem::path& disc, std::string* error);
// In a match, mods that extend the memory cards are refused (false after the line).
bool session_netplay_mods_allowed(bool netplay);
// In a match, a netplay profile that fixes the aspect sets the display to it; then the local
// split-screen half's aspect.
void session_netplay_mod_aspect(bool netplay);
// In a match whose profile needs retained texture banks, false (after the line) without them.
bool session_netplay_texture_banks_ok(bool netplay);
// The end that keeps the lobby: the session torn down, the mods' netplay state ended, the lobby
// disconnected, SDL shut down. Returns 0.
int session_lobby_return_end();
