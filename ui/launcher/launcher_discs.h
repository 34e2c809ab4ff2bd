// Disc sets: one chosen image path per slot of a multi-disc game, the selected slot, and the
// filling of missing slots from the name of a disc that exists.
#pragma once

#include "launcher/launcher_model.h"

#include <cstdint>

int32_t launcher_model_disc_count(const LauncherModel* m);
// The selected slot clamped into the set; -1 without slots.
int32_t launcher_model_disc_selected(const LauncherModel* m);
// The slot's disc number (index + 1 when the host gives none below 1); 0 for a bad index.
int32_t launcher_model_disc_number(const LauncherModel* m, int32_t index);
// The host's label, else "Disc N"; "" for a bad index.
const char* launcher_model_disc_label(LauncherModel* m, int32_t index);
// The player's path for the slot, else the host's default; "" for a bad index.
const char* launcher_model_disc_path(const LauncherModel* m, int32_t index);
// The file name of the host's default path; "" when there is none.
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int32_t index);
bool launcher_model_disc_ready(const LauncherModel* m, int32_t index);
int32_t launcher_model_discs_ready_count(const LauncherModel* m);
// Selects the slot and judges its image (nothing when it is already selected).
void launcher_model_select_disc(LauncherModel* m, int32_t index);
// Stores the slot's path (null as empty); a path that does not fit is refused.
void launcher_model_set_disc_path(LauncherModel* m, int32_t index, const char* path);
// Fills missing slots from the name of the first disc that exists; how many were filled.
int32_t launcher_model_autofill_sibling_discs(LauncherModel* m);
