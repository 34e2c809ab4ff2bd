// Inert MDEC: registers read 0, writes vanish, and it never reports recent decoding.
#include "stubs/stub_mdec.h"

uint32_t mdec_read(uint32_t) {
    return 0;
}
void mdec_write(uint32_t, uint32_t) {}
int mdec_recently_active(uint32_t) {
    return 0;
}
