/* A BIOS ROM image: code from the reset vector at 0xBFC00000 (KSEG1), at most 512 KiB. The
   sources keep everything in .text; writable data would need a copy to RAM that these small
   ROMs do not have, so any .data or .bss fails the link. */
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
    . = 0xBFC00000;
    .text : {
        KEEP(*(.text.reset))
        *(.text .text.*)
        *(.rodata .rodata.*)
    }
    /* Code the ROM copies to RAM and runs there (a shell): linked for 0x80030000, stored in the
       image at offset 0x10000. */
    .shell 0x80030000 : AT(0xBFC10000) { KEEP(*(.shell)) }
    __shell_rom = LOADADDR(.shell);
    __shell_ram = ADDR(.shell);
    __shell_size = SIZEOF(.shell);
    ASSERT(SIZEOF(.shell) == 0 || ADDR(.text) + SIZEOF(.text) <= LOADADDR(.shell),
           "ROM code overlaps the stored shell")
    .data : { *(.data .data.* .sdata .sdata.*) }
    .bss : { *(.bss .bss.* .sbss .sbss.* COMMON) }
    ASSERT(SIZEOF(.data) == 0 && SIZEOF(.bss) == 0, "ROM code cannot have writable data")
    ASSERT(. <= 0xBFC80000, "ROM image larger than 512 KiB")
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
