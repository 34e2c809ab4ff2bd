// The parts of the session set-up that deal with the disc and with the window.
#pragma once

#include "config/startup_config.h"
#include "config/startup_options.h"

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
// The hidden OpenGL validation window; false after a failure line (SDL shut down).
bool session_open_hidden_gl();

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
// While a match runs: the tick-0 admission before the guest first runs and the uncapped present.
// False when a return to the lobby is pending instead.
bool session_netplay_start_barrier();
// The end that keeps the lobby: the session torn down, the mods' netplay state ended, the lobby
// disconnected, SDL shut down. Returns 0.
int session_lobby_return_end();
