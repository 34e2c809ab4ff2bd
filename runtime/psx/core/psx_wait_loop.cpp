#include "psx/core/psx_wait_loop.h"

#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_hle_poll_skip.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mips_fields.h"
#include "psx/core/psx_mmio.h"
#include "psx/gpu/gpu.h"
#include "psx/ports/debug_server_hooks.h"
#include "psx/sio/sio_port.h"
#include "psx_block_end.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

PsxWaitRead g_psx_wait_read{};

namespace {

enum class Kind : uint8_t { Alu, Load, Branch, Other };

bool special_alu(uint32_t fn) {
    switch (fn) {
    case kMipsSll:
    case kMipsSrl:
    case kMipsSra:
    case kMipsSllv:
    case kMipsSrlv:
    case kMipsSrav:
    case kMipsAddu:
    case kMipsSubu:
    case kMipsAnd:
    case kMipsOr:
    case kMipsXor:
    case kMipsNor:
    case kMipsSlt:
    case kMipsSltu:
        return true;
    default:
        return false;
    }
}

Kind kind_of(uint32_t w) {
    switch (op_of(w)) {
    case kMipsSpecial:
        return special_alu(fn_of(w)) ? Kind::Alu : Kind::Other;
    case kMipsRegimm:
        return rt_of(w) == kMipsBltz || rt_of(w) == kMipsBgez ? Kind::Branch : Kind::Other;
    case kMipsBeq:
    case kMipsBne:
    case kMipsBlez:
    case kMipsBgtz:
        return Kind::Branch;
    case kMipsAddiu:
    case kMipsSlti:
    case kMipsSltiu:
    case kMipsAndi:
    case kMipsOri:
    case kMipsXori:
    case kMipsLui:
        return Kind::Alu;
    case kMipsLb:
    case kMipsLh:
    case kMipsLw:
    case kMipsLbu:
    case kMipsLhu:
        return Kind::Load;
    default:
        return Kind::Other;
    }
}

uint32_t load_width(uint32_t w) {
    switch (op_of(w)) {
    case kMipsLb:
    case kMipsLbu:
        return 1;
    case kMipsLh:
    case kMipsLhu:
        return 2;
    default:
        return 4;
    }
}

// The register an ALU instruction or a load writes (0: none).
uint32_t written_reg(uint32_t w) {
    return op_of(w) == kMipsSpecial ? rd_of(w) : rt_of(w);
}

// Whether the instruction reads register r.
bool reads_reg(uint32_t w, uint32_t r) {
    if (r == 0) return false;
    switch (kind_of(w)) {
    case Kind::Alu:
        if (op_of(w) == kMipsSpecial) {
            const uint32_t fn = fn_of(w);
            const bool by_amount = fn == kMipsSll || fn == kMipsSrl || fn == kMipsSra;
            return rt_of(w) == r || (!by_amount && rs_of(w) == r);
        }
        return op_of(w) != kMipsLui && rs_of(w) == r;
    case Kind::Load:
        return rs_of(w) == r;
    case Kind::Branch:
        return rs_of(w) == r || ((op_of(w) == kMipsBeq || op_of(w) == kMipsBne) && rt_of(w) == r);
    default:
        return true;
    }
}

uint32_t alu(uint32_t w, const uint32_t* g) {
    const uint32_t s = g[rs_of(w)], t = g[rt_of(w)];
    const uint32_t imm = static_cast<uint32_t>(simm_of(w));
    const uint32_t uimm = w & 0xFFFF;
    switch (op_of(w)) {
    case kMipsSpecial:
        switch (fn_of(w)) {
        case kMipsSll:
            return t << ((w >> 6) & 31);
        case kMipsSrl:
            return t >> ((w >> 6) & 31);
        case kMipsSra:
            return static_cast<uint32_t>(static_cast<int32_t>(t) >> ((w >> 6) & 31));
        case kMipsSllv:
            return t << (s & 31);
        case kMipsSrlv:
            return t >> (s & 31);
        case kMipsSrav:
            return static_cast<uint32_t>(static_cast<int32_t>(t) >> (s & 31));
        case kMipsAddu:
            return s + t;
        case kMipsSubu:
            return s - t;
        case kMipsAnd:
            return s & t;
        case kMipsOr:
            return s | t;
        case kMipsXor:
            return s ^ t;
        case kMipsNor:
            return ~(s | t);
        case kMipsSlt:
            return static_cast<int32_t>(s) < static_cast<int32_t>(t) ? 1 : 0;
        default: // sltu: the decode admits nothing else
            return s < t ? 1 : 0;
        }
    case kMipsAddiu:
        return s + imm;
    case kMipsSlti:
        return static_cast<int32_t>(s) < static_cast<int32_t>(imm) ? 1 : 0;
    case kMipsSltiu:
        return s < imm ? 1 : 0;
    case kMipsAndi:
        return s & uimm;
    case kMipsOri:
        return s | uimm;
    case kMipsXori:
        return s ^ uimm;
    default: // lui
        return uimm << 16;
    }
}

bool taken(uint32_t w, const uint32_t* g) {
    const int32_t s = static_cast<int32_t>(g[rs_of(w)]);
    switch (op_of(w)) {
    case kMipsBeq:
        return g[rs_of(w)] == g[rt_of(w)];
    case kMipsBne:
        return g[rs_of(w)] != g[rt_of(w)];
    case kMipsBlez:
        return s <= 0;
    case kMipsBgtz:
        return s > 0;
    default: // bltz, bgez
        return rt_of(w) == kMipsBltz ? s < 0 : s >= 0;
    }
}

uint32_t loaded(uint32_t w, uint32_t value) {
    switch (op_of(w)) {
    case kMipsLb:
        return static_cast<uint32_t>(static_cast<int8_t>(value));
    case kMipsLbu:
        return value & 0xFF;
    case kMipsLh:
        return static_cast<uint32_t>(static_cast<int16_t>(value));
    case kMipsLhu:
        return value & 0xFFFF;
    default:
        return value;
    }
}

void set_reg(uint32_t* g, uint32_t r, uint32_t v) {
    if (r != 0) g[r] = v;
}

// Where the branch at word i of the loop goes.
uint32_t branch_target(const PsxWaitLoop& loop, uint32_t i) {
    return loop.head + 4 * i + 4 + (static_cast<uint32_t>(simm_of(loop.words[i])) << 2);
}

// Whether the load word w, its base register holding `base`, reads `width` bytes at `address`: the
// bus sees the physical address, whichever segment the program reads through.
bool loads_from(uint32_t w, uint32_t base, uint32_t address, uint32_t width) {
    const uint32_t a = base + static_cast<uint32_t>(simm_of(w));
    return a <= 0xBFFFFFFFu && (a & 0x1FFFFFFF) == address && load_width(w) == width;
}

} // namespace

