// Inert launcher: no wait-loop family, no boot timing.
#include "stubs/stub_launcher.h"

int psx_build_idle_wait_configure() {
    return -1;
}
void launcher_boot_timing_mark(const char*) {}
