# mrtest's entry, BIOS calls, the two game routines the override plugins guard, the two immediate
# sites, and the call wrappers that keep the registers right after each call.
    .set noreorder

#define FUNC(name) .globl name; .type name, @function; name:
#define GP_VALUE 0x800A0000

    .section .text.start, "ax"
FUNC(_start)
    lui     $28, 0x800A
    jal     mr_main
    nop
1:  b       1b
    nop

    .text
FUNC(k_printf)
    li      $9, 0x3F
    li      $8, 0xA0
    jr      $8
    nop

# Calls the acquire routine with gp set; out[0..2] = v0, v1, a1 right after the call.
FUNC(call_acquire)
    addiu   $29, $29, -24
    sw      $31, 16($29)
    sw      $4, 20($29)
    lui     $28, 0x800A
    lui     $8, 0x8007
    ori     $8, $8, 0x5A80
    jalr    $8
    nop
    lw      $4, 20($29)
    nop
    sw      $2, 0($4)
    sw      $3, 4($4)
    sw      $5, 8($4)
    lw      $31, 16($29)
    nop
    jr      $31
    addiu   $29, $29, 24

# Calls the occlusion test for the record in a0 with gp set; returns its v0.
FUNC(call_occlusion)
    addiu   $29, $29, -24
    sw      $31, 16($29)
    lui     $28, 0x800A
    lui     $8, 0x8007
    ori     $8, $8, 0x8FEC
    jalr    $8
    nop
    lw      $31, 16($29)
    nop
    jr      $31
    addiu   $29, $29, 24

# The immediate sites: draw distance (group 2) and texture detail (group 1).
    .section .mr.sites, "ax"
FUNC(site_draw_distance)
    ori     $2, $0, 100
    jr      $31
    nop
FUNC(site_texture_detail)
    ori     $2, $0, 0
    jr      $31
    nop

# The slot-acquire routine: its first four words are the ones the wait-skip override guards.
    .section .mr.acquire, "ax"
FUNC(acquire_routine)
    lw      $5, 0x0AD8($28)
    addiu   $29, $29, -24
    lui     $2, 0x800A
#ifdef GUARD_MISMATCH
    addiu   $2, $2, 0x124C
#else
    addiu   $2, $2, 0x1248
#endif
    addiu   $29, $29, 24
    li      $8, 1
    lui     $9, %hi(acquire_ran)
    sw      $8, %lo(acquire_ran)($9)
    jr      $31
    li      $2, 0x55

# The occlusion test: its first four words are the ones the wide-edges override guards.
    .section .mr.occlusion, "ax"
FUNC(occlusion_routine)
    lw      $2, 0x0B58($28)
    lh      $8, 0x24($4)
    lw      $6, 0x10($2)
    bgez    $8, 1f
    nop
    nop
1:  li      $8, 1
    lui     $9, %hi(occlusion_ran)
    sw      $8, %lo(occlusion_ran)($9)
    jr      $31
    li      $2, 0x66