bool psx_wait_loop_decode(PsxWaitLoop& loop) {
    // The loop runs from the head up to its last branch back and that branch's delay slot, all
    // of it words the bus can give without an access.
    uint32_t end = 0;
    const uint32_t words = psx_peek_words(loop.head, loop.words, kPsxWaitLoopWords);
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t w = loop.words[i];
        if (kind_of(w) == Kind::Branch && branch_target(loop, i) == loop.head) end = i + 2;
    }
    loop.peeked = words;
    if (end == 0 || end > words) return false;
    loop.count = end;
    uint32_t loads = 0, load_base = 0;
    for (uint32_t i = 0; i < end; ++i) {
        const uint32_t w = loop.words[i];
        const Kind k = kind_of(w);
        loop.kinds[i] = static_cast<uint8_t>(k);
        if (k == Kind::Other) return false;
        if (k == Kind::Branch) {
            // Its delay slot is register work, and it goes back to the head or out of the loop.
            if (i + 1 >= end || kind_of(loop.words[i + 1]) != Kind::Alu) return false;
            const uint32_t target = branch_target(loop, i);
            // Only the last branch goes back, so every pass that comes back runs one path.
            const uint32_t inside = target - loop.head;
            if (target == loop.head ? i + 2 != end : inside < 4 * end) return false;
        }
        if (k == Kind::Load) {
            // Nothing reads the loaded register before the load's delay is over.
            if (i + 1 >= end || reads_reg(loop.words[i + 1], rt_of(w)) ||
                written_reg(loop.words[i + 1]) == rt_of(w))
                return false;
            ++loads;
            load_base = rs_of(w);
        }
    }
    if (loads != 1) return false;
    // The load's address stays: nothing in the loop writes its base.
    for (uint32_t i = 0; i < end; ++i) {
        const uint32_t w = loop.words[i];
        if (kind_of(w) != Kind::Branch && load_base != 0 && written_reg(w) == load_base)
            return false;
    }
    return true;
}

