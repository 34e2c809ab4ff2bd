// Guest services for plugins: host RAM writes, the graphics library's image load and the
// host-output refusals.
#include "mod_runtime/mod_call_bracket.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/api/mod_texture_banks.h"
#include "psx/core/psx_memory.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gr_backend.h"
#include "psx_bios_backend.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// These tests call the plugin-facing guest services directly, with fake BIOS backends whose
// routines take the place of guest code. They check that a guest call restores the CPU while its
// memory writes remain, that uncharged calls wind the cycle counters back, and that RAM writes and
// image loads refuse ranges that leave RAM. The last test sets up a host-output scope and expects
// the state-changing services it calls to refuse. RAM, the counters, the GPU and the active
// backend are shared by the whole process.
constexpr uint32_t kGpuStatDmaShift = 29;
constexpr uint32_t kGpuStatDmaMask = 3;
constexpr uint32_t kImage = 0x80100000;

uint8_t ram_byte(uint32_t address) {
    // The mask turns an address such as 0x80100001 into an offset from the start of RAM, which
    // works only while the RAM size is a power of two.
    return memory_get_ram_ptr()[address & (g_memory_bus.g_psx_ram_size - 1)];
}

// A guest routine standing in for compiled code: doubles a0 into v0, clobbers registers and
// stores a0 + a1 at the address in a2, then returns to the given address.
void fake_guest(CPUState* cpu, uint32_t, uint32_t ret) {
    cpu->gpr[PSX_REG_V0] = cpu->gpr[PSX_REG_A0] * 2;
    psx_host_write_word(cpu->gpr[PSX_REG_A0 + 2], cpu->gpr[PSX_REG_A0] + cpu->gpr[PSX_REG_A1]);
    // Registers 8 to 25 are t0 to t9 and s0 to s7, so temporaries and saved registers are both
    // covered by the restore check.
    for (uint32_t r = 8; r < 26; ++r)
        cpu->gpr[r] = 0xDEAD0000 + r;
    cpu->gpr[PSX_REG_RA] = 0xBAD;
    cpu->hi = 1;
    cpu->lo = 2;
    // The return goes straight to the given address, since RA has just been spoiled.
    cpu->pc = ret;
}
void no_dispatch(CPUState*, uint32_t) {}

const PsxBiosImage kFakeImage{};
const PsxBiosBackend kFakeBackend{&kFakeImage, no_dispatch, fake_guest, nullptr, 0, nullptr, 0};

TEST(GuestServices, AGuestCallPutsEveryRegisterBack) {
    ASSERT_EQ(psx_bios_activate(&kFakeBackend), 1);
    CPUState cpu{};
    // Register 0 is hardwired to zero and left out. The others get distinct values, so two swapped
    // registers would be noticed as well.
    for (uint32_t r = 1; r < 32; ++r)
        cpu.gpr[r] = 0x1000 + r;
    cpu.pc = 0x80012345;
    cpu.hi = 0x77;
    cpu.lo = 0x88;
    const CPUState before = cpu;
    // With a0 = 21, a1 = 1 and a2 = 0x80100010 the routine leaves 42 in v0 and stores 22. The
    // result has to be picked up before v0 is restored, because the comparison below includes v0.
    EXPECT_EQ(psx_mod_call_guest(&cpu, 0x80020000, 0x80010040, 21, 1, 0x80100010, 0), 42u);
    EXPECT_EQ(std::memcmp(cpu.gpr, before.gpr, sizeof cpu.gpr), 0);
    EXPECT_EQ(cpu.pc, before.pc);
    EXPECT_EQ(cpu.hi, before.hi);
    EXPECT_EQ(cpu.lo, before.lo);
    EXPECT_EQ(psx_read_word(0x80100010), 22u) << "the guest's memory writes stay";
    EXPECT_EQ(psx_mod_call_guest(nullptr, 0x80020000, 0x80010040, 0, 0, 0, 0), 0u);
}

uint32_t g_guest_cycles = 0;
bool g_nested = false;
// This and g_inner_counted start at values other than 0, so the zeros expected later show that the
// nested call wrote both.
int g_inner_thawed = -1;
uint64_t g_inner_counted = 1;

