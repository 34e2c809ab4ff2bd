// The interpreter's decoded RAM words: runs through the per-page decoded entries give the same
// machine state as runs of the same code through an address whose words are decoded on every step,
// across stores into code, host (DMA) writes, page ends, entries into the middle of code and
// exceptions in delay slots; widescreen site answers follow table changes. With the cache model
// on, the fast steps leave exactly what the general step leaves.
#include "core_test_support.h"

#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_game_tables.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_interp_decode.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_overlay_tables.h"
#include "psx/core/psx_sites.h"
#include "psx/core/psx_timers.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_cull.h"
#include "psx/geometry/ws_sites.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx_block_end.h"
#include "psx_cycles.h"

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

void put_word(uint32_t physical, uint32_t word) {
    std::memcpy(ram + physical, &word, 4);
}
uint32_t get_word(uint32_t physical) {
    uint32_t v;
    std::memcpy(&v, ram + physical, 4);
    return v;
}

constexpr uint32_t imm_op(uint32_t op, uint32_t rt, uint32_t rs, uint16_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | imm;
}
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int16_t imm) {
    return imm_op(0x09, rt, rs, static_cast<uint16_t>(imm));
}
constexpr uint32_t lui(uint32_t rt, uint16_t imm) {
    return imm_op(0x0F, rt, 0, imm);
}
constexpr uint32_t lw(uint32_t rt, uint32_t base, int16_t off) {
    return imm_op(0x23, rt, base, static_cast<uint16_t>(off));
}
constexpr uint32_t lh(uint32_t rt, uint32_t base, int16_t off) {
    return imm_op(0x21, rt, base, static_cast<uint16_t>(off));
}
constexpr uint32_t sw(uint32_t rt, uint32_t base, int16_t off) {
    return imm_op(0x2B, rt, base, static_cast<uint16_t>(off));
}
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int16_t off) {
    return imm_op(0x05, rt, rs, static_cast<uint16_t>(off));
}
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int16_t off) {
    return imm_op(0x04, rt, rs, static_cast<uint16_t>(off));
}
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) {
    return (rs << 21) | (rt << 16) | (rd << 11) | 0x21;
}
constexpr uint32_t special(uint32_t funct, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint16_t imm) {
    return imm_op(0x0D, rt, rs, imm);
}
constexpr uint32_t and_(uint32_t rd, uint32_t rs, uint32_t rt) {
    return special(0x24, rd, rs, rt);
}
constexpr uint32_t xor_(uint32_t rd, uint32_t rs, uint32_t rt) {
    return special(0x26, rd, rs, rt);
}
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) {
    return special(0x00, rd, 0, rt, sa);
}
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) {
    return special(0x23, rd, rs, rt);
}
constexpr uint32_t j(uint32_t target) {
    return (0x02u << 26) | ((target >> 2) & 0x3FFFFFF);
}
constexpr uint32_t jal(uint32_t target) {
    return (0x03u << 26) | ((target >> 2) & 0x3FFFFFF);
}
constexpr uint32_t kNop = 0;
constexpr uint32_t kRa = 31;
constexpr uint32_t kT0 = 8, kT1 = 9, kT2 = 10, kT3 = 11, kT4 = 12, kA0 = 4, kV0 = 2, kV1 = 3;

constexpr uint32_t kCached = 0x80000000u; // RAM words: decoded once per page
constexpr uint32_t kMirror = 0x80200000u; // the same words through a mirror: decoded every step
constexpr uint32_t kData = 0x0A8000;      // physical; the programs' data words
constexpr uint32_t kRamMask = 0x1FFFFF;

// The machine state a run leaves that the comparisons read.
struct Outcome {
    uint32_t gpr[32];
    uint32_t hi, lo, cause, epc, badvaddr, pc;
    uint32_t data[4];
    uint64_t cycles;
    bool handled;

    bool operator==(const Outcome& o) const { return std::memcmp(this, &o, sizeof(Outcome)) == 0; }
};

std::string describe(const Outcome& o) {
    std::string s;
    for (int i = 0; i < 32; ++i)
        s += " r" + std::to_string(i) + "=" + std::to_string(o.gpr[i]);
    s += " cycles=" + std::to_string(o.cycles) + " pc=" + std::to_string(o.pc) +
         " epc=" + std::to_string(o.epc) + " cause=" + std::to_string(o.cause) +
         " bad=" + std::to_string(o.badvaddr);
    for (uint32_t d : o.data)
        s += " d=" + std::to_string(d);
    return s;
}

struct Program {
    const char* name;
    uint32_t origin; // physical address of the first word
    std::vector<uint32_t> words;
    uint32_t entry; // offset of the entry from origin
    uint32_t end;   // offset of the return address (the run ends when it is reached)
    // Changes the host makes between the first and the second run (code written by DMA).
    std::function<void()> between = nullptr;
};

class CoreInterpDecode : public ::testing::Test {
  protected:
    void SetUp() override {
        core_test::boot(&cpu_);
        g_code_tracking.g_text_image_lo = 0x10000;
        g_code_tracking.g_overlay_region_floor = 0x98000; // everything above is interpreted RAM
        // The cache model tags lines by address: the two address forms would miss differently.
        saved_icache_ = g_icache.g_psx_icache_active;
        g_icache.g_psx_icache_active = 0;
        booted_ = cpu_;
    }
    void TearDown() override { g_icache.g_psx_icache_active = saved_icache_; }
    int32_t saved_icache_ = 0;
    void load(const Program& p) {
        for (size_t i = 0; i < p.words.size(); ++i)
            put_word(p.origin + 4 * static_cast<uint32_t>(i), p.words[i]);
        for (uint32_t i = 0; i < 4; ++i)
            put_word(kData + 4 * i, 0x100 * (i + 1));
    }
    // One dirty dispatch of the program through the segment base; the state it leaves.
    Outcome run(const Program& p, uint32_t segment) {
        cpu_ = booted_; // registers and the load-delay and divider timing state
        cpu_.gpr[kA0] = kCached | kData;
        Outcome o{};
        const uint64_t start = psx_get_cycle_count();
        o.handled = dirty_ram_dispatch(&cpu_, segment | (p.origin + p.entry),
                                       segment | (p.origin + p.end)) != 0;
        psx_cyc_batch_flush();
        o.cycles = psx_get_cycle_count() - start;
        std::memcpy(o.gpr, cpu_.gpr, sizeof(o.gpr));
        o.hi = cpu_.hi;
        o.lo = cpu_.lo;
        o.cause = cpu_.cop0[PSX_COP0_CAUSE];
        o.epc = cpu_.cop0[PSX_COP0_EPC] & kRamMask;
        o.badvaddr = cpu_.cop0[8];
        o.pc = cpu_.pc & kRamMask;
        for (uint32_t i = 0; i < 4; ++i)
            o.data[i] = get_word(kData + 4 * i);
        return o;
    }
    // The two runs of the program (the host's changes between them) through one segment.
    std::vector<Outcome> run_twice(const Program& p, uint32_t segment) {
        load(p);
        std::vector<Outcome> out{run(p, segment)};
        if (p.between) p.between();
        out.push_back(run(p, segment));
        return out;
    }
    CPUState cpu_{};
    CPUState booted_{};
};

