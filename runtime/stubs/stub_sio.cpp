// Inert serial port: registers read 0, writes vanish, no event is ever due.
#include "stubs/stub_sio.h"

uint32_t sio_read(uint32_t) {
    return 0;
}
void sio_write(uint32_t, uint32_t) {}
void sio_tick(uint32_t) {}
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) {
    return UINT32_MAX;
}
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
void card_data_writes_check(uint32_t, uint32_t, uint32_t) {}
