#include "stubs/stub_launcher_screens.h"

void panel_controller_draw(LauncherModel*, const LauncherTheme*) {}
void panel_identity_draw(LauncherModel*, const LauncherTheme*) {}
void panel_tpak_draw(LauncherModel*, const LauncherTheme*) {}
void panel_video_draw(LauncherModel*, const LauncherTheme*) {}
void panel_audio_draw(LauncherModel*, const LauncherTheme*) {}
void panel_input_draw(LauncherModel*, const LauncherTheme*) {}
void panel_system_draw(LauncherModel*, const LauncherTheme*) {}
void panel_solar_draw(LauncherModel*, const LauncherTheme*) {}
void panel_hotkeys_draw(LauncherModel*, const LauncherTheme*) {}
void panel_controller_config_draw(LauncherModel*, const LauncherTheme*) {}

void draw_mods(LauncherModel*, const LauncherTheme*) {}
void draw_assist_tools(LauncherModel*, const LauncherTheme*) {}
void draw_credits(LauncherModel*, const LauncherTheme*) {}
void draw_enhancements(LauncherModel*, const LauncherTheme*) {}
void draw_help(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_browser(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_browser_footer(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_mode(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_signin(LauncherModel*, const LauncherTheme*) {}
void draw_lobby_footer(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_dialogs(LauncherModel*, const LauncherTheme*) {}
