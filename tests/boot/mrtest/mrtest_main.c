/* mrtest: stands in for the game's data and routines that its enhancement plugins work on. It
   sets the game-mode and pacing words, fills the sky tile tables and backdrop pointers, calls the
   two guarded routines and the two immediate sites and prints what they returned, then idles
   with interrupts on. */
typedef unsigned int u32;
typedef unsigned short u16;

int k_printf(const char* format, ...);
void call_acquire(u32* out);
u32 call_occlusion(void* record);
u32 site_draw_distance(void);
u32 site_texture_detail(void);

volatile u32 acquire_ran;
volatile u32 occlusion_ran;

#define WORD(a) (*(volatile u32*)(a))
#define HALF(a) (*(volatile u16*)(a))

#define GAME_MODE 0x800A12D4u
#define PACING 0x800A0F9Cu
#define GP 0x800A0000u
#define SLOT_INDEX (GP + 0x0AD8u)
#define OCCLUSION_DATA (GP + 0x0B58u)
#define BUSY_WORDS 0x800A1248u
#define BACKDROPS 0x800A1744u
#define PACKETS 0x80100000u
#define PACKET_BYTES 48u
#define DATA_BLOCK 0x80180000u
#define KSEG1 0x20000000u
#define RC2_COUNT 0x1F801120u
#define RC2_MODE 0x1F801124u
#define TILES 5u
#define BUFFERS 2u
#define TABLES 3u
#define STOCK_X 0x1111u
#define TEXTURED_QUAD 0x3Cu
#define TEXTURED_TRIANGLE 0x2Cu
#define SHADED_QUAD 0x38u

static const u32 tile_tables[TABLES] = {0x800AD6F8u, 0x800C1CE0u, 0x800EA970u};

static u32 make_packet(u32 at, u32 command, u32 vertex_stride) {
    u32 i;
    for (i = 0; i < PACKET_BYTES; i += 4)
        WORD(at + i) = 0;
    *(volatile unsigned char*)(at + 7) = (unsigned char)command;
    for (i = 0; i < 4; ++i)
        HALF(at + 8 + i * vertex_stride) = STOCK_X;
    return at;
}

static void fill_sky(void) {
    u32 next = PACKETS;
    u32 t, b, j;
    for (t = 0; t < TABLES; ++t)
        for (b = 0; b < BUFFERS; ++b)
            for (j = 0; j < TILES; ++j) {
                const u32 command =
                    (t == 2 && b == 0 && j == 0) ? TEXTURED_TRIANGLE : TEXTURED_QUAD;
                u32 p = make_packet(next, command, 12);
                next += PACKET_BYTES;
                if (t == 0 && b == 1 && j == 4) p |= KSEG1; /* outside the plugin's range */
                WORD(tile_tables[t] + 20 * b + 4 * j) = p;
            }
    WORD(BACKDROPS) = make_packet(next, SHADED_QUAD, 8);
    WORD(BACKDROPS + 4) = make_packet(next + PACKET_BYTES, SHADED_QUAD, 8);
}

static u32 clock_now(void) {
    return WORD(RC2_COUNT) & 0xFFFFu;
}

static void acquire(int k, u32 index, u32 busy) {
    u32 regs[3];
    u32 before, after;
    WORD(SLOT_INDEX) = index;
    WORD(BUSY_WORDS) = busy;
    acquire_ran = 0;
    before = clock_now();
    call_acquire(regs);
    after = clock_now();
    k_printf("acq%d v0=%x v1=%x a1=%x ran=%d dt=%d\n", k, regs[0], regs[1], regs[2], acquire_ran,
             (after - before) & 0xFFFFu);
}

static void occlusion(int k, short left, short right) {
    volatile short record[24];
    u32 v0;
    record[17] = left;  /* +34 */
    record[18] = -1;    /* +36: the routine's sign test falls through */
    record[20] = right; /* +40 */
    occlusion_ran = 0;
    v0 = call_occlusion((void*)record);
    k_printf("occ%d v0=%x ran=%d\n", k, v0, occlusion_ran);
}

void mr_main(void) {
    WORD(GAME_MODE) = 1;
    WORD(PACING) = 1;
    WORD(OCCLUSION_DATA) = DATA_BLOCK;
    WORD(RC2_MODE) = 0; /* root counter 2 on the system clock, free running */
    fill_sky();
    acquire(1, 0, 1);
    acquire(2, 0, 0);
    acquire(3, 2, 0);
    occlusion(1, -1, 100);
    occlusion(2, 0, 320);
    occlusion(3, 5, 321);
    k_printf("dd=%d\n", site_draw_distance());
    k_printf("hq=%d\n", site_texture_detail());
}
