/* Memory cards: the sector protocol over SIO0, the low-level card calls and the "bu00:"/"bu10:"
   file functions over the card's directory (block 0: header frame, 15 directory frames, the
   broken-sector list). Everything runs synchronously with interrupts off while SIO0 is in use,
   so the pad handler cannot cut into a transfer; completion is still reported by the events
   programs wait for. Only _card_read and _card_write run asynchronously: the pad and card
   handler moves their sector on the next VBlank. ROM code. */
#include "bios_kernel.h"

#define CTRL_SELECT 0x1003u
#define CTRL_SLOT2 0x2000u
#define CTRL_ACK 0x0010u
#define SELECT_SETTLE 40u
#define SR_IEC 1u
#define SR_IE_BITS 0x401u /* IEc and the hardware interrupt's mask bit */

#define CARD_ADDRESS 0x81u
#define UNIT_SLOT2 0x4u
#define UNIT_TAP 0x3u
#define CARD_ID1 0x5Au
#define CARD_ID2 0x5Du
#define CARD_ACK1 0x5Cu
#define CARD_ACK2 0x5Du
#define CARD_GOOD 0x47u
#define CARD_LAST_SECTOR 0x3FFu

/* _card_status values. */
#define CARD_READY 0x01u
#define CARD_BUSY_READ 0x02u
#define CARD_BUSY_WRITE 0x04u
#define CARD_TIMEOUT 0x11u
#define CARD_FAILED 0x21u
#define CARD_CHANGED 0x100u /* card_io only: a changed card refused, reported as CARD_FAILED */
#define CARD_FLAG_CHANGED 0x08u
#define CARD_NO_FLAG 0xFF /* the line left high: no card drove it */

/* Events. */
#define EV_CARD_IO 0xF0000011u
#define EV_CARD_FILE 0xF4000001u
#define EV_DONE 0x0004u
#define EV_ERR_EJECT 0x2000u
#define EV_ERR_WRITE 0x8000u

/* File error numbers (_get_errno). */
#define E_NOT_FOUND 0x02u
#define E_GENERAL 0x10u
#define E_EXISTS 0x11u
#define E_NO_DEVICE 0x13u
#define E_ALIGN 0x16u
#define E_NO_HANDLE 0x18u
#define E_NO_BLOCKS 0x1Cu

/* Card layout. */
#define FRAME 128u
#define BLOCK_BYTES 0x2000u
#define FRAMES_PER_BLOCK 64u
#define DIR_FRAMES 16u /* the header and the 15 directory frames */
#define BLOCKS 15u
#define BROKEN_FIRST 16u
#define BROKEN_LAST 35u
#define HEADER_COPY 63u
#define ST_FIRST 0x51u
#define ST_MIDDLE 0x52u
#define ST_LAST 0x53u
#define ST_FREE 0xA0u
#define ST_DELETED_DELTA 0x50u /* 51h-53h become A1h-A3h when erased */
#define NO_LINK 0xFFFFu
#define NAME_AT 0x0Au
#define NAME_MAX 20u
#define DIRENTRY_NAME_MAX 19u /* the direntry's name field is 14h bytes with its 00h */
#define ATTR_NORMAL 0x50u
#define OPEN_CREATE 0x200u

#define DIR_BUF ((unsigned char*)K_CARD_DIR)
#define FRAME_AT(f) (DIR_BUF + (f)*FRAME)

struct direntry {
    char name[0x14];
    unsigned attr;
    unsigned size;
    unsigned next;
    unsigned sector;
    unsigned reserved;
};

CROSS_CALL void kernel_deliver_event(unsigned cls, unsigned spec);
CROSS_CALL int pad_exchange(unsigned ctrl, unsigned out);

static void settle(void) {
    for (volatile unsigned n = 0; n < SELECT_SETTLE; ++n) {
    }
}

