// Code-change tracking, kernel bless, the game tables, the MIPS interpreter and the dirty-RAM
// dispatch, site tables, mod arenas and the PS-X EXE parser.
#include "core_test_support.h"

#include "psx/core/psx_call_probe.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_exe_parser.h"
#include "psx/core/psx_game_tables.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_kernel_bless.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/core/psx_overlay_tables.h"
#include "psx/core/psx_sites.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <cstring>
#include <optional>
#include <vector>

namespace {

// Writes straight into the ram array, past psx_write_word, so no tracker hears of it: no dirty
// page, no generation step, no text-guard mark. The address must be a plain RAM offset without
// segment bits. Tests that need the change noticed must follow it with
// dirty_ram_mark_executable_range or a resync.
void put_word(uint32_t physical, uint32_t word) {
    std::memcpy(ram + physical, &word, 4);
}

// MIPS encodings used below.
constexpr uint32_t lw(uint32_t rt, uint32_t base, int16_t off) {
    // The cast to uint16_t keeps a negative offset inside the low half: -4 becomes 0xFFFC.
    // Sign-extended to 32 bits it would set every bit of the opcode and register fields.
    return (0x23u << 26) | (base << 21) | (rt << 16) | static_cast<uint16_t>(off);
}
// Same layout as lw with opcode 0x22. On this little-endian machine LWL fills the upper part of rt
// and keeps the rest, so its result depends on the old rt.
constexpr uint32_t lwl(uint32_t rt, uint32_t base, int16_t off) {
    return (0x22u << 26) | (base << 21) | (rt << 16) | static_cast<uint16_t>(off);
}
// Opcode field zero selects the SPECIAL group, and the low six bits, 0x21 here, pick the
// operation. With rt = 0 it serves as a register move.
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) {
    return (rs << 21) | (rt << 16) | (rd << 11) | 0x21;
}
// General form of addu for any SPECIAL function code. Operands an instruction lacks are passed as
// 0, and the shift amount is always 0, so it cannot encode shifts by a constant.
constexpr uint32_t special(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t fn) {
    return (rs << 21) | (rt << 16) | (rd << 11) | fn;
}
// Function codes for special(), not whole instruction words.
constexpr uint32_t kJr = 0x08, kAdd = 0x20, kDiv = 0x1A, kSync = 0x0F;
// BEQ zero, zero with offset -1: the target is pc + 4 - 4, the branch itself. It still has a delay
// slot, so a word must follow it.
constexpr uint32_t kBranchSelf = 0x1000FFFF; // b .
constexpr uint32_t kNop = 0;
constexpr uint32_t kOpcode27 = 0x9C000000; // a primary opcode no instruction has

class CoreCode : public ::testing::Test {
  protected:
    // Boots a fresh machine for each test and puts the code window at [0x10000, 0x98000). Tests
    // that register a text image move both bounds, because what counts as dirty by address alone
    // depends on them.
    void SetUp() override {
        core_test::boot(&cpu_);
        psx_call_probe_reset();
        g_code_tracking.g_text_image_lo = 0x10000;
        g_code_tracking.g_overlay_region_floor = 0x98000;
    }
    // Runs straight-line code at physical pc until it reaches end (sequential steps only).
    void run(uint32_t pc, uint32_t end) {
        // Ends only when the next address equals end exactly, so a branch past end would keep it
        // going. A failed ASSERT leaves this helper but not the calling test.
        while (pc != end) {
            uint32_t next = 0;
            ASSERT_EQ(exec_one_fetched(&cpu_, 0x80000000 | pc, fetch_word(pc), &next), 0);
            // Drops the segment bits, since next comes back as a KSEG0 address while pc and end
            // are physical.
            pc = next & 0x1FFFFFFF;
        }
        // A load in the last instruction may still be waiting in its delay slot. Flushing it lets
        // the caller read final register values.
        dirty_ram_ld_delay_flush(&cpu_);
    }
    // Value-initialised, so no register holds garbage before boot sets up the state.
    CPUState cpu_{};
};

// Checks both sources of dirtiness, an address outside the compiled text window and a page that
// was written, and then which events advance the code generation. That counter tells holders of
// remembered answers that code may have changed.
TEST_F(CoreCode, DirtyPagesAndTheGeneration) {
    EXPECT_EQ(dirty_ram_is_dirty(0xBFC00000), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x80100000), 1); // above the default floor
    EXPECT_EQ(dirty_ram_is_dirty(0x80001000), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x80011000), 0); // game text window, page never written
    // Moving the text start up to 0x11000 leaves 0x10000 to 0x10FFF covered by neither the kernel
    // area nor the text, so that page becomes dirty without being written.
    g_code_tracking.g_text_image_lo = 0x11000;
    EXPECT_EQ(dirty_ram_is_dirty(0x80010000), 1); // between 64 KiB and the text start

    uint32_t gen = g_code_tracking.process.g_dirty_ram_code_gen;
    dirty_ram_mark_executable_range(0x30000, 4096);
    // Each bitmap word covers 32 pages of 4 KiB: 0x30000 >> 12 is page 48, which is bit 16 of word
    // 1.
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 1u << 16); // page 0x30
    EXPECT_EQ(g_code_tracking.process.g_dirty_ram_code_gen, gen + 1);
    // Marking a page that is already dirty still advances the generation, because a bulk load may
    // have brought different code to the same place.
    dirty_ram_mark_executable_range(0x30000, 4096);
    EXPECT_EQ(g_code_tracking.process.g_dirty_ram_code_gen, gen + 2);
    dirty_ram_mark_executable_range(0x80010000, 16); // a segment address is not a RAM offset
    EXPECT_EQ(g_code_tracking.process.g_dirty_ram_code_gen, gen + 2);

    gen = g_code_tracking.process.g_dirty_ram_code_gen;
    // Two stores to one clean page advance the generation once: the first marks page 0, the second
    // finds it dirty already. This differs from the explicit marking above, which counts every
    // call.
    psx_write_byte(0x80000800, 1);
    psx_write_byte(0x80000801, 2);
    EXPECT_EQ(dirty_ram_get_bitmap() & 1u, 1u);
    EXPECT_EQ(g_code_tracking.process.g_dirty_ram_code_gen, gen + 1);
    // Dirtiness is per page, so the stores at 0x800 also make address 0 dirty.
    EXPECT_EQ(dirty_ram_is_dirty(0x80000000), 1);
}

