/* The kernel's RAM layout and the helpers every part of the BIOS shares. The start-up code and
   the disc boot run from ROM; the kernel (bios_events.c, bios_pad.c and the .kernel part of
   bios_start.S) is copied to RAM at 0x500 and runs there. All mutable state lives at fixed
   addresses in the first 64 KiB of RAM outside the kernel copy (there is no .data or .bss).
   Nothing lives in 0x0-0xF (cleared when a program starts), at 0x48, or in 0xDF80-0xDFFF (kept
   free for programs' patches).

   ROM (0xBFC...) and the kernel copy (0x800...) are in different 256 MiB regions, which a JAL
   cannot cross: functions called across the two are declared CROSS_CALL (a call through a
   register). */
#ifndef BIOS_KERNEL_H
#define BIOS_KERNEL_H

/* Shared with the assembly (no C suffixes). Call tables in RAM, which the A0/B0/C0 entries dispatch
   through (copied from ROM at start-up, so that a program can patch an entry). The A0 table sits
   where programs expect it. */
#define K_A0_TABLE 0x80000200
#define K_A0_COUNT 0xC0
#define K_B0_TABLE 0x80009B00
#define K_B0_COUNT 0x60
#define K_C0_TABLE 0x80009C80
#define K_C0_COUNT 0x20

/* Entry stubs for B(5Bh) and C(06h): a jump to the real function, then writable padding of
   `jr ra; nop` pairs. Programs written for another BIOS patch code at fixed offsets from these
   two entries (up to +198Bh and +8Fh) and call some of those offsets later: here such writes
   land in the padding and such calls return at once. */
#define K_B5B_STUB 0x80008000
#define K_B5B_STUB_BYTES 0x1A00
#define K_C06_STUB 0x80009A00
#define K_C06_STUB_BYTES 0x100

/* Status reads a pad byte may take before the pad counts as absent. */
#define PAD_EXCHANGE_LIMIT 2000

/* The structure an interrupt handled fully continues at (HookEntryInt, ResetEntryInt). */
#define K_HOOK_PTR 0x80004F08

#ifndef __ASSEMBLER__

#define W32(a) (*(volatile unsigned*)(a))
#define W16(a) (*(volatile unsigned short*)(a))
#define W8(a) (*(volatile unsigned char*)(a))

/* System tables the runtime reads: PCB pointer, TCB array and size, EvCB array and size. */
#define K_PCB_PTR 0x80000108u
#define K_PCB_SIZE 0x8000010Cu
#define K_TCB_PTR 0x80000110u
#define K_TCB_SIZE 0x80000114u
#define K_EVCB_PTR 0x80000120u
#define K_EVCB_SIZE 0x80000124u

#define K_EXCB_PTR 0x80000100u
#define K_EXCB_SIZE 0x80000104u

#define K_PCB 0x80004F00u
#define K_EXCB 0x80009D00u /* four chain heads, 8 bytes each */
#define K_EXCB_COUNT 4u
#define K_TCBS 0x80003000u  /* up to K_MAX_TCBS x 192 bytes */
#define K_EVCBS 0x80004000u /* up to K_MAX_EVCBS x 28 bytes */
#define K_MAX_TCBS 16u
#define K_MAX_EVCBS 128u
#define TCB_BYTES 192u
#define EVCB_BYTES 28u

#define TCB_OPEN 0x4000u
#define TCB_CLOSED 0x1000u
#define EV_FREE 0u
#define EV_DISABLED 0x1000u
#define EV_ENABLED 0x2000u
#define EV_READY 0x4000u
#define EV_MODE_CALL 0x1000u
#define EV_MODE_MARK 0x2000u

/* An element of an interrupt priority chain. */
struct int_element {
    struct int_element* next;
    unsigned (*second)(unsigned first_result); /* called when first returns nonzero */
    unsigned (*first)(void);
    unsigned unused;
};

/* Where the exception handler continues after a fully run interrupt (setjmp layout). */
struct hook_regs {
    unsigned pc;
    unsigned sp;
    unsigned fp;
    unsigned s[8];
    unsigned gp;
};

#define PAD_BUF_BYTES 0x22u

/* What an open file is on. */
#define DEV_NONE 0u
#define DEV_CDROM 1u
#define DEV_CARD0 2u /* plus the card's unit (bios_card.c): 0-7 */

#define CARD_BLOCKS 15u
#define CARD_NAME_MAX 20u

/* A sector transfer started by _card_read or _card_write, run by the pad and card handler. */
struct card_request {
    unsigned pending;
    unsigned port;
    unsigned cmd;
    unsigned sector;
    unsigned char* buf;
};

