# The start of the BIOS's own test programs: the entry, an idle loop after main, and the BIOS
# call stubs they use (function number in t1, then a jump to the A0/B0/C0 vector).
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
CALL(k_puts, 0xA0, 0x3E)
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
CALL(k_init_timer, 0xB0, 0x02)
CALL(k_get_timer, 0xB0, 0x03)
CALL(k_enable_timer_irq, 0xB0, 0x04)
CALL(k_disable_timer_irq, 0xB0, 0x05)
CALL(k_restart_timer, 0xB0, 0x06)
CALL(k_wait_event, 0xB0, 0x0A)
CALL(k_init_pad2, 0xB0, 0x12)
CALL(k_start_pad2, 0xB0, 0x13)
CALL(k_stop_pad2, 0xB0, 0x14)
CALL(k_pad_init2, 0xB0, 0x15)
CALL(k_pad_dr, 0xB0, 0x16)
CALL(k_return_from_exception, 0xB0, 0x17)
CALL(k_reset_entry_int, 0xB0, 0x18)
CALL(k_hook_entry_int, 0xB0, 0x19)
CALL(k_b0_unused_11, 0xB0, 0x11)
CALL(k_get_c0_table, 0xB0, 0x56)
CALL(k_get_b0_table, 0xB0, 0x57)
CALL(k_change_clear_pad, 0xB0, 0x5B)
CALL(k_sys_enq_int_rp, 0xC0, 0x02)
CALL(k_sys_deq_int_rp, 0xC0, 0x03)
CALL(k_change_clear_rcnt, 0xC0, 0x0A)
CALL(k_set_irq_auto_ack, 0xC0, 0x0D)
CALL(k_write, 0xB0, 0x35)
CALL(k_format, 0xB0, 0x41)
CALL(k_firstfile2, 0xB0, 0x42)
CALL(k_nextfile, 0xB0, 0x43)
CALL(k_erase, 0xB0, 0x45)
CALL(k_init_card2, 0xB0, 0x4A)
CALL(k_start_card2, 0xB0, 0x4B)
CALL(k_card_write, 0xB0, 0x4E)
CALL(k_card_read, 0xB0, 0x4F)
CALL(k_get_errno, 0xB0, 0x54)
CALL(k_card_wait, 0xB0, 0x5D)
CALL(k_card_status, 0xB0, 0x5C)
CALL(k_bu_init, 0xA0, 0x55)

