/* The demo EXE: text, read-only data and data from 0x80010000 (the EXE's text), BSS after it,
   and the state block at a fixed address outside both so the host can find and hash it. */
ENTRY(_start)
SECTIONS
{
    . = 0x80010000;
    .text : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) *(.sdata .sdata.*) }
    . = ALIGN(2048); /* the EXE's text is whole sectors; the BSS follows it */
    .bss (NOLOAD) : {
        _bss_start = .;
        _hud_pool_start = .;
        KEEP(*(.bss.hud_pool))
        _hud_pool_end = .;
        *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON)
        . = ALIGN(4);
        _bss_end = .;
    }
    .demo_state 0x800F0000 (NOLOAD) : { KEEP(*(.demo_state)) }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
