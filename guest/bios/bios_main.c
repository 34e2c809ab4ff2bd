/* Start-up and disc boot: memory control, the kernel tables and vectors, the shell (which only
   says "boot the disc"), then SYSTEM.CNF, the PS-X EXE header checks and the program's start. */
#include "bios_kernel.h"

/* The kernel's image in ROM, its RAM window and its length (bios.ld). */
extern char __kernel_rom[], __kernel_ram[], __kernel_size[];
extern const void* const a0_table[K_A0_COUNT];
extern const void* const b0_table[K_B0_COUNT];
extern const void* const c0_table[K_C0_COUNT];

unsigned bios_bu_init(void);

#define OP_JR_RA 0x03E00008u
#define OP_NOP 0u
#define REG_T0 8
#define REG_K0 26
#define B0_CHANGE_CLEAR_PAD 0x5B
#define C0_EXCEPTION_HANDLER 0x06

void exc_handler(void);
void a0_entry(void);
void b0_entry(void);
void c0_entry(void);

/* lui rt, hi; addiu rt, rt, lo; jr rt; nop -- the form the dispatcher recognises. */
static void install_vector(unsigned at, unsigned target, unsigned reg) {
    W32(at) = 0x3C000000u | (reg << 16) | (((target + 0x8000u) >> 16) & 0xFFFFu);
    W32(at + 4) = 0x24000000u | (reg << 21) | (reg << 16) | (target & 0xFFFFu);
    W32(at + 8) = 0x00000008u | (reg << 21);
    W32(at + 12) = 0;
}

static void install_vectors(void) {
    install_vector(0x80000080u, (unsigned)exc_handler, REG_K0);
    install_vector(0x800000A0u, (unsigned)a0_entry, REG_T0);
    install_vector(0x800000B0u, (unsigned)b0_entry, REG_T0);
    install_vector(0x800000C0u, (unsigned)c0_entry, REG_T0);
}

/* A table entry redirected to a stub in writable RAM: a jump to the entry's function through
   reg, then `jr ra; nop` pairs up to the stub's end. */
static void install_stub(unsigned table, unsigned fn, unsigned stub, unsigned bytes, unsigned reg) {
    install_vector(stub, W32(table + fn * 4), reg);
    for (unsigned at = stub + 16; at < stub + bytes; at += 8) {
        W32(at) = OP_JR_RA;
        W32(at + 4) = OP_NOP;
    }
    W32(table + fn * 4) = stub;
}

/* The call tables the entries dispatch through, in RAM. C(06h) is reached by programs' own
   exception handlers with only k0 free, so its stub jumps through k0. */
static void install_tables(void) {
    memcpy((void*)K_A0_TABLE, a0_table, sizeof a0_table);
    memcpy((void*)K_B0_TABLE, b0_table, sizeof b0_table);
    memcpy((void*)K_C0_TABLE, c0_table, sizeof c0_table);
    install_stub(K_B0_TABLE, B0_CHANGE_CLEAR_PAD, K_B5B_STUB, K_B5B_STUB_BYTES, REG_T0);
    install_stub(K_C0_TABLE, C0_EXCEPTION_HANDLER, K_C06_STUB, K_C06_STUB_BYTES, REG_K0);
}

/* The shell: this BIOS has no menu, so it always asks for the disc boot. */
int bios_shell(void) {
    return 0;
}

struct boot_config {
    char boot[128];
    unsigned tcbs;
    unsigned events;
    unsigned stack;
};

static unsigned parse_hex(const char* s) {
    unsigned v = 0;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
    for (;; ++s) {
        int c = toupper((unsigned char)*s);
        if (c >= '0' && c <= '9')
            v = (v << 4) | (unsigned)(c - '0');
        else if (c >= 'A' && c <= 'F')
            v = (v << 4) | (unsigned)(c - 'A' + 10);
        else
            return v;
    }
}