TEST_F(CoreInterpDecode, DecodedRunsMatchRunsDecodedOnEveryStep) {
    const uint32_t loop = 0x0A0000, smc = 0x0A0100, page_end = 0x0A0FF0, middle = 0x0A0200;
    const uint32_t slot_fault = 0x0A0300, host = 0x0A0400;
    // t1 starts as lw v1, 4(a0) and t3 holds its difference to the head's addiu v0, v0, 1.
    const uint32_t rewrite = 0x0A0500;
    const Program programs[] = {
        {"a counted loop with taken branches and delay slots",
         loop,
         {addiu(kT0, 0, 5), addiu(kV0, 0, 0), addu(kV0, kV0, kT0), addiu(kT0, kT0, -1),
          bne(kT0, 0, -3), sll(kV0, kV0, 1), lw(kV1, kA0, 4), addu(kV1, kV1, kV0), sw(kV1, kA0, 8),
          kNop},
         0,
         4 * 9},
        {"a store over a later instruction of the same run",
         smc,
         {lui(kT1, 0x2402), addiu(kT1, kT1, 7), lui(kT2, 0x800A), addiu(kT2, kT2, 0x0114),
          sw(kT1, kT2, 0), addiu(kV0, 0, 1), kNop, kNop},
         0,
         4 * 7},
        {"a branch at a page end with its delay slot in the next page",
         page_end,
         {addiu(kT0, 0, 2), addiu(kV0, 0, 3), addiu(kT0, kT0, -1), bne(kT0, 0, -2),
          addiu(kV0, kV0, 10), lw(kV1, kA0, 0), kNop},
         0,
         4 * 6},
        {"an entry into the middle of code run before",
         middle,
         {addiu(kV0, 0, 40), addiu(kV0, kV0, 2), addiu(kT3, kV0, 1), kNop},
         4,
         4 * 3},
        {"an address error in a delay slot",
         slot_fault,
         {addiu(kT0, 0, 1), beq(0, 0, 2), lw(kV0, kA0, 1), addiu(kV1, 0, 9), kNop, kNop},
         0,
         4 * 5},
        {"code the host rewrites between two runs",
         host,
         {addiu(kV0, 0, 1), addiu(kV1, kV0, 2), lh(kT0, kA0, 2), kNop},
         0,
         4 * 3,
         [host] {
             put_word(host, addiu(kV0, 0, 100));
             put_word(host + 8, lw(kT0, kA0, 12));
         }},
        {"a loop whose head turns from an add into a load and back on each pass",
         rewrite,
         {lui(kT1, 0x8C83), ori(kT1, kT1, 0x0004), lui(kT3, 0xA8C1), ori(kT3, kT3, 0x0005),
          lui(kT2, 0x800A), addiu(kT2, kT2, 0x0520), addiu(kT0, 0, 4), addiu(kV0, 0, 0),
          addiu(kV0, kV0, 1), addu(kV0, kV0, kV1), sw(kT1, kT2, 0), xor_(kT1, kT1, kT3),
          addiu(kT0, kT0, -1), bne(kT0, 0, -6), kNop, kNop},
         0,
         4 * 15},
    };
    // The entry into the middle needs its page decoded from a run through the block's start.
    load(programs[3]);
    Program whole = programs[3];
    whole.entry = 0;
    run(whole, kCached);

    for (const Program& p : programs) {
        const std::vector<Outcome> cached = run_twice(p, kCached);
        const std::vector<Outcome> mirror = run_twice(p, kMirror);
        for (size_t i = 0; i < cached.size(); ++i) {
            EXPECT_TRUE(cached[i].handled) << p.name;
            EXPECT_TRUE(cached[i] == mirror[i])
                << p.name << ", run " << i << "\n cached:" << describe(cached[i])
                << "\n mirror:" << describe(mirror[i]);
        }
    }
}

TEST_F(CoreInterpDecode, ProgramsDoWhatTheyAreWritten) {
    // The comparison above would pass on two equally wrong runs: pin what some runs compute.
    const uint32_t smc = 0x0A0100;
    load({"", smc, {}, 0, 0});
    const Program p{"store over code",
                    smc,
                    {lui(kT1, 0x2402), addiu(kT1, kT1, 7), lui(kT2, 0x800A),
                     addiu(kT2, kT2, 0x0114), sw(kT1, kT2, 0), addiu(kV0, 0, 1), kNop, kNop},
                    0,
                    4 * 7};
    const Program loop{"counted loop",
                       0x0A0000,
                       {addiu(kT0, 0, 5), addiu(kV0, 0, 0), addu(kV0, kV0, kT0),
                        addiu(kT0, kT0, -1), bne(kT0, 0, -3), sll(kV0, kV0, 1), lw(kV1, kA0, 4),
                        addu(kV1, kV1, kV0), sw(kV1, kA0, 8), kNop},
                       0,
                       4 * 9};
    // Each pass adds t0 and doubles the sum in the delay slot: ((((5*2+4)*2+3)*2+2)*2+1)*2.
    const Outcome counted = run_twice(loop, kCached)[1];
    EXPECT_EQ(counted.gpr[kV0], 258u);
    EXPECT_EQ(counted.data[2], 0x200u + 258u);

    const std::vector<Outcome> runs = run_twice(p, kCached);
    EXPECT_EQ(runs[0].gpr[kV0], 7u); // the stored addiu v0, zero, 7 replaced addiu v0, zero, 1
    EXPECT_EQ(get_word(0x0A0114), addiu(kV0, 0, 7));

    const uint32_t fault = 0x0A0300;
    const Program f{"fault in a delay slot",
                    fault,
                    {addiu(kT0, 0, 1), beq(0, 0, 2), lw(kV0, kA0, 1), addiu(kV1, 0, 9), kNop, kNop},
                    0,
                    4 * 5};
    const std::vector<Outcome> faults = run_twice(f, kCached);
    EXPECT_EQ((faults[0].cause >> 2) & 31, 4u); // address error on load
    EXPECT_EQ(faults[0].badvaddr, kCached | (kData + 1));
    EXPECT_EQ(faults[0].gpr[kV1], 0u); // the branch target never ran

    const uint32_t host = 0x0A0400;
    const Program h{
        "host rewrite", host, {addiu(kV0, 0, 1), addiu(kV1, kV0, 2), kNop}, 0, 4 * 2, [host] {
            put_word(host, addiu(kV0, 0, 100));
        }};
    const std::vector<Outcome> rewritten = run_twice(h, kCached);
    EXPECT_EQ(rewritten[0].gpr[kV1], 3u);
    EXPECT_EQ(rewritten[1].gpr[kV1], 102u);
}

