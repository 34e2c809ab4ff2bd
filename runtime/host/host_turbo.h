// Fast-forward, load turbo and the FMV auto-skip: decided once per host frame, each with a
// presentation decimation that picks which frames reach the window and how the others are
// paced. Main thread only.
#pragma once

#include "host_base/host_session.h"

#include <cstdint>

// Frames of turbo kept after a load ends, unless a mod chose its own.
inline constexpr int32_t kTurboDefaultReleaseFrames = 6;

// The fast-forward, load turbo and FMV auto-skip settings and their state.
struct HostTurbo {
    // Fast-forward.
    double fast_forward_preference = kSessionDefaultFastForwardSpeed;
    uint8_t fast_forward_toggle_mode = 0; // 1: pressing the key toggles the lock
    int32_t manual_turbo_latched = 0;
    int32_t presentation_fast_forward = 0;
    // Load turbo (set by a mod's load acceleration, reset at each game start).
    int32_t turbo_loads_enabled = 0;
    int32_t turbo_load_release_frames = kTurboDefaultReleaseFrames;
    int32_t turbo_load_wall_multiplier = 0;
    uint64_t turbo_loads_frames = 0;
    // FMV auto-skip (from the game configuration).
    int32_t auto_skip_fmv = 0;
    int32_t fmv_skip_no_xa = 0;
    int32_t fmv_skip_no_xa_hold = 4;
    uint32_t fmv_skip_total_table = 0;
    uint32_t fmv_skip_movie_id = 0;
    uint16_t fmv_skip_end_total = 0;
};
extern HostTurbo g_host_turbo;

// The fast-forward speed: -1 unlimited, else 1.0 to 16.0 (environment) or 1.0 to 5.0 (preference).
double manual_fast_forward_multiplier();
// Flips the fast-forward lock and shows the new state (the "TurboToggle" key).
void fast_forward_toggle_flip();
// The toggle latch of the pad shortcut and the "Turbo" key (body step 13.8).
void fast_forward_toggle_poll_buttons();
// Whether fast-forward is on this frame.
bool fast_forward_decide();

struct TurboState {
    bool load_turbo; // load turbo or the BIOS boot turbo
    uint32_t load_run;
    bool loading;
};
// The load turbo decision of this frame, from the drive's state.
TurboState load_turbo_decide();
// The same for a frame whose loading state is given (the game has started and the drive reads).
TurboState load_turbo_step(bool loading);
// The game start: load turbo off with its default release, then on when a mod asked for load
// acceleration (multiplier 0 uncapped, -1 no request).
void load_turbo_session_start(int32_t multiplier, int32_t release_frames);
// The FMV auto-skip of this frame; true when it skipped the movie.
bool fmv_auto_skip_step();
// The same with the MDEC's decode count and whether an XA stream plays given.
bool fmv_auto_skip_with(uint32_t decodes, bool xa);

// The presentation decimations (body steps 24 to 27): true skips this frame's presentation.
// Fast-forward and turbo report whether they paced the frame themselves.
bool fast_forward_decimate(bool on, bool* paced);
bool turbo_decimate(bool turbo, bool* paced);
bool fmv_skip_decimate(bool skipped);
bool netplay_fmv_decimate(bool depth24);

// The resume reset after a pause or menu: present-skip counters and FMV-skip tracking.
void turbo_reset_present_counters();
