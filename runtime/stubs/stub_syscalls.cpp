// Inert BIOS calls and guest threads: a system call returns at once, no thread record resumes.
#include "psx/core/psx_syscalls.h"
#include "psx_guest_calls.h"

void psx_syscall(CPUState*, uint32_t) {}
uint32_t psx_restore_context_from_tcb(CPUState*, uint32_t) {
    return 0;
}