TEST_F(CoreInterpDecode, KindsComputeWhatTheirInstructionsDo) {
    // The words the step runs through the short switch of their kind. Operands are chosen so that
    // a wrong field, shift, sign extension or destination gives another result.
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t s, t; // t0 (rs) and t1 (rt) before the step
        uint32_t dest;
        uint32_t expected;
    } const cases[] = {
        {"sll", sll(kV0, kT1, 4), 0, 0x80000001u, kV0, 0x10u},
        {"srl", special(0x02, kV0, 0, kT1, 4), 0, 0x80000010u, kV0, 0x08000001u},
        {"sra", special(0x03, kV0, 0, kT1, 4), 0, 0x80000010u, kV0, 0xF8000001u},
        {"sllv takes the amount's low five bits", special(0x04, kV0, kT0, kT1), 33, 3, kV0, 6u},
        {"srlv", special(0x06, kV0, kT0, kT1), 36, 0x80000000u, kV0, 0x08000000u},
        {"srav", special(0x07, kV0, kT0, kT1), 4, 0x80000000u, kV0, 0xF8000000u},
        {"add wraps without a trap", special(0x20, kV0, kT0, kT1), 0x7FFFFFFFu, 1, kV0,
         0x80000000u},
        {"addu", addu(kV0, kT0, kT1), 5, 0xFFFFFFFFu, kV0, 4u},
        {"sub", special(0x22, kV0, kT0, kT1), 3, 5, kV0, 0xFFFFFFFEu},
        {"subu", special(0x23, kV0, kT0, kT1), 0x80000000u, 1, kV0, 0x7FFFFFFFu},
        {"or", special(0x25, kV0, kT0, kT1), 0xF0, 0x0F, kV0, 0xFFu},
        {"xor", special(0x26, kV0, kT0, kT1), 0xFF, 0x0F, kV0, 0xF0u},
        {"nor", special(0x27, kV0, kT0, kT1), 0xF0, 0x0F, kV0, 0xFFFFFF00u},
        {"andi zero-extends", imm_op(0x0C, kV0, kT0, 0x8001), 0xFFFFFFFFu, 0, kV0, 0x8001u},
        {"ori zero-extends", imm_op(0x0D, kV0, kT0, 0x8000), 1, 0, kV0, 0x8001u},
        {"xori", imm_op(0x0E, kV0, kT0, 0xFFFF), 0xFFFF0000u, 0, kV0, 0xFFFFFFFFu},
        {"ori into r0", imm_op(0x0D, 0, kT0, 5), 1, 0, 0, 0u},
        {"addu into r0", addu(0, kT0, kT1), 1, 2, 0, 0u},
        {"the result register is also an operand", addu(kT0, kT0, kT1), 7, 8, kT0, 15u},
    };
    const uint32_t p = 0x0B2000;
    for (const Case& c : cases) {
        EXPECT_NE(interp_decode(p, c.word).kind, kInterpKindGeneral) << c.name;
        put_word(p, c.word);
        cpu_ = booted_;
        cpu_.gpr[kT0] = c.s;
        cpu_.gpr[kT1] = c.t;
        uint32_t next = 0;
        EXPECT_EQ(exec_one_fetched(&cpu_, kCached | p, c.word, &next), 0) << c.name;
        EXPECT_EQ(next, kCached | (p + 4)) << c.name;
        EXPECT_EQ(cpu_.gpr[c.dest], c.expected) << c.name;
    }
    // Forms with a widescreen role stay with the general instructions.
    for (uint32_t word : {special(0x23, kV0, 0, kT1), imm_op(0x0D, kV0, 0, 5), lui(kV0, 1),
                          addiu(kV0, kT0, 1), bne(kT0, 0, 1), lw(kV0, kA0, 0)})
        EXPECT_EQ(interp_decode(p, word).kind, kInterpKindGeneral) << std::hex << word;
}

TEST_F(CoreInterpDecode, BranchesAndJumpsOfTheirOwnKindRunTheirDelaySlots) {
    const uint32_t origin = 0x0A0500;
    const Program p{"beq not taken and taken, then j",
                    origin,
                    {addiu(kT0, 0, 1), beq(kT0, 0, 2), addiu(kV0, 0, 1), beq(0, 0, 2),
                     sll(kV1, kV0, 3), addiu(kV1, 0, 99), j(kCached | (origin + 4 * 9)),
                     addiu(kT1, 0, 7), addiu(kT1, 0, 99), kNop},
                    0,
                    4 * 9};
    for (const Outcome& o : run_twice(p, kCached)) {
        EXPECT_TRUE(o.handled);
        EXPECT_EQ(o.gpr[kV0], 1u); // the delay slot of the branch not taken
        EXPECT_EQ(o.gpr[kV1], 8u); // the delay slot of the branch taken, its next word skipped
        EXPECT_EQ(o.gpr[kT1], 7u); // the jump's delay slot, its next word skipped
        EXPECT_EQ(o.pc, origin + 4 * 9);
    }
}

TEST_F(CoreInterpDecode, CoverageIsRecordedAgainAfterEveryKindOfClear) {
    // A decoded word sets its coverage bits once per epoch: each way of clearing them must make
    // the next run set them again, and only for the words it ran.
    const uint32_t origin = 0x0A0600;
    const Program p{
        "a branch over one word",
        origin,
        {addiu(kT0, 0, 1), beq(0, 0, 2), addiu(kV0, 0, 1), addiu(kV1, 0, 2), kNop, kNop},
        0,
        4 * 5};
    const auto covered = [](uint32_t physical) {
        return ((g_dirty_ram_exec_pc_bitmap[physical >> 7] >> ((physical >> 2) & 31)) & 1u) != 0;
    };
    const auto page_covered = [](uint32_t physical) {
        return ((g_interp.g_dirty_ram_exec_page_bitmap[physical >> 17] >> ((physical >> 12) & 31)) &
                1u) != 0;
    };
    struct Case {
        const char* name;
        std::function<void()> clear;
        std::function<void()> before = [] {};
    };
    const Case cases[] = {
        {"every map cleared", [] { dirty_ram_interp_bitmaps_clear(); }},
        {"a clear that wraps the epoch count round to the epoch of the last run",
         [] {
             g_interp.g_dirty_ram_exec_epoch = UINT32_MAX;
             dirty_ram_interp_bitmaps_clear();
         },
         [] { g_interp.g_dirty_ram_exec_epoch = 1; }},
        {"the page's words cleared", [origin] { dirty_ram_interp_page_clear(origin >> 12); }},
        {"a store into the executed page",
         [origin] { overlay_watch_note_write(origin + 4 * 3, 4); }},
    };
    load(p);
    for (const Case& c : cases) {
        c.before();
        run(p, kCached);
        c.clear();
        EXPECT_FALSE(covered(origin)) << c.name;
        run(p, kCached);
        EXPECT_TRUE(covered(origin)) << c.name;       // the first word
        EXPECT_TRUE(covered(origin + 8)) << c.name;   // the delay slot
        EXPECT_FALSE(covered(origin + 12)) << c.name; // the word the branch skips
        EXPECT_TRUE(covered(origin + 16)) << c.name;  // the branch target
        EXPECT_TRUE(page_covered(origin)) << c.name;
    }
}

// The registers an entry lists as its operands, as a mask.
uint32_t listed_operands(const InterpDecoded& e) {
    uint32_t mask = 0;
    for (uint8_t r : e.operands)
        mask |= 1u << r;
    return mask;
}

