// The fallback game menu: with two or more discs and no full in-game menu attached, a small menu
// lets the player pick a disc and insert it; the host draws it as a 640 x 480 ARGB image over the
// game. Main thread only.
#pragma once

#include <cstdint>

// Navigation codes of psx_runtime_menu_input.
enum RuntimeMenuCode : unsigned {
    kRuntimeMenuToggle = 0,
    kRuntimeMenuBack = 1,
    kRuntimeMenuUp = 2,
    kRuntimeMenuDown = 3,
    kRuntimeMenuLeft = 4,
    kRuntimeMenuRight = 5,
    kRuntimeMenuAccept = 6,
};

struct RecompRuntimeUi;

// (Re)creates the menu for the session; none with fewer than two discs.
void psx_runtime_menu_init();
// 1 when the menu opened; 0 without a menu, with the fallback off or under netplay.
int psx_runtime_menu_open();
void psx_runtime_menu_close();
int psx_runtime_menu_is_open();
// A press of a navigation code (0..6), `arg` the auto-repeat flag; codes above 6 are ignored.
void psx_runtime_menu_input(unsigned code, int arg);
// 1 when the selection changed (menu open, disc within range, no netplay).
int psx_runtime_menu_select_disc(int disc);
int psx_runtime_menu_selected_disc();
// Inserts the selected disc; 1 when it went in (the menu closes).
int psx_runtime_menu_insert();
RecompRuntimeUi* psx_runtime_menu_model();
// Switching the fallback off closes the menu (a full menu provider attached).
void psx_runtime_menu_set_fallback_enabled(int on);
// The menu's image while open (1), else 0 with null and zeros.
int psx_runtime_menu_overlay_image(uint32_t** pixels, int* w, int* h);
// The in-game menu's software image in a session without OpenGL, else the fallback menu's image
// while open, else the save-state menu's.
int psx_host_menu_overlay_image(uint32_t** pixels, int* w, int* h);
