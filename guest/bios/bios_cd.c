/* The CD-ROM drive by polling (interrupts stay off while the kernel reads), 2,048-byte data
   sectors at double speed through DMA channel 3, and the ISO9660 directory tree. */
#include "bios_kernel.h"

#define CD_GETSTAT 0x01
#define CD_SETLOC 0x02
#define CD_READN 0x06
#define CD_PAUSE 0x09
#define CD_INIT 0x0A
#define CD_SETMODE 0x0E

/* Double speed, 2,048-byte data sectors: set before every read, so that a program that changed
   the mode itself cannot slow down or garble the kernel's own reads. */
#define CD_READ_MODE 0x80

#define INT_DATA 1
#define INT_COMPLETE 2
#define INT_ACK 3
#define INT_ERROR 5

#define WAIT_LIMIT 20000000u

static void cd_ack(void) {
    W8(CD_REG0) = 1;
    W8(CD_REG3) = 0x1F;
    W32(I_STAT) = ~IRQ_CDROM;
}

/* The next response type of the drive (1..7), or 0 after the wait limit. */
static unsigned cd_wait(void) {
    W8(CD_REG0) = 1;
    for (unsigned n = 0; n < WAIT_LIMIT; ++n) {
        unsigned v = W8(CD_REG3) & 7;
        if (v) return v;
    }
    return 0;
}

/* Sends a command and returns the first response type (acknowledged). */
static unsigned cd_command(unsigned cmd, const unsigned char* params, unsigned count) {
    W8(CD_REG0) = 0;
    for (unsigned i = 0; i < count; ++i)
        W8(CD_REG2) = params[i];
    W8(CD_REG0) = 0;
    W8(CD_REG1) = cmd;
    unsigned type = cd_wait();
    KV->cd_stat = cd_drain_result();
    cd_ack();
    return type;
}

/* The second response of a command that completes later. */
static unsigned cd_second(void) {
    unsigned type = cd_wait();
    cd_drain_result();
    cd_ack();
    return type;
}

int cd_init(void) {
    cd_ack();
    W8(CD_REG0) = 1;
    W8(CD_REG2) = 0x1F; /* HINTMSK: every response type raises the interrupt line */
    if (cd_command(CD_GETSTAT, 0, 0) != INT_ACK) return 0;
    if (cd_command(CD_INIT, 0, 0) != INT_ACK || cd_second() != INT_COMPLETE) return 0;
    /* The first status after start-up may still carry the lid's latch; the second is current. */
    return cd_command(CD_GETSTAT, 0, 0) == INT_ACK && !(KV->cd_stat & 0x10);
}

static unsigned char bcd(unsigned v) {
    unsigned ones;
    unsigned tens = bios_udiv(v, 10, &ones);
    return (unsigned char)((tens << 4) | ones);
}

/* One sector from the drive's buffer into dst (word-aligned) by DMA channel 3. */
static void cd_dma_sector(void* dst) {
    W8(CD_REG0) = 0;
    W8(CD_REG3) = 0x80; /* BFRD: the sector buffer is ours to read */
    W32(DPCR) = W32(DPCR) | 0x8000u;
    W32(D3_MADR) = (unsigned)dst & 0x00FFFFFFu;
    W32(D3_BCR) = 0x00010200u; /* 512 words */
    W32(D3_CHCR) = 0x11000000u;
    while (W32(D3_CHCR) & 0x01000000u) {
    }
}

/* Reads count sectors from lba; dst must be word-aligned. Returns 1 on success. */
static int read_sectors(unsigned lba, unsigned count, void* dst) {
    unsigned pos = lba + 150;
    unsigned rest, ff;
    unsigned mm = bios_udiv(pos, 4500, &rest);
    unsigned ss = bios_udiv(rest, 75, &ff);
    unsigned char loc[3] = {bcd(mm), bcd(ss), bcd(ff)};
    unsigned char mode = CD_READ_MODE;
    if (cd_command(CD_SETMODE, &mode, 1) != INT_ACK) return 0;
    if (cd_command(CD_SETLOC, loc, 3) != INT_ACK) return 0;
    if (cd_command(CD_READN, 0, 0) != INT_ACK) return 0;
    unsigned char* out = dst;
    int ok = 1;
    for (unsigned i = 0; i < count; ++i) {
        unsigned type = cd_wait();
        cd_drain_result();
        if (type != INT_DATA) {
            cd_ack();
            ok = 0;
            break;
        }
        cd_dma_sector(out);
        cd_ack();
        out += 2048;
    }
    if (cd_command(CD_PAUSE, 0, 0) == INT_ACK) cd_second();
    return ok;
}

/* The drive's interrupt stays masked while the kernel drives it, so a program's own handler (or
   the kernel's, which only reports) never sees or acknowledges the kernel's responses. */
int cd_read_sectors(unsigned lba, unsigned count, void* dst) {
    unsigned mask = W32(I_MASK);
    W32(I_MASK) = mask & ~IRQ_CDROM;
    int ok = read_sectors(lba, count, dst);
    W32(I_MASK) = mask;
    return ok;
}

static unsigned le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned)p[3] << 24);
}

/* Compares a directory record's name (up to ';') with a path component, ignoring case. */
static int name_matches(const unsigned char* rec_name, unsigned rec_len, const char* name,
                        unsigned len) {
    unsigned n = 0;
    while (n < rec_len && rec_name[n] != ';')
        ++n;
    if (n != len) return 0;
    for (unsigned i = 0; i < len; ++i)
        if (toupper(rec_name[i]) != toupper((unsigned char)name[i])) return 0;
    return 1;
}

