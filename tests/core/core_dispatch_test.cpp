// The dispatcher, the BIOS registry, the scheduler with its escapes, the traps and the unknown
// dispatch fallback, driven by a small hand-written unit in the shape of generated BIOS code.
#include "core_test_support.h"

#include "psx/core/psx_bios_hle.h"
#include "psx/core/psx_bios_registry.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_device_state.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_kernel_bless.h"
#include "psx/core/psx_scheduler.h"
#include "psx/core/psx_sites.h"
#include "psx/core/psx_unknown_dispatch.h"
#include "psx/core/psx_video_timing.h"
#include "psx_guest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

namespace {

using psx_core_internal::g_sched;

// ---- A hand-written "fx" unit: ROM code at 0xBFC00000, a kernel window and a shell window ----

int s_after_resume_runs = 0;
int s_escape_runs = 0;
uint32_t s_recursion_depth = 0;

void fx_epilogue() {
    if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
}

// Block end leaving the function: flush, interrupt check, pc = next.
void fx_leave(CPUState* ctx, uint32_t next) {
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, next);
    ctx->pc = next;
}

// 0xBFC00000: a0 = 21; jal 0xBFC00100; then store v0 at 0x80000100 and jr $zero.
void fx_func_1FC00000(CPUState* ctx) {
    ++g_psx_cyc_bb_defer;
    g_psx_last_fn_entry = 0x1FC00000;
    const uint32_t p = ctx->pc;
    ctx->pc = 0;
    if (p == 0xBFC0000C) goto resume;
    psx_native_span_charge(3);
    ctx->gpr[PSX_REG_A0] = 21;
    ctx->gpr[PSX_REG_RA] = 0xBFC0000C;
    fx_leave(ctx, 0xBFC00100);
    fx_epilogue();
    return;
resume:
    psx_native_span_charge(2);
    g_debug_last_store_pc = 0xBFC0000C;
    ctx->write32(0x80000100, ctx->gpr[PSX_REG_V0]);
    ++s_after_resume_runs;
    fx_leave(ctx, 0);
    fx_epilogue();
}

void fx_func_1FC00000_cont_BFC0000C(CPUState* ctx) {
    ctx->pc = 0xBFC0000C;
    fx_func_1FC00000(ctx);
}

// 0xBFC00100: v0 = a0 * 2; jr ra.
void fx_func_1FC00100(CPUState* ctx) {
    ++g_psx_cyc_bb_defer;
    ctx->pc = 0;
    psx_native_span_charge(2);
    ctx->gpr[PSX_REG_V0] = ctx->gpr[PSX_REG_A0] * 2;
    fx_leave(ctx, ctx->gpr[PSX_REG_RA]);
    fx_epilogue();
}

// 0xBFC00200: recursive: while a0 > 0 { sp -= 16; a0--; call self }; returns through the chain.
void fx_func_1FC00200(CPUState* ctx) {
    ++g_psx_cyc_bb_defer;
    const uint32_t p = ctx->pc;
    ctx->pc = 0;
    if (p == 0xBFC00210) {
        ctx->gpr[PSX_REG_SP] += 16;
        ctx->gpr[PSX_REG_RA] = ctx->read32(ctx->gpr[PSX_REG_SP] - 4);
        fx_leave(ctx, ctx->gpr[PSX_REG_RA]);
        fx_epilogue();
        return;
    }
    if (ctx->gpr[PSX_REG_A0] == 0) {
        fx_leave(ctx, ctx->gpr[PSX_REG_RA]);
        fx_epilogue();
        return;
    }
    ++s_recursion_depth;
    ctx->gpr[PSX_REG_SP] -= 16;
    ctx->write32(ctx->gpr[PSX_REG_SP] + 12, ctx->gpr[PSX_REG_RA]);
    ctx->gpr[PSX_REG_A0] -= 1;
    ctx->gpr[PSX_REG_RA] = 0xBFC00210;
    fx_leave(ctx, 0xBFC00200);
    fx_epilogue();
}

void fx_func_1FC00200_cont_BFC00210(CPUState* ctx) {
    ctx->pc = 0xBFC00210;
    fx_func_1FC00200(ctx);
}

// 0xBFC00300: escapes to the scheduler the first time, finishes the second time.
void fx_func_1FC00300(CPUState* ctx) {
    ++g_psx_cyc_bb_defer;
    ctx->pc = 0;
    if (s_escape_runs++ == 0) psx_scheduler_resume_at(0xBFC00100); // unwinds this frame
    fx_leave(ctx, 0);
    fx_epilogue();
}

// 0xBFC00400: asks for the lobby from inside guest code.
void fx_func_1FC00400(CPUState* ctx) {
    ++g_psx_cyc_bb_defer;
    ctx->pc = 0;
    psx_request_return_to_lobby();
    fx_epilogue();
}

// Low RAM target of the B0 vector, above the kernel window.
void fx_func_00004C00(CPUState* ctx) {
    ++g_psx_cyc_bb_defer;
    ctx->pc = 0;
    ctx->gpr[PSX_REG_V1] = 0x4C00;
    fx_epilogue();
}

// 0xBFC00600: makes a1 the current thread record (when nonzero) and asks to return to the record
// in a0 after this dispatch.
void fx_func_1FC00600(CPUState* ctx) {
    ++g_psx_cyc_bb_defer;
    ctx->pc = 0;
    if (ctx->gpr[PSX_REG_A1]) psx_sched_set_current_tcb(ctx, ctx->gpr[PSX_REG_A1]);
    psx_core_internal::g_sched.g_sched_return_tcb = ctx->gpr[PSX_REG_A0];
    fx_epilogue();
}

