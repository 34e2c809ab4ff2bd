#include "stubs/stub_framegen.h"

#include "psx/core/psx_cycle_accounting.h"

PsxProjectionCommandFn g_psx_projection_command = nullptr;
int render_pass_mmio_read_allowed(uint32_t, uint32_t) {
    return 1;
}
int render_pass_store_to(const PsxRenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) {
    return -1;
}
