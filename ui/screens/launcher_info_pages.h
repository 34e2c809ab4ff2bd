// The launcher's two text pages: Help (about the port, getting started, troubleshooting, with the
// project's links) and Credits (the host's credits text).
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_help(LauncherModel* model, const LauncherTheme* theme);
void draw_credits(LauncherModel* model, const LauncherTheme* theme);