// The two switches add pages below the program text's end, each only where it reaches, and the
// answer follows a switch set after the address was asked once.
TEST_F(CoreCode, DirtySwitchesAddTheirPages) {
    g_code_tracking.g_text_image_lo = 0x10000;
    g_code_tracking.g_overlay_region_floor = 0x98000;
    // A null switch is left unset, which is a different case from one set to "0". The last two
    // rows pin the shell window's upper edge: 0x5AFFC is inside and 0x5B000 is outside.
    const struct {
        const char* what;
        const char* force;
        const char* shell;
        uint32_t address;
        int dirty;
    } cases[] = {
        {"program text, no switch", nullptr, nullptr, 0x80011000, 0},
        {"program text, interpreter forced", "1", nullptr, 0x80011000, 1},
        {"kernel area, interpreter forced", "1", nullptr, 0x80001000, 0},
        {"shell window, shell switch", nullptr, "1", 0x80031000, 1},
        {"shell window, shell switch off", nullptr, "0", 0x80031000, 0},
        {"past the shell window, shell switch", nullptr, "1", 0x8005B000, 0},
        {"shell window's last page, shell switch", nullptr, "1", 0x8005AFFC, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Asking first gives the code a chance to remember a clean answer, which the second ask
        // must not reuse. It also proves that the previous case's switches are gone.
        EXPECT_EQ(dirty_ram_is_dirty(c.address), 0); // asked before the switch
        // The optionals let a case set neither, one or both variables, and their destruction at
        // the end of the iteration undoes the setting before the next case begins.
        std::optional<core_test::ScopedEnv> force, shell;
        if (c.force) force.emplace("PSX_FORCE_INTERP", c.force);
        if (c.shell) shell.emplace("PSX_SHELLWIN_INTERP", c.shell);
        EXPECT_EQ(dirty_ram_is_dirty(c.address), c.dirty);
    }
}

// Follows the text guard from plain stores through entry checks, a bless and range checks to a
// resync. The steps build on each other: the blessed word at 0x20104 and the changed byte at
// 0x21010 both decide the final bitmap.
TEST_F(CoreCode, TextGuardEntryChecksAndBless) {
    static uint8_t reference[0x2000];
    // RAM and reference are filled with the same pattern before registration, so every later
    // mismatch comes from a store made in this test.
    for (uint32_t i = 0; i < sizeof reference; ++i)
        reference[i] = ram[0x20000 + i] = static_cast<uint8_t>(i * 7);
    // 0x2000 bytes at 0x20000 are pages 0x20 and 0x21, which appear as bits 0 and 1 of bitmap word
    // 1.
    dirty_ram_register_text_image(0x20000, reference, sizeof reference);
    g_code_tracking.g_text_image_lo = 0x20000;
    g_code_tracking.g_overlay_region_floor = 0x22000;

    // Storing the reference's own bytes changes nothing.
    uint32_t same = 0;
    std::memcpy(&same, reference + 0x100, 4);
    psx_write_word(0x80020100, same);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), 0u);

    // A changed word right after an entry point: the entry check refuses and the page diverges.
    psx_write_word(0x80020104, same ^ 0xFFu);
    EXPECT_NE(dirty_ram_text_modified_bitmap_word(1), 0u);
    // The entry at 0x20100 itself still holds its original word. The refusal shows that the
    // comparison reaches beyond the first instruction, to the changed word at 0x20104.
    EXPECT_EQ(dirty_ram_text_native_ok(0x20100), 0);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    // The counter is cumulative, so the next check is measured as a difference from here.
    const uint64_t blocked = dirty_ram_text_native_blocked();
    EXPECT_EQ(dirty_ram_text_native_ok(0x20800), 0); // same page, refused without comparing
    EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x21000), 1); // the other page is untouched
    // Makes the current RAM bytes the accepted ones. Those four bytes were the page's only
    // difference, so the entry is native again.
    dirty_ram_text_bless(0x20104, ram + 0x20104, 4);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20100), 1);

    // Ranges: a changed range fails with a recorded mismatch; a zero-length range fails.
    psx_write_byte(0x80021010, reference[0x1010] ^ 1u);
    // The range covers 0x21000 to 0x2101F, so the flipped byte at 0x21010 lies in its middle.
    const PsxCodeRange changed[] = {{0x80021000, 0x20}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(changed, 1), 0);
    TextExactMismatch last{};
    uint64_t count = 0;
    dirty_ram_text_exact_mismatch_stats(&count, &last);
    // Only the failed range check is counted. The two entry checks refused earlier leave these
    // statistics alone.
    EXPECT_EQ(count, 1u);
    // The mismatch is reported as the physical address of the differing byte, although the range
    // was given in KSEG0.
    EXPECT_EQ(last.mismatch, 0x21010u);
    // The first range is 0x21F00 + 0x100 = 0x22000, the exclusive end of the image. The count
    // argument below decides whether the empty second range takes part.
    const PsxCodeRange to_end[] = {{0x80021F00, 0x100}, {0x80020000, 0}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(to_end, 1), 1); // ends exactly at hi
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(to_end, 2), 0);
    // Rebuilds the modified bits by comparing RAM with the reference. Page 0x20 has been blessed
    // into agreement and loses its bit, while page 0x21 still has the flipped byte and keeps it.
    dirty_ram_text_guard_resync_after_restore();
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), 1u << 1); // only page 0x21 differs
}

// A CPU store tells each tracker that watches its page, and only those: the kernel area's dirty
// pages, the text guard's image, the overlay loader's watched pages and the interpreter's
// executed pages, each checked at the edges of what it covers and through another segment.
TEST_F(CoreCode, CpuStoresReachEveryTrackerOfTheirPage) {
    constexpr uint32_t kTextLo = 0x20000, kTextBytes = 0x2000, kWatched = 0x40000;
    constexpr uint32_t kExecPage = 0x50;
    static uint8_t reference[kTextBytes];
    // Taking the reference from RAM makes the two equal whatever boot left there.
    std::memcpy(reference, ram + kTextLo, sizeof reference);
    dirty_ram_register_text_image(kTextLo, reference, sizeof reference);
    g_code_tracking.g_text_image_lo = kTextLo;
    // Ends the text window where the image ends, so the rows just past the image test its upper
    // edge.
    g_code_tracking.g_overlay_region_floor = kTextLo + kTextBytes;
    overlay_watch_set_range(kWatched, 0x1000);

    // One bit per tracker. Each check below compares one tracker's reaction with its bit, so a
    // tracker that reacts without being named fails the case just as a silent one does.
    enum Reached : unsigned { kNone = 0, kKernel = 1, kText = 2, kOverlay = 4, kExec = 8 };
    const struct {
        const char* what;
        uint32_t address;
        uint32_t width;
        unsigned reached;
    } cases[] = {
        {"the kernel area's last byte", 0x8000FFFF, 1, kKernel},
        {"the first byte past the kernel area", 0x80010000, 1, kNone},
        {"the text image's first word", 0x80020000, 4, kText},
        {"the text image's last byte", 0x80021FFF, 1, kText},
        {"the byte before the text image", 0x8001FFFF, 1, kNone},
        {"the first byte past the text image", 0x80022000, 2, kNone},
        {"the watched page's first byte", 0x80040000, 1, kOverlay},
        {"the watched page's last word, uncached", 0xA0040FFC, 4, kOverlay},
        {"the page before the watched one", 0x8003FFFC, 4, kNone},
        {"an executed page", 0x00050010, 2, kExec},
        {"the executed page's neighbour", 0x80051000, 4, kNone},
    };
    // Page 0x50 is 80, so its bit is bit 16 of word 2.
    const uint32_t exec_word = kExecPage >> 5, exec_bit = 1u << (kExecPage & 31);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case needs all trackers quiet. A kernel page left dirty by an earlier case would
        // not advance the generation again, and the kernel row would then look as if the store had
        // gone unseen.
        dirty_ram_set_bitmap_words(nullptr, 0);
        // RAM was put back at the end of the previous case, so comparing it again clears the text
        // bits that case had set.
        dirty_ram_text_guard_resync_after_restore();
        // A store is noticed here by the bit being cleared, the reverse of the other trackers, so
        // it has to be set before each store.
        g_interp.g_dirty_ram_exec_page_bitmap[exec_word] |= exec_bit;
        const uint32_t gen = g_code_tracking.process.g_dirty_ram_code_gen;
        const uint32_t watched_gen = overlay_watch_pagegen_sum(kWatched, 0x1000);
        const uint32_t physical = c.address & 0x1FFFFFFF;
        // Starts at zero because narrow cases copy only one or two bytes into it.
        uint32_t old = 0;
        std::memcpy(&old, ram + physical, c.width);
        // Inverting makes every stored byte differ from what is there. The text guard ignores a
        // store of equal bytes, so writing the old value would prove nothing.
        const uint32_t value = ~old;
        if (c.width == 4)
            psx_write_word(c.address, value);
        else if (c.width == 2)
            psx_write_half(c.address, value);
        else
            psx_write_byte(c.address, value);

        EXPECT_EQ(g_code_tracking.process.g_dirty_ram_code_gen != gen, (c.reached & kKernel) != 0);
        // Bits 0 and 1 are the image's two pages, 0x20 and 0x21.
        const bool text_marked = (dirty_ram_text_modified_bitmap_word(1) & 3u) != 0;
        EXPECT_EQ(text_marked, (c.reached & kText) != 0);
        EXPECT_EQ(overlay_watch_pagegen_sum(kWatched, 0x1000) != watched_gen,
                  (c.reached & kOverlay) != 0);
        EXPECT_EQ((g_interp.g_dirty_ram_exec_page_bitmap[exec_word] & exec_bit) == 0,
                  (c.reached & kExec) != 0);
        // Restores the bytes with a raw copy, so the clean-up itself reaches no tracker.
        std::memcpy(ram + physical, &old, c.width);
    }
    // The watch and the bitmaps are globals that outlive this fixture, so they are put back by
    // hand.
    overlay_watch_clear_range(kWatched, 0x1000);
    g_interp.g_dirty_ram_exec_page_bitmap[exec_word] &= ~exec_bit;
    dirty_ram_text_guard_resync_after_restore();
}