void fx_func_stub(CPUState* ctx) {
    psx_unknown_dispatch(ctx, 0xBFC00500, 0x1FC00500);
}

const PsxBiosImage fx_image{
    0x500,      0x4BA0, 0x1E4D4,
    0,          0,      0x80000,
    0xF1F1F1F1, 0,      "0000000000000000000000000000000000000000000000000000000000000000",
    "FIXTURE",  1};
const PsxDispatchEntry fx_table[] = {
    {0x00004C00, 0, fx_func_00004C00},
    {0x1FC00000, 0, fx_func_1FC00000},
    {0x1FC0000C, 0, fx_func_1FC00000_cont_BFC0000C},
    {0x1FC00100, 0, fx_func_1FC00100},
    {0x1FC00200, 0, fx_func_1FC00200},
    {0x1FC00210, 0, fx_func_1FC00200_cont_BFC00210},
    {0x1FC00300, 0, fx_func_1FC00300},
    {0x1FC00400, 0, fx_func_1FC00400},
    {0x1FC00500, 0, fx_func_stub},
    {0x1FC00600, 0, fx_func_1FC00600},
};
const PsxBiosDispatchUnit fx_unit{&fx_image, fx_table, sizeof fx_table / sizeof fx_table[0],
                                  0x30000,   0x13D44,  0x1FC0A500};
void fx_psx_dispatch(CPUState* ctx, uint32_t a) {
    psx_dispatch_impl(ctx, a, 0, &fx_unit);
}
void fx_psx_dispatch_call(CPUState* ctx, uint32_t a, uint32_t ret) {
    psx_dispatch_impl(ctx, a, ret, &fx_unit);
}
const PsxBiosBackend fx_psx_bios_backend{
    &fx_image, fx_psx_dispatch, fx_psx_dispatch_call, nullptr, 0, nullptr, 0};

std::filesystem::path crash_folder;

std::string read_crash_file() {
    std::ifstream f(crash_folder / "psx_crash.txt");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Dispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test reads the crash report of its own folder.
        crash_folder =
            core_test::temp_dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(crash_folder);
        psx_crash_file_set_folder(crash_folder.c_str());
        core_test::boot(&cpu);
        ASSERT_EQ(psx_bios_activate(&fx_psx_bios_backend), 1);
        cpu.gpr[PSX_REG_SP] = 0x801FFF00;
        s_after_resume_runs = 0;
        s_escape_runs = 0;
        s_recursion_depth = 0;
    }
    void TearDown() override {
        psx_crash_file_set_folder(core_test::temp_dir().c_str());
        std::filesystem::remove_all(crash_folder);
    }
    CPUState cpu{};
};