bool psx_wait_loop_pass(const PsxWaitLoop& loop, uint32_t gpr[32], uint32_t address, uint32_t width,
                        uint32_t value) {
    uint32_t i = 0;
    bool read = false;
    while (i < loop.count) {
        const uint32_t w = loop.words[i];
        switch (static_cast<Kind>(loop.kinds[i])) {
        case Kind::Alu:
            set_reg(gpr, written_reg(w), alu(w, gpr));
            ++i;
            break;
        case Kind::Load:
            if (!loads_from(w, gpr[rs_of(w)], address, width)) return false;
            set_reg(gpr, rt_of(w), loaded(w, value));
            read = true;
            ++i;
            break;
        case Kind::Branch: {
            const bool go = taken(w, gpr);
            set_reg(gpr, written_reg(loop.words[i + 1]), alu(loop.words[i + 1], gpr));
            if (!go) {
                i += 2;
                break;
            }
            return branch_target(loop, i) == loop.head && read;
        }
        default:
            return false;
        }
    }
    return false; // ran past its last branch back: it left the loop
}

namespace {

// A register's value over the passes of a loop: at the start of pass j it is base + j * step
// (modulo 2^32). Registers that do not move have step 0.
struct Affine {
    uint32_t base;
    uint32_t step;
};

// Four registers at a time, for taking and comparing the whole set.
using Lanes = uint32_t __attribute__((vector_size(16)));
constexpr uint32_t kLaneWords = sizeof(Lanes) / sizeof(uint32_t);

Lanes lanes_at(const uint32_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void lanes_to(uint32_t* p, Lanes v) {
    std::memcpy(p, &v, sizeof v);
}

// The first pass j >= 0 at which base + j * step is 0, for a value that moves by one either way
// (others are not worked out: 0 passes are promised).
uint64_t first_zero(Affine x) {
    if (x.base == 0) return 0;
    if (x.step == 1) return static_cast<uint32_t>(0u - x.base);
    if (x.step == 0xFFFFFFFFu) return x.base;
    return 0;
}

} // namespace

uint64_t psx_wait_loop_passes_alike(const PsxWaitLoop& loop, const uint32_t start[32],
                                    const uint32_t moved[32], uint32_t address, uint32_t width,
                                    uint32_t value) {
    // The registers' values in the first pass (base) and their move from pass to pass (step),
    // apart so that the whole set is taken and compared at once.
    uint32_t base[32], step[32], want[32];
    for (uint32_t r = 0; r < 32; r += kLaneWords) {
        const Lanes s = lanes_at(start + r);
        const Lanes m = lanes_at(moved + r);
        lanes_to(base + r, s);
        lanes_to(want + r, m - s);
        lanes_to(step + r, m - s);
    }
    const auto get = [&](uint32_t r) { return Affine{base[r], step[r]}; };
    // The pass alike for every j before `alike`: the branches on moving values keep their way.
    uint64_t alike = UINT64_MAX;
    const auto set = [&](uint32_t r, Affine v) {
        if (r == 0) return;
        base[r] = v.base;
        step[r] = v.step;
    };
    // One instruction of register work on affine values: sums and differences keep them affine;
    // anything else needs values that do not move. False: beyond what this works out.
    const auto work = [&](uint32_t w) {
        const uint32_t op = op_of(w), fn = fn_of(w);
        const Affine s = get(rs_of(w)), t = get(rt_of(w));
        if (op == kMipsAddiu) {
            set(rt_of(w), {s.base + static_cast<uint32_t>(simm_of(w)), s.step});
            return true;
        }
        if (op == kMipsSpecial && fn == kMipsAddu) {
            set(rd_of(w), {s.base + t.base, s.step + t.step});
            return true;
        }
        if (op == kMipsSpecial && fn == kMipsSubu) {
            set(rd_of(w), {s.base - t.base, s.step - t.step});
            return true;
        }
        if (reads_reg(w, rs_of(w)) && s.step != 0) return false;
        if (reads_reg(w, rt_of(w)) && t.step != 0) return false;
        set(written_reg(w), {alu(w, base), 0});
        return true;
    };
    uint32_t i = 0;
    while (i < loop.count) {
        const uint32_t w = loop.words[i];
        const Kind k = static_cast<Kind>(loop.kinds[i]);
        if (k == Kind::Alu) {
            if (!work(w)) return 0;
            ++i;
            continue;
        }
        if (k == Kind::Load) {
            const Affine at = get(rs_of(w));
            if (at.step != 0 || !loads_from(w, at.base, address, width)) return 0;
            set(rt_of(w), {loaded(w, value), 0});
            ++i;
            continue;
        }
        if (k != Kind::Branch) return 0;
        const Affine s = get(rs_of(w));
        const bool compares = op_of(w) == kMipsBeq || op_of(w) == kMipsBne;
        const Affine t = compares ? get(rt_of(w)) : Affine{0, 0};
        const Affine diff{s.base - t.base, s.step - t.step};
        if (diff.step != 0) {
            // An equality test on a moving value turns where the difference is 0 (for one pass,
            // when it is 0 now); a sign test on one is not worked out.
            if (!compares) return 0;
            const uint64_t turn = diff.base == 0 ? 1 : first_zero(diff);
            alike = std::min(alike, turn);
        }
        const bool go = taken(w, base);
        if (!work(loop.words[i + 1])) return 0;
        if (!go) {
            i += 2;
            continue;
        }
        if (branch_target(loop, i) != loop.head) return 0;
        // Back at the head: every register must start the next pass where the passes say (the
        // zero register, which no pass writes, among them).
        Lanes off{};
        for (uint32_t r = 0; r < 32; r += kLaneWords)
            off |= (lanes_at(base + r) ^ lanes_at(moved + r)) |
                   (lanes_at(step + r) ^ lanes_at(want + r));
        return (off[0] | off[1] | off[2] | off[3]) == 0 ? alike : 0;
    }
    return 0;
}

namespace {

// Everything a pass of a wait loop may move, taken at the loop head's block end after its read.
// The rest of the CPU state, which a pass leaves alone, is kept once for both points.
struct WaitPoint {
    uint32_t gpr[32];
    uint32_t next;
    PsxWaitRead read;
    PsxPollMarks marks;
};

static_assert(offsetof(CPUState, gpr) == 0);
constexpr size_t kCpuRestBytes = sizeof(CPUState) - sizeof(CPUState::gpr);

const unsigned char* cpu_rest(const CPUState* ctx) {
    return reinterpret_cast<const unsigned char*>(ctx) + sizeof ctx->gpr;
}

// A loop decoded at a head, and whether it decoded. A program waits at a few loops in turn (the
// GPU's, and one for each step of a pad's exchange), so the last heads asked are kept.
struct DecodedLoop {
    bool taken = false;
    bool ok = false;
    PsxWaitLoop loop{};
};
constexpr uint32_t kKeptLoops = 8;

// The detector's whole state; a reset is one value-initialisation. The statistics run on.
struct WaitSkip {
    uint32_t have = 0;          // a point was taken at the last take-up
    bool last_repeated = false; // the pass that ended at the last point repeated the one before
    uint32_t last = 0;
    WaitPoint points[2]{};
    unsigned char rest[kCpuRestBytes]{}; // the CPU state but its registers at the last point
    DecodedLoop decoded[kKeptLoops]{};
    uint32_t next_kept = 0; // the slot the next head decoded anew takes
};
struct WaitLoopRecord {
    WaitSkip s_skip;
    PsxWaitLoopStats s_stats;
};
constinit WaitLoopRecord s_wait{};

void take_point(WaitPoint& p, const CPUState* ctx, uint32_t next) {
    std::memcpy(p.gpr, ctx->gpr, sizeof p.gpr);
    p.next = next;
    p.read = g_psx_wait_read;
    psx_poll_marks_take(p.marks);
}

// psx_wait_loop_decode, kept per head while the words it read read the same (and the word it
// stopped at still cannot be read): a program waits at the same few loops for many steps.
bool decode_kept(PsxWaitLoop& loop) {
    WaitSkip& skip = s_wait.s_skip;
    DecodedLoop* d = nullptr;
    for (DecodedLoop& k : skip.decoded)
        if (k.taken && k.loop.head == loop.head) d = &k;
    bool same = d != nullptr;
    if (same) {
        // One word past the kept ones, unless they fill the loop: it must still be unreadable.
        uint32_t words[kPsxWaitLoopWords];
        const uint32_t ask = std::min(d->loop.peeked + 1, kPsxWaitLoopWords);
        same = psx_peek_words(loop.head, words, ask) == d->loop.peeked &&
               std::memcmp(words, d->loop.words, 4 * d->loop.peeked) == 0;
    } else {
        d = &skip.decoded[skip.next_kept];
        skip.next_kept = (skip.next_kept + 1) % kKeptLoops;
    }
    if (!same) {
        d->loop = PsxWaitLoop{};
        d->loop.head = loop.head;
        d->ok = psx_wait_loop_decode(d->loop);
        d->taken = true;
    }
    loop = d->loop;
    return d->ok;
}

// Whether the pass from a to b ran at the same head, read the same register alike and moved only
// guest time, the quiet checks and that one access, its read as far after the last one as its
// end after the last end.
bool same_pass(const WaitPoint& a, const WaitPoint& b) {
    const PsxPollMarks &m = a.marks, &n = b.marks;
    return a.next == b.next && a.read.address == b.read.address && a.read.width == b.read.width &&
           a.read.value == b.read.value && b.read.mmio == a.read.mmio + 1 &&
           psx_poll_marks_unmoved(m, n) && b.read.cycle - a.read.cycle == n.cycle - m.cycle &&
           n.mmio == m.mmio + 1 && m.tail_seq == n.tail_seq && m.misses == n.misses;
}

// Whether the loop's code, run on a's registers, leaves b's exactly (the rest of the CPU state,
// which a pass does not touch, compared apart).
bool code_explains(const PsxWaitLoop& loop, const WaitPoint& a, const WaitPoint& b) {
    uint32_t gpr[32];
    std::memcpy(gpr, a.gpr, sizeof gpr);
    return psx_wait_loop_pass(loop, gpr, b.read.address, b.read.width, b.read.value) &&
           std::memcmp(gpr, b.gpr, sizeof gpr) == 0;
}

// The registers whose reads this skip can make at once.
bool answer_can_repeat(uint32_t address) {
    return address == kPsxIoGpuStatus || address == kPsxIoCdStatus || address == kPsxIoCdFlags ||
           address == kPsxIoSioStatus;
}

// How many more reads, one each `period` cycles after the read r, give r's answer: the GPU's
// stands until its drawing turns the ready bits, the serial port's for as many reads as it says,
// the drive's until the next pass.
uint64_t reads_answering_alike(const PsxWaitRead& r, uint64_t period) {
    if (r.address == kPsxIoSioStatus) return sio_status_reads_alike();
    if (r.address != kPsxIoGpuStatus) return UINT64_MAX;
    const uint64_t stands = gpu_status_stands_until(r.cycle);
    if (stands == UINT64_MAX) return UINT64_MAX;
    return stands > r.cycle ? (stands - 1 - r.cycle) / period : 0;
}

// n more reads of the register, each `period` cycles after the one before `first`.
void repeat_reads(const PsxWaitRead& r, uint64_t n, uint64_t period) {
    if (r.address == kPsxIoGpuStatus)
        gpu_status_reads_repeat(n);
    else if (r.address == kPsxIoSioStatus)
        sio_status_reads_repeat(n);
    else
        cdrom_quiet_reads_repeat(r.address, n, r.cycle + period, period);
    g_mmio.g_mmio_access_count += n;
    g_mmio.g_shadow_mmio_hits += static_cast<int64_t>(n) * g_mmio.g_shadow_mmio_watch;
    debug_server_hooks().trace_mmio_reads(r.address, r.value, r.width, n);
}

// Nothing observes the reads beyond what repeat_reads moves.
bool reads_unobserved() {
    return g_ls_mode == 0 && g_ds_recording == 0 && !g_cycle_accounting.g_psx_render_pass_active;
}

// Makes the passes from `gpr` that come back to the head, up to `most`, and returns how many:
// worked out from two passes where the loop's tests allow, else pass by pass.
uint64_t make_passes(const PsxWaitLoop& loop, uint32_t gpr[32], const PsxWaitRead& r,
                     uint64_t most) {
    const auto pass = [&](uint32_t* regs) {
        return psx_wait_loop_pass(loop, regs, r.address, r.width, r.value);
    };
    uint32_t first[32], second[32];
    std::memcpy(first, gpr, sizeof first);
    if (most == 0 || !pass(first)) return 0;
    std::memcpy(second, first, sizeof second);
    if (most == 1 || !pass(second)) {
        std::memcpy(gpr, first, sizeof first);
        return 1;
    }
    const uint64_t alike =
        psx_wait_loop_passes_alike(loop, first, second, r.address, r.width, r.value);
    if (alike != 0) {
        const uint64_t n = alike >= most - 1 ? most : 1 + alike;
        const uint32_t later = static_cast<uint32_t>(n - 1);
        for (uint32_t i = 0; i < 32; ++i)
            gpr[i] = first[i] + later * (second[i] - first[i]);
        return n;
    }
    std::memcpy(gpr, second, sizeof second);
    uint64_t n = 2;
    while (n < most) {
        uint32_t next[32];
        std::memcpy(next, gpr, sizeof next);
        if (!pass(next)) break;
        std::memcpy(gpr, next, sizeof next);
        ++n;
    }
    return n;
}

} // namespace

void psx_wait_loop_at(CPUState* ctx, uint32_t next, PsxBlockRun& run) {
    g_psx_wait_read.armed = 0;
    WaitSkip& skip = s_wait.s_skip;
    // With the skip off nothing is made at once, so no pass is looked at either. The read must be
    // this block's own, made without a device pass, under plain timing.
    if (!psx_hle_poll_skip_on() || g_psx_wait_read.mmio != g_mmio.g_mmio_access_count ||
        !psx_poll_plain_timing(ctx) || !reads_unobserved() ||
        g_cycle_accounting.s_devices_synced_cycle >= g_psx_wait_read.cycle ||
        !answer_can_repeat(g_psx_wait_read.address)) {
        skip.have = 0;
        return;
    }
    const WaitPoint& last = skip.points[skip.last];
    WaitPoint& now = skip.points[skip.last ^ 1];
    take_point(now, ctx, next);
    // The rest of the CPU state is compared where it is, and kept anew only when it moved.
    const bool repeated = skip.have != 0 && same_pass(last, now) &&
                          std::memcmp(cpu_rest(ctx), skip.rest, kCpuRestBytes) == 0;
    if (!repeated) std::memcpy(skip.rest, cpu_rest(ctx), kCpuRestBytes);
    PsxWaitLoop loop{};
    loop.head = next;
    const bool explained = repeated && decode_kept(loop) && code_explains(loop, last, now);
    if (explained && skip.last_repeated) {
        const uint64_t period = now.marks.cycle - last.marks.cycle;
        const uint64_t checks = now.marks.quiet_checks - last.marks.quiet_checks;
        // Every read and block end of the passes made stays short of the deadline, the periodic
        // hooks the reads' no-pass test looks at, and the moment the register's answer turns.
        const uint64_t limit = std::min({psx_next_service_cycle, g_cycle_accounting.s_next_watchdog,
                                         g_cycle_accounting.s_next_pc_sample});
        const uint64_t room = std::min(
            psx_hle_poll_room(now.marks.cycle, limit, period, now.marks.quiet_checks, checks),
            reads_answering_alike(now.read, period));
        // The passes that come back to the head; the one that leaves runs as code.
        uint32_t gpr[32];
        std::memcpy(gpr, ctx->gpr, sizeof gpr);
        const uint64_t passes = make_passes(loop, gpr, now.read, room);
        if (passes != 0) {
            std::memcpy(ctx->gpr, gpr, sizeof gpr);
            psx_cycle_count += passes * period;
            g_psx_block_end.quiet_checks += passes * checks;
            repeat_reads(now.read, passes, period);
            g_psx_wait_read.cycle = now.read.cycle + passes * period;
            g_psx_wait_read.mmio = g_mmio.g_mmio_access_count;
            // The run the last pass's end opened, opened where that pass now ends.
            psx_block_run_open(run);
            ++s_wait.s_stats.steps;
            s_wait.s_stats.passes += passes;
            take_point(now, ctx, next);
        }
    }
    skip.last ^= 1;
    skip.have = 1;
    skip.last_repeated = explained;
}

void psx_wait_loop_forget() {
    s_wait.s_skip = WaitSkip{};
}

PsxWaitLoopStats psx_wait_loop_stats() {
    return s_wait.s_stats;
}
