// The dashboard's save panel: the two memory cards as tiles (picture, Enabled switch, name, used
// blocks, Browse and New), the Quick Mods tile when the game offers it, and the entry to the
// memory-card manager when the host has a card service.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);
