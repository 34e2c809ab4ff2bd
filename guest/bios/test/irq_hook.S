# The interrupt hook of irq_main.c (HookEntryInt): records r2 and counts its runs, then
# ReturnFromException.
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
    li      $9, 0x17
    li      $8, 0xB0
    jr      $8
    nop
