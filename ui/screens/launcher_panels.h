// The launcher's panel registry: each panel id with its page, column, availability test and draw
// function. The console profile lists which ids each page shows.
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

namespace rui {

enum LauncherPanelPage : int32_t { kPageDashboard = 0, kPageSettings = 1, kPageController = 2 };
enum LauncherPanelColumn : int32_t { kColumnLeft = 0, kColumnRight = 1, kColumnFull = 2 };

struct LauncherPanel {
    const char* id;
    int32_t page;
    int32_t column;
    bool (*available)(const LauncherModel*); // null: always
    void (*draw)(LauncherModel*, const LauncherTheme*);
};

// The first row of the table, which ends with an all-zero row.
const LauncherPanel* launcher_panels_all();
// The row with exactly this id, or null (also for a null id).
const LauncherPanel* launcher_panel_find(const char* id);
// False for a null row; true without a test; else the test's answer.
bool launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model);

bool avail_identity(const LauncherModel* m);
bool avail_save(const LauncherModel* m);
bool avail_tpak(const LauncherModel* m);
bool avail_input(const LauncherModel* m);
bool avail_system(const LauncherModel* m);
bool avail_solar(const LauncherModel* m);

} // namespace rui