// Compares a RAM body with its ROM copy while leaving out the ranges the kernel patches at run
// time. Bodies and ranges are half-open: [0x1008, 0x1010) leaves 0x1010 to be compared.
TEST_F(CoreCode, KernelPatchCompare) {
    // The function indexes RAM by absolute address. Passing mem.data() - 0x1000 makes address
    // 0x1000 land on mem[0], so 64 bytes stand for 0x1000 to 0x103F.
    std::vector<uint8_t> rom(64, 0xAA), mem(64, 0xAA);
    const PsxBiosKernelPatchRange ranges[] = {{0x1008, 0x1010}, {0x1020, 0x1024}};
    uint64_t skips = 0;
    // A body wholly inside a patch range compares nothing and matches.
    EXPECT_EQ(psx_kernel_patch_cmp(ranges, 2, mem.data() - 0x1000, rom.data(), 0x1000, 0, 0x1008,
                                   0x100C, &skips),
              0);
    EXPECT_EQ(skips, 1u);
    // This is address 0x100A. The same difference is ignored with the ranges given and reported as
    // 1 when the list is empty.
    mem[0x0A] = 1; // inside the first range: skipped
    EXPECT_EQ(psx_kernel_patch_cmp(ranges, 2, mem.data() - 0x1000, rom.data(), 0x1000, 0, 0x1000,
                                   0x1030, nullptr),
              0);
    EXPECT_EQ(psx_kernel_patch_cmp(nullptr, 0, mem.data() - 0x1000, rom.data(), 0x1000, 0, 0x1000,
                                   0x1030, nullptr),
              1);
    // Asks about a range's exclusive end. 0x1020 is where the second range begins, so the answer
    // there is no.
    EXPECT_EQ(psx_kernel_patch_ends_at(ranges, 2, 0x1024), 1);
    EXPECT_EQ(psx_kernel_patch_ends_at(ranges, 2, 0x1020), 0);
}

// The kernel bless answers as a fresh comparison would after each change that can alter the
// answer: a CPU store into a body, the store undone, a bulk write over the window, another BIOS's
// body list (whose entries lie elsewhere), the first list again, a restore of other RAM and a
// reset. Each address is asked twice, the second answer coming from what the first remembered.
TEST_F(CoreCode, KernelBlessFollowsEveryChange) {
    // The window 0x1000 to 0x10FF mirrors the ROM from offset 0x2000, so a body at address A is
    // compared with ROM offset 0x2000 + (A - 0x1000).
    constexpr uint32_t kLo = 0x1000, kHi = 0x1100, kRomOff = 0x2000;
    static const PsxBiosImage image{kLo, kHi, kRomOff, 0, 0, 0x80000, 0, 0, "", "BLESS", 0};
    // The three bodies adjoin and fill the window. The second list keeps the same byte ranges but
    // enters them elsewhere, so after a switch 0x1000 stops being an entry and 0x1010 becomes one
    // with no RAM byte changed.
    static const PsxBiosKernelBody first[] = {
        {0x1000, 0x1000, 0x1040}, {0x1040, 0x1040, 0x1080}, {0x1080, 0x1080, 0x1100}};
    static const PsxBiosKernelBody second[] = {
        {0x1010, 0x1000, 0x1040}, {0x1060, 0x1040, 0x1080}, {0x10C0, 0x1080, 0x1100}};
    static const PsxBiosBackend first_bios{&image, nullptr, nullptr, first, 3, nullptr, 0};
    static const PsxBiosBackend second_bios{&image, nullptr, nullptr, second, 3, nullptr, 0};
    // Activation sets these four globals. They are saved one by one because the test restores them
    // directly.
    const PsxBiosBackend* const active_before = psx_bios_active;
    const PsxBiosImage image_before = psx_bios_image;
    const PsxBiosKernelBody* const bodies_before = psx_bios_kernel_bodies;
    const uint32_t body_count_before = psx_bios_kernel_body_count;

    // Both copies start equal, so every listed entry is dispatchable until a step changes
    // something.
    for (uint32_t i = 0; i < kHi - kLo; ++i)
        bios_rom[kRomOff + i] = static_cast<uint8_t>(i * 7 + 1);
    std::memcpy(ram + kLo, bios_rom + kRomOff, kHi - kLo);
    // The lambda below captures this pointer by reference and the steps reassign it, which keeps
    // the expected answers in line with the active BIOS.
    const PsxBiosBackend* bios = &first_bios;
    ASSERT_EQ(psx_bios_activate(bios), 1);
    // The model answer: find the body whose entry is exactly this address and compare its whole
    // length with ROM, remembering nothing. An address in the middle of a body is no entry and
    // gives 0.
    const auto fresh = [&bios](uint32_t address) {
        for (uint32_t i = 0; i < bios->kernel_body_count; ++i) {
            const PsxBiosKernelBody& b = bios->kernel_bodies[i];
            if (b.entry == address)
                return std::memcmp(ram + b.func_start, bios_rom + kRomOff + (b.func_start - kLo),
                                   b.func_end - b.func_start) == 0
                           ? 1
                           : 0;
        }
        return 0;
    };
    // Read before any step, so it is the original word at 0x1044, inside the second body. The undo
    // step writes it back.
    const uint32_t word = psx_read_word(0x80001044);
    // The changes are plain function pointers, which only lambdas without captures convert to.
    // Whatever they need therefore arrives as parameters.
    struct Step {
        const char* what;
        void (*change)(const PsxBiosBackend*& bios, uint32_t word);
    };
    const Step steps[] = {
        {"nothing changed yet", [](const PsxBiosBackend*&, uint32_t) {}},
        {"a CPU store into the second body",
         [](const PsxBiosBackend*&, uint32_t w) { psx_write_word(0x80001044, ~w); }},
        {"the store undone",
         [](const PsxBiosBackend*&, uint32_t w) { psx_write_word(0x80001044, w); }},
        {"a bulk write over the window",
         [](const PsxBiosBackend*&, uint32_t) {
             // Flips a byte in the third body behind the store path. The marking call on the next
             // line is the only notice the bless gets of it.
             ram[0x10C4] ^= 0xFF;
             dirty_ram_mark_executable_range(0x10C4, 1);
         }},
        {"the bulk write undone",
         [](const PsxBiosBackend*&, uint32_t) {
             ram[0x10C4] ^= 0xFF;
             dirty_ram_mark_executable_range(0x10C4, 1);
         }},
        {"another BIOS's bodies",
         [](const PsxBiosBackend*& b, uint32_t) {
             b = &second_bios;
             psx_bios_activate(b);
         }},
        {"the first BIOS again",
         [](const PsxBiosBackend*& b, uint32_t) {
             b = &first_bios;
             psx_bios_activate(b);
         }},
        {"a restore of other RAM",
         [](const PsxBiosBackend*&, uint32_t) {
             // Breaks the first body with a raw write, as a restored snapshot might. The resync
             // has to drop the passing answer remembered for 0x1000.
             ram[0x1004] ^= 0xFF;
             psx_kernel_bless_resync_after_restore();
         }},
        {"a reset",
         [](const PsxBiosBackend*&, uint32_t) {
             // Flips the same byte back, so the reset must turn the failing answer into a passing
             // one.
             ram[0x1004] ^= 0xFF;
             psx_kernel_bless_reset_for_boot();
         }},
    };
    // The entries of both lists, then three addresses in neither: the middle of a body, the word
    // before the window and the window's exclusive end.
    const uint32_t probes[] = {0x1000, 0x1010, 0x1040, 0x1060, 0x1080,
                               0x10C0, 0x1044, 0x0FFC, 0x1100};
    // The steps run on the state the previous one left, so their order matters: each undo relies
    // on the change just before it.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(bios, word);
        for (int ask = 0; ask < 2; ++ask)
            for (uint32_t address : probes)
                EXPECT_EQ(psx_kernel_bless_dispatchable(address), fresh(address))
                    << "ask " << ask << std::hex << " address 0x" << address;
    }

    // The earlier BIOS is put back first and the reset comes last, so no answer remembered for the
    // test's bodies outlives them.
    psx_bios_active = active_before;
    psx_bios_image = image_before;
    psx_bios_kernel_bodies = bodies_before;
    psx_bios_kernel_body_count = body_count_before;
    psx_kernel_bless_reset_for_boot();
}

