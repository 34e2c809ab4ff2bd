#!/usr/bin/env python3
"""demo-assets: the demo disc's data files, made from nothing but this script.

    demo_assets.py texture OUT             64x64 15-bit texture, 8,192 bytes (TEXTURE.BIN)
    demo_assets.py picture OUT [--rgb F]   our MDEC bitstream of the demo picture (PICTURE.MDC);
                                           --rgb also writes the source as 8-bit RGB
    demo_assets.py sample OUT [--pcm F]    our SPU-ADPCM sample of the demo's instrument;
                                           --pcm also writes the source as 16-bit PCM
    demo_assets.py mdec-script IN OUT      an mdec-probe script that decodes a PICTURE.MDC
    demo_assets.py exe RAW SYMS OUT STATE [--seeds F]
                                           the PS-X EXE of a linked program: RAW is its loaded
                                           bytes (objcopy -O binary), SYMS its `nm` listing;
                                           STATE gets "demo_state ADDRESS SIZE"; --seeds
                                           writes every function symbol's address (code
                                           generator seeds)
    demo_assets.py stamp DIR               gives DIR and everything in it one fixed time, which
                                           the disc image's directory records copy
    demo_assets.py iso-dates ISO           sets the volume descriptor's dates to that time, so
                                           the disc (and every RAM digest of a run) does not
                                           depend on when it was built

PICTURE.MDC layout (little-endian): "FWMD", u16 width, u16 height (multiples of 16), u32 count of
32-bit data words, 128 bytes of quantisation tables (luma, then colour), 64 signed 16-bit words of
the transform table as the MDEC's set-scale command takes them, then the data words: 16x16
macroblocks in row order, each Cr, Cb, Y1..Y4 run-length blocks, padded with 0xFE00.
"""

import argparse
import math
import os
import re
import struct
import sys

# Picture and sample parameters: small enough to live in the EXE and decode in one frame.
PIC_W, PIC_H = 64, 48
Q_SCALE = 2
SAMPLE_BLOCKS = 32
SAMPLE_PERIOD = 56  # samples per waveform cycle: 787.5 Hz at the SPU's native pitch

ZIGZAG = [0, 8, 1, 2, 9, 16, 24, 17, 10, 3, 4, 11, 18, 25, 32, 40, 33, 26, 19, 12, 5, 6,
          13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7, 15, 22, 29, 36, 43, 50, 57, 58,
          51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63]

