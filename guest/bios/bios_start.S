# Reset entry, the exception handler, the A0/B0/C0 call dispatch and the few kernel routines that
# need exact register control. Hand-scheduled (noreorder): every load is followed by an
# instruction that does not touch the loaded register.
#include "bios_kernel.h"

    .set noreorder
    .set noat

#define FUNC(name) .globl name; .type name, @function; name:

# The RAM call tables, for the profile writer (bios_profile_extra.py).
    .globl a0_table_ram, b0_table_ram, c0_table_ram
    .set a0_table_ram, K_A0_TABLE
    .set b0_table_ram, K_B0_TABLE
    .set c0_table_ram, K_C0_TABLE

    .section .text.reset, "ax"
FUNC(_start)
    lui     $sp, 0x801F
    ori     $sp, $sp, 0xFF00
    jal     bios_main
    nop
FUNC(bios_idle)
    b       bios_idle
    nop

    # With BEV set (before the RAM vector exists) exceptions land here; nothing enables
    # interrupts or calls SYSCALL that early, so this only forwards to the kernel's handler.
    .org 0x180
FUNC(rom_exception_vector)
    lui     $k0, %hi(exc_handler)
    addiu   $k0, $k0, %lo(exc_handler)
    jr      $k0
    nop

# The kernel: linked for RAM and copied there at start-up (bios.ld).
    .section .kernel, "ax"

# Exception entry (reached through the RAM vector with k0 = this address): the interrupted
# context goes into the current TCB, the C handler runs on the kernel stack, then exc_return.
FUNC(exc_handler)
    lui     $k0, 0x8000
    lw      $k0, 0x108($k0)
    nop
    lw      $k0, 0($k0)
    nop
    sw      $1, 0x0C($k0)
    sw      $2, 0x10($k0)
    sw      $3, 0x14($k0)
    sw      $4, 0x18($k0)
    sw      $5, 0x1C($k0)
    sw      $6, 0x20($k0)
    sw      $7, 0x24($k0)
    sw      $8, 0x28($k0)
    sw      $9, 0x2C($k0)
    sw      $10, 0x30($k0)
    sw      $11, 0x34($k0)
    sw      $12, 0x38($k0)
    sw      $13, 0x3C($k0)
    sw      $14, 0x40($k0)
    sw      $15, 0x44($k0)
    sw      $16, 0x48($k0)
    sw      $17, 0x4C($k0)
    sw      $18, 0x50($k0)
    sw      $19, 0x54($k0)
    sw      $20, 0x58($k0)
    sw      $21, 0x5C($k0)
    sw      $22, 0x60($k0)
    sw      $23, 0x64($k0)
    sw      $24, 0x68($k0)
    sw      $25, 0x6C($k0)
    sw      $27, 0x74($k0)
    sw      $28, 0x78($k0)
    sw      $29, 0x7C($k0)
    sw      $30, 0x80($k0)
    sw      $31, 0x84($k0)
    mfhi    $2
    sw      $2, 0x8C($k0)
    mflo    $2
    sw      $2, 0x90($k0)
    mfc0    $2, $12
    sw      $2, 0x94($k0)
    mfc0    $2, $13
    sw      $2, 0x98($k0)
    mfc0    $2, $14
    sw      $2, 0x88($k0)
    move    $4, $k0
    lui     $sp, 0x8000
    ori     $sp, $sp, 0x8000 - 24
    jal     bios_exception
    nop
    beq     $2, $0, exc_return
    nop
    # An interrupt handled fully continues at the hook structure (setjmp layout) with r2 = 1;
    # by default that is ReturnFromException.
    lui     $8, %hi(K_HOOK_PTR)
    lw      $8, %lo(K_HOOK_PTR)($8)
    nop
    lw      $31, 0x00($8)
    lw      $29, 0x04($8)
    lw      $30, 0x08($8)
    lw      $16, 0x0C($8)
    lw      $17, 0x10($8)
    lw      $18, 0x14($8)
    lw      $19, 0x18($8)
    lw      $20, 0x1C($8)
    lw      $21, 0x20($8)
    lw      $22, 0x24($8)
    lw      $23, 0x28($8)
    lw      $28, 0x2C($8)
    jr      $31
    li      $2, 1

# Resumes the current TCB's saved context (also B0 0x17, ReturnFromException).
FUNC(exc_return)
    lui     $k0, 0x8000
    lw      $k0, 0x108($k0)
    nop
    lw      $k0, 0($k0)
    nop
    lw      $2, 0x8C($k0)
    nop
    mthi    $2
    lw      $2, 0x90($k0)
    nop
    mtlo    $2
    lw      $2, 0x94($k0)
    nop
    mtc0    $2, $12
    lw      $1, 0x0C($k0)
    lw      $2, 0x10($k0)
    lw      $3, 0x14($k0)
    lw      $4, 0x18($k0)
    lw      $5, 0x1C($k0)
    lw      $6, 0x20($k0)
    lw      $7, 0x24($k0)
    lw      $8, 0x28($k0)
    lw      $9, 0x2C($k0)
    lw      $10, 0x30($k0)
    lw      $11, 0x34($k0)
    lw      $12, 0x38($k0)
    lw      $13, 0x3C($k0)
    lw      $14, 0x40($k0)
    lw      $15, 0x44($k0)
    lw      $16, 0x48($k0)
    lw      $17, 0x4C($k0)
    lw      $18, 0x50($k0)
    lw      $19, 0x54($k0)
    lw      $20, 0x58($k0)
    lw      $21, 0x5C($k0)
    lw      $22, 0x60($k0)
    lw      $23, 0x64($k0)
    lw      $24, 0x68($k0)
    lw      $25, 0x6C($k0)
    lw      $27, 0x74($k0)
    lw      $28, 0x78($k0)
    lw      $29, 0x7C($k0)
    lw      $30, 0x80($k0)
    lw      $31, 0x84($k0)
    lw      $k0, 0x88($k0)
    nop
    jr      $k0
    .word   0x42000010          # rfe

