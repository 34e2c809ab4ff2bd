// The host-side netplay glue around the transport: the admission barrier that holds each guest
// frame until the transport admits it, the orderly ways out of a match, the disc expectation a
// match checks, and what presentation does differently while a match runs (CPU-authoritative
// VRAM, uncapped presents, a held frame re-presented while the rollback engine catches up, the
// split-screen crop). Start-up and the host frame call it; the transport is absent, so
// psx_netplay_active() answers 0 and everything here that waits on it stays inert.
#pragma once

#include "psx/disc/disc_identify.h"
#include "savestate/api/netplay_config.h"

#include <cstdint>
#include <map>
#include <string>

struct GpuDisplayInfo;
struct PsxNetPad;

// ---- State start-up fills from the game configuration ----
// The default disc expectation and the fingerprints by upper-cased image stem.
extern FenwarpV4::NetplayDiscExpect g_netplay_disc_expect;
extern std::map<std::string, std::string> g_disc_netplay_fps;
// The user text of the last match end, or null.
extern const char* g_netplay_exit_reason_text;
// The presentation switches of a match: CPU-authoritative GPU in force, OpenGL presents the dual
// raster, the simulation runs at scale 1.
extern int32_t s_netplay_sw_gpu_locked;
extern int32_t s_netplay_gl_present;
extern int32_t s_netplay_sim_native_scale;
// The aspect applied to the local half of the game's vertical split screen
// (g_host_mod_present_choice.netplay_local_viewport, host/host_mod_present.h): 0 none, 1 16:9, 2
// 21:9, 3 adaptive, 4 fixed.
extern int32_t g_netplay_local_viewport_aspect;

// ---- Session glue ----
// Hands the host frame the admission barrier and the soft exit (host/host_netplay_hooks.h).
void netplay_glue_register();
// Holds until the transport admits the next frame (or a lobby return is requested); returns at
// once while netplay is not active. `forced_buttons` is the frame's forced button word, or -1.
void netplay_barrier_admit(int forced_buttons);
// Reports a failed psx_netplay_start: "fenwarp: netplay start failed (...)" with the user text.
void netplay_start_failure(int code, const PsxNetplayConfig& config);
// Ends the match in an orderly way: back to the lobby when it came from there (returns when the
// scheduler could not unwind at once), else shuts the runtime down and exits 0.
void netplay_soft_exit(const char* reason);
// Ends the game session but keeps the lobby and SDL running for the next match.
void teardown_game_session_keep_lobby();
// The disc expectation to check for an image: the default with the fingerprint its stem maps to.
FenwarpV4::NetplayDiscExpect netplay_expect_for_disc(const std::string& image_path);
// The admit stall limit from PSX_NET_ADMIT_STALL_MS (2,000..600,000 ms, else 20,000), read once.
uint32_t netplay_admit_stall_limit_ms();

// This peer's pad for the transport: a forced button word (-1 none) with the D-pad on the left
// stick in analog mode; a headless peer of a negotiated match sends a released pad under those
// rules, one without negotiation a released DualShock; a window peer reads its device. The mods'
// netplay input plugin transforms it when this peer plays slot 0.
PsxNetPad netplay_local_pad_sample(int forced_buttons);

// ---- Presentation glue ----
void psx_frontend_netplay_force_sw_gpu();
// OpenGL presents the dual raster: switch set, OpenGL live without read-back, CPU-auth dual on.
bool netplay_gl_dual_quality();
// Drops the present cap for a match; the restore brings back the host's own swap interval.
void netplay_host_present_uncap();
void netplay_host_present_restore();
// Re-presents the last frame, at most once per held-frame interval.
void netplay_hold_last_present_tick();
// The held-frame interval: the frame period rounded to whole milliseconds, clamped to 8..33.
uint32_t netplay_hold_interval_ms(double frame_period_ms);
// Whether a catch-up replay with `frames_remaining` frames left presents live now (at most once
// per 150 ms and only with more than 24 frames left).
bool netplay_replay_catchup_should_live_present(unsigned frames_remaining);
// Records a present for the PSX_NETPLAY_TIMING trace.
void netplay_note_present();
void apply_netplay_local_viewport_aspect(bool active);
// 0 or 1 (the local player's half of a vertical split screen), or -1.
int netplay_local_viewport_slot();
bool netplay_game_local_view(const GpuDisplayInfo& info, int* x, int* y, int* width, int* height);
// Crops a presented frame to the local half in place; 1 when it cropped.
int crop_present_to_netplay_local_viewport(uint32_t* pixels, int* width, int rows);
// The crop itself: keeps the left half (port 0) or the half ending at the right edge (port 1)
// of every row, packed; false (nothing changed) for a null buffer, no rows, a width below 2 or a
// port other than 0 and 1.
bool netplay_crop_to_half(uint32_t* pixels, int* width, int rows, int port);