/* Lines "KEY = value"; unknown keys are ignored. */
static void parse_cnf(char* text, struct boot_config* cfg) {
    while (*text) {
        char* line = text;
        while (*text && *text != '\n' && *text != '\r')
            ++text;
        if (*text) *text++ = 0;
        char* key = line;
        while (*key == ' ' || *key == '\t')
            ++key;
        char* eq = key;
        while (*eq && *eq != '=')
            ++eq;
        if (!*eq) continue;
        char* key_end = eq;
        while (key_end > key && (key_end[-1] == ' ' || key_end[-1] == '\t'))
            --key_end;
        *key_end = 0;
        char* value = eq + 1;
        while (*value == ' ' || *value == '\t')
            ++value;
        char* value_end = value + strlen(value);
        while (value_end > value && (value_end[-1] == ' ' || value_end[-1] == '\t'))
            --value_end;
        *value_end = 0;
        if (strcmp(key, "BOOT") == 0) {
            if (strlen(value) < sizeof cfg->boot) strcpy(cfg->boot, value);
        } else if (strcmp(key, "TCB") == 0) {
            cfg->tcbs = parse_hex(value);
        } else if (strcmp(key, "EVENT") == 0) {
            cfg->events = parse_hex(value);
        } else if (strcmp(key, "STACK") == 0) {
            cfg->stack = parse_hex(value);
        }
    }
}

static int in_main_ram(unsigned a) {
    unsigned seg = a >> 29;
    return (seg == 0 || seg == 4 || seg == 5) && (a & 0x1F800000u) == 0;
}

static const char* segment_name(unsigned a) {
    unsigned seg = a >> 29;
    return seg == 0 ? "KUSEG" : seg == 4 ? "KSEG0" : "KSEG1";
}

/* The header checks, in order; prints the reason and returns 0 on the first failure. */
static int check_header(const unsigned char* h, unsigned file_size) {
    const unsigned* w = (const unsigned*)h;
    unsigned entry = w[0x10 / 4], load = w[0x18 / 4], size = w[0x1C / 4];
    const char* fail = "BOOT: bad EXE header: ";
    if (memcmp(h, "PS-X EXE", 8) != 0) {
        char magic[9];
        memcpy(magic, h, 8);
        magic[8] = 0;
        bios_printf("%sInvalid magic identifier. Expected 'PS-X EXE', got '%s'\n", fail, magic);
        return 0;
    }
    if (!in_main_ram(load)) {
        bios_printf("%sInvalid load address 0x%08X. Must be in main RAM: KUSEG "
                    "0x00000000-0x007FFFFF, KSEG0 0x80000000-0x807FFFFF or KSEG1 "
                    "0xA0000000-0xA07FFFFF\n",
                    fail, load);
        return 0;
    }
    if (size == 0) {
        bios_printf("%sInvalid file size: 0 bytes\n", fail);
        return 0;
    }
    if (size > 0x800000u) {
        bios_printf("%sSuspicious file size: %u bytes (> 8 MiB main-RAM window)\n", fail, size);
        return 0;
    }
    if ((load & 0x7FFFFFu) + size > 0x800000u) {
        bios_printf("%sLoad region overflows RAM: 0x%08X-0x%08X (beyond 0x%08X)\n", fail, load,
                    load + size, (load & 0xE0000000u) + 0x800000u);
        return 0;
    }
    if (!in_main_ram(entry)) {
        bios_printf("%sInvalid entry point 0x%08X. Must be in main RAM (KUSEG, KSEG0 or KSEG1)\n",
                    fail, entry);
        return 0;
    }
    if ((entry >> 29) != (load >> 29)) {
        bios_printf("%sEntry point 0x%08X (%s) and load address 0x%08X (%s) are in different "
                    "segments; an image has one link segment\n",
                    fail, entry, segment_name(entry), load, segment_name(load));
        return 0;
    }
    /* This console has 2 MiB: the text must fit there and in the file. */
    if ((load & 0x1FFFFFu) + size > 0x200000u || 2048u + size > file_size) {
        bios_printf("%sFile size mismatch: header specifies %u bytes total (2048 + %u), got %u\n",
                    fail, 2048u + size, size, file_size);
        return 0;
    }
    return 1;
}

