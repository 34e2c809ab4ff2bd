/* mrtest: the entry and main from 0x80010000, then the two game routines at the addresses the
   game's override plugins guard and the two immediate sites, so the image reaches past
   0x80078FEC. Everything else the program touches is RAM it fills at run time. */
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
    . = 0x80010000;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.* .sdata .sdata.*)
        *(.bss .bss.* .sbss .sbss.* COMMON)
        . = 0x80075000 - 0x80010000;
        KEEP(*(.mr.sites))
        . = 0x80075A80 - 0x80010000;
        KEEP(*(.mr.acquire))
        . = 0x80078FEC - 0x80010000;
        KEEP(*(.mr.occlusion))
        LONG(0)
    }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
