// Inert launcher services: no bindings, no other console's settings file and no password.
#include "stubs/stub_launcher.h"

void launcher_binds_load(LauncherModel*, const char*, const char*) {}

void launcher_settings_load(RecompLauncherCSettings*, const RecompLauncherCGameInfo*) {}

void launcher_settings_save(const RecompLauncherCSettings*, const RecompLauncherCSettings*,
                            const RecompLauncherCGameInfo*) {}

int launcher_settings_supported(const RecompLauncherCGameInfo*) {
    return 0;
}

void launcher_model_password_reload(LauncherModel*) {}
