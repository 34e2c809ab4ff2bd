// Inert launcher services: no wait-loop family.
#include "stubs/stub_launcher.h"

int psx_build_idle_wait_configure() {
    return -1;
}
