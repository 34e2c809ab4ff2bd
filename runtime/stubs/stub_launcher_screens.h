// Stand-ins for the launcher pages that later work builds: the dashboard, settings and controller
// panels, and the bodies and footers of the pages behind the tabs. Each draws nothing.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);

// The netplay views: the lobby browser with its footer, the mode choice, the sign-in, the lobby's
// footer and the netplay dialogs.
void draw_netplay_browser(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_browser_footer(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_mode(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_signin(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby_footer(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_dialogs(LauncherModel* model, const LauncherTheme* theme);
