// Inert sound processor: registers read 0, writes vanish.
#include "stubs/stub_spu.h"

uint32_t spu_read(uint32_t) {
    return 0;
}
void spu_write(uint32_t, uint32_t) {}
