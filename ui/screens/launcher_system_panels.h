// Small settings panels: the online identity (player name), the system panel (the BIOS in use and
// the FMV optimisation) and the hotkeys table with its captures and shared-key warnings.
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme);
// The solar sensor: its light source, the fixed level or the place of the live one, and the
// irradiance of a full gauge.
void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);

namespace rui {

inline constexpr int kHotkeyCount = 20;

// The hotkeys the panel lists, one bit each: the profile's mask (hotkeys 0 to 10 without one),
// with the three solar hotkeys when the game offers the solar sensor.
uint32_t visible_hotkey_mask(const LauncherModel* model);
// The lowest other visible hotkey whose binding text equals hotkey i's, or -1; an empty text and
// the literal "(unbound)" never conflict.
int hotkey_conflict(const char (*labels)[32], uint32_t mask, int i);
// Leaves the solar panel's postal-code and country edits, as at start-up.
void solar_panel_reset();
// Columns of the hotkeys table for an available width: one per 280 pixels, 1 to 3.
int hotkey_columns(float available_width);

} // namespace rui