TEST_F(Dispatch, CanonicalKeys) {
    const uint32_t cases[][2] = {
        {0xBFC1E51C, 0x548},      // kernel code in the ROM image: the RAM address of its copy
        {0x80000548, 0x548},      // the RAM copy itself
        {0x80030000, 0x1FC0A500}, // shell copy in RAM: its ROM-image address
        {0x80230000, 0x1FC0A500}, // a 2 MiB mirror of the shell copy
        {0xBFC00010, 0x1FC00010}, // other ROM code: physical
        {0x00004C00, 0x4C00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_dispatch_canonical_key(c[0], &fx_unit), c[1]) << std::hex << c[0];
}

TEST_F(Dispatch, CallChainRunsInOneLoop) {
    const uint64_t hits = g_dispatch.process.g_dispatch_static_hits;
    psx_dispatch(&cpu, 0xBFC00000);
    EXPECT_EQ(psx_read_word(0x80000100), 42u);
    EXPECT_EQ(s_after_resume_runs, 1);
    EXPECT_EQ(g_dispatch.process.g_dispatch_static_hits, hits + 3); // body, callee, resume wrapper
    EXPECT_EQ(g_dispatch.g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_cycle_count, 7u); // 3 + 2 + 2, flushed
}

// The same key in two tables: every lookup answers from the table of the unit asked, however
// often the key was looked up before, and a key a table lacks stays missing there.
TEST_F(Dispatch, EachUnitAnswersFromItsOwnTable) {
    static const PsxDispatchEntry other_table[] = {{0x1FC00100, 0, [](CPUState* ctx) {
                                                        ++g_psx_cyc_bb_defer;
                                                        ctx->pc = 0;
                                                        psx_native_span_charge(2);
                                                        ctx->gpr[PSX_REG_V0] =
                                                            ctx->gpr[PSX_REG_A0] * 3;
                                                        fx_leave(ctx, ctx->gpr[PSX_REG_RA]);
                                                        fx_epilogue();
                                                    }}};
    static const PsxDispatchEntry without_it[] = {{0x1FC00000, 0, fx_func_1FC00000}};
    const PsxBiosDispatchUnit other{&fx_image, other_table, 1, 0x30000, 0x13D44, 0x1FC0A500};
    const PsxBiosDispatchUnit lacking{&fx_image, without_it, 1, 0x30000, 0x13D44, 0x1FC0A500};
    const PsxBiosDispatchUnit none{&fx_image, nullptr, 0, 0x30000, 0x13D44, 0x1FC0A500};
    struct Case {
        const char* what;
        const PsxBiosDispatchUnit* unit;
        uint32_t want;
    };
    const Case cases[] = {
        {"the fixture's table", &fx_unit, 8},
        {"the other table", &other, 12},
        {"the fixture again", &fx_unit, 8},
        {"the other again", &other, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cpu.gpr[PSX_REG_A0] = 4;
        cpu.gpr[PSX_REG_RA] = 0xBFC00F00;
        psx_dispatch_impl(&cpu, 0xBFC00100, 0xBFC00F00, c.unit);
        EXPECT_EQ(cpu.gpr[PSX_REG_V0], c.want);
        EXPECT_EQ(g_dispatch.g_psx_dispatch_depth, 0);
    }
    for (const PsxBiosDispatchUnit* unit : {&lacking, &none})
        EXPECT_EXIT(psx_dispatch_impl(&cpu, 0xBFC00100, 0, unit), ::testing::ExitedWithCode(1),
                    "FAIL-FAST unknown dispatch: addr=0xBFC00100");
}

// A unit built from a player's image whose discovery missed the callee at 0xBFC00100: the ROM's
// own words run in the interpreter (half of the doubling sits in the delay slot of the return), and
// the caller's resume row takes over at the return address. The same table in a bundled unit is a
// gap that stops the run.
TEST_F(Dispatch, ModuleCodeWithoutRowsRunsInTheInterpreter) {
    // addu v0, a0, zero; jr ra; addu v0, v0, a0 (in the delay slot).
    const uint32_t callee[] = {0x00801021, 0x03E00008, 0x00441021};
    std::memcpy(bios_rom + 0x100, callee, sizeof callee);
    static const PsxDispatchEntry missing_callee[] = {
        {0x1FC00000, 0, fx_func_1FC00000},
        {0x1FC0000C, 0, fx_func_1FC00000_cont_BFC0000C},
    };
    PsxBiosImage player_image = fx_image;
    player_image.bundled = 0;
    const PsxBiosDispatchUnit player{&player_image, missing_callee, 2,
                                     0x30000,       0x13D44,        0x1FC0A500};
    const uint64_t interpreted = g_dirty_ram.process.g_dirty_ram_insns_run;
    psx_dispatch_impl(&cpu, 0xBFC00000, 0, &player);
    EXPECT_EQ(psx_read_word(0x80000100), 42u);
    EXPECT_EQ(s_after_resume_runs, 1);
    EXPECT_EQ(g_dirty_ram.process.g_dirty_ram_insns_run, interpreted + 3);
    EXPECT_EQ(g_dispatch.g_psx_dispatch_depth, 0);
    EXPECT_EQ(cpu.pc, 0u);

    const PsxBiosDispatchUnit bundled{&fx_image, missing_callee, 2, 0x30000, 0x13D44, 0x1FC0A500};
    EXPECT_EXIT(psx_dispatch_impl(&cpu, 0xBFC00000, 0, &bundled), ::testing::ExitedWithCode(1),
                "FAIL-FAST unknown dispatch: addr=0xBFC00100");
}

// The remembered table lookup answers as a plain search of the table would, whatever was looked
// up before: a miss remembers the run of keys around it, so the rows on its edges, keys just
// inside them, keys below the first and above the last row, and another table (of the same size,
// then of another) asked next are the cases where a remembered run could answer wrongly.
TEST_F(Dispatch, RememberedLookupsAnswerAsTheTableDoes) {
    static const PsxDispatchEntry shifted[] = {
        {0x00004C00, 0, fx_func_00004C00}, {0x1FC00150, 0, fx_func_1FC00100},
        {0x1FC00200, 0, fx_func_1FC00200}, {0x1FC00210, 0, fx_func_1FC00200_cont_BFC00210},
        {0x1FC00300, 0, fx_func_1FC00300}, {0x1FC00400, 0, fx_func_1FC00400},
        {0x1FC00500, 0, fx_func_stub},     {0x1FC00600, 0, fx_func_1FC00600},
        {0x1FC00700, 0, fx_func_1FC00600}, {0x1FC00800, 0, fx_func_1FC00600},
    };
    static const PsxDispatchEntry single[] = {{0x1FC00150, 0, fx_func_1FC00100}};
    static_assert(sizeof shifted / sizeof shifted[0] == sizeof fx_table / sizeof fx_table[0]);
    const PsxBiosDispatchUnit same_size{&fx_image, shifted, 10, 0x30000, 0x13D44, 0x1FC0A500};
    const PsxBiosDispatchUnit one_row{&fx_image, single, 1, 0x30000, 0x13D44, 0x1FC0A500};
    const PsxBiosDispatchUnit empty{&fx_image, nullptr, 0, 0x30000, 0x13D44, 0x1FC0A500};
    const auto searched = [](const PsxBiosDispatchUnit* unit, uint32_t key) {
        for (uint32_t i = 0; i < unit->table_count; ++i)
            if (unit->table[i].key == key) return &unit->table[i];
        return static_cast<const PsxDispatchEntry*>(nullptr);
    };
    struct Case {
        const PsxBiosDispatchUnit* unit;
        uint32_t key;
    };
    const Case cases[] = {
        {&fx_unit, 0x1FC00150},   {&fx_unit, 0x1FC00100},   {&fx_unit, 0x1FC00200},
        {&fx_unit, 0x1FC00101},   {&fx_unit, 0x1FC001FF},   {&same_size, 0x1FC00150},
        {&fx_unit, 0x1FC00150},   {&fx_unit, 0x00000000},   {&fx_unit, 0x00004C00},
        {&fx_unit, 0x00004BFF},   {&fx_unit, 0x00000001},   {&fx_unit, 0x1FC00601},
        {&fx_unit, 0x1FC00600},   {&fx_unit, 0xFFFFFFFF},   {&same_size, 0x1FC00700},
        {&same_size, 0xFFFFFFFF}, {&same_size, 0x1FC00800}, {&one_row, 0x1FC00100},
        {&one_row, 0x1FC00150},   {&one_row, 0x1FC00151},   {&empty, 0x1FC00150},
        {&empty, 0x00000000},     {&fx_unit, 0x00010000},   {&fx_unit, 0x1FC00000},
        {&fx_unit, 0x0001009C},   {&fx_unit, 0x0000FFFF},   {&fx_unit, 0x1FBFFFFF},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases)
            EXPECT_EQ(psx_dispatch_table_find(c.unit, c.key), searched(c.unit, c.key))
                << "round " << round << " table " << c.unit->table << std::hex << " key 0x"
                << c.key;
}

// Rows that only say they ran, for the remembered-route test: three tables of the same keys, each
// with rows of its own.
PsxGuestFn s_route_ran = nullptr;
template <int N> void route_row(CPUState* ctx) {
    ctx->pc = 0;
    s_route_ran = &route_row<N>;
}
constexpr uint32_t kRouteKeys[] = {0x00030000, 0x00030010, 0x00030020, 0x00230020, 0x1FC00030,
                                   0x1FC00044, 0x1FC00100, 0x1FC00110, 0x1FC00120};
constexpr size_t kRouteRows = sizeof kRouteKeys / sizeof kRouteKeys[0];
template <int Base, size_t... I>
constexpr std::array<PsxDispatchEntry, kRouteRows> route_table(std::index_sequence<I...>) {
    return {{{kRouteKeys[I], 0, &route_row<Base + static_cast<int>(I)>}...}};
}
constexpr auto kRouteFirst = route_table<0>(std::make_index_sequence<kRouteRows>{});
constexpr auto kRouteSecond = route_table<100>(std::make_index_sequence<kRouteRows>{});
constexpr auto kRouteThird = route_table<200>(std::make_index_sequence<kRouteRows>{});

// A row that dispatches an address through another unit, and then goes on there in its own.
const PsxBiosDispatchUnit* s_nested_unit = nullptr;
constexpr uint32_t kNestedAddress = 0xBFC00044;
void route_row_nesting(CPUState* ctx) {
    psx_dispatch_impl(ctx, kNestedAddress, 0, s_nested_unit);
    ctx->pc = kNestedAddress;
}

// A pass remembers what its unit decides about an address (key, row, segment-miss record); after
// each change that could alter that (the unit's shell window moved, another table at the same
// place, a larger RAM mask and back, another unit, the first one again) every address runs the
// row a fresh lookup finds and records a segment miss exactly when it lies outside its home
// segment. Each address is dispatched twice, the second time from what the first remembered. A
// dispatch nested in a pass through another unit leaves the outer unit's answers its own.
TEST_F(Dispatch, RememberedRoutesFollowEveryChange) {
    PsxBiosDispatchUnit unit{&fx_image, kRouteFirst.data(), kRouteRows, 0x30000, 0x100, 0x1FC00100};
    const PsxBiosDispatchUnit other{&fx_image, kRouteThird.data(), kRouteRows, 0x30000,
                                    0x100,     0x1FC00100};
    const uint32_t ram_mask = g_psx_ram_mask;
    constexpr uint32_t kLargeRamMask = 0x7FFFFF;
    const PsxBiosDispatchUnit* in_use = &unit;
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"nothing changed yet", [] {}},
        {"the shell window moved", [&] { unit.shell_ram = 0x40000; }},
        {"another table at the same place", [&] { unit.table = kRouteSecond.data(); }},
        {"a larger RAM mask", [&] { g_psx_ram_mask = kLargeRamMask; }},
        {"the RAM mask back", [&] { g_psx_ram_mask = ram_mask; }},
        {"another unit", [&] { in_use = &other; }},
        {"the first unit again, its shell window back",
         [&] {
             unit.shell_ram = 0x30000;
             in_use = &unit;
         }},
    };
    // The canonical guest address of a key: the shell's RAM copy, the ROM's uncached segment.
    const auto home = [](uint32_t key, const PsxBiosDispatchUnit* u) -> uint32_t {
        if (key - u->shell_rom_phys < u->shell_size)
            return key - u->shell_rom_phys + (0x80000000u | u->shell_ram);
        if ((key & 0x1FF80000u) == 0x1FC00000u) return key | 0xA0000000u;
        return 0;
    };
    const uint32_t probes[] = {0x80030000, 0xA0030010, 0x80230020, 0x9FC00030, 0xBFC00044};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        for (int round = 0; round < 2; ++round)
            for (uint32_t a : probes) {
                const uint32_t key = psx_dispatch_canonical_key(a, in_use);
                const PsxDispatchEntry* row = psx_dispatch_table_find(in_use, key);
                ASSERT_NE(row, nullptr) << std::hex << a;
                const uint32_t g = home(key, in_use);
                const uint64_t misses = psx_segment_miss_total();
                s_route_ran = nullptr;
                psx_dispatch_impl(&cpu, a, 0, in_use);
                EXPECT_EQ(s_route_ran, row->fn) << "round " << round << std::hex << " 0x" << a;
                EXPECT_EQ(psx_segment_miss_total() - misses, g != 0 && (g ^ a) >= 0x20000000u)
                    << "round " << round << std::hex << " 0x" << a;
            }
    }
    g_psx_ram_mask = ram_mask;

    static const PsxDispatchEntry nesting[] = {{0x1FC00030, 0, route_row_nesting},
                                               {0x1FC00044, 0, route_row<300>}};
    const PsxBiosDispatchUnit outer{&fx_image, nesting, 2, 0x30000, 0x100, 0x1FC00100};
    s_nested_unit = &unit;
    psx_dispatch_impl(&cpu, 0xBFC00030, 0, &outer);
    EXPECT_EQ(s_route_ran, &route_row<300>);
}

