// The Game Boy port's keys in its runtime_prefs.ini: two key slots for each of eight actions (up,
// down, left, right, a, b, start, select), one line "keyboard.<action>.<slot>=key:<scancode>" or
// "=none" each; the file's other lines are the game's and stay. A key is held by one slot at a
// time. The table is loaded on first use and every change rewrites the key lines. A null or empty
// path means "runtime_prefs.ini".
#pragma once

#include <cstdint>

inline constexpr int kGbActions = 8;
inline constexpr int kGbSlots = 2;

void rui_gb_binds_init(const char* path);
// Actions 0..7, slots 0..1; 0 (none) outside.
int32_t rui_gb_binds_get(const char* path, int action);
int32_t rui_gb_binds_get_slot(const char* path, int action, int slot);
// Scancodes 0 (none) .. 511; the key leaves every other slot it held.
void rui_gb_binds_set(const char* path, int action, int32_t scancode);
void rui_gb_binds_set_slot(const char* path, int action, int slot, int32_t scancode);
void rui_gb_binds_reset(const char* path);

// Tests: nothing loaded, as in a fresh process.
void rui_gb_binds_forget_for_test();