TEST_F(CoreInterpDecode, EntriesDecodeOncePerWordAndAgainWhenItChanges) {
    const uint32_t p = 0x0B0000;
    put_word(p, lw(kV0, kA0, 0));
    InterpDecoded scratch{};
    InterpDecoded* e = interp_decoded(kCached | p, get_word(p), &scratch);
    ASSERT_NE(e, &scratch);
    EXPECT_EQ(e->word, lw(kV0, kA0, 0));
    EXPECT_NE(e->flags & kInterpInPage, 0);
    EXPECT_EQ(e->flags & kInterpCycleStep, 0); // loads take their own timing step
    EXPECT_NE(e->flags & kInterpLoadStore, 0);
    EXPECT_EQ(e->operand_mask, 1u << kA0);
    EXPECT_EQ(listed_operands(*e), e->operand_mask);
    // The same entry again, and re-decoded in place for a new word.
    EXPECT_EQ(interp_decoded(kCached | p, get_word(p), &scratch), e);
    put_word(p, addu(kV0, kT0, kT1));
    EXPECT_EQ(interp_decoded(kCached | p, get_word(p), &scratch), e);
    EXPECT_EQ(e->word, addu(kV0, kT0, kT1));
    EXPECT_EQ(e->operand_mask, (1u << kT0) | (1u << kT1) | (1u << kV0));
    EXPECT_EQ(listed_operands(*e), e->operand_mask);
    EXPECT_NE(e->flags & kInterpCycleStep, 0);
    // The next word's entry follows, except across a page end.
    EXPECT_EQ(interp_decoded_next(e, kCached | p), e + 1);
    InterpDecoded* last = interp_decoded(kCached | (p + 0xFFC), get_word(p + 0xFFC), &scratch);
    EXPECT_EQ(interp_decoded_next(last, kCached | (p + 0xFFC)), nullptr);
    // Mirrors and misaligned addresses are decoded into the scratch entry, not covered.
    for (uint32_t pc : {kMirror | p, kCached | (p + 2)}) {
        InterpDecoded* d = interp_decoded(pc, 0x24020001, &scratch);
        EXPECT_EQ(d, &scratch) << std::hex << pc;
        EXPECT_EQ(d->flags & kInterpCovered, 0) << std::hex << pc;
        EXPECT_EQ(interp_decoded_next(d, pc), nullptr);
    }
    // BIOS ROM words keep entries of their own pages (through either segment), never covered,
    // decoded again when the word fetched there differs; the window's end is no ROM.
    constexpr uint32_t kRom = 0xBFC00100u;
    InterpDecoded* rom = interp_decoded(kRom, lw(kV0, kA0, 0), &scratch);
    ASSERT_NE(rom, &scratch);
    EXPECT_EQ(interp_decoded(0x9FC00100u, lw(kV0, kA0, 0), &scratch), rom);
    EXPECT_EQ(rom->flags & kInterpCovered, 0);
    EXPECT_NE(rom->flags & kInterpDelayedLoad, 0);
    EXPECT_EQ(interp_decoded_next(rom, kRom), rom + 1);
    EXPECT_EQ(interp_decoded(kRom, addu(kV0, kT0, kT1), &scratch), rom);
    EXPECT_EQ(rom->word, addu(kV0, kT0, kT1));
    EXPECT_EQ(rom->flags & kInterpDelayedLoad, 0);
    EXPECT_EQ(interp_decoded(0xBFC80000u, kNop, &scratch), &scratch);
    // Kernel-area and BIOS loads keep the load delay slot; game loads do not.
    EXPECT_NE(interp_decode(0x1000, lw(kV0, kA0, 0)).flags & kInterpDelayedLoad, 0);
    EXPECT_NE(interp_decode(0x1FC00100, lw(kV0, kA0, 0)).flags & kInterpDelayedLoad, 0);
    EXPECT_EQ(interp_decode(0x20000, lw(kV0, kA0, 0)).flags & kInterpDelayedLoad, 0);
    EXPECT_EQ(interp_decode(0x1000, lw(0, kA0, 0)).flags & kInterpDelayedLoad, 0);
}

TEST_F(CoreInterpDecode, SiteAnswersFollowTableChanges) {
    // A word decoded before its address is listed: the listing takes effect at the next
    // execution, and so does its removal. One row per kind of table setter.
    gpu_ws_set_margin_override(40);
    const int margin = psx_ws_x_margin();
    ASSERT_GT(margin, 0);
    struct Case {
        const char* name;
        uint32_t physical;
        uint32_t word;
        std::function<void(const uint32_t*, int)> list; // sets the table (nullptr, 0 clears)
        int32_t vanilla, listed;                        // v0 after the step
    } const cases[] = {
        {"a clip-edge load", 0x0B1000, lh(kV0, kA0, 0),
         [](const uint32_t* s, int n) { gpu_ws_set_clip_edge_x_load_sites(s, n, n ? 320 : 0); }, 0,
         -margin},
        {"a lower cull bias", 0x0B1010, addiu(kV0, 0, 100),
         [](const uint32_t* s, int n) { gpu_ws_set_bias_lower_cull_sites(s, n); }, 100,
         100 - margin},
    };
    put_word(kData, 0);
    for (const Case& c : cases) {
        put_word(c.physical, c.word);
        auto step = [&] {
            cpu_.gpr[kA0] = kCached | kData;
            uint32_t next = 0;
            EXPECT_EQ(exec_one_fetched(&cpu_, kCached | c.physical, c.word, &next), 0) << c.name;
            return static_cast<int32_t>(cpu_.gpr[kV0]);
        };
        EXPECT_EQ(step(), c.vanilla) << c.name;
        const uint32_t sites[] = {kCached | c.physical};
        c.list(sites, 1);
        EXPECT_EQ(step(), c.listed) << c.name;
        c.list(nullptr, 0);
        EXPECT_EQ(step(), c.vanilla) << c.name;
    }
    gpu_ws_set_margin_override(-1);
}

// A compiled function as generated code leaves it: v0 = 42, then jr ra.
void game_answer(CPUState* ctx) {
    ctx->gpr[kV0] = 42;
    ctx->pc = ctx->gpr[31];
}

TEST_F(CoreInterpDecode, CallsEnterCompiledGameCodeExactlyWhileItMayRun) {
    // An interpreted jal to a game function: compiled code runs it (v0 = 42) only while a unit
    // lists it and the interpreter is not forced; otherwise its words are interpreted (v0 = 7).
    // The answer the interpreter remembers per target must follow both.
    constexpr uint32_t kTarget = 0x801C0000, kCaller = 0x0A0700;
    const uint32_t body[] = {addiu(kV0, 0, 7), special(0x08, 0, 31, 0), kNop, kNop};
    static const PsxCodeRange ranges[] = {{kTarget, sizeof body}};
    static const PsxGameDispatchEntry rows[] = {{kTarget, 0, 0, 1, game_answer}};
    static uint16_t index[4] = {1, 0, 0, 0};
    static const PsxGameUnit unit = {kTarget, kTarget, 16, 0x1C0000, 0x1C0000, ranges,
                                     1,       rows,    1,  index,    4,        nullptr};
    static uint8_t reference[sizeof body];
    std::memcpy(reference, body, sizeof body);
    for (uint32_t i = 0; i < 4; ++i)
        put_word((kTarget & kRamMask) + 4 * i, body[i]);
    dirty_ram_register_text_image(kTarget & kRamMask, reference, sizeof reference);
    load({"", kCaller, {j(kTarget) | (1u << 26), kNop, addiu(kV1, kV0, 1), kNop}, 0, 0});
    const PsxGameUnit* before = psx_game_unit_active();
    struct Case {
        const char* name;
        const PsxGameUnit* bound;
        const char* force; // PSX_FORCE_INTERP (nullptr: unset)
        uint32_t v1;
    } const cases[] = {
        {"no unit bound", nullptr, nullptr, 8},
        {"the unit bound after the target was found to be no entry", &unit, nullptr, 43},
        {"the interpreter forced", &unit, "1", 8},
        {"no longer forced", &unit, nullptr, 43},
        {"the unit gone again", nullptr, nullptr, 8},
    };
    for (const Case& c : cases) {
        psx_game_unit_bind(c.bound);
        std::optional<core_test::ScopedEnv> force;
        if (c.force) force.emplace("PSX_FORCE_INTERP", c.force);
        cpu_ = booted_;
        cpu_.gpr[29] = 0x801FFF00;
        ASSERT_EQ(dirty_ram_dispatch(&cpu_, kCached | kCaller, kCached | (kCaller + 12)), 1)
            << c.name;
        EXPECT_EQ(cpu_.gpr[kV1], c.v1) << c.name;
        EXPECT_EQ(cpu_.pc, kCached | (kCaller + 12)) << c.name;
    }
    psx_game_unit_bind(before);
    g_code_tracking.text_ref_image = nullptr; // the image lives in this test only
}

