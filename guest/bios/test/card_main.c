/* The memory-card file functions on "bu00:": creates (or, on a card that has it, finds) a
   one-block save, writes and reads it back, lists the card, checks the file errors, and makes
   and erases a scratch file. Prints "CARD:" lines. */
#include "kcalls.h"

#define SAVE "bu00:BASLUS-00001TEST"
#define SAVE_BYTES 8192
#define OPEN_READ_WRITE 3u
/* The size in blocks goes in the upper half: OPEN_CREATE(1) is 0x10203, OPEN_CREATE(2) is 0x20203. */
#define OPEN_CREATE(blocks) (0x200u | OPEN_READ_WRITE | (blocks) << 16)
#define EV_CARD_IO 0xF0000011u
#define EV_DONE 4u

unsigned char data[SAVE_BYTES], back[SAVE_BYTES];

/* i * 7 alone repeats every 256 bytes; adding i >> 8 makes pattern(0) 0 but pattern(256) 1, so a
   misplaced sector shows up. */
static unsigned char pattern(unsigned i) {
    return (unsigned char)(i * 7 + (i >> 8));
}

/* Compares with pattern() and not data, which stays unfilled when the save was found. */
static int same(void) {
    for (unsigned i = 0; i < SAVE_BYTES; ++i)
        if (back[i] != pattern(i)) return 0;
    return 1;
}

void calls_main(void) {
    k_init_card2(1);
    k_start_card2();
    k_bu_init();

    int fd = k_open(SAVE, OPEN_READ_WRITE);
    if (fd < 0) {
        /* Read before the next open, which may set a new error. */
        unsigned missing = k_get_errno();
        fd = k_open(SAVE, OPEN_CREATE(1));
        for (unsigned i = 0; i < SAVE_BYTES; ++i)
            data[i] = pattern(i);
        int wrote = k_write(fd, data, SAVE_BYTES);
        k_printf("CARD: created fd %d missing %x wrote %d\n", fd, missing, wrote);
        k_seek(fd, 0, 0);
    } else {
        /* Whence 2 counts from the end, so offset 0 returns the file's size. */
        int size = k_seek(fd, 0, 2);
        k_seek(fd, 0, 0);
        k_printf("CARD: found fd %d size %d\n", fd, size);
    }
    int got = k_read(fd, back, SAVE_BYTES);
    /* The position is now 8192, the end of the file, so this read has nothing left to return. */
    int at_end = k_read(fd, back, 128);
    unsigned end_errno = k_get_errno();
    /* A valid position leaves the length, 100 and not a multiple of 128, as the only cause of an
       error. */
    k_seek(fd, 128, 0);
    int odd = k_read(fd, back, 100);
    unsigned odd_errno = k_get_errno();
    /* The reads above also targeted back, so it is filled afresh before same() checks it. */
    k_seek(fd, 0, 0);
    k_read(fd, back, SAVE_BYTES);
    k_printf("CARD: read %d same %d end %d %x odd %d %x close %d\n", got, same(), at_end, end_errno,
             odd, odd_errno, k_close(fd));

    /* The save exists on both paths by now, so creating it again tests the duplicate-name error. */
    int again = k_open(SAVE, OPEN_CREATE(1));
    unsigned exists = k_get_errno();
    int other = k_open("bu20:X", OPEN_READ_WRITE);
    unsigned no_device = k_get_errno();
    k_printf("CARD: again %d %x other %d %x\n", again, exists, other, no_device);

    struct direntry d;
    struct direntry* e = k_firstfile2("bu00:*", &d);
    k_printf("CARD: list %s attr %x size %u sector %u next %d\n", e ? d.name : "-", d.attr, d.size,
             d.sector, k_nextfile(&d) != 0);
    /* The first ? stands in for the hyphen; the second is one place past the name's end, showing
       whether ? can match nothing. */
    k_printf("CARD: match %d end %d\n", k_firstfile2("bu00:BASLUS?00001TEST", &d) != 0,
             k_firstfile2("bu00:BASLUS-00001TEST?", &d) != 0);

    int tmp = k_open("bu00:SCRATCH", OPEN_CREATE(2));
    k_close(tmp);
    unsigned erased = k_erase("bu00:SCRATCH");
    k_printf("CARD: scratch %d erased %u gone %d again %u\n", tmp >= 0, erased,
             k_firstfile2("bu00:SCRATCH", &d) == 0, k_erase("bu00:SCRATCH"));

    /* Opened and enabled before the read starts, so that its completion is not missed. */
    unsigned ev = k_open_event(EV_CARD_IO, EV_DONE, EV_MODE_MARK, 0);
    k_enable_event(ev);
    unsigned char sector[128];
    /* Only starts the transfer: sector must stay valid, and its bytes may be used only after
       k_card_wait. */
    unsigned ran = k_card_read(0x00, 0, sector);
    unsigned status = k_card_wait(0);
    k_printf("CARD: sector0 %u %c%c status %u event %d bad %u\n", ran, sector[0], sector[1], status,
             k_test_event(ev), k_card_read(0x00, 0x401, sector));
    k_printf("CARD: done\n");
}
