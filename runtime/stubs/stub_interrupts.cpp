// Inert interrupt controller and interrupt check: checks flush the cycle batch and return, no
// interrupt is ever pending, no device event is scheduled.
#include "psx/core/psx_interrupts.h"
#include "psx_cycles.h"

#include <cstdint>

void psx_check_interrupts_at(CPUState*, uint32_t) {
    psx_cyc_batch_flush();
}
void psx_check_interrupts(CPUState*) {
    psx_cyc_batch_flush();
}
void psx_check_interrupts_dispatch_entry(CPUState*, uint32_t) {
    psx_cyc_batch_flush();
}
int psx_interrupt_delivery_needed(CPUState*) {
    return 0;
}
void psx_rfe_mark_escape() {}
void psx_rfe_escape_check(CPUState*) {}
void psx_restore_state_escape() {}
void psx_exception_longjmp() {}
void psx_irq_arm_compiled_resume_pc(uint32_t) {}
int psx_get_in_exception() {
    return 0;
}
void psx_snapshot_host_call_reset() {}
void psx_irq_refresh_cause_ip2() {}
void interrupts_service_scheduled_events() {}
void interrupts_advance_cycles(uint32_t) {}
uint32_t interrupts_cycles_to_vblank() {
    return UINT32_MAX;
}
void psx_spu_sample_event_service() {}
uint32_t psx_spu_sample_event_cycles_to_next() {
    return UINT32_MAX;
}