// Covers two bump-allocated arenas, one at 0x9F000000 and one for GPU DMA at 0x80800000, then
// their snapshots and the render pass journal. The expected addresses depend on every allocation
// since the last reset.
TEST_F(CoreCode, ModArenaAllocation) {
    ASSERT_EQ(psx_mod_memory_reset_session(), 1);
    EXPECT_EQ(psx_mod_memory_alloc(1, 0), 0x9F000000u);
    // One byte is in use, so an alignment of 4 rounds offset 1 up to 4.
    EXPECT_EQ(psx_mod_memory_alloc(4, 4), 0x9F000004u);
    // An alignment that is no power of two is refused with address 0, and so is 8192 on the next
    // line.
    EXPECT_EQ(psx_mod_memory_alloc(1, 3), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 8192), 0u);
    ASSERT_EQ(psx_mod_memory_reset_session(), 1);
    // A single request for 0x100000 bytes fills the arena exactly, which is why one more byte
    // fails. The GPU DMA arena is separate and still has room.
    EXPECT_EQ(psx_mod_memory_alloc(0x100000, 0), 0x9F000000u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 0), 0u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(2, 0), 0x80800000u);
    EXPECT_EQ(psx_read_word(0x80800000), 0u); // a word does not fit the 2 used bytes
    // The whole range must lie in the used part: bytes 0 and 1 do, but a four-byte range would run
    // past them.
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000, 2), 1);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000, 4), 0);
    EXPECT_EQ(psx_gpu_packet_key(0x80800010), 0x10u); // outside the used part: RAM-masked
    // Adds 0x12 bytes from offset 2, so 0x14 bytes are in use. The word at offset 0x10 now just
    // fits, and its key changes from the RAM-masked 0x10 to the full physical address 0x800010.
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(0x12, 0), 0x80800002u);
    EXPECT_EQ(psx_gpu_packet_key(0x80800010), 0x800010u);
    // The uncached form gives the same key, so a packet is recognised through either segment.
    EXPECT_EQ(psx_gpu_packet_key(0xA0800010), 0x800010u);

    // Snapshots load only into the same layout.
    std::vector<uint8_t> blob(psx_mod_memory_snapshot_bytes());
    psx_mod_memory_snapshot_write(blob.data());
    EXPECT_EQ(psx_mod_memory_snapshot_validate(blob.data(), static_cast<uint32_t>(blob.size())), 1);
    // 15 bytes are too few for a snapshot, so validation turns them down.
    EXPECT_EQ(psx_mod_memory_snapshot_validate(blob.data(), 15), 0);

    // A render pass journals arena pages and its rollback restores them.
    const uint64_t hash = render_pass_mod_arenas_hash();
    render_pass_store(0x80800000, 0x1234, 2);
    render_pass_store(0x80800004, 0x56, 1);
    EXPECT_NE(render_pass_mod_arenas_hash(), hash);
    // Both stores fall in one page, which is journalled once. A second copy would hold the first
    // store's result and spoil the rollback.
    EXPECT_EQ(g_mod_arenas.g_render_pass_mod_pages, 1u);
    render_pass_mod_arenas_rollback();
    EXPECT_EQ(render_pass_mod_arenas_hash(), hash);
    // Empties the arenas again, since they are shared with later tests.
    ASSERT_EQ(psx_mod_memory_reset_session(), 1);
}

TEST_F(CoreCode, LoadDelayDiffersBetweenKernelAndGameText) {
    // v0 = 5, the word at 0x200 holds 9. In kernel-area code the ADDU right after the load sees
    // the old v0; the instruction after that sees the loaded value.
    put_word(0x200, 9);
    // The same three instructions run once in the kernel area and once in game text. Only the
    // first models the load delay, so v1 tells the two apart.
    for (const uint32_t base : {0x1000u, 0x20000u}) {
        // The old value has to differ from the loaded 9, or the delay could not be seen.
        cpu_.gpr[2] = 5;
        cpu_.gpr[4] = 0x80000200;
        put_word(base, lw(2, 4, 0));
        put_word(base + 4, addu(3, 2, 0));
        put_word(base + 8, addu(5, 2, 0));
        run(base, base + 12);
        // The kernel area ends at 64 KiB, the same boundary the dirty-page tests use.
        const bool kernel = base < 0x10000;
        EXPECT_EQ(cpu_.gpr[3], kernel ? 5u : 9u) << std::hex << base;
        EXPECT_EQ(cpu_.gpr[5], 9u) << std::hex << base;
    }
    // An LWL of the same register right after the load merges with the loaded value.
    put_word(0x204, 0x11223344);
    // a0 still holds 0x80000200 from the loop, so the LW reads 9 and the LWL below reads address
    // 0x205.
    cpu_.gpr[8] = 0;
    put_word(0x1100, lw(8, 4, 0));
    put_word(0x1104, lwl(8, 4, 4 + 1));
    run(0x1100, 0x1108);
    // At byte offset 1 LWL takes the word's two low bytes, 0x3344, into the upper half and keeps
    // the lower half of the pending value: 0x33440009. Merging with the old register, 0, would
    // give 0x33440000.
    EXPECT_EQ(cpu_.gpr[8], (0x11223344u << 16) | 9u);
    // A load of the value the register already holds arms nothing.
    cpu_.gpr[2] = 9;
    // v0 already holds 9, the word at 0x200, so the delayed and the immediate view of this load
    // agree.
    put_word(0x1200, lw(2, 4, 0));
    put_word(0x1204, addu(3, 2, 0));
    run(0x1200, 0x1208);
    EXPECT_EQ(cpu_.gpr[3], 9u);
    EXPECT_EQ(dirty_ram_ld_delay_pending(), 0);
}

// Pins results that C++ leaves undefined for signed integers and that the interpreter must
// therefore work out explicitly.
TEST_F(CoreCode, ArithmeticCornerCases) {
    struct Case {
        uint32_t word, a, b;
        uint32_t lo, hi;
    };
    // Each row gives the quotient in lo, then the remainder in hi. Dividing 0x80000000 by -1
    // overflows and gives the dividend back with remainder 0. Dividing by zero leaves the dividend
    // in hi and puts 1 in lo for a negative dividend, -1 otherwise.
    const Case divs[] = {
        {special(0, 4, 5, kDiv), 0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0},
        {special(0, 4, 5, kDiv), static_cast<uint32_t>(-7), 0, 1, static_cast<uint32_t>(-7)},
        {special(0, 4, 5, kDiv), 7, 0, 0xFFFFFFFFu, 7},
    };
    for (const Case& c : divs) {
        cpu_.gpr[4] = c.a;
        cpu_.gpr[5] = c.b;
        put_word(0x20000, c.word);
        run(0x20000, 0x20004);
        EXPECT_EQ(cpu_.lo, c.lo);
        EXPECT_EQ(cpu_.hi, c.hi);
    }
    // 0x7FFFFFFF + 1 is expected to wrap to 0x80000000. The assertion in run also requires that
    // neither the ADD nor the SYNC after it reports an exception.
    cpu_.gpr[4] = 0x7FFFFFFF;
    cpu_.gpr[5] = 1;
    put_word(0x20000, special(6, 4, 5, kAdd));
    put_word(0x20004, special(0, 0, 0, kSync));
    run(0x20000, 0x20008);
    EXPECT_EQ(cpu_.gpr[6], 0x80000000u);
}

TEST_F(CoreCode, ExceptionsAndUnsupportedInstructions) {
    // JR to an odd address: address error, EPC at the JR, the delay slot not run.
    cpu_.gpr[4] = 0x80020001;
    // a3 is the witness: the ADDIU in the delay slot would set it to 1.
    cpu_.gpr[7] = 0;
    put_word(0x20000, special(0, 4, 0, kJr));
    put_word(0x20004, 0x24070001); // addiu a3, zero, 1
    uint32_t next = 0;
    // A return value of 1 means the instruction raised an exception, where run insists on 0.
    EXPECT_EQ(exec_one_fetched(&cpu_, 0x80020000, fetch_word(0x20000), &next), 1);
    // Bits 2 to 6 of Cause hold the exception code, and 4 is the address error for loads and
    // fetches. Register 8, checked below, is BadVaddr and holds the odd target.
    EXPECT_EQ((cpu_.cop0[PSX_COP0_CAUSE] >> 2) & 31, 4u);
    EXPECT_EQ(cpu_.cop0[PSX_COP0_EPC], 0x80020000u);
    EXPECT_EQ(cpu_.cop0[8], 0x80020001u);
    EXPECT_EQ(cpu_.gpr[7], 0u);

    // A branch with a J in its delay slot reports the J, which does not run.
    put_word(0x20010, 0x10000002); // b +2
    put_word(0x20014, 0x08000000); // j 0
    // The flag stays set once raised, so it is cleared before each case.
    g_interp.g_unsupported_seen = 0;
    exec_one_fetched(&cpu_, 0x80020010, fetch_word(0x20010), &next);
    EXPECT_EQ(g_interp.g_unsupported_seen, 1);
    EXPECT_STREQ(g_interp.g_unsupported_reason, "control-transfer in delay slot");
    // The report names the delay slot at 0x80020014, not the branch at 0x80020010 that was being
    // executed.
    EXPECT_EQ(g_interp.g_unsupported_pc, 0x80020014u);
    EXPECT_EQ(g_interp.g_unsupported_insn, 0x08000000u);

    g_interp.g_unsupported_seen = 0;
    // The instruction word is passed in directly, so nothing has to be stored at 0x20020.
    exec_one_fetched(&cpu_, 0x80020020, kOpcode27, &next);
    EXPECT_STREQ(g_interp.g_unsupported_reason, "primary opcode");

    // A word of coprocessor 1, which this console does not have: Coprocessor Unusable with CE 1
    // while SR.CU1 is clear, nothing while it is set.
    g_interp.g_unsupported_seen = 0;
    cpu_.cop0[PSX_COP0_SR] = 0;
    EXPECT_EQ(exec_one_fetched(&cpu_, 0x80020030, 0x44000000, &next), 1);
    // The mask keeps CE (bits 28 and 29) and the exception code (bits 2 to 6). 0x1000002C is CE 1
    // with code 0x2C >> 2 = 11, Coprocessor Unusable.
    EXPECT_EQ(cpu_.cop0[PSX_COP0_CAUSE] & 0x3000007Cu, 0x1000002Cu);
    EXPECT_EQ(cpu_.cop0[PSX_COP0_EPC], 0x80020030u);
    // Bit 29 of SR is CU1.
    cpu_.cop0[PSX_COP0_SR] = 1u << 29;
    // Cleared so that the value checked below must come from this call: the instruction is passed
    // over and execution goes on at pc + 4.
    next = 0;
    EXPECT_EQ(exec_one_fetched(&cpu_, 0x80020034, 0x44000000, &next), 0);
    EXPECT_EQ(next, 0x80020038u);
    EXPECT_EQ(g_interp.g_unsupported_seen, 0);
}