/* Finds name in the directory at (lba, size); fills lba and size of the entry. */
static int dir_lookup(unsigned* lba, unsigned* size, const char* name, unsigned len, int want_dir) {
    unsigned char* buf = (unsigned char*)K_SECTOR_BUF;
    unsigned sectors = (*size + 2047) >> 11;
    for (unsigned s = 0; s < sectors; ++s) {
        if (!cd_read_sectors(*lba + s, 1, buf)) return 0;
        unsigned off = 0;
        while (off + 33 <= 2048 && buf[off] != 0) {
            const unsigned char* rec = buf + off;
            unsigned is_dir = (rec[25] & 2) != 0;
            if (name_matches(rec + 33, rec[32], name, len) && is_dir == (unsigned)want_dir) {
                *lba = le32(rec + 2);
                *size = le32(rec + 10);
                return 1;
            }
            off += rec[0];
        }
    }
    return 0;
}

/* path: "cdrom:" optional, components separated by '\' or '/', version suffix optional. */
int cd_find_file(const char* path, unsigned* lba, unsigned* size) {
    if (strncmp(path, "cdrom:", 6) == 0) path += 6;
    unsigned char* buf = (unsigned char*)K_SECTOR_BUF;
    if (!cd_read_sectors(16, 1, buf)) return 0;
    if (buf[0] != 1 || memcmp(buf + 1, "CD001", 5) != 0) return 0;
    unsigned dir_lba = le32(buf + 156 + 2);
    unsigned dir_size = le32(buf + 156 + 10);
    for (;;) {
        while (*path == '\\' || *path == '/')
            ++path;
        unsigned len = 0;
        while (path[len] && path[len] != '\\' && path[len] != '/' && path[len] != ';')
            ++len;
        if (len == 0) return 0;
        const char* next = path + len;
        while (*next == ';' || (*next >= '0' && *next <= '9'))
            ++next;
        int last = *next == 0;
        if (!dir_lookup(&dir_lba, &dir_size, path, len, !last)) return 0;
        if (last) {
            *lba = dir_lba;
            *size = dir_size;
            return 1;
        }
        path = next;
    }
}

/* B0 0x32: read-only files on the disc and card files ("bu00:", "bu10:"), four at a time. */
int bios_file_open(const char* name, unsigned mode) {
    if (strncmp(name, "bu", 2) == 0) return bios_card_open(name, mode);
    unsigned lba, size;
    for (int fd = 0; fd < 4; ++fd) {
        if (KV->file_dev[fd] != DEV_NONE) continue;
        if (!cd_find_file(name, &lba, &size)) return -1;
        KV->file_dev[fd] = DEV_CDROM;
        KV->file_lba[fd] = lba;
        KV->file_size[fd] = size;
        KV->file_pos[fd] = 0;
        return fd;
    }
    return -1;
}

#define E_BAD_FD 0x09u
#define E_BAD_SEEK 0x16u

static int fd_valid(int fd) {
    if (fd >= 0 && fd < 4 && KV->file_dev[fd] != DEV_NONE) return 1;
    KV->file_errno = E_BAD_FD;
    return 0;
}

/* B0 0x33: whence 0 from the start, 1 from the current position, 2 from the end. */
int bios_file_seek(int fd, unsigned offset, unsigned whence) {
    if (!fd_valid(fd)) return -1;
    if (whence > 2) {
        KV->file_errno = E_BAD_SEEK;
        return -1;
    }
    unsigned base = whence == 0 ? 0 : whence == 1 ? KV->file_pos[fd] : KV->file_size[fd];
    KV->file_pos[fd] = base + offset;
    return (int)KV->file_pos[fd];
}

/* B0 0x34: for disc files whole sectors go straight to dst when it is aligned, the rest through
   the buffer. */
int bios_file_read(int fd, void* dst, unsigned len) {
    if (!fd_valid(fd)) return -1;
    if (KV->file_dev[fd] != DEV_CDROM) return bios_card_transfer(fd, dst, len, CARD_READ);
    unsigned pos = KV->file_pos[fd];
    unsigned size = KV->file_size[fd];
    if (pos >= size) return 0;
    if (len > size - pos) len = size - pos;
    unsigned char* out = dst;
    unsigned done = 0;
    while (done < len) {
        unsigned at = pos + done;
        unsigned in_sector = at & 2047;
        unsigned lba = KV->file_lba[fd] + (at >> 11);
        unsigned left = len - done;
        if (in_sector == 0 && left >= 2048 && ((unsigned)(out + done) & 3) == 0) {
            unsigned count = left >> 11;
            if (!cd_read_sectors(lba, count, out + done)) return -1;
            done += count << 11;
            continue;
        }
        if (!cd_read_sectors(lba, 1, (void*)K_SECTOR_BUF)) return -1;
        unsigned take = 2048 - in_sector;
        if (take > left) take = left;
        memcpy(out + done, (unsigned char*)K_SECTOR_BUF + in_sector, take);
        done += take;
    }
    KV->file_pos[fd] = pos + len;
    return (int)len;
}

/* B0 0x35: card files only; a disc file takes nothing. */
int bios_file_write(int fd, void* src, unsigned len) {
    if (!fd_valid(fd)) return -1;
    if (KV->file_dev[fd] == DEV_CDROM) return 0;
    return bios_card_transfer(fd, src, len, CARD_WRITE);
}

/* B0 0x36. */
int bios_file_close(int fd) {
    if (!fd_valid(fd)) return -1;
    KV->file_dev[fd] = DEV_NONE;
    return fd;
}
