// Inert instruction-cache model: fetches cost nothing extra, isolated stores are dropped.
#include "psx/core/psx_icache.h"

void psx_icache_reset() {}
void psx_icache_fetch(CPUState*, uint32_t) {}
void psx_icache_isc_store(uint32_t, uint32_t, uint32_t) {}