# A0/B0/C0 entries: the function number is in t1; arguments and ra are passed through untouched
# (a tail jump), so stack arguments of variadic calls stay where the caller put them. The tables
# are the RAM copies, so a patched entry takes effect.
#define CALL_TABLE(entry, table, count) \
FUNC(entry); \
    sltiu   $10, $9, count; \
    beq     $10, $0, 1f; \
    sll     $10, $9, 2; \
    lui     $8, %hi(table); \
    addu    $8, $8, $10; \
    lw      $8, %lo(table)($8); \
    nop; \
    jr      $8; \
    nop; \
1:  jr      $31; \
    move    $2, $0

CALL_TABLE(a0_entry, K_A0_TABLE, K_A0_COUNT)
CALL_TABLE(b0_entry, K_B0_TABLE, K_B0_COUNT)
CALL_TABLE(c0_entry, K_C0_TABLE, K_C0_COUNT)

# ChangeThread(handle): a leaf. The host performs the switch on SYSCALL 3 and resumes the old
# thread at ra later, so ra is left untouched.
FUNC(b0_change_thread)
    andi    $8, $4, 0xFFFF
    lui     $9, 0x8000
    lw      $10, 0x114($9)      # TCB array size in bytes
    lw      $11, 0x110($9)      # TCB array
    sll     $12, $8, 7
    sll     $13, $8, 6
    addu    $12, $12, $13       # index * 192
    sltu    $13, $12, $10
    beq     $13, $0, 1f
    addu    $5, $11, $12
    lw      $13, 0($5)
    li      $14, 0x4000
    bne     $13, $14, 1f
    li      $2, 1
    li      $4, 3
    syscall
    jr      $31
    nop
1:  jr      $31
    move    $2, $0

# DeliverEvent through the B0 vector, as the kernel's own interrupt code does.
FUNC(kernel_deliver_event)
    li      $9, 7
    li      $8, 0x800000B0
    jr      $8
    nop

# A(40h), the unresolved-exception entry, through the A0 vector.
FUNC(kernel_unresolved_exception)
    li      $9, 0x40
    li      $8, 0x800000A0
    jr      $8
    nop

# Calls an event handler; the word after the call is the DeliverEvent anchor.
FUNC(call_event_handler)
    addiu   $sp, $sp, -24
    sw      $31, 16($sp)
    jalr    $4
    nop
    .globl deliver_event_ret
deliver_event_ret:
    lw      $31, 16($sp)
    nop
    jr      $31
    addiu   $sp, $sp, 24

# Pads: one byte out through SIO0 and its answer in, acknowledged with ctrl; -1 when nothing
# comes back within PAD_EXCHANGE_LIMIT status reads. In assembly: compiled C would load an answer
# that its caller only tests into a register the next instruction overwrites.
FUNC(pad_exchange)
    lui     $8, 0xBF80
    sb      $5, 0x1040($8)
    li      $9, PAD_EXCHANGE_LIMIT
1:  lw      $10, 0x1044($8)
    nop
    andi    $10, $10, 2
    bne     $10, $0, 2f
    addiu   $9, $9, -1
    bne     $9, $0, 1b
    nop
    jr      $31
    li      $2, -1
2:  lbu     $2, 0x1040($8)
    ori     $4, $4, 0x10
    sh      $4, 0x104A($8)
    jr      $31
    nop

    .text

# Reads the drive's result bytes until the FIFO is empty and returns the first one (0 when there
# is none). In assembly: compiled C would load the next byte into the register of an unused one.
FUNC(cd_drain_result)
    lui     $8, 0xBF80
    move    $2, $0
    move    $11, $0
1:  lbu     $9, 0x1800($8)
    nop
    andi    $9, $9, 0x20
    beq     $9, $0, 2f
    nop
    lbu     $10, 0x1801($8)
    bne     $11, $0, 1b
    nop
    move    $2, $10
    b       1b
    li      $11, 1
2:  jr      $31
    nop

FUNC(set_sr)
    mtc0    $4, $12
    jr      $31
    nop

FUNC(get_sr)
    mfc0    $2, $12
    jr      $31
    nop

# Starts a program: gp and sp as given, interrupts on, then a call to its entry. A program that
# returns ends in the idle loop.
FUNC(exec_program)
    move    $28, $5
    move    $29, $6
    move    $30, $6
    li      $8, 0x401
    mtc0    $8, $12
    jalr    $4
    nop
    j       bios_idle
    nop
