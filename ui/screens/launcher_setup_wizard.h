// The first-run setup wizard: the toolchain step and the BIOS and disc step, each read from the
// launcher model every frame; while a model job runs it shows the job's progress dialog instead.
// It is also the one place that polls the model's job, so every job's result is applied here.
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

// Called every frame (also while the wizard is closed, when a job runs).
void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme* theme);
// A disc slot's picker, answered by setting that slot's path (a cancel changes nothing).
void request_disc_slot_picker(LauncherModel* model, int slot, const char* title,
                              const char* const* patterns, int count, const char* description,
                              bool embedded);

namespace rui {

enum class ConsoleFamily : int32_t { kPlayStation, kGameBoyAdvance, kSuperNintendo, kOther };

// The family a console name falls in, by case-blind substrings; null or empty: kOther.
ConsoleFamily console_family(const char* console_name);
// Draws `label` as a link to `url` (a tooltip shows the address); an empty address opens nothing.
void setup_url_link(const char* label, const char* url);

} // namespace rui