// A guest routine that takes g_guest_cycles of guest time (and, when nested, makes an uncharged
// call of its own).
void timed_guest(CPUState* cpu, uint32_t, uint32_t ret) {
    psx_advance_cycles(g_guest_cycles);
    if (g_nested) {
        // Cleared before the inner call, which runs this same routine and would otherwise nest
        // without end.
        g_nested = false;
        psx_mod_call_guest_uncharged_counted(cpu, 0x80020000, ret, 0, 0, 0, 0, 0, &g_inner_thawed,
                                             &g_inner_counted);
    }
    cpu->gpr[PSX_REG_V0] = 5;
    cpu->pc = ret;
}

const PsxBiosBackend kTimedBackend{&kFakeImage, no_dispatch, timed_guest, nullptr, 0, nullptr, 0};

TEST(GuestServices, UnchargedCallsRollGuestTimeBack) {
    ASSERT_EQ(psx_bios_activate(&kTimedBackend), 1);
    struct Case {
        uint32_t cycles;
        uint64_t limit;
        int thawed;
    };
    // 10000 cycles are rolled back both with a limit of 0 and when they exceed a limit of 5000,
    // while 40000 against 5000 stay on the clock and report thawed. Exceeding the limit therefore
    // does not decide the outcome by itself.
    for (const Case c : {Case{10000, 0, 0}, Case{10000, 5000, 0}, Case{40000, 5000, 1}}) {
        CPUState cpu{};
        cpu.muldiv_ready = 123;
        g_guest_cycles = c.cycles;
        // Guest time is the main count plus the batch beside it. Comparing one alone could mistake
        // cycles moving between them for a change in time.
        const uint64_t start = psx_cycle_count + g_psx_cyc_batch;
        int thawed = -1;
        uint64_t counted = 0;
        EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, 0x80020000, 0x80010040, 0, 0, 0, 0,
                                                       c.limit, &thawed, &counted),
                  5u);
        EXPECT_EQ(thawed, c.thawed) << c.cycles << " limit " << c.limit;
        // The time taken is reported even when the clock is rolled back.
        EXPECT_GE(counted, c.cycles);
        const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
        if (c.thawed)
            EXPECT_GE(now, start + c.cycles);
        else
            EXPECT_EQ(now, start) << "guest time rolled back";
    }
    g_guest_cycles = 100;
    g_nested = true;
    int thawed = -1;
    CPUState cpu{};
    psx_mod_call_guest_uncharged(&cpu, 0x80020000, 0x80010040, 0, 0, 0, 0, 0, &thawed);
    EXPECT_EQ(g_inner_thawed, 0) << "a nested call runs inside the outer span";
    // The inner run advances 100 cycles too, yet reports 0 and leaves the measuring to the outer
    // call.
    EXPECT_EQ(g_inner_counted, 0u);
}

TEST(GuestServices, HostWriteRam) {
    const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    // An odd start address and a length of 7 rule out a copy that handles whole words only.
    EXPECT_EQ(psx_mod_host_write_ram(0x80100001, bytes, sizeof bytes), 1);
    for (uint32_t i = 0; i < sizeof bytes; ++i)
        EXPECT_EQ(ram_byte(0x80100001 + i), bytes[i]) << i;
    const uint32_t last = 0x80000000 + g_memory_bus.g_psx_ram_size - 1;
    psx_host_write_byte(last, 0x5A);
    EXPECT_EQ(psx_mod_host_write_ram(last, bytes, 2), 0) << "runs past the end of RAM";
    EXPECT_EQ(ram_byte(last), 0x5A) << "nothing written";
    EXPECT_EQ(psx_mod_host_write_ram(last, bytes, 1), 1);
    EXPECT_EQ(psx_mod_host_write_ram(0xC0000000, bytes, 1), 0);
    // A null source is refused for one byte but accepted for zero bytes, where nothing is read.
    EXPECT_EQ(psx_mod_host_write_ram(0x80100000, nullptr, 1), 0);
    EXPECT_EQ(psx_mod_host_write_ram(0x80100000, nullptr, 0), 1);
}

