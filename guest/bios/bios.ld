/* The bundled BIOS image: ROM code from the reset vector at 0xBFC00000 (KSEG1), and the kernel
   (exception handler, A0/B0/C0 entries, events, threads, interrupt chains and pads), stored at image offset 0x10000 and
   copied by the start-up code to low RAM at 0x500, where it runs. Nothing writable is linked:
   the kernel's state lives at fixed RAM addresses above the copy (bios_kernel.h). */
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
    . = 0xBFC00000;
    .text : {
        KEEP(*(.text.reset))
        *(EXCLUDE_FILE(*bios_events.c.o *bios_pad.c.o) .text
          EXCLUDE_FILE(*bios_events.c.o *bios_pad.c.o) .text.*)
        *(.rodata .rodata.*)
    }
    .kernel 0x80000500 : AT(0xBFC10000) {
        KEEP(*(.kernel))
        *bios_events.c.o(.text .text.*)
        *bios_pad.c.o(.text .text.*)
    }
    __kernel_rom = LOADADDR(.kernel);
    __kernel_ram = ADDR(.kernel);
    __kernel_size = SIZEOF(.kernel);
    ASSERT(ADDR(.text) + SIZEOF(.text) <= LOADADDR(.kernel), "ROM code overlaps the stored kernel")
    ASSERT(ADDR(.kernel) + SIZEOF(.kernel) <= 0x80003000, "the kernel outgrew its RAM window")
    .data : { *(.data .data.* .sdata .sdata.*) }
    .bss : { *(.bss .bss.* .sbss .sbss.* COMMON) }
    ASSERT(SIZEOF(.data) == 0 && SIZEOF(.bss) == 0, "ROM code cannot have writable data")
    ASSERT(LOADADDR(.kernel) + SIZEOF(.kernel) <= 0xBFC80000, "ROM image larger than 512 KiB")
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