// Follows the ways a dirty dispatch ends. It returns 1 when it ran code, even if it had to stop
// early, and 0 when it ran nothing and the caller must find another route.
TEST_F(CoreCode, DirtyDispatchInstructionGuard) {
    // A tight loop in RAM above the text floor yields after exactly 1,000,000 instructions.
    put_word(0x120000, kBranchSelf);
    // The delay slot of the branch to itself, executed on every pass.
    put_word(0x120004, kNop);
    const uint64_t yields = g_dirty_ram.process.g_dirty_ram_guard_yields;
    // Return address 0 is never reached by this loop, so only the guard can end the run. The pc is
    // left at the loop, from where a later dispatch can go on.
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, 0x80120000, 0), 1);
    EXPECT_EQ(g_dirty_ram.process.g_dirty_ram_guard_yields, yields + 1);
    EXPECT_STREQ(g_dirty_ram.process.g_dirty_ram_last_unsupported_reason, "instruction guard");
    EXPECT_EQ(cpu_.pc, 0x80120000u);
    // The per-PC table is looked up by physical address, without the KSEG0 bits used for the
    // dispatch.
    const DirtyRamPcEntry* e = dirty_ram_pc_entry(0x120000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->insns, 1000000u);

    // An unsupported first instruction is not handled; a later one stops the run with pc 0.
    put_word(0x130000, kOpcode27);
    EXPECT_EQ(dirty_ram_dispatch(&cpu_, 0x80130000, 0), 0);
    for (uint32_t i = 0; i < 9; ++i)
        put_word(0x140000 + 4 * i, kNop);
    // Nine NOPs fill 0x140000 to 0x140023, so the tenth word at 0x140024 is the first one that
    // cannot run, and the count of executed instructions is 9.
    put_word(0x140024, kOpcode27);
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, 0x80140000, 0), 1);
    EXPECT_EQ(cpu_.pc, 0u);
    EXPECT_EQ(g_dirty_ram.process.g_dirty_ram_last_unsupported_insns, 9u);

    // A clean kernel page that no native route takes is not handled.
    EXPECT_EQ(dirty_ram_dispatch(&cpu_, 0x80004000, 0), 0);

    DirtySpanFailure failure{};
    // A span must start and end in the same segment. KSEG0 to KSEG1 is refused although the
    // physical range would be valid, and the refusal leaves a reason code behind.
    EXPECT_EQ(dirty_ram_run_span(&cpu_, 0x80120000, 0xA0120010, 100), 0);
    dirty_ram_span_last_failure(&failure);
    EXPECT_EQ(failure.reason, 6u);
    // An empty span, with its end equal to its start, runs nothing and is also refused.
    EXPECT_EQ(dirty_ram_run_span(&cpu_, 0x80120000, 0x80120000, 100), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xFFFFFFFF), false);
    EXPECT_EQ(dirty_ram_word_looks_decodable(addu(1, 2, 3)), true);
    // A coprocessor 1 word counts as not decodable, even though exec_one_fetched has a defined
    // result for it.
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x44000000), false);
}

// Does nothing and leaves pc alone. It serves the tests that only ask whether an entry is found or
// accepted.
void game_body(CPUState*) {}

// A compiled function as generated code leaves it: v0 = 42, then jr ra.
void game_answer(CPUState* ctx) {
    ctx->gpr[2] = 42;
    ctx->pc = ctx->gpr[31];
}

TEST_F(CoreCode, InterpretedCallIntoCompiledGameCode) {
    static const PsxCodeRange ranges[] = {{0x801C0000, 0x10}};
    static const PsxGameDispatchEntry rows[] = {{0x801C0000, 0, 0, 1, game_answer}};
    // One slot for each word of the text, holding the row number plus one, with 0 for no entry.
    // Here word 0 leads to row 0.
    static uint16_t index[4] = {1, 0, 0, 0};
    static const PsxGameUnit unit = {0x801C0000, 0x801C0000, 16, 0x1C0000, 0x1C0000, ranges,
                                     1,          rows,       1,  index,    4,        nullptr};
    static uint8_t reference[16] = {};
    // The bound unit is a global, so each test that binds its own puts the previous one back at
    // the end.
    const PsxGameUnit* before = psx_game_unit_active();
    psx_game_unit_bind(&unit);
    dirty_ram_register_text_image(0x1C0000, reference, sizeof reference);
    // The window covers just the 16 bytes of compiled text. The caller at 0x120000 lies between 64
    // KiB and the text start, which makes it dirty and so interpreted.
    g_code_tracking.g_text_image_lo = 0x1C0000;
    g_code_tracking.g_overlay_region_floor = 0x1C0010;
    put_word(0x120000, (3u << 26) | (0x801C0000u >> 2 & 0x3FFFFFF)); // jal 0x801C0000
    put_word(0x120004, kNop);
    // The interpreted code uses the compiled result, so v1 = 42 + 1 shows that control came back
    // with the registers intact.
    put_word(0x120008, 0x24430001); // addiu v1, v0, 1
    cpu_.gpr[29] = 0x801FFF00;
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, 0x80120000, 0x8012000C), 1);
    EXPECT_EQ(cpu_.gpr[3], 43u);
    EXPECT_EQ(cpu_.pc, 0x8012000Cu);

    // The same call through JALR in a watched range: the watch records a compiled entry that
    // left with a nonzero pc (jr ra sets it); a JALR with rd other than 31 stays interpreted.
    g_call_probe.g_callret_lo = 0x80120000;
    g_call_probe.g_callret_hi = 0x80120100;
    cpu_.gpr[9] = 0x801C0000;
    put_word(0x120000, special(31, 9, 0, 0x09)); // jalr t1
    // Sequence numbers only grow, and a record sits at its number modulo the ring size. The record
    // of the next call is therefore at seq % CALLRET_RING.
    const uint64_t seq = g_call_probe.g_callret_seq;
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, 0x80120000, 0x8012000C), 1);
    ASSERT_EQ(g_call_probe.g_callret_seq, seq + 1);
    EXPECT_EQ(g_call_probe.g_callret_ring[seq % CALLRET_RING].outcome, 3u);
    put_word(0x120000, special(5, 9, 0, 0x09)); // jalr a1, t1
    uint32_t next = 0;
    // A single step is enough. The compiled body is not entered: pc is just set to the target for
    // the interpreter to continue there.
    exec_one_fetched(&cpu_, 0x80120000, fetch_word(0x120000), &next);
    EXPECT_EQ(g_call_probe.g_callret_ring[(seq + 1) % CALLRET_RING].outcome, 14u);
    EXPECT_EQ(cpu_.pc, 0x801C0000u);
    // Empties the watched range so that later tests are not recorded.
    g_call_probe.g_callret_lo = g_call_probe.g_callret_hi = 0;
    psx_game_unit_bind(before);
}

