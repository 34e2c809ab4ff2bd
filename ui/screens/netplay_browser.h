// The netplay views that lead to a lobby: the mode choice (LAN / Direct IP or online), the sign-in
// page and the lobby browser with its players online, server chat and footer.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_netplay_mode(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_signin(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_browser(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_browser_footer(LauncherModel* model, const LauncherTheme* theme);

namespace rui {
// Test seam: the browser's statics as in a fresh process (the block list sent, the sign-in
// timers, the network settings read once).
void netplay_browser_reset_for_test();
} // namespace rui
