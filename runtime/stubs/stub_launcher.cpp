// Inert launcher services: no other consoles' binding branches.
#include "launcher/launcher_binds.h"

// None of these setters reads its arguments, so a null model is accepted and the bindings stay
// exactly as they were.
void launcher_binds_refresh_camera(LauncherModel*) {}
void launcher_binds_reset_camera(LauncherModel*) {}
void launcher_binds_set_camera(LauncherModel*, int, int32_t) {}
void launcher_binds_set_field(LauncherModel*, int, int, int, int, int32_t) {}
void launcher_binds_set_zapper(int, int) {}
// Answers 0 for each index, in step with the empty save below: a profile saved through it still
// does not exist afterwards.
int launcher_binds_snes_profile_exists(const LauncherModel*, int) {
    return 0;
}
void launcher_binds_hydrate_snes_pad_names(LauncherModel*, const LauncherPadInfo*, int) {}
void launcher_binds_apply_snes_pad_profile(LauncherModel*, int) {}
void launcher_binds_save_snes_gamepad(LauncherModel*, int) {}
void launcher_binds_rename_snes_gamepad(LauncherModel*, int, const char*) {}
void launcher_binds_delete_snes_gamepad(LauncherModel*, int) {}
// The N64 calls keep nothing either.
void launcher_binds_save_n64_gamepad(LauncherModel*, int) {}
void launcher_binds_rename_n64_gamepad(LauncherModel*, int, const char*) {}
void launcher_binds_delete_n64_gamepad(LauncherModel*, int) {}