/* One sector in or out through a unit's card; returns a _card_status value (or CARD_CHANGED).
   A unit is a slot (bit 2) and a card behind a multitap on it (bits 0-1: 0 for the card in the
   slot itself or a multitap's first, addressed 81h, then 82h-84h for the multitap's others). The
   card's FLAG byte is kept for the unit; with refuse_changed a card whose FLAG says it has not
   been written since it was inserted is left before the transfer. */
static unsigned card_io(unsigned unit, unsigned cmd, unsigned sector, unsigned char* buf,
                        unsigned refuse_changed) {
    unsigned sr = get_sr();
    set_sr(sr & ~SR_IEC);
    unsigned ctrl = CTRL_SELECT | (unit & UNIT_SLOT2 ? CTRL_SLOT2 : 0);
    W16(JOY_CTRL) = (unsigned short)(ctrl | CTRL_ACK);
    settle();
    unsigned msb = (sector >> 8) & 0xFF, lsb = sector & 0xFF, sum = msb ^ lsb;
    unsigned status = CARD_FAILED;
    int flag = -1;
    if (pad_exchange(ctrl, CARD_ADDRESS + (unit & UNIT_TAP)) < 0) {
        status = CARD_TIMEOUT;
    } else if ((flag = pad_exchange(ctrl, cmd)) >= 0 && refuse_changed && flag != CARD_NO_FLAG &&
               (flag & CARD_FLAG_CHANGED)) {
        status = CARD_CHANGED;
    } else if (flag >= 0 && pad_exchange(ctrl, 0) == (int)CARD_ID1 &&
               pad_exchange(ctrl, 0) == (int)CARD_ID2 && pad_exchange(ctrl, msb) >= 0 &&
               pad_exchange(ctrl, lsb) >= 0) {
        int ok = 1;
        if (cmd == CARD_READ) {
            ok = pad_exchange(ctrl, 0) == (int)CARD_ACK1 &&
                 pad_exchange(ctrl, 0) == (int)CARD_ACK2 && pad_exchange(ctrl, 0) == (int)msb &&
                 pad_exchange(ctrl, 0) == (int)lsb;
            for (unsigned i = 0; ok && i < FRAME; ++i) {
                int b = pad_exchange(ctrl, 0);
                ok = b >= 0;
                buf[i] = (unsigned char)b;
                sum ^= (unsigned)b & 0xFF;
            }
            ok = ok && pad_exchange(ctrl, 0) == (int)sum;
        } else {
            for (unsigned i = 0; ok && i < FRAME; ++i) {
                sum ^= buf[i];
                ok = pad_exchange(ctrl, buf[i]) >= 0;
            }
            ok = ok && pad_exchange(ctrl, sum) >= 0 && pad_exchange(ctrl, 0) == (int)CARD_ACK1 &&
                 pad_exchange(ctrl, 0) == (int)CARD_ACK2;
        }
        if (ok && pad_exchange(ctrl, 0) == (int)CARD_GOOD) status = CARD_READY;
    }
    W16(JOY_CTRL) = 0;
    settle();
    set_sr(sr);
    /* A write that went through clears the card's FLAG bit (the card clears it on writes). */
    KV->card_flag[unit] = status == CARD_READY && cmd == CARD_WRITE ? 0 : (unsigned char)flag;
    return status;
}

/* ---- Low-level calls ---------------------------------------------------------------------- */

static unsigned slot_of(unsigned port) {
    return (port >> 4) & 1;
}

/* The unit of a low-level call's port: 00h-03h slot 1, 10h-13h slot 2. */
static unsigned unit_of(unsigned port) {
    return (slot_of(port) ? UNIT_SLOT2 : 0) | (port & UNIT_TAP);
}

/* Records the status of the unit's slot's last command and tells waiting programs: a changed
   card is reported as F0000011h 2000h (and fails as 21h). */
static unsigned card_done(unsigned unit, unsigned status) {
    unsigned changed = status == CARD_CHANGED;
    if (changed) status = CARD_FAILED;
    KV->card_status[unit & UNIT_SLOT2 ? 1 : 0] = status;
    kernel_deliver_event(EV_CARD_IO, status == CARD_READY                ? EV_DONE
                                     : status == CARD_TIMEOUT || changed ? EV_ERR_EJECT
                                                                         : EV_ERR_WRITE);
    return status;
}

