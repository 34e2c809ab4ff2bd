// Inert CD-ROM controller: registers read 0, writes vanish, no interrupt is ever due.
#include "stubs/stub_cdrom.h"

uint32_t cdrom_read(uint32_t) {
    return 0;
}
void cdrom_write(uint32_t, uint32_t) {}
void cdrom_advance(uint32_t) {}
uint32_t cdrom_cycles_to_irq(uint32_t) {
    return UINT32_MAX;
}
