// Stand-ins for the launcher pages that later work builds: the netplay views, their footers and
// dialogs. Each draws nothing.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The netplay views: the lobby browser with its footer, the mode choice, the sign-in, the lobby's
// footer and the netplay dialogs.
void draw_netplay_browser(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_browser_footer(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_mode(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_signin(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby_footer(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_dialogs(LauncherModel* model, const LauncherTheme* theme);
