/* The A0, B0 and C0 call tables: one entry per function number; numbers this BIOS does not
   implement return 0. These are the ROM copies: start-up copies them to RAM (bios_kernel.h),
   and the entries dispatch through the RAM copies. */
#include "bios_kernel.h"

/* Only the address is used here. The void signature does not describe the call: programs pass a
   thread handle and read a result, so C code must not call it through this declaration. */
void b0_change_thread(void);
void exc_handler(void);

/* Fills each slot that no later designator names. It takes no arguments and ignores whatever the
   caller left in the argument registers, so one function can stand in for calls of differing
   signatures. */
int bios_unimplemented(void) {
    return 0;
}

/* A0 0x44 FlushCache and other calls whose work the runtime does not need. */
void bios_nothing(void) {}

/* BREAK with code 40h: the fatal trap of BIOS code, which stops the guest as the console's lock-up
   in A(40h) does. */
#define BREAK_UNRESOLVED ((0x40u << 6) | 0x0Du)

/* A0 0x40, the unresolved-exception entry: one line with the Cause and EPC the current TCB
   holds, then the stop. */
__attribute__((noreturn)) void bios_unresolved_exception(void) {
    /* Two loads: K_PCB_PTR holds the PCB's address, and the PCB's first word is the address of the
       current TCB. */
    unsigned tcb = W32(W32(K_PCB_PTR));
    bios_printf("EXCEPTION: unresolved, cause %08X epc %08X\n", W32(tcb + 0x98), W32(tcb + 0x88));
    /* The break code starts at bit 6 and 0Dh is the BREAK function, so the word is 0x1000 | 0x0D =
       0x100D. The line must be printed before this, as nothing after it runs. */
    __asm__ volatile(".word %0" ::"i"(BREAK_UNRESOLVED));
    /* Keeps the noreturn promise: the compiler need not emit a return, so execution must not
       resume after the trap. */
    __builtin_unreachable();
}

/* These prototypes let the tables take addresses. FN drops the types, so a signature that
   disagrees with its definition goes unnoticed here. */
void bios_bzero(void* dst, unsigned n);
int bios_rand(void);
void bios_srand(unsigned seed);
char* strchr(const char* s, int c);
int abs(int v);
int bios_deliver_event(unsigned cls, unsigned spec);
unsigned bios_open_event(unsigned cls, unsigned spec, unsigned mode, unsigned handler);
int bios_close_event(unsigned handle);
int bios_wait_event(unsigned handle);
int bios_test_event(unsigned handle);
int bios_enable_event(unsigned handle);
int bios_disable_event(unsigned handle);
int bios_undeliver_event(unsigned cls, unsigned spec);
unsigned bios_open_thread(unsigned pc, unsigned sp, unsigned gp);
int bios_close_thread(unsigned handle);
unsigned bios_init_timer(unsigned t, unsigned reload, unsigned flags);
unsigned bios_get_timer(unsigned t);
unsigned bios_enable_timer_irq(unsigned t);
unsigned bios_disable_timer_irq(unsigned t);
unsigned bios_restart_timer(unsigned t);
unsigned bios_init_pad2(unsigned char* buf1, unsigned size1, unsigned char* buf2, unsigned size2);
unsigned bios_start_pad2(void);
unsigned bios_stop_pad2(void);
unsigned bios_pad_init2(unsigned type, unsigned button_dest);
unsigned bios_pad_dr(void);
unsigned bios_change_clear_pad(unsigned flag);
unsigned bios_change_clear_rcnt(unsigned t, unsigned flag);
unsigned bios_set_irq_auto_ack(unsigned irq, unsigned flag);
struct hook_regs* bios_reset_entry_int(void);
/* Declared at file scope first; otherwise a struct named first inside a parameter list would be a
   separate type local to that prototype. */
struct direntry;
unsigned bios_card_write(unsigned port, unsigned sector, unsigned char* src);
unsigned bios_card_read(unsigned port, unsigned sector, unsigned char* dst);
unsigned bios_card_info(unsigned port);
unsigned bios_card_load(unsigned port);
unsigned bios_card_status(unsigned slot);
unsigned bios_card_wait(unsigned slot);
unsigned bios_new_card(void);
unsigned bios_card_write_test(unsigned port);
unsigned bios_init_card2(unsigned pad_enable);
struct direntry* bios_firstfile2(const char* path, struct direntry* d);
struct direntry* bios_nextfile(struct direntry* d);
unsigned bios_erase(const char* path);
unsigned bios_format(const char* path);
unsigned bios_get_errno(void);
unsigned bios_bu_init(void);
void bios_hook_entry_int(struct hook_regs* h);

/* B(56h) and B(57h): the tables the entries really dispatch through. */
unsigned bios_get_c0_table(void) {
    /* Returns the RAM address, not c0_table: a program that stores into the result must change
       what later calls reach, which a pointer to the ROM copy would not do. */
    return K_C0_TABLE;
}
/* irq_main relies on this: it stores patched_entry in b0[0x11], and the same call that gave 0
   before then gives 0x77. */
unsigned bios_get_b0_table(void) {
    return K_B0_TABLE;
}

#pragma GCC diagnostic ignored "-Woverride-init"

