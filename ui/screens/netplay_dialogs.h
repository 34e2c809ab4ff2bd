// The netplay dialogs (player name, network settings, host, join by password or by address,
// automatch queue, match offer, moderation list and message report) and the lobby view's footer.
// Each dialog opens on its request flag in the model and clears the flag when it closes.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_lobby_footer(LauncherModel* model, const LauncherTheme* theme);
// The dialogs, in a fixed order, every frame of every view.
void draw_netplay_dialogs(LauncherModel* model, const LauncherTheme* theme);
// What PLAY does in the lobby for the host: match settings from the measured latency, then the
// start request.
void lobby_start_match(LauncherModel* model);

namespace rui {
// Test seam: the dialogs' statics as in a fresh process.
void netplay_dialogs_reset_for_test();
} // namespace rui
