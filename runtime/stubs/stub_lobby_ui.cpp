/*
 * Draws nothing for the lobby; neither argument is read.
 */
#include "stubs/stub_lobby_ui.h"

void draw_lobby(LauncherModel*, const LauncherTheme*) {}
