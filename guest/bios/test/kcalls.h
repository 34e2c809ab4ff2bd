/* The BIOS calls of the test programs (stubs in calls_start.S) and the registers they read. */
#ifndef KCALLS_H
#define KCALLS_H

#define REG32(a) (*(volatile unsigned*)(a))
/* Writing 0 to a bit acknowledges it and writing 1 leaves it alone, so a handler stores
   ~IRQ_TIMER1 to clear just its own interrupt. */
#define I_STAT REG32(0x1F801070u)
#define I_MASK REG32(0x1F801074u)
#define IRQ_VBLANK 0x01u
#define IRQ_TIMER1 0x20u

unsigned k_strlen(const char* s);
int k_strcmp(const char* a, const char* b);
int k_printf(const char* fmt, ...);
int k_puts(const char* s);
int k_deliver_event(unsigned cls, unsigned spec);
unsigned k_open_event(unsigned cls, unsigned spec, unsigned mode, unsigned handler);
int k_close_event(unsigned handle);
int k_wait_event(unsigned handle);
/* A successful test uses up the ready state: after one delivery calls_main tests twice, to see the
   event ready and then not ready. */
int k_test_event(unsigned handle);
int k_enable_event(unsigned handle);
unsigned k_open_thread(unsigned pc, unsigned sp, unsigned gp);
int k_close_thread(unsigned handle);
/* Control comes back here only when some thread switches to the caller again, as thread_b does
   with handle 0xFF000000. */
int k_change_thread(unsigned handle);
int k_open(const char* name, unsigned mode);
/* Returns the new position; whence 0 counts from the start, 2 from the end. */
int k_seek(int fd, unsigned offset, unsigned whence);
int k_read(int fd, void* dst, unsigned len);
int k_close(int fd);

unsigned k_init_timer(unsigned t, unsigned reload, unsigned flags);
unsigned k_get_timer(unsigned t);
unsigned k_enable_timer_irq(unsigned t);
unsigned k_disable_timer_irq(unsigned t);
unsigned k_restart_timer(unsigned t);
unsigned k_init_pad2(void* buf1, unsigned size1, void* buf2, unsigned size2);
unsigned k_start_pad2(void);
unsigned k_stop_pad2(void);
/* The pad handler goes on storing to button_dest from the interrupt, so the word must outlive the
   call and be volatile for polling. */
unsigned k_pad_init2(unsigned type, volatile unsigned* button_dest, unsigned unused1,
                     unsigned unused2);
unsigned k_pad_dr(void);
void k_return_from_exception(void);
unsigned k_reset_entry_int(void);
/* The BIOS keeps using the block after the call, so it must stay valid until k_reset_entry_int;
   irq_main makes it static. */
void k_hook_entry_int(void* regs);
unsigned k_b0_unused_11(void);
unsigned* k_get_c0_table(void);
unsigned* k_get_b0_table(void);
void k_change_clear_pad(unsigned flag);
/* Priorities run from 0 to 3. The element is linked in place through its first word, so it must
   stay in memory until dequeued. A new element goes to the front of its chain. */
unsigned k_sys_enq_int_rp(unsigned priority, void* element);
unsigned k_sys_deq_int_rp(unsigned priority, void* element);
unsigned k_change_clear_rcnt(unsigned t, unsigned flag);
void k_set_irq_auto_ack(unsigned irq, unsigned flag);

/* The BIOS fills this in, so the layout is fixed: 20 bytes of name and five words, 40 bytes in
   all. */
struct direntry {
    char name[0x14];
    unsigned attr, size, next, sector, reserved;
};
int k_write(int fd, const void* src, unsigned len);
unsigned k_format(const char* device);
struct direntry* k_firstfile2(const char* name, struct direntry* d);
/* Continues the search k_firstfile2 began and overwrites the same entry, so copy out fields still
   needed first. */
struct direntry* k_nextfile(struct direntry* d);
unsigned k_erase(const char* name);
unsigned k_init_card2(unsigned pad_enable);
unsigned k_start_card2(void);
unsigned k_card_write(unsigned port, unsigned sector, const void* src);
unsigned k_card_read(unsigned port, unsigned sector, void* dst);
unsigned k_get_errno(void);
unsigned k_card_wait(unsigned slot);
unsigned k_card_status(unsigned slot);
unsigned k_card_info(unsigned port);
unsigned k_card_write_test(unsigned port);
unsigned k_new_card(void);
unsigned k_bu_init(void);

/* Events of VBlank, in "mark" mode: ready after each VBlank until tested or waited for. */
#define EV_VBLANK_CLASS 0xF2000003u
#define EV_SPEC_INTERRUPT 2u
#define EV_MODE_MARK 0x2000u
/* Events whose handler DeliverEvent calls. */
#define EV_MODE_CALL 0x1000u

#endif