/* Kernel variables. */
struct kvars {
    unsigned rand_seed;
    unsigned file_dev[4];  /* DEV_*, DEV_NONE when the slot is free */
    unsigned file_lba[4];  /* first sector of a disc file */
    unsigned file_size[4]; /* bytes */
    unsigned file_pos[4];  /* bytes from the start */
    unsigned cd_stat;      /* first result byte of the last drive command */
    unsigned file_errno;   /* _get_errno */
    unsigned tty_column;   /* putchar's column, for tab stops */
    /* Memory cards. */
    unsigned card_status[2];                   /* _card_status of each slot */
    unsigned char card_blocks[4][CARD_BLOCKS]; /* a card file's blocks in order */
    unsigned search_unit, search_next;         /* firstfile2/nextfile */
    char search_pattern[CARD_NAME_MAX + 1];
    /* Interrupts. */
    struct hook_regs hook_reset; /* ResetEntryInt's structure */
    unsigned clear_rcnt[4];      /* ChangeClearRCnt flags: timers 0-2, VBlank */
    unsigned clear_pad;          /* ChangeClearPAD flag */
    unsigned irq_auto_ack;       /* SetIrqAutoAck: the IRQs the default handler acknowledges */
    struct int_element rcnt_element, pad_element, default_element, cd_io_element, cd_dma_element;
    struct card_request card_request; /* _card_read/_card_write's transfer in flight */
    unsigned card_new;                /* _new_card: the next transfer ignores the FLAG */
    unsigned char card_flag[8];       /* each card unit's last FLAG byte */
    /* Pads. */
    unsigned pad_enable; /* InitPAD2 sets it, InitCARD2(pad_enable) chooses */
    unsigned char* pad_buf[2];
    unsigned pad_size[2];
    unsigned pad_started;
    unsigned button_dest; /* PAD_init2's word, 0 for none */
    unsigned char pad_own[2][PAD_BUF_BYTES] __attribute__((aligned(4))); /* PAD_init2's buffers */
};
#define KV ((struct kvars*)0x80005000u)

#define K_SECTOR_BUF 0x80006000u  /* one 2,048-byte sector */
#define K_CARD_DIR 0x8000A000u    /* a card's header and directory frames, 16 x 128 bytes */
#define K_CARD_SECTOR 0x8000A800u /* one 128-byte card sector */
#define K_CNF_BUF 0x80006800u     /* SYSTEM.CNF, at most one sector plus a terminator */
#define K_EXC_STACK 0x80008000u   /* exception-handler stack top (grows down) */

/* Hardware registers through KSEG1. */
#define I_STAT 0xBF801070u
#define I_MASK 0xBF801074u
#define DPCR 0xBF8010F0u
#define T_COUNT(t) (0xBF801100u + (t)*16u)
#define T_MODE(t) (0xBF801104u + (t)*16u)
#define T_TARGET(t) (0xBF801108u + (t)*16u)
#define JOY_DATA 0xBF801040u
#define JOY_STAT 0xBF801044u
#define JOY_MODE 0xBF801048u
#define JOY_CTRL 0xBF80104Au
#define JOY_BAUD 0xBF80104Eu
#define IRQ_VBLANK 0x01u
#define IRQ_CDROM 0x04u
#define IRQ_DMA 0x08u
#define IRQ_TIMER0 0x10u
#define D3_MADR 0xBF8010B0u
#define D3_BCR 0xBF8010B4u
#define D3_CHCR 0xBF8010B8u
#define CD_REG0 0xBF801800u
#define CD_REG1 0xBF801801u
#define CD_REG2 0xBF801802u
#define CD_REG3 0xBF801803u
#define TTY_PORT 0xBF802080u

#define CROSS_CALL __attribute__((long_call))

/* libc-like helpers (bios_libc.c). */
void* memcpy(void* dst, const void* src, unsigned n);
CROSS_CALL void* memset(void* dst, int c, unsigned n);
void* memmove(void* dst, const void* src, unsigned n);
int memcmp(const void* a, const void* b, unsigned n);
CROSS_CALL unsigned bios_udiv(unsigned n, unsigned d, unsigned* rem);
unsigned strlen(const char* s);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, unsigned n);
char* strcpy(char* dst, const char* src);
char* strcat(char* dst, const char* src);
char* strchr(const char* s, int c);
int toupper(int c);
int tolower(int c);
int bios_putchar(int c);
int bios_puts(const char* s);
int bios_printf(const char* fmt, ...);

/* The CD-ROM drive and the disc's file system (bios_cd.c). */
int cd_init(void);
int cd_read_sectors(unsigned lba, unsigned count, void* dst);
int cd_find_file(const char* path, unsigned* lba, unsigned* size);
int bios_file_open(const char* name, unsigned mode);
int bios_file_seek(int fd, unsigned offset, unsigned whence);
int bios_file_read(int fd, void* dst, unsigned len);
int bios_file_write(int fd, void* src, unsigned len);
int bios_file_close(int fd);

/* Memory cards (bios_card.c); cmd is the card's read or write command. */
#define CARD_READ 0x52u
#define CARD_WRITE 0x57u
int bios_card_open(const char* path, unsigned mode);
int bios_card_transfer(int fd, unsigned char* buf, unsigned len, unsigned cmd);
CROSS_CALL void card_transfer_pending(void);

/* Kernel tables, events, threads and interrupt chains (bios_events.c). */
CROSS_CALL void kernel_tables_init(unsigned tcbs, unsigned events);
CROSS_CALL void kernel_interrupts_init(void);
int bios_deliver_event(unsigned cls, unsigned spec);
CROSS_CALL unsigned sys_enq_int_rp(unsigned priority, struct int_element* e);
CROSS_CALL unsigned sys_deq_int_rp(unsigned priority, struct int_element* e);

/* Pads (bios_pad.c). */
unsigned pad_irq(void);

/* Assembly (bios_start.S); the first two are kernel code. */
void kernel_deliver_event(unsigned cls, unsigned spec); /* through the 0xB0 vector */
void kernel_unresolved_exception(void);                 /* A(40h), through the 0xA0 vector */
void call_event_handler(unsigned handler);
void set_sr(unsigned sr);
unsigned get_sr(void);
void exec_program(unsigned entry, unsigned gp, unsigned sp);
void bios_idle(void);
unsigned cd_drain_result(void); /* empties the drive's result FIFO; its first byte */
__attribute__((noreturn)) void exc_return(void); /* resumes the current TCB's context */
int pad_exchange(unsigned ctrl, unsigned out);

#endif /* __ASSEMBLER__ */

#endif