# The quantisation steps grow with frequency (zigzag order); entry 0 is the DC step.
QUANT = [2] + [min(60, 8 + k // 2) for k in range(1, 64)]


def texture():
    """A 64x64 pattern: four coloured quadrants, a border and a diagonal, opaque pixels."""
    out = bytearray()
    for y in range(64):
        for x in range(64):
            q = (x >= 32) + 2 * (y >= 32)
            r, g, b = [(31, 12, 6), (6, 24, 10), (8, 10, 30), (30, 26, 4)][q]
            if (x // 8 + y // 8) % 2:
                r, g, b = r * 3 // 4, g * 3 // 4, b * 3 // 4
            if x in (0, 63) or y in (0, 63) or x == y or x == 63 - y:
                r, g, b = 31, 31, 31
            out += struct.pack('<H', r | g << 5 | b << 10)
    return bytes(out)


def picture_rgb():
    """The demo picture: a sky gradient, a sun and a striped ground, as 8-bit RGB rows."""
    rows = []
    for y in range(PIC_H):
        row = []
        for x in range(PIC_W):
            if y < 30:
                r, g, b = 40 + y * 3, 90 + y * 4, 230 - y * 2
                d = math.hypot(x - 44, y - 12)
                if d < 9:
                    r, g, b = 250, 220, 60
            else:
                stripe = ((x + 2 * y) // 6) % 2
                r, g, b = (60, 160, 50) if stripe else (40, 120, 30)
            row.append((r, g, b))
        rows.append(row)
    return rows


def dct_matrix():
    a = []
    for u in range(8):
        c = math.sqrt(1 / 8) if u == 0 else math.sqrt(2 / 8)
        a.append([c * math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)])
    return a


def scale_table(a):
    # The device takes the orthonormal basis (row = frequency) times 2^16, rounded.
    return [max(-32768, min(32767, round(a[u][x] * 65536))) for u in range(8) for x in range(8)]


def dequant(v, k, q):
    """The decoder's coefficient for level v at zigzag position k (k = 0: DC)."""
    if k == 0:
        m = QUANT[0]
        c = v * m * 16 + (0 if v == 0 else (-8 if v > 0 else 8)) if m else v * 32
    else:
        m = QUANT[k] * q
        c = ((v * m) & ~7) * 2 + (0 if v == 0 else (-8 if v > 0 else 8)) if m else v * 32
    return max(-16384, min(16383, c))


def quantise(c, k, q):
    """The 10-bit level whose dequantised value is nearest to c."""
    m = QUANT[0] * 16 if k == 0 else QUANT[k] * q * 2
    guess = int(round(c / m))
    best = None
    for v in range(guess - 1, guess + 2):
        v = max(-512, min(511, v))
        err = abs(dequant(v, k, q) - c)
        if best is None or err < best[0]:
            best = (err, v)
    return best[1]


def encode_block(samples, a, q):
    """samples: 64 signed values (row-major 8x8). Returns the block's halfwords."""
    # The decoder computes A^T * C^T * A / 16 from its coefficients C, so C^T = 16 * A X A^T.
    tmp = [[sum(a[u][x] * samples[y * 8 + x] for x in range(8)) for u in range(8)] for y in range(8)]
    coef = [0.0] * 64
    for v in range(8):
        for u in range(8):
            # Row v of C^T is vertical frequency v; the decoder's layout is its transpose.
            coef[u * 8 + v] = 16 * sum(a[v][y] * tmp[y][u] for y in range(8))
    levels = [quantise(coef[ZIGZAG[k]], k, q) for k in range(64)]
    dc = levels[0] & 0x3FF
    if q == 63 and dc == 0x200:
        dc = 0x201  # never the padding halfword
    out = [(q << 10) | dc]
    run = 0
    for k in range(1, 64):
        if levels[k] == 0:
            run += 1
            continue
        out.append((run << 10) | (levels[k] & 0x3FF))
        run = 0
    out.append(0xFE00)
    return out


def to_ycbcr(rgb):
    r, g, b = rgb
    y = 0.299 * r + 0.587 * g + 0.114 * b
    # The device adds 1.402 Cr to red, -0.344 Cb - 0.714 Cr to green and 1.772 Cb to blue.
    cr = (r - y) / 1.402
    cb = (b - y) / 1.772
    return y - 128, cb, cr


def picture():
    rows = picture_rgb()
    a = dct_matrix()
    data = []
    for my in range(0, PIC_H, 16):
        for mx in range(0, PIC_W, 16):
            ycc = [[to_ycbcr(rows[my + y][mx + x]) for x in range(16)] for y in range(16)]
            cr = [0.0] * 64
            cb = [0.0] * 64
            for y in range(8):
                for x in range(8):
                    quad = [ycc[2 * y + dy][2 * x + dx] for dy in (0, 1) for dx in (0, 1)]
                    cb[y * 8 + x] = sum(p[1] for p in quad) / 4
                    cr[y * 8 + x] = sum(p[2] for p in quad) / 4
            data += encode_block(cr, a, Q_SCALE)
            data += encode_block(cb, a, Q_SCALE)
            for by, bx in ((0, 0), (0, 8), (8, 0), (8, 8)):
                lum = [ycc[by + y][bx + x][0] for y in range(8) for x in range(8)]
                data += encode_block(lum, a, Q_SCALE)
    while len(data) % 2:
        data.append(0xFE00)
    head = b'FWMD' + struct.pack('<HHI', PIC_W, PIC_H, len(data) // 2)
    tables = bytes(QUANT) + bytes(QUANT)
    scale = struct.pack('<64h', *scale_table(a))
    return head + tables + scale + struct.pack('<%dH' % len(data), *data), rows


def mdec_script(mdc):
    if mdc[:4] != b'FWMD' or len(mdc) < 268:
        raise ValueError('not a PICTURE.MDC')
    words = struct.unpack_from('<I', mdc, 8)[0]
    if len(mdc) != 268 + 4 * words:
        raise ValueError('PICTURE.MDC: size does not match its word count')
    lines = ['ctrl=80000000', '40000001']
    lines += ['%08X' % w for w in struct.unpack_from('<32I', mdc, 12)]
    lines.append('60000000')
    lines += ['%08X' % w for w in struct.unpack_from('<32I', mdc, 140)]
    lines.append('%08X' % (0x38000000 | words))
    lines += ['%08X' % w for w in struct.unpack_from('<%dI' % words, mdc, 268)]
    return '\n'.join(lines) + '\n'


# SPU-ADPCM: the filter pairs the decoder applies to the two previous samples (in 1/64).
FILTERS = [(0, 0), (60, 0), (115, -52), (98, -55), (122, -60)]


def sample_pcm():
    """One instrument: a soft square-ish wave, SAMPLE_BLOCKS * 28 samples, a whole number of cycles."""
    n = SAMPLE_BLOCKS * 28
    out = []
    for i in range(n):
        t = 2 * math.pi * i / SAMPLE_PERIOD
        s = 0.55 * math.sin(t) + 0.18 * math.sin(3 * t) + 0.08 * math.sin(5 * t)
        out.append(int(round(s * 20000)))
    return out


def adpcm_decode_block(block, h1, h2):
    shift = min(block[0] & 15, 12)
    f = block[0] >> 4
    f0, f1 = FILTERS[0 if block[0] >= 0x50 else f]
    out = []
    for k in range(28):
        nib = (block[2 + k // 2] >> (4 * (k & 1))) & 15
        n = nib - 16 if nib >= 8 else nib
        s = ((n * 4096) >> shift) + ((f0 * h1 + f1 * h2 + 32) >> 6)
        s = max(-32768, min(32767, s))
        h2, h1 = h1, s
        out.append(s)
    return out, h1, h2


def adpcm_encode_block(pcm, h1, h2, flags):
    """Tries every filter and shift against the decoder and keeps the least squared error."""
    best = None
    for f, (f0, f1) in enumerate(FILTERS):
        for shift in range(13):
            a, b = h1, h2
            nibs = []
            err = 0
            for x in pcm:
                pred = (f0 * a + f1 * b + 32) >> 6
                want = x - pred
                n = int(round(want * (1 << shift) / 4096))
                n = max(-8, min(7, n))
                s = max(-32768, min(32767, ((n * 4096) >> shift) + pred))
                err += (s - x) ** 2
                b, a = a, s
                nibs.append(n & 15)
            if best is None or err < best[0]:
                best = (err, f, shift, nibs, a, b)
    _, f, shift, nibs, a, b = best
    block = bytes([(f << 4) | shift, flags]) + bytes(
        nibs[2 * i] | (nibs[2 * i + 1] << 4) for i in range(14))
    return block, a, b


def sample():
    pcm = sample_pcm()
    out = bytearray()
    h1 = h2 = 0
    for i in range(SAMPLE_BLOCKS):
        # Loop start on the first block, loop end with repeat on the last: the note sustains.
        flags = 4 if i == 0 else (3 if i == SAMPLE_BLOCKS - 1 else 0)
        block, h1, h2 = adpcm_encode_block(pcm[i * 28:(i + 1) * 28], h1, h2, flags)
        out += block
    return bytes(out), pcm


EXE_HEADER = 2048
STATE_SIZE = 256


def seeds(syms_text):
    """Every text symbol of the `nm` listing, one hex address per line, sorted."""
    found = set()
    for line in syms_text.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in ('T', 't'):
            found.add(int(parts[0], 16) & 0xFFFFFFFF)
    return ''.join('%08X\n' % a for a in sorted(found))


def symbol_table(syms_text):
    """Name to address (32 bits) of every symbol of the `nm` listing."""
    syms = {}
    for line in syms_text.splitlines():
        parts = line.split()
        if len(parts) == 3:
            syms[parts[2]] = int(parts[0], 16) & 0xFFFFFFFF
    return syms


SYMBOL_REF = re.compile(r'@([A-Za-z_][A-Za-z0-9_.]*)@')


def game_config(base, template, syms_text):
    """The game.toml of the build: the base file, then the template with each @symbol@ replaced
    by that symbol's address from the link output, so addresses follow the code they name."""
    syms = symbol_table(syms_text)

    def address(m):
        if m.group(1) not in syms:
            raise ValueError('symbol %s named by the game configuration is missing from the link '
                             'output' % m.group(1))
        return '0x%08X' % syms[m.group(1)]
    return base.rstrip('\n') + '\n\n' + SYMBOL_REF.sub(address, template)


def exe(raw, syms_text):
    """PS-X EXE header: entry, gp 0 (-G0 code), text address and size, BSS, no stack base."""
    syms = symbol_table(syms_text)
    for name in ('_start', '_bss_start', '_bss_end', 'demo_state'):
        if name not in syms:
            raise ValueError('symbol %s missing from the link output' % name)
    load = 0x80010000
    text = raw + bytes(-len(raw) % 2048)
    if syms['_bss_start'] < load + len(text):
        raise ValueError('the BSS starts inside the padded text; align it to 2048 bytes')
    head = bytearray(EXE_HEADER)
    head[0:8] = b'PS-X EXE'
    struct.pack_into('<IIII', head, 0x10, syms['_start'], 0, load, len(text))
    struct.pack_into('<II', head, 0x28, syms['_bss_start'], syms['_bss_end'] - syms['_bss_start'])
    struct.pack_into('<II', head, 0x30, 0, 0)
    region = b'Fenwarp demo: our own program, not licensed for any console'
    head[0x4C:0x4C + len(region)] = region
    return bytes(head) + text, 'demo_state 0x%08X %d\n' % (syms['demo_state'], STATE_SIZE)


# The one time every file, directory and volume date of the disc carries: 2000-01-01 00:00 UTC.
DISC_TIME = 946684800
DISC_TIME_ISO = b'2000010100000000\x00'  # volume descriptor form: digits, hundredths, GMT offset
ISO_SECTOR = 2048
ISO_PVD_SECTOR = 16
ISO_PVD_DATES = (813, 830, 864)  # creation, modification, effective (expiration stays unset)


def stamp(folder):
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            os.utime(os.path.join(root, name), (DISC_TIME, DISC_TIME), follow_symlinks=False)
    os.utime(folder, (DISC_TIME, DISC_TIME))


def iso_dates(path):
    with open(path, 'r+b') as f:
        f.seek(ISO_PVD_SECTOR * ISO_SECTOR)
        pvd = bytearray(f.read(ISO_SECTOR))
        if len(pvd) != ISO_SECTOR or pvd[0] != 1 or pvd[1:6] != b'CD001':
            raise ValueError('%s: no primary volume descriptor in sector %d' % (path, ISO_PVD_SECTOR))
        for offset in ISO_PVD_DATES:
            pvd[offset:offset + len(DISC_TIME_ISO)] = DISC_TIME_ISO
        f.seek(ISO_PVD_SECTOR * ISO_SECTOR)
        f.write(pvd)


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def main(argv):
    p = argparse.ArgumentParser(prog='demo_assets.py')
    sub = p.add_subparsers(dest='cmd', required=True)
    sub.add_parser('texture').add_argument('out')
    pic = sub.add_parser('picture')
    pic.add_argument('out')
    pic.add_argument('--rgb')
    smp = sub.add_parser('sample')
    smp.add_argument('out')
    smp.add_argument('--pcm')
    scr = sub.add_parser('mdec-script')
    scr.add_argument('inp')
    scr.add_argument('out')
    ex = sub.add_parser('exe')
    for name in ('raw', 'syms', 'out', 'state'):
        ex.add_argument(name)
    ex.add_argument('--seeds')
    cfg = sub.add_parser('config')
    for name in ('base', 'template', 'syms', 'out'):
        cfg.add_argument(name)
    sub.add_parser('stamp').add_argument('folder')
    sub.add_parser('iso-dates').add_argument('iso')
    args = p.parse_args(argv)
    try:
        if args.cmd == 'stamp':
            stamp(args.folder)
        elif args.cmd == 'iso-dates':
            iso_dates(args.iso)
        elif args.cmd == 'texture':
            write(args.out, texture())
        elif args.cmd == 'picture':
            mdc, rows = picture()
            write(args.out, mdc)
            if args.rgb:
                write(args.rgb, bytes(c for row in rows for px in row for c in px))
        elif args.cmd == 'sample':
            adpcm, pcm = sample()
            write(args.out, adpcm)
            if args.pcm:
                write(args.pcm, struct.pack('<%dh' % len(pcm), *pcm))
        elif args.cmd == 'exe':
            with open(args.raw, 'rb') as f:
                raw = f.read()
            with open(args.syms) as f:
                syms_text = f.read()
            image, state = exe(raw, syms_text)
            write(args.out, image)
            with open(args.state, 'w') as f:
                f.write(state)
            if args.seeds:
                with open(args.seeds, 'w') as f:
                    f.write(seeds(syms_text))
        elif args.cmd == 'config':
            texts = []
            for name in (args.base, args.template, args.syms):
                with open(name) as f:
                    texts.append(f.read())
            with open(args.out, 'w') as f:
                f.write(game_config(*texts))
        else:
            with open(args.inp, 'rb') as f:
                script = mdec_script(f.read())
            with open(args.out, 'w') as f:
                f.write(script)
    except (OSError, ValueError) as e:
        print('demo_assets.py: %s' % e, file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
