# The interrupt hook of irq_main.c (HookEntryInt): records r2, counts its runs and acknowledges
# VBlank (left to it by ChangeClearRCnt(3, 0)), then ReturnFromException.
    .set noreorder

#define FUNC(name) .globl name; .type name, @function; name:

    .text
FUNC(hook_entry)
    lui     $8, %hi(hook_r2)
    sw      $2, %lo(hook_r2)($8)
    lui     $8, %hi(hook_runs)
    lw      $9, %lo(hook_runs)($8)
    nop
    addiu   $9, $9, 1
    sw      $9, %lo(hook_runs)($8)
    lui     $8, 0x1F80
    li      $9, ~1
    sw      $9, 0x1070($8)
    li      $9, 0x17
    li      $8, 0xB0
    jr      $8
    nop
