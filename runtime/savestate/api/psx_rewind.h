// Rewind: a raw snapshot every few guest frames into the snapshot ring, with a 128 x 96
// thumbnail of the displayed frame for each, and an overlay that walks back through them and
// resumes from the chosen one. Snapshots are taken and loaded only at the interrupt check's safe
// point. Settings come from the host and the environment (PSX_REWIND, PSX_REWIND_INTERVAL,
// PSX_REWIND_FMV_INTERVAL, PSX_REWIND_DEPTH). Main thread only.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

inline constexpr int kRewindThumbW = 128;
inline constexpr int kRewindThumbH = 96;

// ---- Configuration, in this order at session set-up ----
void psx_rewind_set_enabled(int flag);
void psx_rewind_set_depth(int depth);
void psx_rewind_set_interval(int frames);
// Allocates the ring and thumbnail tables for the resolved depth; nothing when rewind is off.
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
// Resolves the settings on first use and answers whether rewind is on.
int rewind_wanted();
void psx_rewind_shutdown();
// Forgets every snapshot (a disc tray cycle); returns how many were listed.
int psx_rewind_discard_history();
int psx_rewind_set_title_blocked(int blocked);
int psx_rewind_title_blocked();

// ---- Queries ----
int psx_rewind_enabled();
int psx_rewind_is_open();
int psx_rewind_snap_count();
float psx_rewind_slide();
int psx_rewind_needs_present();

// ---- Per frame ----
void psx_rewind_note_frame();
void psx_rewind_present_tick(unsigned now_ms);
// The interrupt check's safe point, after the save-state poll: a chosen snapshot is loaded
// (resuming there), else a due snapshot is captured.
int psx_rewind_poll(CPUState* cpu, int32_t resume_pc_hint);

// ---- The overlay ----
int psx_rewind_toggle();
void psx_rewind_move(int delta);
int psx_rewind_accept();
int psx_rewind_cancel();
void psx_rewind_nav_held(int left, int right, int accept, int cancel, unsigned now_ms);

// ---- What the overlay image shows ----
struct RewindThumb {
    uint32_t tick;
    uint32_t pixels[kRewindThumbW * kRewindThumbH];
};
struct RewindView {
    int count;
    int selected;
    const RewindThumb* thumbs; // count entries, oldest first
};
RewindView psx_rewind_view();
// 1 with the 640 x 176 strip while the slide position is above 0.01; else 0 with no pixels and
// zero sizes.
int psx_rewind_overlay_image(uint32_t** pixels, int* width, int* height);
// Whether the strip must be composed again (and clears the mark).
int psx_rewind_take_recompose();