/* Runs the transfer _card_read or _card_write started (the pad and card handler on VBlank, or
   _card_wait when no interrupt can come). */
void card_transfer_pending(void) {
    volatile struct card_request* r = &KV->card_request;
    if (!r->pending) return;
    r->pending = 0;
    unsigned refuse_changed = !KV->card_new;
    KV->card_new = 0;
    card_done(unit_of(r->port),
              card_io(unit_of(r->port), r->cmd, r->sector, r->buf, refuse_changed));
}

static int interrupts_reach_card_handler(void) {
    return KV->pad_started && (get_sr() & SR_IE_BITS) == SR_IE_BITS && (W32(I_MASK) & IRQ_VBLANK);
}

/* B(4Eh) and B(4Fh): 1 when the transfer has started, 0 for a sector outside the card or while
   the previous one is still in flight. The sector moves on the next VBlank (the pad and card
   handler); _card_status says busy until then, and F0000011h tells the outcome. Without that
   handler running (no StartPAD2 or StartCARD2, interrupts disabled or VBlank masked) it moves
   before the call returns. The request is complete before it is marked pending, which is what
   the handler looks at. */
static unsigned card_start(unsigned port, unsigned cmd, unsigned sector, unsigned char* buf) {
    volatile struct card_request* r = &KV->card_request;
    if (sector > CARD_LAST_SECTOR || r->pending) return 0;
    r->port = port;
    r->cmd = cmd;
    r->sector = sector;
    r->buf = buf;
    KV->card_status[slot_of(port)] = cmd == CARD_WRITE ? CARD_BUSY_WRITE : CARD_BUSY_READ;
    int later = interrupts_reach_card_handler();
    r->pending = 1;
    if (!later) card_transfer_pending();
    return 1;
}

unsigned bios_card_write(unsigned port, unsigned sector, unsigned char* src) {
    return card_start(port, CARD_WRITE, sector, src);
}

unsigned bios_card_read(unsigned port, unsigned sector, unsigned char* dst) {
    return card_start(port, CARD_READ, sector, dst);
}

/* A(ABh): whether the card answers (a read of the header sector), and whether it is a card not
   written since it was inserted (reported as changed, F0000011h 2000h). */
unsigned bios_card_info(unsigned port) {
    unsigned unit = unit_of(port);
    unsigned status = card_io(unit, CARD_READ, 0, (unsigned char*)K_CARD_SECTOR, 0);
    card_done(unit, status == CARD_READY && (KV->card_flag[unit] & CARD_FLAG_CHANGED) ? CARD_CHANGED
                                                                                      : status);
    return 1;
}

/* B(50h): the next _card_read or _card_write goes through on a changed card. */
unsigned bios_new_card(void) {
    KV->card_new = 1;
    return 1;
}

/* A(AFh): clears a changed card's FLAG bit by writing sector 3Fh (the header's copy) back as it
   is, read first, instead of the dummy data the notes describe. */
unsigned bios_card_write_test(unsigned port) {
    unsigned unit = unit_of(port);
    unsigned char* frame = (unsigned char*)K_CARD_SECTOR;
    unsigned status = card_io(unit, CARD_READ, HEADER_COPY, frame, 0);
    if (status == CARD_READY) status = card_io(unit, CARD_WRITE, HEADER_COPY, frame, 0);
    card_done(unit, status);
    return 1;
}

/* A(ACh): the directory; 1 when it is there. */
unsigned bios_card_load(unsigned port) {
    unsigned unit = unit_of(port);
    unsigned status = CARD_READY;
    for (unsigned f = 0; f < DIR_FRAMES && status == CARD_READY; ++f)
        status = card_io(unit, CARD_READ, f, FRAME_AT(f), 0);
    return card_done(unit, status) == CARD_READY;
}

