/*
 * Gives these launcher page draws empty bodies; model and theme go unread.
 */
#include "stubs/stub_launcher_screens.h"

void panel_solar_draw(LauncherModel*, const LauncherTheme*) {}

void draw_mods(LauncherModel*, const LauncherTheme*) {}
void draw_enhancements(LauncherModel*, const LauncherTheme*) {}

