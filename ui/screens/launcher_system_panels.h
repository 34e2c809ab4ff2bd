// Small settings panels: the online identity (player name), the system panel (the BIOS in use and
// the FMV optimisation) and the hotkeys table with its captures and shared-key warnings.
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme);

namespace rui {

inline constexpr int kHotkeyCount = 20;

// The hotkeys the panel lists, one bit each: the profile's mask (hotkeys 0 to 10 without one).
uint32_t visible_hotkey_mask(const LauncherModel* model);
// The lowest other visible hotkey whose binding text equals hotkey i's, or -1; an empty text and
// the literal "(unbound)" never conflict.
int hotkey_conflict(const char (*labels)[32], uint32_t mask, int i);
// Columns of the hotkeys table for an available width: one per 280 pixels, 1 to 3.
int hotkey_columns(float available_width);

} // namespace rui