/* B(5Ch): the status of slot's last command, busy while its transfer is in flight. */
unsigned bios_card_status(unsigned slot) {
    return KV->card_status[slot & 1];
}

/* B(5Dh): waits until slot is no longer busy. A transfer no interrupt will run (interrupts
   disabled meanwhile, or VBlank masked) is run here instead. */
unsigned bios_card_wait(unsigned slot) {
    volatile struct card_request* r = &KV->card_request;
    while (r->pending && slot_of(r->port) == (slot & 1))
        if (!interrupts_reach_card_handler()) card_transfer_pending();
    return KV->card_status[slot & 1];
}

/* ---- The directory ------------------------------------------------------------------------ */

/* Records a file error; the value a failing function returns follows. */
static unsigned fail(unsigned err) {
    KV->file_errno = err;
    return 0;
}

static int fail_fd(unsigned err) {
    fail(err);
    return -1;
}

/* "bu00:" is slot 1, "bu10:" slot 2, "bu01:"-"bu03:" and "bu11:"-"bu13:" the other cards of a
   multitap on them; returns the unit (card_io) and puts the name after the colon in rest. -1
   otherwise. */
static int card_unit(const char* path, const char** rest) {
    if (strncmp(path, "bu", 2) != 0 || path[4] != ':') return -1;
    if ((path[2] != '0' && path[2] != '1') || path[3] < '0' || path[3] > '3') return -1;
    if (rest) *rest = path + 5;
    return (path[2] == '1' ? UNIT_SLOT2 : 0) | (unsigned)(path[3] - '0');
}

static unsigned char frame_sum(const unsigned char* f) {
    unsigned char x = 0;
    for (unsigned i = 0; i < FRAME - 1; ++i)
        x ^= f[i];
    return x;
}

/* Reads the header and directory frames into DIR_BUF; 0 (errno set) without a formatted card. */
static unsigned load_dir(unsigned unit) {
    for (unsigned f = 0; f < DIR_FRAMES; ++f)
        if (card_io(unit, CARD_READ, f, FRAME_AT(f), 0) != CARD_READY) return fail(E_GENERAL);
    if (DIR_BUF[0] != 'M' || DIR_BUF[1] != 'C') return fail(E_GENERAL);
    return 1;
}

static unsigned store_frame(unsigned unit, unsigned f, unsigned char* frame) {
    frame[FRAME - 1] = frame_sum(frame);
    return card_io(unit, CARD_WRITE, f, frame, 0) == CARD_READY ? 1 : fail(E_GENERAL);
}

static unsigned frame_word(unsigned f, unsigned at) {
    const unsigned char* p = FRAME_AT(f) + at;
    return p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24;
}