TEST_F(CoreCode, GameTableLookups) {
    static const PsxCodeRange ranges[] = {{0x801C0BB0, 0x10}};
    static const PsxGameDispatchEntry rows[] = {{0x801C0BB0, 0, 0, 1, game_body},
                                                {0x801C0BB8, 0x801C0BB8, 0, 1, game_body}};
    // Slot 2 stands for 0x801C0BB8, two words past the base, and holds row 1 plus one.
    static uint16_t index[4] = {1, 0, 2, 0};
    static const PsxGameUnit unit = {0x801C0BB0, 0x801C0BB0, 0x2285C + 4, 0x1C0000,
                                     0x1E0000,   ranges,     1,           rows,
                                     2,          index,      4,           nullptr};
    const PsxGameUnit* before = psx_game_unit_active();
    psx_game_unit_bind(&unit);
    // The text ends at 0x1C0BB0 + 0x22860 = 0x1E3410, but membership runs to the end of that page,
    // so 0x1E3FFC is inside and 0x1E4000 is the first address out.
    EXPECT_EQ(psx_game_address_in_text(0x801E3FFC), 1);
    EXPECT_EQ(psx_game_address_in_text(0x801E4000), 0);
    EXPECT_EQ(psx_game_is_function_entry(0x801C0BB8), 1);
    // Not a multiple of 4. It falls into the same word as the entry at 0x801C0BB8 and must not be
    // taken for it.
    EXPECT_EQ(psx_game_is_function_entry(0x801C0BB9), 0);
    EXPECT_EQ(psx_game_is_function_entry(0xA01C0BB0), 0); // the index matches, the address not
    EXPECT_EQ(psx_game_is_function_entry(0x801C0BB4), 0);
    psx_game_unit_bind(before);
}

// A passing verdict on a game entry is remembered, and every change that can make it fail again
// is seen: each step's verdict equals what a fresh comparison against the reference gives.
TEST_F(CoreCode, TextGuardVerdictFollowsEveryChange) {
    static const PsxCodeRange ranges[] = {{0x801C0000, 0x20}};
    static const PsxGameDispatchEntry rows[] = {{0x801C0000, 0, 0, 1, game_body}};
    static uint16_t index[8] = {1};
    static const PsxGameUnit unit = {0x801C0000, 0x801C0000, 32, 0x1C0000, 0x1C0000, ranges,
                                     1,          rows,       1,  index,    8,        nullptr};
    // Static, so that the lambdas without captures in the step table can name it.
    static uint8_t reference[0x1000];
    for (uint32_t i = 0; i < sizeof reference; ++i)
        reference[i] = ram[0x1C0000 + i] = static_cast<uint8_t>(i * 5 + 1);
    const PsxGameUnit* before = psx_game_unit_active();
    psx_game_unit_bind(&unit);
    dirty_ram_register_text_image(0x1C0000, reference, sizeof reference);
    g_code_tracking.g_text_image_lo = 0x1C0000;
    g_code_tracking.g_overlay_region_floor = 0x1C1000;
    // Offset 8 lies inside the entry's 0x20-byte range, so changing this word must fail the
    // verdict. Offset 0x800, used in a later step, shares the page but not the range.
    uint32_t original = 0;
    std::memcpy(&original, reference + 8, 4);
    const uint32_t changed = original ^ 0x00FF0000u;

    struct Step {
        const char* what;
        void (*change)(uint32_t original, uint32_t changed);
        int want;
    };
    // The steps add up. The store at 0x800 is never undone, and the word at offset 8 stays changed
    // from the raw write onwards, so registering the image again still finds a mismatch.
    const Step steps[] = {
        {"untouched text", [](uint32_t, uint32_t) {}, 1},
        {"asked again", [](uint32_t, uint32_t) {}, 1},
        {"another switch set and cleared",
         [](uint32_t, uint32_t) { core_test::ScopedEnv other("PSX_FNTRACE_ALL", "0"); }, 1},
        {"a CPU store changes the entry",
         [](uint32_t, uint32_t c) { psx_write_word(0x801C0008, c); }, 0},
        {"the store is undone", [](uint32_t o, uint32_t) { psx_write_word(0x801C0008, o); }, 1},
        {"outside the range, same page",
         [](uint32_t, uint32_t c) { psx_write_word(0x801C0800, c); }, 1},
        {"a byte in the range, with a passing verdict remembered",
         [](uint32_t, uint32_t) { psx_write_byte(0x801C001F, 0x5A ^ ram[0x1C001F]); }, 0},
        {"the reference takes the new bytes",
         [](uint32_t, uint32_t) { dirty_ram_text_bless(0x1C0000, ram + 0x1C0000, 0x20); }, 1},
        {"RAM written behind the guard's back, then marked as loaded code",
         [](uint32_t, uint32_t c) {
             // A raw write reaches no tracker. The marking on the next line is what makes the
             // guard drop its remembered pass.
             put_word(0x1C0008, c);
             dirty_ram_mark_executable_range(0x1C0000, 0x1000);
         },
         0},
        {"the image registered again",
         [](uint32_t, uint32_t) {
             dirty_ram_register_text_image(0x1C0000, reference, sizeof reference);
         },
         0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(original, changed);
        EXPECT_EQ(psx_game_text_native_ok(0x801C0000), step.want);
        // The dispatcher must reach the same verdict: it returns 1 when it ran the compiled body
        // and 0 when it refused.
        EXPECT_EQ(psx_dispatch_game_compiled(&cpu_, 0x801C0000), step.want);
    }
    {
        // Written without any notice, yet seen, because the last verdict was a failure and a
        // failure is compared afresh. Byte 0x1F still differs from the initial pattern, so this
        // passes only because the bless updated the reference array itself.
        put_word(0x1C0008, original);
        ASSERT_EQ(psx_game_text_native_ok(0x801C0000), 1);
        // The switch must win over the pass remembered just above, with no byte of code changed.
        core_test::ScopedEnv interp("PSX_FORCE_INTERP", "1");
        EXPECT_EQ(psx_game_text_native_ok(0x801C0000), 0);
    }
    psx_game_unit_bind(before);
}

// Two units with an entry at the same address: entering that address runs the bound unit's
// code, however often the other unit's entry was entered before.
TEST_F(CoreCode, EnteringGameCodeFollowsTheBoundUnit) {
    static const PsxCodeRange ranges[] = {{0x801C0000, 0x10}};
    // The two units differ only in their rows, and each body leaves its own number in v0. An
    // answer remembered by address alone would run the wrong one.
    static const PsxGameDispatchEntry first_rows[] = {
        {0x801C0000, 0, 0, 1, [](CPUState* ctx) { ctx->gpr[2] = 1; }}};
    static const PsxGameDispatchEntry second_rows[] = {
        {0x801C0000, 0, 0, 1, [](CPUState* ctx) { ctx->gpr[2] = 2; }}};
    static uint16_t index[4] = {1, 0, 0, 0};
    static const PsxGameUnit first = {0x801C0000, 0x801C0000, 16, 0x1C0000, 0x1C0000, ranges,
                                      1,          first_rows, 1,  index,    4,        nullptr};
    static const PsxGameUnit second = {0x801C0000, 0x801C0000,  16, 0x1C0000, 0x1C0000, ranges,
                                       1,          second_rows, 1,  index,    4,        nullptr};
    static uint8_t reference[16] = {};
    const PsxGameUnit* before = psx_game_unit_active();
    dirty_ram_register_text_image(0x1C0000, reference, sizeof reference);
    g_code_tracking.g_text_image_lo = 0x1C0000;
    g_code_tracking.g_overlay_region_floor = 0x1C0010;
    struct Step {
        const PsxGameUnit* unit;
        uint32_t want;
    };
    // Repeats the first unit, switches away and comes back, then unbinds. With no unit bound the
    // address is not game text and nothing may run.
    const Step steps[] = {{&first, 1}, {&first, 1}, {&second, 2}, {&first, 1}, {nullptr, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.want);
        psx_game_unit_bind(step.unit);
        // Cleared so that the 0 expected without a unit shows that no body ran.
        cpu_.gpr[2] = 0;
        EXPECT_EQ(psx_game_address_in_text(0x801C0000), step.unit != nullptr ? 1 : 0);
        EXPECT_EQ(psx_game_text_native_ok(0x801C0000), step.unit != nullptr ? 1 : 0);
        EXPECT_EQ(psx_dispatch_game_compiled(&cpu_, 0x801C0000), step.unit != nullptr ? 1 : 0);
        EXPECT_EQ(cpu_.gpr[2], step.want);
    }
    psx_game_unit_bind(before);
}

// A dirty dispatch into the game text records a segment miss exactly when the target is no entry
// of the bound unit but its KSEG0 or KSEG1 form is, however often the same target was dispatched
// before, under this unit or another.
TEST_F(CoreCode, DirtyDispatchSegmentMissesFollowTheBoundUnit) {
    static const PsxCodeRange ranges[] = {{0x801C0000, 0x10}};
    static const PsxGameDispatchEntry first_rows[] = {{0x801C0000, 0, 0, 1, game_body}};
    static const PsxGameDispatchEntry second_rows[] = {{0x801C0004, 0, 0, 1, game_body}};
    // Slot 0 makes 0x801C0000 the first unit's entry. The second unit's index marks slot 1, so its
    // only entry is 0x801C0004.
    static uint16_t first_index[4] = {1, 0, 0, 0};
    static uint16_t second_index[4] = {0, 1, 0, 0};
    static const PsxGameUnit first = {0x801C0000, 0x801C0000, 16, 0x1C0000,    0x1C0000, ranges,
                                      1,          first_rows, 1,  first_index, 4,        nullptr};
    static const PsxGameUnit second = {0x801C0000, 0x801C0000,   16, 0x1C0000,
                                       0x1C0000,   ranges,       1,  second_rows,
                                       1,          second_index, 4,  nullptr};
    const PsxGameUnit* before = psx_game_unit_active();
    // Forces the words stored below to be interpreted. The compiled game_body would leave pc unset
    // and never come back to kReturn.
    core_test::ScopedEnv interp("PSX_FORCE_INTERP", "1");
    // A NOP, then JR ra with its delay slot, so that a dispatch to either 0x1C0000 or 0x1C0004
    // returns at once.
    put_word(0x1C0000, kNop);
    put_word(0x1C0004, special(0, 31, 0, kJr));
    put_word(0x1C0008, kNop);
    constexpr uint32_t kReturn = 0x80120000;
    struct Step {
        const PsxGameUnit* unit;
        uint32_t target;
        uint64_t misses;
    };
    // 0xA01C0004 shows the rule: no miss under the first unit, where 0x801C0004 is no entry
    // either, one under the second, where it is, and none again once the first is back.
    const Step steps[] = {
        {&first, 0xA01C0000, 1},  {&first, 0xA01C0000, 1},  {&first, 0x801C0004, 0},
        {&first, 0xA01C0004, 0},  {&first, 0xA01C0004, 0},  {&second, 0xA01C0004, 1},
        {&second, 0xA01C0004, 1}, {&second, 0xA01C0000, 0}, {&first, 0xA01C0004, 0},
        {&first, 0xA01C0000, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << std::hex << step.target << " unit " << step.unit);
        psx_game_unit_bind(step.unit);
        cpu_.gpr[31] = kReturn;
        // The total is cumulative, so each step is judged by its growth: one miss per dispatch,
        // repeats included.
        const uint64_t misses = psx_segment_miss_total();
        ASSERT_EQ(dirty_ram_dispatch(&cpu_, step.target, kReturn), 1);
        EXPECT_EQ(cpu_.pc, kReturn);
        EXPECT_EQ(psx_segment_miss_total() - misses, step.misses);
    }
    psx_game_unit_bind(before);
}

// Each dirty dispatch counts its entry in the per-PC table and marks its word and segment in the
// dispatch bitmaps, whatever was dispatched and cleared before: the same target again, the other
// segment of the same word, after each of the clears of the bitmaps or the table.
TEST_F(CoreCode, DirtyDispatchCountsAndMarksEveryEntry) {
    // Two separate routines that return at once. They share a page, so clearing that page's bits
    // affects both.
    for (uint32_t at : {0x120000u, 0x120010u}) {
        put_word(at, special(0, 31, 0, kJr));
        put_word(at + 4, kNop);
    }
    constexpr uint32_t kReturn = 0x80130000;
    // One bit for each instruction word, 32 words to a bitmap word. 0x120010 >> 7 is index 0x2400,
    // and (0x10 >> 2) & 31 is bit 4.
    const auto marked = [](const uint32_t* bitmap, uint32_t target) {
        const uint32_t p = target & 0x1FFFFFFF;
        return ((bitmap[p >> 7] >> ((p >> 2) & 31)) & 1) != 0;
    };
    // The top three address bits are 4 for KSEG0, kept in plane 1. The KSEG1 targets used here go
    // to plane 2.
    const auto plane = [](uint32_t target) { return (target >> 29) == 4 ? 1 : 2; };
    struct Step {
        const char* what;
        void (*change)();
        uint32_t target;
        uint64_t entries;
    };
    // Counts belong to the physical word, so the KSEG1 dispatch continues the KSEG0 count at 5.
    // Clearing bitmaps leaves the counts alone, and only clearing the table starts them at 1
    // again.
    const Step steps[] = {
        {"first entry", [] {}, 0x80120000, 1},
        {"again", [] {}, 0x80120000, 2},
        {"after its page was cleared", [] { dirty_ram_interp_page_clear(0x120000 >> 12); },
         0x80120000, 3},
        {"after all bitmaps were cleared", [] { dirty_ram_interp_bitmaps_clear(); }, 0x80120000, 4},
        {"the other segment", [] {}, 0xA0120000, 5},
        {"another word", [] {}, 0x80120010, 1},
        {"the first word again, its bits cleared meanwhile",
         [] { dirty_ram_interp_page_clear(0x120000 >> 12); }, 0xA0120000, 6},
        {"after the table was cleared", [] { dirty_ram_pc_table_clear(); }, 0xA0120000, 1},
        {"another word after the table was cleared", [] { dirty_ram_pc_table_clear(); }, 0x80120010,
         1},
    };
    // Other tests dispatch to 0x120000 too, so the counts have to start from an empty table.
    dirty_ram_pc_table_clear();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The change comes before the dispatch, so the marks checked below must have been set
        // again by this very entry.
        step.change();
        cpu_.gpr[31] = kReturn;
        ASSERT_EQ(dirty_ram_dispatch(&cpu_, step.target, kReturn), 1);
        EXPECT_TRUE(marked(g_dirty_ram_dispatch_pc_bitmap, step.target));
        EXPECT_TRUE(marked(g_dirty_ram_dispatch_seg_bitmap[plane(step.target)], step.target));
        const DirtyRamPcEntry* e = dirty_ram_pc_entry(step.target & 0x1FFFFFFF);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->entries, step.entries);
    }
}

