// Interrupt controller, scheduled events and the interrupt check as the rest of the guest core
// calls them. The block-end check itself is declared with the other generated-code calls.
#pragma once

#include "psx_guest_calls.h"

#include <cstdint>

void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc);
int psx_interrupt_delivery_needed(CPUState* ctx);
void psx_rfe_escape_check(CPUState* ctx);
void psx_exception_longjmp();
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
int psx_get_in_exception();
void psx_snapshot_host_call_reset();
void psx_irq_refresh_cause_ip2();

// Device-time side of the interrupt controller.
void interrupts_service_scheduled_events();
void interrupts_advance_cycles(uint32_t cycles);
uint32_t interrupts_cycles_to_vblank();
void psx_spu_sample_event_service();
uint32_t psx_spu_sample_event_cycles_to_next();
