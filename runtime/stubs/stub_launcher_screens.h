// Stand-ins for the launcher pages that later work builds: the dashboard, settings and controller
// panels, and the bodies and footers of the pages behind the tabs. Each draws nothing.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);

// The bodies of the Mods, Assist Tools, Credits, Enhancements and Help views.
void draw_mods(LauncherModel* model, const LauncherTheme* theme);
void draw_enhancements(LauncherModel* model, const LauncherTheme* theme);

