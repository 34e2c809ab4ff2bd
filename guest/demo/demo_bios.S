# Calls into the BIOS: A0 and B0 functions by jumping to their vector with the function number
# in t1 (the BIOS returns to our caller through ra), and the two critical-section SYSCALLs.
    .set noreorder
    .text

    .macro bios_fn name, vector, number
    .globl \name
    .type \name, @function
\name:
    li $t2, \vector
    jr $t2
    li $t1, \number
    .size \name, . - \name
    .endm

    bios_fn bios_open, 0xB0, 0x32
    bios_fn bios_read, 0xB0, 0x34
    bios_fn bios_write, 0xB0, 0x35
    bios_fn bios_close, 0xB0, 0x36
    bios_fn bios_memset, 0xA0, 0x2B
    bios_fn bios_printf, 0xA0, 0x3F
    bios_fn bios_open_event, 0xB0, 0x08
    bios_fn bios_close_event, 0xB0, 0x09
    bios_fn bios_wait_event, 0xB0, 0x0A
    bios_fn bios_test_event, 0xB0, 0x0B
    bios_fn bios_enable_event, 0xB0, 0x0C
    bios_fn bios_disable_event, 0xB0, 0x0D

    .globl enter_critical_section
    .type enter_critical_section, @function
enter_critical_section:
    li $a0, 1
    syscall
    jr $ra
    nop
    .size enter_critical_section, . - enter_critical_section

    .globl exit_critical_section
    .type exit_critical_section, @function
exit_critical_section:
    li $a0, 2
    syscall
    jr $ra
    nop
    .size exit_critical_section, . - exit_critical_section