TEST_F(CoreCode, OverlayLookupMisses) {
    static const PsxCodeRange range[] = {{0x80100000, 8}};
    // The variant's hash is one that the RAM at 0x80100000 does not have here, so the address is
    // found but its code is rejected.
    static const PsxOverlayVariant variants[] = {{range, 1, 0x12345678, game_body}};
    static const PsxOverlayEntry entries[] = {{0x80100000, 0, 1}};
    static uint32_t hash_addr[65536], hash_idx[65536];
    // Registers the entry in the address hash, which is the lookup's way from a guest address to a
    // row.
    hash_addr[psx_overlay_hash_slot(0x80100000)] = 0x80100000;
    static const PsxOverlayUnit unit = {entries, 1, variants, hash_addr, hash_idx};
    psx_overlay_unit_bind(&unit);
    uint64_t checks = 0, misses = 0, address_misses = 0;
    // The KSEG1 form of an entry address is an address miss, and so are addresses on either side
    // of the entries; the KSEG0 form is checked.
    EXPECT_EQ(psx_overlay_static_find_variant(0xA0100000), nullptr);
    EXPECT_EQ(psx_overlay_static_find_variant(0x80100004), nullptr);
    EXPECT_EQ(psx_overlay_static_find_variant(0x800FFFFC), nullptr);
    EXPECT_EQ(psx_overlay_static_can_dispatch(0x80100000), 0); // RAM does not match here
    // The three lookups count only as address misses and never reach the code comparison.
    // can_dispatch supplies the one check and the one miss. Outputs that are not wanted may be
    // null.
    psx_overlay_static_get_stats(&checks, nullptr, &misses, &address_misses);
    EXPECT_EQ(address_misses, 3u);
    EXPECT_EQ(checks, 1u);
    EXPECT_EQ(misses, 1u);
    EXPECT_EQ(psx_overlay_static_entry_count(), 1);
    // With one entry, index 1 is past the end and is refused.
    EXPECT_EQ(psx_overlay_static_entry_stats(1, nullptr, nullptr, nullptr), 0);
    uint32_t address = 0, count = 0;
    EXPECT_EQ(psx_overlay_static_entry_stats(0, &address, &count, nullptr), 1);
    EXPECT_EQ(address, 0x80100000u);
    // The unit's tables are local to this test, so it must not stay bound.
    psx_overlay_unit_bind(nullptr);
}

