// The bottom band of the launcher screen with PLAY (RESUME over a running game), QUIT GAME or
// NETPLAY, Restore Defaults and the "Skip launcher on boot" switch, and the launcher shell's
// confirmation dialogs, each opened and closed by its request flag in the model.
#pragma once

struct LauncherModel;

namespace rui {

inline constexpr float kPlayWidth = 210.0f;
inline constexpr float kFooterButtonHeight = 46.0f;

// The footer's top band, drawn at the cursor: the left edge, the buttons' baseline and the width.
struct FooterBand {
    float x;
    float baseline;
    float width;
};
FooterBand draw_footer_band();
// Replaces the launcher's status line, cut to its size.
void set_status_text(LauncherModel* model, const char* text);
// The footer of the current view (not the lobby browser's or the lobby's own).
void draw_footer(LauncherModel* model);
// What a click on PLAY does: the BIOS prompt, the mod commit, or `launch_result` = 1.
void play_clicked(LauncherModel* model);
// The PLAY tooltip while it is disabled ("" when there is none to show).
const char* play_disabled_reason(const LauncherModel* model, char* out, int out_size);
// The BIOS, FMV, file-browser and skip dialogs, in this order.
void draw_dialogs(LauncherModel* model);
void draw_restore_dialog(LauncherModel* model);

} // namespace rui