TEST(GuestServices, ImageLoadLeavesTheLibraryDmaDirection) {
    gr_set_backend(0);
    gpu_init();
    struct Case {
        uint32_t width, height, direction;
    };
    // Two 16-bit pixels fill a word, so 6x6 is 18 words and ends with direction 2. 5x6 is 15 words
    // and 1x1 rounds up to one word, and both end with direction 0.
    for (const Case c : {Case{6, 6, 2}, Case{5, 6, 0}, Case{1, 1, 0}}) {
        // GP1 command 04h sets the direction to 1, a value no case expects, so a load that left it
        // alone would fail the check.
        gpu_write_gp1(0x04000001);
        ASSERT_EQ(psx_mod_psyq_load_image(0, 0, c.width, c.height, kImage), 1);
        EXPECT_EQ(gpu_read_gpustat() >> kGpuStatDmaShift & kGpuStatDmaMask, c.direction)
            << c.width << "x" << c.height;
    }
    // The four refusals are an x past VRAM's last column (1023), a zero width, a height above its
    // 512 lines and a source that is not word aligned.
    EXPECT_EQ(psx_mod_psyq_load_image(1024, 0, 1, 1, kImage), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 0, 1, kImage), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 1, 513, kImage), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 1, 1, kImage + 2), 0);
    EXPECT_EQ(
        psx_mod_psyq_load_image(0, 0, 1024, 512, 0x80000000 + g_memory_bus.g_psx_ram_size - 4), 0)
        << "the source words run past RAM";
}

// Inside a host-output scope (a host-output plugin's hook in an own-features netplay plan)
// nothing that changes guest or device state goes through.
TEST(GuestServices, EveryChangeIsRefusedInAHostOutputScope) {
    FenwarpV4::RuntimeMods& rt = FenwarpV4::runtime_mods();
    const bool own_view = rt.own_view_plan;
    // The scope is made by hand from this flag and the raised depth, and both are put back at the
    // end. The checks in between are EXPECT because an ASSERT would return early and leave them
    // set for later tests.
    rt.own_view_plan = true;
    ++FenwarpV4::mod_host_output_depth();
    const uint8_t bytes[4] = {9, 9, 9, 9};
    const uint16_t settings[8] = {};
    CPUState cpu{};
    // Nonzero, so the zeros expected below prove that a refused call still writes its outputs.
    int thawed = 7;
    uint64_t counted = 7;
    // The host-side write is not refused in the scope. The word serves as a marker for the writes
    // and reads below.
    psx_host_write_word(0x80100000, 0x11223344);
    EXPECT_EQ(psx_mod_host_output_scope(), 1);
    EXPECT_EQ(psx_mod_call_guest(&cpu, 0x80010000, 0x80010040, 0, 0, 0, 0), 0u);
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, 0x80010000, 0x80010040, 0, 0, 0, 0, 0,
                                                   &thawed, &counted),
              0u);
    EXPECT_EQ(thawed, 0);
    EXPECT_EQ(counted, 0u);
    EXPECT_EQ(psx_mod_host_write_ram(0x80100000, bytes, 4), 0);
    EXPECT_EQ(psx_mod_dma_write_ram(0x80100000, bytes, 4, -1), 0);
    EXPECT_EQ(psx_mod_resident_cd_read(0x80100000, bytes, 16, 1), 0);
    EXPECT_EQ(psx_mod_resident_cd_sector(16, bytes), 0);
    EXPECT_EQ(psx_mod_spu_sample_bank(1, bytes, 4), 0);
    EXPECT_EQ(psx_mod_spu_bind_voice_bank(0, 1), 0);
    EXPECT_EQ(psx_mod_spu_private_voice_play(0, 1, settings, 0), 0);
    EXPECT_EQ(psx_mod_spu_private_voice_volume(0, 1, 1), 0);
    EXPECT_EQ(psx_mod_spu_upload(0, 0x80100000, 4, 0), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 1, 1, 0x80100000), 0);
    EXPECT_EQ(psx_mod_alloc_guest_memory(16, 4), 0u);
    EXPECT_EQ(psx_mod_alloc_gpu_dma_memory(16, 4), 0u);
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(64, 4), 0u);
    psx_mod_write_word(0x80100000, 0);
    psx_mod_write_half(0x80100000, 0);
    psx_mod_write_byte(0x80100000, 0);
    psx_mod_write_code_word(0x80100000, 0);
    EXPECT_EQ(psx_mod_read_word(0x80100000), 0x11223344u) << "reads are peeks; no write landed";
    // Little-endian: in 0x11223344 the byte at offset 1 is 0x33 and the halfword at offset 2 is
    // 0x1122.
    EXPECT_EQ(psx_mod_read_byte(0x80100001), 0x33u);
    EXPECT_EQ(psx_mod_read_half(0x80100002), 0x1122u);
    --FenwarpV4::mod_host_output_depth();
    rt.own_view_plan = own_view;
    EXPECT_EQ(psx_mod_host_output_scope(), 0);
}

} // namespace
