#include "stubs/stub_framegen.h"

#include "psx/core/psx_cycle_accounting.h"

PsxProjectionCommandFn g_psx_projection_command = nullptr;
int render_pass_mmio_read_allowed(uint32_t, uint32_t) {
    return 1;
}
int render_pass_store_to(const PsxRenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) {
    return -1;
}

DynresParams dynres_default_params() {
    return DynresParams{};
}
DynrtParams dynrt_default_params() {
    return DynrtParams{};
}
void dynres_init(DynresController* ctrl, const DynresParams*, int floor, int ceiling, int start) {
    *ctrl = DynresController{floor, ceiling, start, 0};
}
void dynrt_init(DynrtController* ctrl, const DynrtParams* params, int floor, int ceiling,
                int start) {
    dynres_init(ctrl, params, floor, ceiling, start);
}
int dynres_force(DynresController* ctrl, int level) {
    ctrl->forced = level;
    if (level > 0) ctrl->level = level;
    return level;
}
int dynrt_force(DynrtController* ctrl, int level) {
    return dynres_force(ctrl, level);
}
void dynres_note_step_cost(DynresController*, double) {}
void psx_projection_reset_session() {}
