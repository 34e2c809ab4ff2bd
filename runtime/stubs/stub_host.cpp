// Inert host frame: the volume stays at its start value.
#include "stubs/stub_host.h"

uint64_t s_frame_count = 0;

void guest_cycle_profile_install() {}
int stack_profile_json(char*, int) {
    return 0;
}

int host_volume_get() {
    return 100;
}

void gpu_timeline_note(uint8_t, int32_t, int32_t) {}
uint64_t psx_host_wait_until(uint64_t, uint64_t, uint64_t) {
    return 0;
}
