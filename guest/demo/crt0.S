# The EXE's entry: the BIOS has loaded the text, cleared the BSS and set sp; the demo turns on
# the GTE (coprocessor 2) and runs main, which never returns.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    mfc0 $t0, $12
    lui $t1, 0x4000
    or $t0, $t0, $t1
    mtc0 $t0, $12
    nop
    jal main
    nop
1:  b 1b
    nop
    .size _start, . - _start
