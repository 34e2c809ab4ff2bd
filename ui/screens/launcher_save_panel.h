// The dashboard's save panel: the two memory cards as tiles (picture, Enabled switch, name, used
// blocks, Browse and New), the Quick Mods tile when the game offers it, and the entry to the
// memory-card manager when the host has a card service. Consoles with a battery save show the save
// row instead (the password of another game, the battery save's Import and Clear), which the game
// panel draws too.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);

namespace rui {

// The game keeps a battery save, or reads the password of another game.
bool offers_sram(const LauncherModel* m);
bool offers_password(const LauncherModel* m);
void draw_save_row(LauncherModel* m, const LauncherTheme& th);

} // namespace rui

// Leaves the password row's edit mode and empties its buffer.
void save_row_reset_for_tests();
