// Start-up without a launcher window.
#include "stubs/stub_launch.h"

int recomp_launcher_run_window(const char*, RecompLauncherCSettings*, RecompLauncherCGameInfo*, int,
                               const char*, char*, size_t) {
    // Returns at once with a fixed result; settings and the output buffer stay untouched.
    return 2;
}

void recomp_launcher_set_preserve_sdl(int) {}