static void set_frame_word(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

/* '?' stands for one character (never the name's end), '*' for all that follows. */
static int name_matches(const char* pattern, const char* name) {
    for (;; ++pattern, ++name) {
        if (*pattern == '*') return 1;
        if (*pattern == 0) return *name == 0;
        if (*name == 0) return 0;
        if (*pattern != '?' && *pattern != *name) return 0;
    }
}

/* The first directory frame from index start on that begins a file matching pattern, or 0. */
static unsigned find_file(const char* pattern, unsigned start) {
    for (unsigned f = start; f <= BLOCKS; ++f)
        if (FRAME_AT(f)[0] == ST_FIRST && name_matches(pattern, (char*)FRAME_AT(f) + NAME_AT))
            return f;
    return 0;
}

/* The blocks (directory frame numbers) of the file starting at frame first, into out. */
static unsigned file_blocks(unsigned first, unsigned char* out) {
    unsigned n = 0;
    for (unsigned f = first; f >= 1 && f <= BLOCKS && n < BLOCKS; ++n) {
        out[n] = (unsigned char)f;
        unsigned link = frame_word(f, 8) & 0xFFFF;
        f = link == NO_LINK ? 0 : link + 1;
    }
    return n;
}

/* Writes the directory frames of a new file of count blocks named name; returns its first
   frame, or 0. */
static unsigned create_file(unsigned unit, const char* name, unsigned count) {
    unsigned char free_frames[BLOCKS];
    unsigned n = 0;
    for (unsigned f = 1; f <= BLOCKS && n < count; ++f)
        if ((FRAME_AT(f)[0] & 0xF0) == ST_FREE) free_frames[n++] = (unsigned char)f;
    if (n < count) return fail(E_NO_BLOCKS);
    for (unsigned i = 0; i < count; ++i) {
        unsigned char* fr = FRAME_AT(free_frames[i]);
        memset(fr, 0, FRAME);
        fr[0] = i == 0 ? ST_FIRST : i + 1 == count ? ST_LAST : ST_MIDDLE;
        unsigned link = i + 1 < count ? free_frames[i + 1] - 1u : NO_LINK;
        fr[8] = (unsigned char)link;
        fr[9] = (unsigned char)(link >> 8);
        if (i == 0) {
            set_frame_word(fr + 4, count * BLOCK_BYTES);
            strcpy((char*)fr + NAME_AT, name);
        }
    }
    /* The first frame last: until it is written the card shows no half-made file. */
    for (unsigned i = count; i-- > 0;)
        if (!store_frame(unit, free_frames[i], FRAME_AT(free_frames[i]))) return 0;
    return free_frames[0];
}

/* ---- File functions ----------------------------------------------------------------------- */

/* B(32h) on a card ("bu" paths): accessmode bit 9 creates a file of bits 16-31 blocks (at least
 * one). */
int bios_card_open(const char* path, unsigned mode) {
    const char* name;
    int unit = card_unit(path, &name);
    if (unit < 0) return fail_fd(E_NO_DEVICE);
    int fd = 0;
    while (fd < 4 && KV->file_dev[fd] != DEV_NONE)
        ++fd;
    if (fd == 4) return fail_fd(E_NO_HANDLE);
    if (!load_dir((unsigned)unit)) return -1;
    unsigned first = find_file(name, 1);
    if (mode & OPEN_CREATE) {
        unsigned len = strlen(name);
        if (first) return fail_fd(E_EXISTS);
        if (len == 0 || len > NAME_MAX || strchr(name, '?') || strchr(name, '*'))
            return fail_fd(E_NOT_FOUND);
        unsigned count = mode >> 16;
        first = create_file((unsigned)unit, name, count ? count : 1);
        if (!first) return -1;
    } else if (!first) {
        return fail_fd(E_NOT_FOUND);
    }
    /* A size beyond the file's chain of blocks (a damaged directory) is cut to the chain, so
       no transfer can reach a block the file does not own. */
    unsigned size = frame_word(first, 4);
    unsigned chain = file_blocks(first, KV->card_blocks[fd]) * BLOCK_BYTES;
    KV->file_dev[fd] = DEV_CARD0 + (unsigned)unit;
    KV->file_size[fd] = size < chain ? size : chain;
    KV->file_pos[fd] = 0;
    return fd;
}

/* B(34h) and B(35h) on a card: whole sectors at sector-aligned positions. */
int bios_card_transfer(int fd, unsigned char* buf, unsigned len, unsigned cmd) {
    unsigned pos = KV->file_pos[fd], size = KV->file_size[fd];
    if ((pos | len) & (FRAME - 1) || pos >= size) {
        kernel_deliver_event(EV_CARD_FILE, EV_ERR_WRITE);
        return fail_fd(E_ALIGN);
    }
    if (len > size - pos) len = size - pos;
    unsigned unit = KV->file_dev[fd] - DEV_CARD0;
    for (unsigned done = 0; done < len; done += FRAME) {
        unsigned at = pos + done;
        unsigned block = KV->card_blocks[fd][at >> 13];
        unsigned sector = block * FRAMES_PER_BLOCK + ((at & (BLOCK_BYTES - 1)) >> 7);
        unsigned status = card_io(unit, cmd, sector, buf + done, 0);
        if (status != CARD_READY) {
            kernel_deliver_event(EV_CARD_FILE,
                                 status == CARD_TIMEOUT ? EV_ERR_EJECT : EV_ERR_WRITE);
            return fail_fd(E_GENERAL);
        }
    }
    KV->file_pos[fd] = pos + len;
    kernel_deliver_event((unsigned)fd, EV_DONE);
    kernel_deliver_event(EV_CARD_FILE, EV_DONE);
    return (int)len;
}

/* B(43h): the next file of the search firstfile2 began. */
struct direntry* bios_nextfile(struct direntry* d) {
    if (KV->search_next == 0 || !load_dir(KV->search_unit)) return 0;
    unsigned f = find_file(KV->search_pattern, KV->search_next);
    KV->search_next = f ? f + 1 : 0;
    if (!f) return 0;
    memset(d, 0, sizeof *d);
    const char* name = (const char*)FRAME_AT(f) + NAME_AT;
    unsigned len = strlen(name);
    if (len > DIRENTRY_NAME_MAX) len = DIRENTRY_NAME_MAX;
    memcpy(d->name, name, len);
    d->attr = ATTR_NORMAL;
    d->size = frame_word(f, 4);
    d->sector = f * FRAMES_PER_BLOCK;
    return d;
}

/* B(42h): the first file matching name ("bu00:*" for all), into direntry; 0 when none. */
struct direntry* bios_firstfile2(const char* path, struct direntry* d) {
    const char* pattern;
    int unit = card_unit(path, &pattern);
    if (unit < 0 || strlen(pattern) > NAME_MAX) return 0;
    KV->search_unit = (unsigned)unit;
    strcpy(KV->search_pattern, pattern);
    KV->search_next = 1;
    return bios_nextfile(d);
}

/* B(45h): marks the first matching file's blocks deleted. */
unsigned bios_erase(const char* path) {
    const char* name;
    int unit = card_unit(path, &name);
    if (unit < 0) return fail(E_NO_DEVICE);
    if (!load_dir((unsigned)unit)) return 0;
    unsigned first = find_file(name, 1);
    if (!first) return fail(E_NOT_FOUND);
    unsigned char blocks[BLOCKS];
    unsigned n = file_blocks(first, blocks);
    for (unsigned i = 0; i < n; ++i) {
        unsigned char* fr = FRAME_AT(blocks[i]);
        fr[0] = (unsigned char)(fr[0] + ST_DELETED_DELTA);
        if (!store_frame((unsigned)unit, blocks[i], fr)) return 0;
    }
    return 1;
}

/* B(41h): an empty card: the header (and its copy in frame 63), 15 free directory frames and
   an empty broken-sector list. */
unsigned bios_format(const char* path) {
    int unit = card_unit(path, 0);
    if (unit < 0) return fail(E_NO_DEVICE);
    unsigned char* fr = (unsigned char*)K_CARD_SECTOR;
    for (unsigned f = 0; f <= HEADER_COPY; ++f) {
        memset(fr, 0, FRAME);
        if (f == 0 || f == HEADER_COPY) {
            fr[0] = 'M';
            fr[1] = 'C';
        } else if (f <= BLOCKS) {
            fr[0] = ST_FREE;
            fr[8] = fr[9] = 0xFF;
        } else if (f >= BROKEN_FIRST && f <= BROKEN_LAST) {
            set_frame_word(fr, 0xFFFFFFFFu);
            fr[8] = fr[9] = 0xFF;
        }
        if (!store_frame((unsigned)unit, f, fr)) return 0;
    }
    return 1;
}

/* B(54h). */
unsigned bios_get_errno(void) {
    return KV->file_errno;
}

/* A(55h)/A(70h) _bu_init: both slots ready. */
unsigned bios_bu_init(void) {
    KV->card_status[0] = KV->card_status[1] = CARD_READY;
    return 1;
}

/* B(4Ah): as _bu_init; pad_enable chooses whether the pad and card handler also reads the pads. */
unsigned bios_init_card2(unsigned pad_enable) {
    KV->pad_enable = pad_enable;
    return bios_bu_init();
}