// A kernel row runs exactly when the bless, asked afresh, lets it, and each pass counts a native
// hit exactly when it would: after a CPU store into the body, the store undone, a bulk write over
// the window, a restore, a reset and another BIOS's body list. A refused row's address is left to
// the RAM code there, a plain return.
TEST_F(Dispatch, RememberedBlessFollowsEveryChange) {
    constexpr uint32_t kLo = 0x1000, kHi = 0x1100, kRomOff = 0x2000, kEntry = 0x1000;
    constexpr uint32_t kJrRa = 0x03E00008;
    static const PsxBiosImage image{kLo, kHi, kRomOff, 0, 0, 0x80000, 0, 0, "", "ROUTES", 0};
    static const PsxBiosKernelBody bodies[] = {{kEntry, kLo, kHi}};
    static const PsxBiosKernelBody moved[] = {{kEntry + 0x40, kLo, kHi}};
    static const PsxDispatchEntry rows[] = {{kEntry, 0, route_row<400>}};
    static const PsxBiosBackend bios{
        &image, fx_psx_dispatch, fx_psx_dispatch_call, bodies, 1, nullptr, 0};
    static const PsxBiosBackend moved_bios{
        &image, fx_psx_dispatch, fx_psx_dispatch_call, moved, 1, nullptr, 0};
    const PsxBiosDispatchUnit unit{&image, rows, 1, 0, 0, 0};
    std::memset(bios_rom + kRomOff, 0, kHi - kLo);
    std::memcpy(bios_rom + kRomOff, &kJrRa, 4);
    std::memcpy(ram + kLo, bios_rom + kRomOff, kHi - kLo);
    ASSERT_EQ(psx_bios_activate(&bios), 1);
    psx_kernel_bless_reset_for_boot();
    struct Step {
        const char* what;
        void (*change)();
        int blessed;
    };
    const Step steps[] = {
        {"nothing changed yet", [] {}, 1},
        {"a CPU store into the body", [] { psx_write_word(0x80001010, 1); }, 0},
        {"the store undone", [] { psx_write_word(0x80001010, 0); }, 1},
        {"a bulk write over the window",
         [] {
             ram[0x1020] = 1;
             dirty_ram_mark_executable_range(0x1020, 1);
         },
         0},
        {"a restore of the image's bytes",
         [] {
             ram[0x1020] = 0;
             psx_kernel_bless_resync_after_restore();
         },
         1},
        {"a reset", [] { psx_kernel_bless_reset_for_boot(); }, 1},
        {"another BIOS's bodies", [] { psx_bios_activate(&moved_bios); }, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        const int fresh = psx_kernel_bless_dispatchable(kEntry);
        EXPECT_EQ(fresh, s.blessed);
        for (int round = 0; round < 2; ++round) {
            KernelBlessStats before{}, after{};
            psx_kernel_bless_stats(&before);
            s_route_ran = nullptr;
            cpu.gpr[PSX_REG_RA] = 0;
            psx_dispatch_impl(&cpu, 0x80000000 | kEntry, 0, &unit);
            psx_kernel_bless_stats(&after);
            EXPECT_EQ(s_route_ran != nullptr, fresh != 0) << "round " << round;
            EXPECT_EQ(after.native_hits - before.native_hits, static_cast<uint64_t>(fresh))
                << "round " << round;
        }
    }
    psx_kernel_bless_reset_for_boot();
}

TEST_F(Dispatch, DispatchCallReturnsToTheGivenAddress) {
    cpu.gpr[PSX_REG_A0] = 4;
    cpu.gpr[PSX_REG_RA] = 0xBFC00F00;
    psx_dispatch_call(&cpu, 0xBFC00100, 0xBFC00F00);
    EXPECT_EQ(cpu.gpr[PSX_REG_V0], 8u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[PSX_REG_SP], 0x801FFF00u);
    EXPECT_EQ(g_dispatch.g_psx_dispatch_depth, 0);
}

TEST_F(Dispatch, RecursionKeepsRunningUntilTheStackBalances) {
    cpu.gpr[PSX_REG_A0] = 3;
    cpu.gpr[PSX_REG_RA] = 0xBFC00F00;
    psx_dispatch_call(&cpu, 0xBFC00200, 0xBFC00F00);
    EXPECT_EQ(s_recursion_depth, 3u);
    EXPECT_EQ(cpu.gpr[PSX_REG_SP], 0x801FFF00u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(Dispatch, KernelVectorLiForm) {
    psx_write_word(0xB0, 0x24084C00); // li t0, 0x4C00
    psx_write_word(0xB4, 0x01000008); // jr t0
    psx_write_word(0xB8, 0);
    psx_write_word(0xBC, 0);
    psx_dispatch(&cpu, 0xB0);
    EXPECT_EQ(cpu.gpr[PSX_REG_T0], 0x4C00u);
    EXPECT_EQ(cpu.gpr[PSX_REG_V1], 0x4C00u);
    // Three fetches, nothing to overlap, plus the fill of the cache line at 0xB0 (7 cycles).
    EXPECT_EQ(psx_cycle_count, 10u);
}

TEST_F(Dispatch, KernelEntriesNeedTheBless) {
    // The kernel bless refuses every body until it is built, so kernel keys are not found.
    EXPECT_EXIT(psx_dispatch(&cpu, 0x80000548), ::testing::ExitedWithCode(1),
                "FAIL-FAST unknown dispatch: addr=0x80000548 phys=0x00000548");
}

TEST_F(Dispatch, MissingTargetFailsFast) {
    EXPECT_EXIT(psx_dispatch(&cpu, 0xBFC7F000), ::testing::ExitedWithCode(1),
                "FAIL-FAST unknown dispatch: addr=0xBFC7F000 phys=0x1FC7F000");
    EXPECT_EQ(read_crash_file().rfind("FAIL-FAST unknown dispatch: addr=0xBFC7F000 "
                                      "phys=0x1FC7F000 ra=0x",
                                      0),
              0u);
}

TEST_F(Dispatch, StubBodyFailsFast) {
    EXPECT_EXIT(psx_dispatch(&cpu, 0xBFC00500), ::testing::ExitedWithCode(1),
                "addr=0xBFC00500 phys=0x1FC00500");
}

TEST_F(Dispatch, FailFastOffContinues) {
    EXPECT_EXIT(
        {
            const core_test::ScopedEnv fail_fast("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
            cpu.pc = 0x1234;
            psx_unknown_dispatch(&cpu, 0xBFC7F000, 0x1FC7F000);
            std::exit(cpu.pc == 0 && g_unknown_dispatch.g_pc0_reason == 4 ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(Dispatch, MisalignedTargetAlwaysHalts) {
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0x80001002, 0x1002), ::testing::ExitedWithCode(1),
                "DISPATCH FATAL: misaligned target 0x80001002");
}

TEST_F(Dispatch, Trampolines) {
    // addiu t2, zero, 0xA0; jr t2; addiu t1, zero, 0x3F
    psx_write_word(0x80001000, 0x240A00A0);
    psx_write_word(0x80001004, 0x01400008);
    psx_write_word(0x80001008, 0x2409003F);
    psx_unknown_dispatch(&cpu, 0x80001000, 0x1000);
    EXPECT_EQ(cpu.pc, 0xA0u);
    EXPECT_EQ(cpu.gpr[PSX_REG_T1], 0x3Fu);

    // lui t0, 0x8001; ori t0, t0, 0x2345; jr t0
    psx_write_word(0x80001100, 0x3C088001);
    psx_write_word(0x80001104, 0x35082345);
    psx_write_word(0x80001108, 0x01000008);
    psx_unknown_dispatch(&cpu, 0x80001100, 0x1100);
    EXPECT_EQ(cpu.pc, 0x80012345u);

    // j 0x00040000 (target 0x80100000 in the caller's segment)
    psx_write_word(0x80001200, 0x08040000);
    psx_unknown_dispatch(&cpu, 0x80001200, 0x1200);
    EXPECT_EQ(cpu.pc, 0x80100000u);

    // lui t0, 0x8000; addiu t0, t0, 0x2000; sll t2, t1, 2; addu t0, t0, t2; lw t0, 0(t0); jr t0
    psx_write_word(0x80002000 + 4 * 5, 0xBFC00100);
    cpu.gpr[PSX_REG_T1] = 5;
    const uint32_t jump_table[] = {0x3C088000, 0x25082000, 0x00095080,
                                   0x010A4021, 0x8D080000, 0x01000008};
    for (uint32_t i = 0; i < 6; ++i)
        psx_write_word(0x80001300 + 4 * i, jump_table[i]);
    psx_unknown_dispatch(&cpu, 0x80001300, 0x1300);
    EXPECT_EQ(cpu.pc, 0xBFC00100u);

    cpu.pc = 5;
    psx_unknown_dispatch(&cpu, 0, 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_unknown_dispatch.g_pc0_reason, 4u);
}

TEST_F(Dispatch, TrampolineDelaySlotsRunOrTheShapeDoesNotMatch) {
    // jr ra; addiu v0, zero, 1: a stub that returns 1 returns with v0 set.
    cpu.gpr[PSX_REG_RA] = 0x80004000;
    psx_write_word(0x80001500, 0x03E00008);
    psx_write_word(0x80001504, 0x24020001);
    psx_unknown_dispatch(&cpu, 0x80001500, 0x1500);
    EXPECT_EQ(cpu.pc, 0x80004000u);
    EXPECT_EQ(cpu.gpr[PSX_REG_V0], 1u);
    // j 0x00040000; or a0, s0, zero: a delay slot the resolution cannot run is no trampoline, so
    // the target is a miss (survived here, with the pc at 0) rather than a jump that lost it.
    EXPECT_EXIT(
        {
            const core_test::ScopedEnv fail_fast("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
            psx_write_word(0x80001600, 0x08040000);
            psx_write_word(0x80001604, 0x02002025);
            psx_unknown_dispatch(&cpu, 0x80001600, 0x1600);
            std::exit(cpu.pc == 0 && g_unknown_dispatch.g_pc0_reason == 4 ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(Dispatch, TrampolinesChargeTheirWordsAndEndWithTheCheck) {
    // Each shape's words, its jump's delay slot included, cost a cycle at least (a cache fill
    // adds more); a VBlank due one cycle after the trampoline's start is raised by its charge.
    struct Shape {
        const char* name;
        std::vector<uint32_t> words;
        uint32_t executed;
    };
    const Shape shapes[] = {
        {"jr", {0x01000008, 0}, 2},
        {"j", {0x08040000, 0}, 2},
        {"addiu, jr", {0x240A00A0, 0x01400008, 0x2409003F}, 3},
        {"lui, ori, jr", {0x3C088001, 0x35082345, 0x01000008, 0}, 4},
    };
    cpu.gpr[PSX_REG_T0] = 0x80001234;
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        for (size_t i = 0; i < s.words.size(); ++i)
            psx_write_word(0x80001400 + 4 * static_cast<uint32_t>(i), s.words[i]);
        interrupts_set_cycles_since_vblank(g_video_timing.g_psx_vblank_cycles - 1);
        psx_devices_recompute_deadline();
        const uint64_t raised = g_irq_check.process.g_vblank_raise_count;
        const uint64_t before = psx_get_cycle_count();
        psx_unknown_dispatch(&cpu, 0x80001400, 0x1400);
        EXPECT_NE(cpu.pc, 0u);
        EXPECT_GE(psx_get_cycle_count() - before, s.executed);
        EXPECT_EQ(g_irq_check.process.g_vblank_raise_count, raised + 1);
    }
}

TEST_F(Dispatch, UnfetchableTargetsAndRefusedWordsAreGuestExceptions) {
    // No report: the scratchpad and unused regions raise the bus error of a fetch, a TLB command
    // the Reserved Instruction exception; EPC is the target, the mode stack is pushed and the
    // guest continues at its vector (BEV set: the boot vector).
    psx_write_word(0x80001500, 0x42000001); // tlbr
    const struct {
        uint32_t target;
        uint32_t code;
    } cases[] = {
        {0x1F800000, 6}, {0xBF800000, 6}, {0x1F900000, 6}, {0xC0000000, 6}, {0x80001500, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        cpu.cop0[PSX_COP0_SR] = 0x00400001;
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000000; // a branch-delay flag left from before
        psx_unknown_dispatch(&cpu, c.target, c.target & 0x1FFFFFFF);
        EXPECT_EQ(cpu.pc, 0xBFC00180u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], c.code << 2);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], c.target);
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00400004u);
    }
}

TEST_F(Dispatch, SchedulerRunsFromThePc) {
    cpu.pc = 0xBFC00000;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(psx_read_word(0x80000100), 42u);
    EXPECT_EQ(g_sched.g_in_scheduler_run, 0);
    EXPECT_EQ(psx_core_internal::g_sched.g_sched_escape.state,
              static_cast<uint32_t>(PSX_SCHED_FINISHED));
}

TEST_F(Dispatch, ResumeEscapeUnwindsToTheLoop) {
    cpu.pc = 0xBFC00300;
    cpu.gpr[PSX_REG_RA] = 0;
    psx_scheduler_run(&cpu);
    // The escape landed in the loop, which resumed at 0xBFC00100 (v0 = a0 * 2, then ra = 0).
    EXPECT_EQ(s_escape_runs, 1);
    EXPECT_EQ(g_dispatch.g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_dispatch.g_psx_call_bail, 0);
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
    psx_scheduler_top_level_resume_clear();
}

TEST_F(Dispatch, LobbyRequest) {
    psx_clear_return_to_lobby();
    psx_request_return_to_lobby(); // outside the loop: only the flag
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    psx_clear_return_to_lobby();
    cpu.pc = 0xBFC00400;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(psx_core_internal::g_sched.g_sched_escape.state,
              static_cast<uint32_t>(PSX_SCHED_LOBBY));
    EXPECT_EQ(g_sched.g_in_scheduler_run, 0);
    psx_clear_return_to_lobby();
}

TEST_F(Dispatch, ResumeAtTheSentinelIsFatal) {
    EXPECT_FALSE(psx_is_dispatchable(0));
    EXPECT_FALSE(psx_is_dispatchable(0x80000048));
    EXPECT_EXIT(psx_scheduler_resume_at(0x80000048), ::testing::ExitedWithCode(1),
                "savestate restore: non-dispatchable resume PC 0x80000048");
    EXPECT_EQ(read_crash_file(), "savestate restore: non-dispatchable resume PC 0x80000048\n");
}

// Kernel thread tables: 0x108 -> process block whose first word is the current thread record;
// 0x110/0x114: the record array and its size.
void set_up_threads() {
    psx_write_word(0x108, 0x1000);
    psx_write_word(0x1000, 0x2000);
    psx_write_word(0x110, 0x2000);
    psx_write_word(0x114, 192 * 4);
}

TEST_F(Dispatch, ReturnToTheCurrentThreadDoesNotSwitch) {
    set_up_threads();
    EXPECT_EQ(psx_sched_current_tcb(&cpu), 0x2000u);
    EXPECT_EQ(psx_sched_tcb_valid(&cpu, 0x2000 + 192), 1);
    EXPECT_EQ(psx_sched_tcb_valid(&cpu, 0x2000 + 100), 0);
    EXPECT_EQ(psx_sched_tcb_valid(&cpu, 0x2000 + 192 * 4), 0);
    // No current record at the start (the loop starts from pc); the guest makes 0x2000 current
    // and asks to return to it.
    psx_write_word(0x1000, 0);
    cpu.gpr[PSX_REG_A0] = 0x2000;
    cpu.gpr[PSX_REG_A1] = 0x2000;
    cpu.pc = 0xBFC00600;
    const uint64_t seq = g_sched.stats.g_sched_escape_seq;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(g_sched.stats.g_sched_escape_seq, seq);
    EXPECT_EQ(psx_core_internal::g_sched.g_sched_escape.state,
              static_cast<uint32_t>(PSX_SCHED_FINISHED));
}

TEST_F(Dispatch, SwitchToAThreadWithoutResumePcIsFatal) {
    set_up_threads();
    psx_write_word(0x1000, 0);
    cpu.gpr[PSX_REG_A0] = 0x2000 + 192;
    cpu.pc = 0xBFC00600;
    EXPECT_EXIT(psx_scheduler_run(&cpu), ::testing::ExitedWithCode(1),
                "scheduler: TCB 0x000020C0 has non-dispatchable resume PC 0x00000000");
    EXPECT_EQ(read_crash_file(),
              "scheduler: TCB 0x000020C0 has non-dispatchable resume PC 0x00000000\n");
}

TEST_F(Dispatch, EscapeRingWraps) {
    const uint64_t seq = g_sched.stats.g_sched_escape_seq;
    for (int i = 0; i < 300; ++i)
        sched_escape_ring_log(&cpu, 2, static_cast<uint32_t>(i), 0, 0);
    EXPECT_EQ(g_sched.stats.g_sched_escape_seq, seq + 300);
    EXPECT_EQ(g_sched.stats.g_sched_escape_ring[(seq + 299) & 0xFF].w1, 299u);
}

TEST_F(Dispatch, BailLedgerOverflowsIntoTheHomeSlot) {
    // Keys with the same home slot: wild pc fixed, site ra varying by multiples of 1024 / gcd.
    uint32_t unique0 = 0;
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, nullptr, &unique0);
    for (uint32_t i = 0; i < 17; ++i)
        psx_bail_record(0x1000u * 1024u * (i + 1), 0, 0x80000000, 0);
    uint32_t unique = 0;
    uint64_t top = 0;
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, &top, &unique);
    EXPECT_EQ(unique, unique0 + 16);
    EXPECT_EQ(top, 2u);
}

TEST_F(Dispatch, Traps) {
    EXPECT_EXIT(psx_break(&cpu, 0x12, 0xBFC00010), ::testing::ExitedWithCode(1),
                "BREAK @ PC=0xBFC00010, code=0x00012");
    EXPECT_EQ(read_crash_file(), "BREAK @ PC=0xBFC00010, code=0x00012\n");
    cpu.pc = 0xBFC00020;
    EXPECT_EXIT(psx_arith_overflow(&cpu), ::testing::ExitedWithCode(1), "OVERFLOW @ PC=0xBFC00020");
    EXPECT_EQ(read_crash_file(), "OVERFLOW @ PC=0xBFC00020\n");
    EXPECT_EXIT(psx_unaligned_access(&cpu, 0x80000002, 0xBFC00030), ::testing::ExitedWithCode(1),
                "ADEL: addr=0x80000002 PC=0xBFC00030");
    EXPECT_EQ(read_crash_file().rfind("ADEL: addr=0x80000002 PC=0xBFC00030 ra=0x", 0), 0u);
}

// ---- Registry ----

PsxBiosImage reg_images[9];
PsxBiosBackend reg_backends[9];

// Every case starts from the registry as it is before main.
class Registry : public ::testing::Test {
  protected:
    void SetUp() override { psx_bios_registry_reset(); }
};

TEST_F(Registry, BuiltInsAreSeeded) {
    EXPECT_GE(psx_bios_registry_seeded_count(), 1u);
    EXPECT_EQ(psx_bios_registry[0], &fx_psx_bios_backend);
    EXPECT_EQ(psx_bios_bundled(), &fx_psx_bios_backend);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
    EXPECT_EQ(psx_bios_find("FIXTURE"), &fx_psx_bios_backend);
    EXPECT_EQ(psx_bios_find("fixture"), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
}

TEST_F(Registry, RegisterActivateAndLimits) {
    const PsxBiosBackend no_image{};
    EXPECT_EQ(psx_bios_register(&no_image), 0);
    EXPECT_EQ(psx_bios_activate(&no_image), 0);
    EXPECT_EQ(psx_bios_activate(nullptr), 0);

    EXPECT_EQ(psx_bios_register(&fx_psx_bios_backend), 1); // already there
    const uint32_t before = psx_bios_registry_count;
    for (uint32_t i = 0; i < 9; ++i) {
        reg_images[i] = fx_image;
        reg_images[i].bundled = 0;
        reg_backends[i].image = &reg_images[i];
    }
    uint32_t added = 0;
    for (uint32_t i = 0; i < 9; ++i)
        added += static_cast<uint32_t>(psx_bios_register(&reg_backends[i]));
    EXPECT_EQ(added, PSX_BIOS_REGISTRY_SLOTS - before);
    EXPECT_EQ(psx_bios_registry_count, PSX_BIOS_REGISTRY_SLOTS);
    EXPECT_EQ(psx_bios_register(&reg_backends[0]), 1);
    EXPECT_EQ(psx_bios_has_selectable(), 1);

    g_bios_hle.g_psx_bios_hle_hook = [](CPUState*, uint32_t) { return 1; };
    ASSERT_EQ(psx_bios_activate(&reg_backends[0]), 1);
    EXPECT_EQ(g_bios_hle.g_psx_bios_hle_hook, nullptr); // activation resets high-level emulation
    reg_images[0].crc32 = 0x12345678;        // a later change is not seen through the copy
    EXPECT_EQ(psx_bios_image.crc32, fx_image.crc32);
    EXPECT_EQ(psx_bios_active, &reg_backends[0]);
}

} // namespace

const PsxBiosBackend* const psx_bios_builtin_registry[] = {&fx_psx_bios_backend};
const uint32_t psx_bios_builtin_registry_count = 1;