/* Gives functions of different signatures one element type. A function's address is a link-time
   constant, so the tables can be const data with no code to fill them. */
#define FN(f) ((void*)(f))

/* When designators overlap, the last one wins, so the range has to stay first: moved to the end,
   it would put bios_unimplemented over all the entries. The range must also reach K_A0_COUNT - 1,
   since a slot without an initializer would be null rather than return 0. */
const void* const a0_table[K_A0_COUNT] = {
    [0 ... 0xBF] = FN(bios_unimplemented),
    [0x0E] = FN(abs),
    [0x0F] = FN(abs),
    [0x15] = FN(strcat),
    [0x17] = FN(strcmp),
    [0x18] = FN(strncmp),
    [0x19] = FN(strcpy),
    [0x1B] = FN(strlen),
    [0x1E] = FN(strchr),
    [0x25] = FN(toupper),
    [0x26] = FN(tolower),
    [0x28] = FN(bios_bzero),
    [0x2A] = FN(memcpy),
    [0x2B] = FN(memset),
    [0x2C] = FN(memmove),
    [0x2D] = FN(memcmp),
    [0x2F] = FN(bios_rand),
    [0x30] = FN(bios_srand),
    [0x3C] = FN(bios_putchar),
    [0x3E] = FN(bios_puts),
    [0x3F] = FN(bios_printf),
    [0x40] = FN(bios_unresolved_exception),
    [0x44] = FN(bios_nothing),
    [0x55] = FN(bios_bu_init),
    [0x70] = FN(bios_bu_init),
    [0x72] = FN(bios_nothing),
    [0x96] = FN(bios_nothing),
    [0x97] = FN(bios_nothing),
    [0x99] = FN(bios_nothing),
    [0xAB] = FN(bios_card_info),
    [0xAC] = FN(bios_card_load),
    [0xAF] = FN(bios_card_write_test),
};

/* Some functions serve two numbers, so a change to one affects both calls: 0x13 and 0x4B both
   reach bios_start_pad2, and 0x3D and 0x3F repeat A0 0x3C and 0x3E. Slot 0x11 has to keep the
   default, because irq_main expects it to be free for patching. */
const void* const b0_table[K_B0_COUNT] = {
    [0 ... 0x5F] = FN(bios_unimplemented),
    [0x02] = FN(bios_init_timer),
    [0x03] = FN(bios_get_timer),
    [0x04] = FN(bios_enable_timer_irq),
    [0x05] = FN(bios_disable_timer_irq),
    [0x06] = FN(bios_restart_timer),
    [0x07] = FN(bios_deliver_event),
    [0x08] = FN(bios_open_event),
    [0x09] = FN(bios_close_event),
    [0x0A] = FN(bios_wait_event),
    [0x0B] = FN(bios_test_event),
    [0x0C] = FN(bios_enable_event),
    [0x0D] = FN(bios_disable_event),
    [0x0E] = FN(bios_open_thread),
    [0x0F] = FN(bios_close_thread),
    [0x10] = FN(b0_change_thread),
    [0x12] = FN(bios_init_pad2),
    [0x13] = FN(bios_start_pad2),
    [0x14] = FN(bios_stop_pad2),
    [0x15] = FN(bios_pad_init2),
    [0x16] = FN(bios_pad_dr),
    [0x17] = FN(exc_return),
    [0x18] = FN(bios_reset_entry_int),
    [0x19] = FN(bios_hook_entry_int),
    [0x20] = FN(bios_undeliver_event),
    [0x32] = FN(bios_file_open),
    [0x33] = FN(bios_file_seek),
    [0x34] = FN(bios_file_read),
    [0x35] = FN(bios_file_write),
    [0x36] = FN(bios_file_close),
    [0x3D] = FN(bios_putchar),
    [0x3F] = FN(bios_puts),
    [0x41] = FN(bios_format),
    [0x42] = FN(bios_firstfile2),
    [0x43] = FN(bios_nextfile),
    [0x45] = FN(bios_erase),
    [0x4A] = FN(bios_init_card2),
    [0x4B] = FN(bios_start_pad2),
    [0x4C] = FN(bios_nothing),
    [0x4E] = FN(bios_card_write),
    [0x4F] = FN(bios_card_read),
    [0x50] = FN(bios_new_card),
    [0x54] = FN(bios_get_errno),
    [0x56] = FN(bios_get_c0_table),
    [0x57] = FN(bios_get_b0_table),
    [0x5B] = FN(bios_change_clear_pad),
    [0x5C] = FN(bios_card_status),
    [0x5D] = FN(bios_card_wait),
};

/* Entry 6 is used as an address as well as a call: irq_main reads it from the RAM table, writes
   0x8C bytes past it and expects the kernel to go on working. Moving exc_handler or changing what
   lies at that distance can break such programs. */
const void* const c0_table[K_C0_COUNT] = {
    [0 ... 0x1F] = FN(bios_unimplemented), [0x02] = FN(sys_enq_int_rp),
    [0x03] = FN(sys_deq_int_rp),           [0x06] = FN(exc_handler),
    [0x0A] = FN(bios_change_clear_rcnt),   [0x0D] = FN(bios_set_irq_auto_ack),
};