// How often the shard loader was asked to run a call, and the answer it gives (its shard leaves
// v0 = 42 and returns).
int g_shard_calls = 0;
int shard_call_native(CPUState* ctx, uint32_t) {
    ++g_shard_calls;
    ctx->gpr[kV0] = 42;
    return 1;
}

TEST_F(CoreInterpDecode, CallsGoToAShardLoaderExactlyWhileItIsActive) {
    // An interpreted jal to a local function (v0 = 7): an active loader (its exact-entry bits
    // published) is asked first and its shard answers (v0 = 42); an inactive one is not asked.
    constexpr uint32_t kCaller = 0x0A0780, kCallee = kCached | (kCaller + 0x20);
    const Program p{"",
                    kCaller,
                    {jal(kCallee), kNop, addiu(kV1, kV0, 1), kNop, kNop, kNop, kNop, kNop,
                     addiu(kV0, 0, 7), special(0x08, 0, kRa, 0), kNop, kNop},
                    0,
                    0};
    OverlayLoaderTable table = g_overlay_loader_table;
    table.call_native = shard_call_native;
    overlay_loader_table_install(&table);
    static const uint32_t no_candidates[kOverlayRamWindow / 4 / 32] = {};
    struct Case {
        const char* name;
        const uint32_t* exact_bits;
        int asked;
        uint32_t v1;
    } const cases[] = {
        {"no loader active", nullptr, 0, 8},
        {"a loader active", no_candidates, 1, 43},
    };
    for (const Case& c : cases) {
        g_shard_calls = 0;
        g_overlay_loader_exact_bits = c.exact_bits;
        load(p);
        cpu_ = booted_;
        cpu_.gpr[29] = 0x801FFF00;
        ASSERT_EQ(dirty_ram_dispatch(&cpu_, kCached | kCaller, kCached | (kCaller + 12)), 1)
            << c.name;
        EXPECT_EQ(g_shard_calls, c.asked) << c.name;
        EXPECT_EQ(cpu_.gpr[kV1], c.v1) << c.name;
    }
    g_overlay_loader_exact_bits = nullptr;
    overlay_loader_table_install(nullptr);
}

// The fast steps against the general step. Each program runs with the cache model's tags cold
// (its misses take the general step) and then warm, once as it stands and once with a switch
// set that sends every step through the general step and changes nothing else there (a
// draw-distance clamp with no site listed). Both must leave the same machine state, cycles,
// load-delay state, check and instruction counts, overlay probe count and coverage.
class CoreInterpFast : public CoreInterpDecode {
  protected:
    void SetUp() override {
        CoreInterpDecode::SetUp();
        g_icache.g_psx_icache_active = 1;
    }
    void TearDown() override {
        g_site_tables.g_psx_draw_distance_clamp_live = 0;
        gpu_ws_set_bias_lower_cull_sites(nullptr, 0);
        gpu_ws_set_margin_override(-1);
        CoreInterpDecode::TearDown();
    }

    // What a run leaves beyond the Outcome.
    struct Trace {
        Outcome outcome;
        uint8_t ld_delay[33];
        uint8_t ld_charge_reg, ld_prev_reg, ld_pending_reg;
        uint32_t ld_pending_cycles;
        uint64_t insns, quiet_checks, entries, address_misses;
        std::vector<uint32_t> coverage; // the programs' words of the coverage map

        bool operator==(const Trace& t) const {
            return outcome == t.outcome && std::memcmp(ld_delay, t.ld_delay, 33) == 0 &&
                   ld_charge_reg == t.ld_charge_reg && ld_prev_reg == t.ld_prev_reg &&
                   ld_pending_reg == t.ld_pending_reg && ld_pending_cycles == t.ld_pending_cycles &&
                   insns == t.insns && quiet_checks == t.quiet_checks && entries == t.entries &&
                   address_misses == t.address_misses && coverage == t.coverage;
        }
    };
    static uint64_t address_misses() {
        uint64_t checks = 0, hits = 0, variant_misses = 0, misses = 0;
        psx_overlay_static_get_stats(&checks, &hits, &variant_misses, &misses);
        return misses;
    }
    // The program run cold, then warm (passes runs in all); prepare sets up the machine before
    // each run.
    std::vector<Trace> runs(const Program& p, const std::function<void()>& prepare, bool general,
                            int passes = 2) {
        // Both modes start from the same machine: a fresh boot and interrupt delivery state.
        CoreInterpDecode::SetUp();
        interrupts_init();
        timers_init();
        g_psx_block_end.last_check_cycle = UINT64_MAX; // no check at any cycle of the new boot
        g_psx_block_end.last_check_pc = 0;
        psx_block_end_set_quiet_checks(0); // the maintenance polls fall at the same checks
        dirty_ram_note_pump_point();       // and so does the pump owed after a long run
        psx_check_interrupts(&cpu_);       // the check has read its switches
        g_icache.g_psx_icache_active = 1;
        psx_icache_reset();
        dirty_ram_interp_bitmaps_clear();
        g_site_tables.g_psx_draw_distance_clamp_live = general ? 1 : 0;
        load(p);
        const CPUState boot = booted_;
        std::vector<Trace> out;
        for (int pass = 0; pass < passes; ++pass) {
            Trace t{};
            const uint64_t insns = g_dirty_ram.process.g_dirty_ram_insns_run,
                           quiet = g_psx_block_end.quiet_checks, entries = psx_block_end_entries(),
                           misses = address_misses();
            // The run starts from the registers of the boot with what prepare sets.
            cpu_ = boot;
            prepare();
            booted_ = cpu_;
            t.outcome = run(p, kCached);
            std::memcpy(t.ld_delay, cpu_.ld_delay, sizeof(t.ld_delay));
            t.ld_charge_reg = cpu_.ld_charge_reg;
            t.ld_prev_reg = cpu_.ld_prev_reg;
            t.ld_pending_reg = cpu_.ld_pending_reg;
            t.ld_pending_cycles = cpu_.ld_pending_cycles;
            t.insns = g_dirty_ram.process.g_dirty_ram_insns_run - insns;
            t.quiet_checks = g_psx_block_end.quiet_checks - quiet;
            t.entries = psx_block_end_entries() - entries;
            t.address_misses = address_misses() - misses;
            for (uint32_t w = p.origin >> 7; w <= (p.origin + 4 * p.words.size()) >> 7; ++w)
                t.coverage.push_back(g_dirty_ram_exec_pc_bitmap[w]);
            out.push_back(t);
        }
        booted_ = boot;
        g_site_tables.g_psx_draw_distance_clamp_live = 0;
        // Every 64th dirty dispatch checks interrupts at its entry: the other mode's runs are to
        // meet that count where these met it.
        constexpr int kEntryPollPeriod = 64;
        const Program one{"", 0x0A0F00, {kNop, kNop}, 0, 4};
        load(one);
        for (int i = passes; i < kEntryPollPeriod; ++i)
            run(one, kCached);
        return out;
    }
};