static void boot_failed(void) {
    W32(I_MASK) = 1;
    set_sr(0x401);
    bios_idle();
}

static void boot_disc(void) {
    struct boot_config cfg;
    memset(&cfg, 0, sizeof cfg);
    if (!cd_init()) {
        bios_printf("BOOT: no disc\n");
        return;
    }
    unsigned lba, size;
    if (cd_find_file("cdrom:\\SYSTEM.CNF;1", &lba, &size)) {
        char* text = (char*)K_CNF_BUF;
        if (!cd_read_sectors(lba, 1, text)) {
            bios_printf("BOOT: cannot read SYSTEM.CNF\n");
            return;
        }
        text[size < 2048 ? size : 2047] = 0;
        parse_cnf(text, &cfg);
        if (cfg.boot[0] == 0) {
            bios_printf("BOOT: SYSTEM.CNF has no BOOT line\n");
            return;
        }
        if (!cd_find_file(cfg.boot, &lba, &size)) {
            bios_printf("BOOT: cannot find %s\n", cfg.boot);
            return;
        }
    } else {
        strcpy(cfg.boot, "cdrom:PSX.EXE;1");
        if (!cd_find_file(cfg.boot, &lba, &size)) {
            bios_printf("BOOT: no SYSTEM.CNF and no PSX.EXE\n");
            return;
        }
    }
    unsigned char* header = (unsigned char*)K_SECTOR_BUF;
    if (size < 2048u || !cd_read_sectors(lba, 1, header)) {
        bios_printf("BOOT: bad EXE header: File too small: %u bytes (minimum 2052 bytes)\n", size);
        return;
    }
    if (!check_header(header, size)) return;
    const unsigned* w = (const unsigned*)header;
    unsigned entry = w[0x10 / 4], gp = w[0x14 / 4], load = w[0x18 / 4], text = w[0x1C / 4];
    unsigned bss = w[0x28 / 4], bss_size = w[0x2C / 4];
    unsigned stack = w[0x30 / 4] ? w[0x30 / 4] + w[0x34 / 4] : cfg.stack;
    if (stack == 0) stack = 0x801FFF00u;

    unsigned whole = text >> 11;
    if (whole && !cd_read_sectors(lba + 1, whole, (void*)(load | 0x80000000u))) {
        bios_printf("BOOT: cannot read %s\n", cfg.boot);
        return;
    }
    if (text & 2047) {
        if (!cd_read_sectors(lba + 1 + whole, 1, (void*)K_SECTOR_BUF)) {
            bios_printf("BOOT: cannot read %s\n", cfg.boot);
            return;
        }
        memcpy((void*)((load | 0x80000000u) + (whole << 11)), (void*)K_SECTOR_BUF, text & 2047);
    }
    if (bss_size) memset((void*)(bss | 0x80000000u), 0, bss_size);
    kernel_tables_init(cfg.tcbs, cfg.events);
    bios_printf("BOOT: %s entry 0x%08X\n", cfg.boot, entry);
    exec_program(entry, gp, stack);
}

void bios_main(void) {
    /* Memory control: expansion regions at their usual bases, 2 MiB of RAM. */
    W32(0xBF801000u) = 0x1F000000u;
    W32(0xBF801004u) = 0x1F802000u;
    W32(0xBF801060u) = 0x00000B88u;
    W32(I_MASK) = 0;
    W32(I_STAT) = 0;
    memset((void*)0x80000010u, 0, 0x38); /* 0x10-0x47: the word at 0x48 is the runtime's */
    memset((void*)0x80000100u, 0, 0xFF00u);
    memcpy(__kernel_ram, __kernel_rom, (unsigned)__kernel_size);
    install_tables();
    kernel_tables_init(4, 16);
    kernel_interrupts_init();
    bios_bu_init();
    install_vectors();
    bios_printf("OpenBIOS: the project's own small BIOS\n");

    int (*volatile shell)(void) = bios_shell;
    if (shell() == 0) boot_disc();
    boot_failed();
}
