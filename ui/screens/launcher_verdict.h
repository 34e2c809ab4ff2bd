// The disc verdict block: a centred state line with its icon, the disc chooser of a multi-disc
// set and the checklist of what was checked. Shared by the game panel and the setup wizard.
#pragma once

struct LauncherModel;
struct LauncherTheme;

namespace rui {

// The fixed red of a failed verdict.
inline constexpr float kVerdictRed[4] = {0.945f, 0.322f, 0.322f, 1.0f};

void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width);
// A drawn check (ok) or cross at the cursor, one text line square.
void state_mark(bool ok, const LauncherTheme& theme);
// One row of the current three-column checklist table.
void kv_row(const char* label, const char* value, const LauncherTheme& theme, bool show_mark,
            bool ok);

} // namespace rui
