// The save-state menu's image: a 640 x 480 ARGB panel listing three of the twelve slots with
// thumbnails and dates, composed on the main thread only when something it shows changed. The
// host frame owns the menu's input and tells this module what is open and selected.
#pragma once

#include <cstdint>

inline constexpr int kSavestateMenuW = 640;
inline constexpr int kSavestateMenuH = 480;

// Clamps the slot to 0..11 and returns it; a change of either marks the panel.
int psx_savestate_menu_set_state(int open, int slot);
// Why saving and loading are unavailable (null or empty: available), at most 95 characters.
void psx_savestate_menu_set_unavailable(const char* reason);
void psx_savestate_menu_get_state(int* open, int* slot, int* unavailable);
// After a successful save or a disc tray cycle.
void psx_savestate_menu_note_slots_changed();
int psx_savestate_menu_needs_present();
// 1 with the panel while the menu is open; else 0 with no pixels and zero sizes.
int psx_savestate_menu_overlay_image(uint32_t** pixels, int* width, int* height);
