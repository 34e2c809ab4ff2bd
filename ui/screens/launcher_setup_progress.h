// The dialog that stands in for the launcher while a model job runs: the job's title, its status
// line held to two lines, a progress bar and its error line. It has no buttons.
#pragma once

#include <cstddef>
#include <string>

struct LauncherModel;
struct LauncherTheme;

void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);

namespace rui {

// The longest prefix of `status` (cut on a whole UTF-8 character) that, followed by "…", fits two
// lines at `width`; the status itself when it fits. Measured with the current font.
std::string clamp_status_two_lines(const char* status, float width);
// Whether a status line reads as a warning: it begins with "WARNING" or holds "Do not close" or
// "DO NOT" (case-sensitive).
bool status_is_warning(const char* status);

} // namespace rui