TEST_F(CoreInterpFast, FastStepsLeaveWhatTheGeneralStepLeaves) {
    constexpr uint32_t kSrInterrupts = 0x401; // interrupts on, the controller's line unmasked
    constexpr uint32_t kTimer0 = 0x1F801100, kTimerMode = 4, kTimerTarget = 8;
    constexpr uint32_t kTimerIrqLine = 0x10;
    const auto nothing = [] {};
    struct Case {
        std::string name;
        Program program;
        std::function<void()> prepare;
        uint32_t v0;              // what the warm run leaves in v0 (0: not pinned)
        bool interrupted = false; // an exception is entered inside the cold run (EPC set)
        bool game_text = false;   // run as game text with the interpreter forced
        int passes = 2;           // the runs made of the program (the first cold)
        int replayed = -1;        // the kept paths run whole in the fast runs (-1: not pinned)
    };
    // A count-down loop of kinds of their own: t0 runs from 6 to 0, v0 folds it in by xor and
    // v1 adds it in the branch's delay slot and doubles in the jump's.
    const std::vector<uint32_t> countdown = {addiu(kT0, 0, 6),
                                             addiu(kT1, 0, 1),
                                             subu(kT0, kT0, kT1),
                                             xor_(kV0, kV0, kT0),
                                             beq(kT0, 0, 3),
                                             addu(kV1, kV1, kT0),
                                             j(kCached | 0x0A0808),
                                             sll(kV1, kV1, 1),
                                             kNop,
                                             kNop};
    // Five passes of ADDIU, LUI and BNE (general words with fast steps while no site claims them):
    // v0 adds the head's 3 (less the margin at a lower cull bias site), v1 the delay slot's 2.
    constexpr uint32_t kHooked = 0x0A0C00;
    constexpr uint32_t kKernel = 0x00F000; // physical: its loads keep the load delay slot
    constexpr uint32_t kAndJr = 0x0A0E00;
    constexpr uint32_t kLoads = 0x0A0D00;
    const Program hooked{"",
                         kHooked,
                         {lui(kT1, 1), addiu(kT0, 0, 5), addiu(kV0, kV0, 3), addiu(kT0, kT0, -1),
                          bne(kT0, 0, -3), addiu(kV1, kV1, 2), lui(kT2, 7), kNop},
                         0,
                         4 * 7};
    const auto biased_head = [] {
        gpu_ws_set_margin_override(40);
        const uint32_t sites[] = {kCached | (kHooked + 8)};
        gpu_ws_set_bias_lower_cull_sites(sites, 1);
    };
    // Two calls of a local function (v1 = (v1 + 3) * 2) and back: the first call's delay slot an
    // ADDIU, the second's a load; v0 adds both.
    constexpr uint32_t kCalls = 0x0A0600;
    constexpr uint32_t kCallee = kCached | (kCalls + 0x20);
    const Program calls{"",
                        kCalls,
                        {jal(kCallee), addiu(kV0, kV0, 1), jal(kCallee), lw(kT1, kA0, 0),
                         addu(kV0, kV0, kT1), kNop, kNop, kNop, addiu(kV1, kV1, 3),
                         special(0x08, 0, kRa, 0), sll(kV1, kV1, 1), kNop},
                        0,
                        4 * 5};
    // A wait loop's pass as it is run from the return of a call: the branch back to a JAL of a
    // local function whose JR leaves for the kernel's area (the run ends there, as at a kernel
    // call's vector) through s2. The first run fills the cache lines, the second keeps the path
    // from the branch and the third runs it, or leaves it where its words, registers or sites
    // have changed. v1 adds 5 when the branch falls through to the return address.
    constexpr uint32_t kPass = 0x0A0700;
    constexpr uint32_t kS1 = 17, kS2 = 18;
    constexpr uint32_t kKernelVector = kCached | 0x00B0, kOtherVector = kCached | 0x00C0;
    const Program pass{"",
                       kPass,
                       {jal(kCached | (kPass + 0x20)), addu(kA0, kS1, 0), beq(kV0, 0, -3), kNop,
                        addiu(kV1, kV1, 5), kNop, kNop, kNop, addu(kT2, kS2, 0),
                        special(0x08, 0, kT2, 0), addiu(kT1, 0, 0x0B), kNop},
                       8,
                       4 * 5};
    // The same pass with its callee at a page's end: the JR is the page's last word, its delay
    // slot the next page's first.
    constexpr uint32_t kPageEnd = 0x0A0FE0;
    const Program page_end_pass{"",
                                kPageEnd,
                                {jal(kCached | (kPageEnd + 0x18)), addu(kA0, kS1, 0),
                                 beq(kV0, 0, -3), kNop, addiu(kV1, kV1, 5), kNop, addu(kT2, kS2, 0),
                                 special(0x08, 0, kT2, 0), addiu(kT1, 0, 0x0B), kNop},
                                8,
                                4 * 5};
    // A device register polled `turns` times with work between the reads, as a pad's status loop
    // polls: v0 adds the count turns, ..., 2, 1 and the register's bits masked away. A quiet
    // register's read keeps the fast steps' hold (the steps after it take it); any other read ends
    // it. From the second turn on the loop runs from the path kept at its head, the read in it.
    constexpr uint32_t kPoll = 0x0A0500;
    constexpr uint32_t kA1 = 5;
    const auto poll = [](uint32_t load, int16_t turns = 4) {
        return Program{"",
                       kPoll,
                       {lui(kA1, 0x1F80), addiu(kT0, 0, turns), load, kNop,
                        imm_op(0x0C, kT1, kV1, 0), addu(kV0, kV0, kT0), addiu(kT0, kT0, -1),
                        bne(kT0, 0, -6), addu(kV0, kV0, kT1), kNop, kNop},
                       0,
                       4 * 10};
    };
    const auto polled = [](uint32_t turns) { return turns * (turns + 1) / 2; };
    constexpr int16_t kLongPoll = 60;
    // A root counter that restarts with its target, the deadline with it, inside a loop: the
    // interrupt is entered there. In a long poll the deadline comes due in one of the turn's
    // steps, for one of the targets in a read's charge (after which the fast steps' hold is taken
    // afresh).
    const auto counter_due_at = [this](uint32_t target) {
        return [this, target] {
            cpu_.write32(kTimer0 + kTimerMode, 0);
            cpu_.write32(kTimer0, 0);
            cpu_.write32(kTimer0 + kTimerTarget, target);
            cpu_.write32(kTimer0 + kTimerMode, 0x10 | 0x08); // once, on target, reset there
            psx_devices_recompute_deadline();
            i_stat = 0;
            i_mask = kTimerIrqLine;
            cpu_.cop0[PSX_COP0_SR] = kSrInterrupts;
        };
    };
    constexpr uint32_t kFirstTarget = 301, kTurnCycles = 16; // at least a turn's cycles
    // A string's bytes summed into v0 up to its terminating zero, read byte by byte from RAM: a
    // byte read directly keeps the hold like a quiet register's, and the loop runs from its path.
    constexpr uint32_t kScan = 0x0A0400;
    const Program scan{"",
                       kScan,
                       {imm_op(0x20, kT1, kA0, 0), addiu(kA0, kA0, 1), bne(kT1, 0, -3),
                        addu(kV0, kV0, kT1), kNop, kNop},
                       0,
                       4 * 5};
    const auto string_at_data = [] {
        put_word(kData, 0x44434241u); // "ABCDEFGHIJKLMNO" and its zero
        put_word(kData + 4, 0x48474645u);
        put_word(kData + 8, 0x4C4B4A49u);
        put_word(kData + 12, 0x004F4E4Du);
    };
    constexpr uint32_t kStringSum = (0x41 + 0x4F) * 15 / 2;
    constexpr int16_t kSioStatus = 0x1044, kSioData = 0x1040, kCdStatus = 0x1800,
                      kGpuStatus = 0x1814;
    constexpr uint32_t kPolled = 4 + 3 + 2 + 1;
    // A poll whose read comes after the loop's head and whose value nobody reads: the read's
    // overlap is still running when the loop is back at its head. v0 adds the count.
    const Program late_read{"",
                            kPoll,
                            {lui(kA1, 0x1F80), addiu(kT0, 0, 40), addu(kV0, kV0, kT0),
                             addiu(kT0, kT0, -1), lw(kV1, kA1, kGpuStatus), bne(kT0, 0, -4), kNop,
                             kNop, kNop},
                            0,
                            4 * 8};
    constexpr int kPathPasses = 3;
    // prepare for the pass's runs (passes of them in each mode): s2 the kernel's vector, no site
    // listed, the callee as written and the load-delay model at rest; from run `from` on change
    // too.
    const auto runs_changed_from = [this](std::function<void()> change, int from, int passes) {
        return [this, change, from, passes, n = std::make_shared<int>(0)] {
            const int run = (*n)++ % passes;
            if (run == 0) { // a site list moves the tables' generation: only the first run sets it
                gpu_ws_set_bias_lower_cull_sites(nullptr, 0);
                gpu_ws_set_margin_override(-1);
                put_word(kPass + 0x20, addu(kT2, kS2, 0));
            }
            cpu_.gpr[kS2] = kKernelVector;
            // The load-delay model at rest, as every step with no load pending leaves it: the
            // boot's machine has run none.
            cpu_.ld_prev_reg = PSX_LD_NONE;
            if (run >= from) change();
        };
    };
    const auto third_run = [&](std::function<void()> change) {
        return runs_changed_from(std::move(change), kPathPasses - 1, kPathPasses);
    };
    // Four runs, the coverage map cleared before the third and the fourth: both replay the kept
    // path, the fourth one that recorded its coverage in the epoch before.
    constexpr int kCoveragePasses = 4;
    const auto coverage_cleared = [&](std::function<void()> clear) {
        return runs_changed_from(std::move(clear), kPathPasses - 1, kCoveragePasses);
    };
    gpu_ws_set_margin_override(40);
    const int margin = psx_ws_activation_margin();
    gpu_ws_set_margin_override(-1);
    ASSERT_GT(margin, 0);
    std::vector<Case> cases = {
        {"a loop of kinds of their own", {"", 0x0A0800, countdown, 0, 4 * 9}, nothing, 1},
        {"a loop of ADDIU, LUI and BNE", hooked, nothing, 15},
        {"the same loop with its head a lower cull bias site", hooked, biased_head,
         static_cast<uint32_t>(5 * (3 - margin))},
        {"the same loop as game text, the interpreter forced", hooked, nothing, 15, false, true},
        {"kernel code: loads held back across kinds of their own and a branch",
         {"",
          kKernel,
          {lw(kV1, kA0, 0), addu(kT2, kV1, 0), addu(kV0, kV1, 0), lw(kT3, kA0, 4), beq(0, 0, 2),
           addu(kT0, kT3, 0), kNop, kNop},
          0,
          4 * 7},
         [] { dirty_ram_mark_executable_range(kKernel, 0x1000); },
         0x100},
        {"AND and JR, the JR's delay slot an AND",
         {"",
          kAndJr,
          {addiu(kT1, 0, 0x0F0F), addiu(kT3, 0, 0x00FF), lui(kT2, 0x800A),
           ori(kT2, kT2, (kAndJr + 28) & 0xFFFF), special(0x08, 0, kT2, 0), and_(kV0, kT1, kT3),
           addiu(kV0, 0, 99), and_(kV1, kV0, kT1), kNop},
          0,
          4 * 8},
         nothing,
         0x0F},
        {"a JR to a misaligned address",
         {"",
          kAndJr + 0x40,
          {lui(kT2, 0x800A), ori(kT2, kT2, (kAndJr + 0x42) & 0xFFFF), special(0x08, 0, kT2, 0),
           kNop, kNop},
          0,
          4 * 4},
         nothing,
         0,
         true},
        {"byte, half and word loads, signed and unsigned",
         {"",
          kLoads,
          {imm_op(0x20, kT1, kA0, 0), imm_op(0x24, kT2, kA0, 0), lh(kT3, kA0, 2),
           imm_op(0x25, kT4, kA0, 2), lw(kV1, kA0, 0), addu(kV0, kT1, kT2), addu(kV0, kV0, kT3),
           addu(kV0, kV0, kT4), xor_(kV0, kV0, kV1), kNop},
          0,
          4 * 9},
         [] { put_word(kData, 0x80FF8081u); },
         // t1 = -127, t2 = 0x81, t3 = -0x7F01, t4 = 0x80FF, xor'd with the word
         static_cast<uint32_t>(-127 + 0x81 - 0x7F01 + 0x80FF) ^ 0x80FF8081u},
        {"a misaligned half load",
         {"", kLoads + 0x40, {lh(kT3, kA0, 1), kNop, kNop}, 0, 4 * 2},
         nothing,
         0,
         true},
        {"kernel code: a JR through a load held back",
         {"",
          kKernel + 0x100,
          {lw(kT4, kA0, 12), kNop, special(0x08, 0, kT4, 0), addiu(kV0, 0, 5), addiu(kV0, 0, 99),
           kNop, addu(kV1, kV0, 0), kNop},
          0,
          4 * 6},
         [] {
             dirty_ram_mark_executable_range(kKernel, 0x1000);
             put_word(kData + 12, kCached | (kKernel + 0x100 + 4 * 6));
         },
         5},
        {"loads before the kinds and in a branch's delay slot",
         {"",
          0x0A0900,
          {addiu(kT1, 0, 1), addiu(kT0, 0, 4), lw(kV1, kA0, 0), addu(kV0, kV0, kT1),
           subu(kT0, kT0, kT1), beq(kT0, 0, 3), lw(kT2, kA0, 4), j(kCached | 0x0A0908),
           addu(kV0, kV0, kT2), kNop, kNop},
          0,
          4 * 10},
         nothing,
         0},
        {"calls of a local function", calls, nothing, 1 + 0x100},
        {"the same calls as game text, the interpreter forced", calls, nothing, 1 + 0x100, false,
         true},
        {"a transfer in a delay slot",
         {"", 0x0A0A00, {beq(0, 0, 2), j(kCached | 0x0A0A0C), kNop, kNop, kNop}, 0, 4 * 4},
         nothing,
         0},
        {"a root counter's interrupt inside the loop",
         {"",
          0x0A0B00,
          {addiu(kT0, 0, 200), addiu(kT1, 0, 1), subu(kT0, kT0, kT1), xor_(kV0, kV0, kT0),
           beq(kT0, 0, 3), addu(kV1, kV1, kT0), j(kCached | 0x0A0B08), sll(kV1, kV1, 1), kNop,
           kNop},
          0,
          4 * 9},
         counter_due_at(kFirstTarget),
         0,
         true},
        {"a poll of the serial port's status", poll(lw(kV1, kA1, kSioStatus)), nothing, kPolled},
        {"a poll of the serial port's data, which is no quiet read", poll(lw(kV1, kA1, kSioData)),
         nothing, kPolled},
        {"a byte poll of the drive's status", poll(imm_op(0x24, kV1, kA1, kCdStatus)), nothing,
         kPolled},
        {"a poll of the GPU's status", poll(lw(kV1, kA1, kGpuStatus)), nothing, kPolled},
        {"a long poll of the GPU's status", poll(lw(kV1, kA1, kGpuStatus), kLongPoll), nothing,
         polled(kLongPoll), false, false, 2, 2},
        {"the same poll as game text, the interpreter forced",
         poll(lw(kV1, kA1, kGpuStatus), kLongPoll), nothing, polled(kLongPoll), false, true, 2, 2},
        {"a long poll of the serial port's data, which is no quiet read",
         poll(lw(kV1, kA1, kSioData), kLongPoll), nothing, polled(kLongPoll), false, false, 2, 0},
        {"a scan of a string in RAM", scan, string_at_data, kStringSum, false, false, 2, 2},
        {"a poll whose read's overlap runs into the loop's head", late_read, nothing, polled(40)},
        {"a wait loop's pass, run again from its kept path", pass, third_run([] {}), 0, false,
         false, kPathPasses, 1},
        {"the same pass, its branch falling through on the third run", pass,
         third_run([this] { cpu_.gpr[kV0] = 1; }), 0, false, false, kPathPasses, 0},
        {"the same pass, its JR going elsewhere on the third run", pass,
         third_run([this] { cpu_.gpr[kS2] = kOtherVector; }), 0, false, false, kPathPasses, 0},
        {"the same pass, its callee's first word rewritten into a load before the third run", pass,
         third_run([this] {
             put_word(kPass + 0x20, lw(kT2, kA0, 12));
             put_word(kData + 12, kOtherVector);
             cpu_.gpr[kS1] = kCached | kData;
         }),
         0, false, false, kPathPasses, 0},
        {"the same pass, its callee's first word one the interpreter cannot decode on the third "
         "run",
         pass, third_run([] { put_word(kPass + 0x20, 0xFFFFFFFFu); }), 0, false, false, kPathPasses,
         0},
        {"the same pass, its JR's delay slot a lower cull bias site on the third run", pass,
         third_run([] {
             gpu_ws_set_margin_override(40);
             const uint32_t sites[] = {kCached | (kPass + 0x28)};
             gpu_ws_set_bias_lower_cull_sites(sites, 1);
         }),
         0, false, false, kPathPasses, 0},
        {"the same pass as game text, the interpreter forced", pass, third_run([] {}), 0, false,
         true, kPathPasses, 1},
        {"the same pass, its JR the last word of a page", page_end_pass, third_run([] {}), 0, false,
         false, kPathPasses, 1},
        {"the same pass, its coverage cleared before the third and the fourth run", pass,
         coverage_cleared([] { dirty_ram_interp_bitmaps_clear(); }), 0, false, false,
         kCoveragePasses, 2},
        {"the same pass, each clear wrapping the epoch count round to the epoch of the run before",
         pass, coverage_cleared([] {
             g_interp.g_dirty_ram_exec_epoch = UINT32_MAX;
             dirty_ram_interp_bitmaps_clear();
         }),
         0, false, false, kCoveragePasses, 2},
    };
    for (uint32_t target = kFirstTarget; target < kFirstTarget + kTurnCycles; ++target)
        cases.push_back({"the long poll with a root counter's target at " + std::to_string(target),
                         poll(lw(kV1, kA1, kGpuStatus), kLongPoll), counter_due_at(target), 0,
                         true});
    // A unit whose text window holds the programs and which lists no entry: hand-offs into
    // compiled game code are tried at every transfer and refused.
    static const PsxGameUnit text{kCached | 0x0A0000,
                                  kCached | 0x0A0000,
                                  0x1000,
                                  0x0A0000,
                                  0x0A0000,
                                  nullptr,
                                  0,
                                  nullptr,
                                  0,
                                  nullptr,
                                  0,
                                  nullptr};
    const PsxGameUnit* before = psx_game_unit_active();
    for (const Case& c : cases) {
        gpu_ws_set_bias_lower_cull_sites(nullptr, 0); // what an earlier case listed
        gpu_ws_set_margin_override(-1);
        std::optional<core_test::ScopedEnv> force;
        if (c.game_text) force.emplace("PSX_FORCE_INTERP", "1");
        psx_game_unit_bind(c.game_text ? &text : before);
        const uint64_t replayed = g_dirty_ram.process.paths_replayed;
        const std::vector<Trace> fast = runs(c.program, c.prepare, false, c.passes);
        if (c.replayed >= 0) {
            EXPECT_EQ(g_dirty_ram.process.paths_replayed - replayed,
                      static_cast<uint64_t>(c.replayed))
                << c.name;
        }
        const std::vector<Trace> general = runs(c.program, c.prepare, true, c.passes);
        for (size_t i = 0; i < fast.size(); ++i)
            EXPECT_TRUE(fast[i] == general[i])
                << c.name << ", run " << i << "\n fast:   " << describe(fast[i].outcome)
                << " insns=" << fast[i].insns << " quiet=" << fast[i].quiet_checks
                << " entries=" << fast[i].entries << "\n general:" << describe(general[i].outcome)
                << " insns=" << general[i].insns << " quiet=" << general[i].quiet_checks
                << " entries=" << general[i].entries;
        EXPECT_EQ(fast[0].outcome.epc != 0, c.interrupted) << c.name;
        if (c.v0 != 0) {
            EXPECT_EQ(fast[1].outcome.gpr[kV0], c.v0) << c.name;
        }
    }
    psx_game_unit_bind(before);
    i_stat = i_mask = 0;
}

} // namespace