TEST_F(CoreCode, SegmentMissLedger) {
    psx_segment_miss_reset();
    // Accepts KSEG0 addresses only, as if all code were registered under that segment.
    const PsxCodePredicate kseg0_only = [](uint32_t a) { return (a >> 29) == 4 ? 1 : 0; };
    // The target itself is not accepted, but its KSEG0 form is, so a miss is recorded and that
    // form returned. A target accepted as it stands returns 0 and records nothing.
    EXPECT_EQ(psx_segment_miss_note(0x00010000, kseg0_only, 0, 0, 0), 0x80010000u);
    EXPECT_EQ(psx_segment_miss_note(0x00010000, kseg0_only, 0, 0, 0), 0x80010000u);
    EXPECT_EQ(psx_segment_miss_note(0x80010000, kseg0_only, 0, 0, 0), 0u);
    // Both misses had the same target, so there is one distinct entry with a count of 2.
    EXPECT_EQ(psx_segment_miss_unique(), 1u);
    for (int i = 0; i < 9; ++i)
        psx_segment_miss_record(0x80020000, 0x20000, 0, 0, 0);
    for (int i = 0; i < 7; ++i)
        psx_segment_miss_record(0x80010004, 0x10004, 0, 0, 0);
    for (int i = 0; i < 2; ++i)
        psx_segment_miss_record(0x80010008, 0x10008, 0, 0, 0);
    uint32_t targets[4] = {};
    uint64_t counts[4] = {};
    // The summary is ordered by falling count: 9, 7, then the two targets that stand at 2. Of
    // those, 0x00010000, noted first and also the lower address, comes first.
    ASSERT_EQ(psx_segment_miss_summary(targets, nullptr, counts, nullptr, 4), 4);
    EXPECT_EQ(targets[0], 0x80020000u);
    EXPECT_EQ(targets[1], 0x80010004u);
    EXPECT_EQ(targets[2], 0x00010000u);
    EXPECT_EQ(targets[3], 0x80010008u);
    EXPECT_EQ(counts[2], 2u);
}

TEST_F(CoreCode, DrawDistanceClampSites) {
    // Given out of order and with two entries for one address. All three are kept, and the lookup
    // depends on the table being sorted by address.
    const FenwarpV4::DrawDistanceClampSite sites[] = {
        {0x801C0010, 0x1111, 2, 100}, {0x801C0010, 0x2222, 2, 50}, {0x801C0000, 0x3333, 4, 7}};
    ASSERT_EQ(psx_draw_distance_set_clamp_sites(sites, 3), 3);
    EXPECT_EQ(g_site_tables.g_psx_draw_distance_clamp_live, 0); // the switch is off
    // The sites have an effect only while this switch is on, so the live flag follows it.
    psx_mod_set_draw_distance_clamp(1);
    EXPECT_EQ(g_site_tables.g_psx_draw_distance_clamp_live, 1);
    // Found by its physical address although the site was given in KSEG0: the lookup ignores the
    // segment.
    ASSERT_NE(psx_draw_distance_clamp_find(0x001C0000, 0x3333), nullptr);
    // Same address, different words: only the first after sorting can match.
    EXPECT_NE(psx_draw_distance_clamp_find(0xA01C0010, 0x1111), nullptr);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x801C0010, 0x2222), nullptr);
    // Turns the switch off and empties the table, both of which are global.
    psx_mod_set_draw_distance_clamp(0);
    psx_draw_distance_set_clamp_sites(nullptr, 0);
}

TEST_F(CoreCode, ModImmediateSelectors) {
    ModImmediateSiteEntry e{};
    e.address = 0x80020000;
    // ADDIU v0, zero, 1. The patch applies to this word and replaces its low 16 bits.
    e.expected_word = 0x24020001;
    e.group = 3;
    e.value_count = 3;
    e.values[0] = 10, e.values[1] = 20, e.values[2] = 30;
    ModImmediateSiteEntry bad = e;
    // Group 64 is out of range, so this entry is dropped and the call below reports one accepted
    // site.
    bad.group = 64;
    const ModImmediateSiteEntry list[] = {e, bad};
    ASSERT_EQ(psx_mod_immediate_set_sites(list, 2), 1);
    psx_mod_immediate_begin_session(0);
    psx_mod_immediate_begin_activation();
    // Selectors count from 1, so 3 picks the third value, 30, and the immediate becomes 0x001E.
    EXPECT_EQ(psx_mod_set_immediate_selector(3, 3), 1);
    EXPECT_EQ(psx_mod_immediate_patch(0x00020000, 0x24020001), 0x2402001Eu);
    // Accepted in this session although there are only three values. With no value to pick, the
    // patch returns the word unchanged.
    EXPECT_EQ(psx_mod_set_immediate_selector(3, 4), 1);
    EXPECT_EQ(psx_mod_immediate_patch(0x00020000, 0x24020001), 0x24020001u);
    // With argument 1 the session is stricter: selector 5 is refused, and the refusal also leaves
    // the whole session invalid.
    psx_mod_immediate_begin_session(1);
    psx_mod_immediate_begin_activation();
    EXPECT_EQ(psx_mod_set_immediate_selector(3, 0), 1);
    EXPECT_EQ(psx_mod_set_immediate_selector(3, 5), 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
    psx_mod_immediate_end_activation();
    // Removes the sites and the selectors so that no later instruction is patched.
    psx_mod_immediate_set_sites(nullptr, 0);
    psx_mod_immediate_reset();
}

// Builds the smallest image the parser accepts: a 2048-byte header with the magic, entry, load
// address and size, followed by size zero bytes. Fields left at zero, such as the BSS pair, count
// as absent.
std::vector<uint8_t> exe(uint32_t entry, uint32_t load, uint32_t size) {
    std::vector<uint8_t> data(2048 + size, 0);
    std::memcpy(data.data(), "PS-X EXE", 8);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(data.data() + at, &v, 4); };
    put(0x10, entry);
    put(0x18, load);
    put(0x1C, size);
    return data;
}

TEST_F(CoreCode, ExeParserLimitsAndAnalysisBound) {
    std::string error;
    // 0x80010000 + 0x7F0000 is exactly 0x80800000, the exclusive limit. Four more bytes go beyond
    // it.
    EXPECT_TRUE(Fenwarp::PS1ExeParser::parse_buffer(exe(0x80010000, 0x80010000, 0x7F0000), error));
    EXPECT_FALSE(Fenwarp::PS1ExeParser::parse_buffer(exe(0x80010000, 0x80010000, 0x7F0004), error));
    EXPECT_EQ(error, "Load region overflows RAM: 0x80010000-0x80800004 (beyond 0x80800000)");

    // BSS over the text: zero bytes pass, one nonzero byte fails.
    std::vector<uint8_t> image = exe(0x80010000, 0x80010000, 16);
    // The BSS address and size are adjacent header words at 0x28 and 0x2C. The section starts 8
    // bytes into the 16 bytes of text, so the last 8 overlap.
    const uint32_t bss[2] = {0x80010008, 0x100};
    std::memcpy(image.data() + 0x28, bss, 8);
    EXPECT_TRUE(Fenwarp::PS1ExeParser::parse_buffer(image, error));
    // File offset 2048 + 12 loads at 0x8001000C, inside the overlap. Clearing the BSS at start-up
    // would wipe this byte.
    image[2048 + 12] = 1;
    EXPECT_FALSE(Fenwarp::PS1ExeParser::parse_buffer(image, error));
    EXPECT_EQ(error, "BSS section [0x80010008, 0x80010108) overlaps non-zero code/data "
                     "[0x80010000, 0x80010010)");

    Fenwarp::PS1ExeHeader header;
    // The guard size at 0x7E8 is used only behind this marker, both in the otherwise unused tail
    // of the header.
    std::memcpy(header.bytes.data() + 0x7E0, "FNWRGRD1", 8);
    header.set_word(0x7E8, 4096);
    // A guard of 4096 in 4100 bytes leaves one instruction word of real text. With 4099 bytes less
    // than a word is left, and the guard counts as 0.
    EXPECT_EQ(Fenwarp::decode_analysis_guard_bytes(header, 4100), 4096u);
    EXPECT_EQ(Fenwarp::decode_analysis_guard_bytes(header, 4099), 0u);
    // 6 is not a multiple of 4, so it is rejected whatever the text size.
    header.set_word(0x7E8, 6);
    EXPECT_EQ(Fenwarp::decode_analysis_guard_bytes(header, 4100), 0u);

    auto parsed = Fenwarp::PS1ExeParser::parse_buffer(exe(0x80010000, 0x80010000, 0x1234), error);
    ASSERT_TRUE(parsed);
    // A bound beyond the text succeeds and changes nothing: the code keeps its 0x1234 bytes.
    EXPECT_TRUE(Fenwarp::apply_static_analysis_bound(*parsed, 0x2000, error));
    EXPECT_EQ(parsed->code.size(), 0x1234u);
    EXPECT_FALSE(Fenwarp::apply_static_analysis_bound(*parsed, 0x1100, error));
    EXPECT_EQ(error, "truncated game.text_size 0x1100 must be 4 KiB page-aligned");
    // A page-aligned bound below the text size cuts the code and rewrites the header's size along
    // with it, so the two stay in agreement.
    EXPECT_TRUE(Fenwarp::apply_static_analysis_bound(*parsed, 0x1000, error));
    EXPECT_EQ(parsed->code.size(), 0x1000u);
    EXPECT_EQ(parsed->exe_header.text_size(), 0x1000u);
}

} // namespace
