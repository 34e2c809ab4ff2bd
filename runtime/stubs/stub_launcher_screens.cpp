#include "stubs/stub_launcher_screens.h"

void draw_netplay_browser(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_browser_footer(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_mode(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_signin(LauncherModel*, const LauncherTheme*) {}
void draw_lobby_footer(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_dialogs(LauncherModel*, const LauncherTheme*) {}
