# A small program for the BIOS's own tests: the entry, an idle loop after main, and the BIOS
# call stubs it uses (function number in t1, then a jump to the A0/B0 vector).
    .set noreorder

#define FUNC(name) .globl name; .type name, @function; name:
#define CALL(name, vector, number) FUNC(name) li $9, number; li $8, vector; jr $8; nop

    .section .text.start, "ax"
FUNC(_start)
    jal     calls_main
    nop
1:  b       1b
    nop

    .text
CALL(k_strlen, 0xA0, 0x1B)
CALL(k_strcmp, 0xA0, 0x17)
CALL(k_printf, 0xA0, 0x3F)
CALL(k_deliver_event, 0xB0, 0x07)
CALL(k_open_event, 0xB0, 0x08)
CALL(k_close_event, 0xB0, 0x09)
CALL(k_test_event, 0xB0, 0x0B)
CALL(k_enable_event, 0xB0, 0x0C)
CALL(k_open_thread, 0xB0, 0x0E)
CALL(k_close_thread, 0xB0, 0x0F)
CALL(k_change_thread, 0xB0, 0x10)
CALL(k_open, 0xB0, 0x32)
CALL(k_seek, 0xB0, 0x33)
CALL(k_read, 0xB0, 0x34)
CALL(k_close, 0xB0, 0x36)
