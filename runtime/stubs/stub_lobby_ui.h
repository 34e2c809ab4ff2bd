// Stand-in for the lobby page until it lands: the lobby draws nothing.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_lobby(LauncherModel* model, const LauncherTheme* theme);
