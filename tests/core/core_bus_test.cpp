// The memory map, the I/O register decode and memory_init.
#include "core_test_support.h"

#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/gpu/gpu.h"
#include "psx/sio/card_recorders.h"
#include "psx_bios_backend.h"

#include <gtest/gtest.h>

namespace {

const PsxBiosImage kImage{0, 0, 0, 0, 0, 0x80000, 0, 0, "", "BUS", 1};
const PsxBiosBackend kBackend{&kImage, nullptr, nullptr, nullptr, 0, nullptr, 0};

class Bus : public ::testing::Test {
  protected:
    void SetUp() override { core_test::boot(&cpu); }
    CPUState cpu{};
};

TEST_F(Bus, InterruptMaskKeepsElevenBits) {
    psx_write_word(0x1F801074, 0xFFFF);
    EXPECT_EQ(psx_read_word(0x1F801074), 0x7FFu);
    int32_t idx = 0;
    uint32_t count = 0;
    const ImaskTraceRecord* trace = memory_get_imask_trace(&idx, &count);
    const ImaskTraceRecord& last = trace[(idx + PSX_IMASK_TRACE_SIZE - 1) % PSX_IMASK_TRACE_SIZE];
    EXPECT_EQ(last.new_mask, 0x7FFu);
    EXPECT_EQ(last.width, 32);
    EXPECT_EQ(last.bit7_on, 1);
    psx_write_half(0x1F801074, 0);
    trace = memory_get_imask_trace(&idx, &count);
    EXPECT_EQ(trace[(idx + PSX_IMASK_TRACE_SIZE - 1) % PSX_IMASK_TRACE_SIZE].width, 16);
    EXPECT_EQ(psx_read_word(0x1F801074), 0u);
}

TEST_F(Bus, InterruptMaskHistoryWraps) {
    int32_t idx0 = 0;
    uint32_t count0 = 0;
    memory_get_imask_trace(&idx0, &count0);
    for (uint32_t i = 0; i < PSX_IMASK_TRACE_SIZE + 1; ++i)
        interrupt_write_mask_masked(i, 0xFFFFFFFF, 32);
    int32_t idx = 0;
    uint32_t count = 0;
    memory_get_imask_trace(&idx, &count);
    EXPECT_EQ(count, count0 + PSX_IMASK_TRACE_SIZE + 1);
    EXPECT_EQ(idx, (idx0 + 1) % static_cast<int32_t>(PSX_IMASK_TRACE_SIZE));
}

TEST_F(Bus, InterruptStatusAcknowledge) {
    i_stat = 0x7FF;
    psx_write_half(0x1F801072, 0);
    EXPECT_EQ(i_stat, 0x7FFu);
    psx_write_byte(0x1F801070, 0xFE);
    EXPECT_EQ(i_stat, 0x7FEu);

    const uint64_t acks = g_mmio.g_vblank_ack_count;
    i_stat = 1;
    psx_write_word(0x1F801070, 0xFFFFFFFE);
    EXPECT_EQ(g_mmio.g_vblank_ack_count, acks + 1);
    psx_write_word(0x1F801070, 0xFFFFFFFE);
    EXPECT_EQ(g_mmio.g_vblank_ack_count, acks + 1);
}

TEST_F(Bus, ExpansionRegionReadsAllOnesWithoutModArena) {
    ASSERT_EQ(g_mod_arenas.mod_memory_used, 0u);
    EXPECT_EQ(psx_read_word(0x1F000000), 0xFFFFFFFFu);
    EXPECT_EQ(psx_read_half(0x1F000000), 0xFFFFu);
    EXPECT_EQ(psx_read_byte(0x1F000000), 0xFFu);
    psx_write_word(0x1F000000, 0);
    EXPECT_EQ(psx_read_word(0x1F000000), 0xFFFFFFFFu);
}

TEST_F(Bus, ModArenaHitsOnlyInsideItsUsedPart) {
    uint8_t arena[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    mod_memory = arena;
    g_mod_arenas.mod_memory_used = 10;
    EXPECT_EQ(psx_read_word(0x1F000004), 0x08070605u);
    EXPECT_EQ(psx_read_word(0x1F000008), 0xFFFFFFFFu); // crosses the end of the used part
    EXPECT_EQ(psx_read_half(0x1F000008), 0x0A09u);
    mod_memory = nullptr;
    g_mod_arenas.mod_memory_used = 0;
}

TEST_F(Bus, RamMirrorsIn2MiBMode) {
    psx_write_word(0x80000010, 0x12345678);
    for (uint32_t a : {0x80000010u, 0xA0600010u, 0x00200010u, 0x20400010u, 0x80600010u})
        EXPECT_EQ(psx_read_word(a), 0x12345678u) << std::hex << a;
    EXPECT_EQ(psx_read_word(0x00800010), 0u); // GPU-DMA arena empty
}

TEST(Bus8MiB, MirrorsAreDistinctWords) {
    CPUState cpu{};
    core_test::boot(&cpu, true);
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    psx_write_word(0x80000010, 0x12345678);
    EXPECT_EQ(psx_read_word(0xA0600010), 0u);
    core_test::boot(&cpu, false);
}

TEST_F(Bus, RegionReads) {
    struct Case {
        uint32_t address;
        uint32_t width;
        uint32_t want;
    };
    const Case cases[] = {
        {0xBFC00010, 4, 4},       // BIOS ROM word 4
        {0x9FC00008, 2, 2},       // KSEG0 alias of the ROM
        {0x1FC7FFFC, 4, 0x1FFFF}, // last ROM word
        {0xFFFE0130, 2, 0},       // half access to cache control is KSEG2
        {0x1F900000, 4, 0},       // unmapped
        {0x1F801060, 4, 0},       // RAM size register after reset
    };
    for (const Case& c : cases) {
        uint32_t got = c.width == 4 ? psx_read_word(c.address) : psx_read_half(c.address);
        EXPECT_EQ(got, c.want) << std::hex << c.address;
    }
}

TEST_F(Bus, CacheControlAndKseg2) {
    const uint64_t reads = g_memory_bus.process.g_kseg2_ignored_reads;
    psx_write_word(0xFFFE0130, 0x804);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x804u);
    EXPECT_EQ(psx_read_half(0xFFFE0130), 0u);
    EXPECT_EQ(g_memory_bus.process.g_kseg2_ignored_reads, reads + 1);
}

TEST_F(Bus, ScratchpadAnswersInEverySegment) {
    psx_write_word(0x1F800010, 0xCAFEF00D);
    EXPECT_EQ(psx_read_word(0x9F800010), 0xCAFEF00Du);
    EXPECT_EQ(psx_read_word(0xBF800010), 0xCAFEF00Du);
}

// A byte store carries the whole register: memory keeps one byte of it, the SPU's 16-bit bus its
// low half.
TEST_F(Bus, ByteStoreOfAWholeRegister) {
    struct Case {
        uint32_t address;
        uint32_t before, after; // the halfword at the address
    };
    const Case cases[] = {
        {0x80000050, 0xAAAA, 0xAA78}, // main RAM
        {0x1F800050, 0xAAAA, 0xAA78}, // scratchpad
        {0x1F801C16, 0xAAAA, 0x5678}, // SPU register, even address
        {0x1F801C15, 0xAAAA, 0xAAAA}, // SPU register, odd address: lost
    };
    for (const Case& c : cases) {
        const uint32_t half = c.address & ~1u;
        psx_write_half(half, c.before);
        psx_write_byte(c.address, 0x12345678);
        EXPECT_EQ(psx_read_half(half), c.after) << std::hex << c.address;
    }
    EXPECT_EQ(psx_read_half(0x80000052), 0u); // nothing beyond the byte
}

TEST_F(Bus, StoresIntoRamAreCountedAndSeenByTheCardRecorder) {
    struct Case {
        uint32_t address;
        void (*store)(uint32_t, uint32_t);
        uint32_t (*load)(uint32_t);
        uint32_t width;
        uint32_t bus, kept;
    };
    const Case cases[] = {
        {0x00020100, psx_write_word, psx_read_word, 4, 0x89ABCDEF, 0x89ABCDEF}, // above the kernel
        {0x80020104, psx_write_half, psx_read_half, 2, 0x123455AA, 0x55AA},
        {0xA0020106, psx_write_byte, psx_read_byte, 1, 0x12345677, 0x77},
        {0x80000040, psx_write_word, psx_read_word, 4, 0x00000042, 0x42}, // in the kernel's area
        {0x80000A02, psx_write_half, psx_read_half, 2, 0xFFFF0043, 0x43},
        {0x00000A05, psx_write_byte, psx_read_byte, 1, 0x00000144, 0x44},
        {0x80000004, psx_write_word, psx_read_word, 4, 0x00000045, 0x45}, // a filtered word
    };
    card_data_writes_reset();
    for (const Case& c : cases) {
        card_data_writes_arm(static_cast<uint8_t>(c.bus), 0, 0, 0);
        const uint64_t stores = g_memory_bus.g_guest_store_count;
        uint64_t recorded = 0;
        card_data_writes_get(nullptr, &recorded, nullptr);
        c.store(c.address, c.bus);
        EXPECT_EQ(c.load(c.address), c.kept) << std::hex << c.address;
        EXPECT_EQ(g_memory_bus.g_guest_store_count, stores + 1) << std::hex << c.address;
        const CardDataWriteRecord* ring = nullptr;
        uint64_t total = 0;
        uint32_t head = 0;
        card_data_writes_get(&ring, &total, &head);
        ASSERT_EQ(total, recorded + 1) << std::hex << c.address;
        const CardDataWriteRecord& r =
            ring[(head + CARD_DATA_WRITES_CAPACITY - 1) % CARD_DATA_WRITES_CAPACITY];
        EXPECT_EQ(r.addr, c.address & 0x1FFFFF) << std::hex << c.address;
        EXPECT_EQ(r.value, c.kept) << std::hex << c.address;
        EXPECT_EQ(r.width, c.width) << std::hex << c.address;
    }
    card_data_writes_reset();
}

// Every width of store into the kernel's area marks its page dirty, once, as code may run there.
TEST_F(Bus, KernelAreaStoresOfEveryWidthMarkTheirPageDirty) {
    struct Case {
        uint32_t address;
        void (*store)(uint32_t, uint32_t);
    };
    const Case cases[] = {
        {0x80002000, psx_write_word},
        {0xA0003002, psx_write_half},
        {0x00004003, psx_write_byte},
        {0x8000FFFF, psx_write_byte}, // the area's last byte
    };
    dirty_ram_reset_for_boot();
    for (const Case& c : cases) {
        const uint32_t page = (c.address & 0xFFFF) >> 12;
        ASSERT_EQ(dirty_ram_get_bitmap() >> page & 1u, 0u) << std::hex << c.address;
        const uint32_t generation = g_code_tracking.process.g_dirty_ram_code_gen;
        c.store(c.address, 0x5A);
        c.store(c.address, 0xA5);
        EXPECT_EQ(dirty_ram_get_bitmap() >> page & 1u, 1u) << std::hex << c.address;
        EXPECT_EQ(g_code_tracking.process.g_dirty_ram_code_gen, generation + 1)
            << std::hex << c.address;
    }
    const uint32_t above = dirty_ram_get_bitmap_word(0) >> 16; // the pages just above the area
    psx_write_byte(0x80010000, 1);
    EXPECT_EQ(dirty_ram_get_bitmap_word(0) >> 16, above);
}

TEST_F(Bus, IsolatedCacheStores) {
    psx_write_word(0x80000020, 1);
    cpu.cop0[PSX_COP0_SR] = 0x10000;
    g_memory_bus.cache_ctrl = 0x80;
    psx_write_word(0x80000020, 0xAABBCCDD);
    EXPECT_EQ(psx_read_word(0x80000020), 1u);
    EXPECT_EQ(psx_read_word(0x1F800020), 0xAABBCCDDu);
    psx_host_write_word(0x80000020, 7);
    EXPECT_EQ(psx_read_word(0x80000020), 7u);
    cpu.cop0[PSX_COP0_SR] = 0;
    g_memory_bus.cache_ctrl = 0;
}

// During a pass a RAM store lands (the pass's checkpoint puts RAM back) while a device store is
// dropped and counted in its class.
TEST_F(Bus, RenderPassStoresGoThroughThePassPolicy) {
    psx_write_word(0x80000040, 1);
    const uint64_t spu = g_mod_arenas.g_render_pass_dropped_writes[0];
    g_cycle_accounting.g_psx_render_pass_active = 1;
    psx_write_word(0x80000040, 2);
    psx_write_half(0x1F801D80, 0x3FFF);
    g_cycle_accounting.g_psx_render_pass_active = 0;
    EXPECT_EQ(psx_read_word(0x80000040), 2u);
    EXPECT_EQ(g_mod_arenas.g_render_pass_dropped_writes[0], spu + 1);
}

TEST_F(Bus, PeekWord) {
    uint32_t v = 0;
    EXPECT_EQ(psx_peek_word(0x1F801070, &v), 0);
    EXPECT_EQ(psx_peek_word(0x80000002, &v), 0);
    EXPECT_EQ(psx_peek_word(0xBFC00004, &v), 1);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(psx_peek_word(0x1F800000, nullptr), 1);
}

// A run of words stops at the first one the bus cannot give without an access: here the end of
// the scratchpad, past which the I/O ports begin.
TEST_F(Bus, PeekWordsStopAtTheFirstUnreadable) {
    psx_write_word(0x1F8003F8, 0x11111111);
    psx_write_word(0x1F8003FC, 0x22222222);
    uint32_t words[4] = {0, 0, 0, 0xDEADBEEF};
    EXPECT_EQ(psx_peek_words(0x1F8003F8, words, 4), 2u);
    EXPECT_EQ(words[0], 0x11111111u);
    EXPECT_EQ(words[1], 0x22222222u);
    EXPECT_EQ(words[3], 0xDEADBEEFu); // nothing written past the stop
    EXPECT_EQ(psx_peek_words(0x80000002, words, 4), 0u);
    EXPECT_EQ(psx_peek_words(0xBFC00000, words, 4), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t w = 0;
        EXPECT_EQ(psx_peek_word(0xBFC00000 + 4 * i, &w), 1);
        EXPECT_EQ(words[i], w);
    }
}

TEST_F(Bus, OpenBusCounting) {
    const uint64_t w = g_mmio.g_io_openbus_writes;
    psx_write_half(0x1F801810, 1);
    EXPECT_EQ(g_mmio.g_io_openbus_writes, w + 1);
    psx_write_word(0x1F802100, 1);
    EXPECT_EQ(g_mmio.g_io_openbus_writes, w + 1);
}

// The drive's four registers answer byte reads in every segment: each read is one decoded access
// and one trace record of the physical address and the byte returned. A halfword read there is
// open bus and reaches no register.
TEST_F(Bus, DriveRegistersAnswerByteReads) {
    cdrom_init(nullptr);
    cdrom_write(0x1F801800, 1); // index 1: the flag register reads the interrupt flags
    struct Case {
        uint32_t address;
        uint32_t width;
        uint32_t want;
        bool recorded;
    };
    const Case cases[] = {
        {0xBF801800, 1, 0x19, true}, // status: index 1, parameter FIFO empty and not full
        {0x9F801803, 1, 0xE0, true}, // flags of index 1: the three fixed bits
        {0x1F801801, 1, 0x00, true}, // response FIFO empty
        {0xBF801802, 1, 0x00, true}, // data FIFO not requested
        {0x1F801803, 1, 0xE0, true}, {0xBF801800, 2, 0x00, false},
    };
    for (const Case& c : cases) {
        const uint64_t accesses = g_mmio.g_mmio_access_count;
        const uint64_t openbus = g_mmio.g_io_openbus_reads;
        const uint64_t records = cdrom_debug_get_trace(nullptr);
        const uint32_t got = c.width == 1 ? psx_read_byte(c.address) : psx_read_half(c.address);
        EXPECT_EQ(got, c.want) << std::hex << c.address;
        EXPECT_EQ(g_mmio.g_mmio_access_count, accesses + 1) << std::hex << c.address;
        const CdromTraceRecord* ring = nullptr;
        const uint64_t total = cdrom_debug_get_trace(&ring);
        ASSERT_EQ(total, records + (c.recorded ? 1 : 0)) << std::hex << c.address;
        EXPECT_EQ(g_mmio.g_io_openbus_reads, openbus + (c.recorded ? 0 : 1))
            << std::hex << c.address;
        if (!c.recorded) continue;
        const CdromTraceRecord& r = ring[records % kCdromTraceEntries];
        EXPECT_EQ(r.kind, 'R');
        EXPECT_EQ(r.addr, c.address & 0x1FFFFFFF);
        EXPECT_EQ(r.val, c.want);
        EXPECT_EQ(r.w, 1);
    }
}

// The GPU's status answers word reads in every segment as the GPU gives it, one access each,
// both while the read moves no device's event and while a drawing keeps the GPU busy.
TEST_F(Bus, GpuStatusAnswersWordReads) {
    gpu_init();
    const auto read_all = [] {
        for (const uint32_t address : {0x1F801814u, 0x9F801814u, 0xBF801814u}) {
            const uint64_t accesses = g_mmio.g_mmio_access_count;
            const uint32_t want = gpu_read_gpustat();
            EXPECT_EQ(psx_read_word(address), want) << std::hex << address;
            EXPECT_EQ(g_mmio.g_mmio_access_count, accesses + 1) << std::hex << address;
        }
    };
    read_all();
    psx_write_word(0x1F801810, 0x02FF0000); // a fill of 256 x 256 keeps the GPU busy a while
    psx_write_word(0x1F801810, 0x00000000);
    psx_write_word(0x1F801810, 0x01000100);
    read_all();
}

TEST_F(Bus, WatchedWordRing) {
    psx_write_word(0x80079D44, 3);
    const uint64_t seq = g_memory_bus.process.g_d44_seq;
    psx_write_word(0x80079D44, 5);
    const D44Record& r = g_memory_bus.process.g_d44_ring[seq & 31];
    EXPECT_EQ(g_memory_bus.process.g_d44_seq, seq + 1);
    EXPECT_EQ(r.new_value, 5u);
    EXPECT_EQ(r.old_value, 3u);
}

TEST_F(Bus, MisalignedWordAtTheEndOfEachRegionStaysInside) {
    std::memset(ram + PSX_RAM_CAPACITY, 0, PSX_MEM_PAD);
    psx_write_word(0x801FFFFF, 0x11223344); // 2 MiB mode: last byte of addressable RAM
    EXPECT_EQ(psx_read_byte(0x801FFFFF), 0x44u);
    EXPECT_EQ(psx_read_word(0xBFC7FFFE) & 0xFFFF, 0x0001u); // upper half of the last ROM word
    psx_write_word(0x1F8003FF, 0xA1B2C3D4);
    EXPECT_EQ(psx_read_byte(0x1F8003FF), 0xD4u);
}

TEST_F(Bus, BiosChecksumIsTheWordSum) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < PSX_BIOS_SIZE / 4; ++i)
        sum += i;
    EXPECT_EQ(memory_get_bios_checksum(), sum);
}

TEST(MemoryInit, LongerFileLoadsItsFirst512KiB) {
    const std::string path = core_test::write_file("long.bin", core_test::counting_image(600000));
    memory_init(path.c_str());
    EXPECT_EQ(psx_read_word(0xBFC7FFFC), 0x1FFFFu);
}

TEST(MemoryInit, ClearsAllOfRamAndItsPad) {
    // Every byte, including the 8 MiB mode's upper part and the pad after it.
    std::memset(ram, 0xA5, sizeof ram);
    const std::string path = core_test::write_file("clear.bin", core_test::counting_image());
    memory_init(path.c_str());
    size_t nonzero = 0;
    for (uint8_t b : ram)
        nonzero += b != 0;
    EXPECT_EQ(nonzero, 0u);
    ram[PSX_RAM_CAPACITY - 1] = 1; // and it stays writable
    EXPECT_EQ(ram[PSX_RAM_CAPACITY - 1], 1);
    ram[PSX_RAM_CAPACITY - 1] = 0;
}

TEST(MemoryInitDeathTest, ShortFileStops) {
    const std::string path = core_test::write_file("short.bin", std::vector<uint8_t>(524287));
    EXPECT_EXIT(memory_init(path.c_str()), ::testing::ExitedWithCode(1),
                "FATAL: BIOS file .*short.bin is 524287 bytes \\(expected 524288\\)");
}

TEST(MemoryInitDeathTest, MissingFileStops) {
    const std::string path = (core_test::temp_dir() / "absent.bin").string();
    EXPECT_EXIT(memory_init(path.c_str()), ::testing::ExitedWithCode(1),
                "FATAL: cannot open BIOS file: .*absent.bin");
}

TEST(MemoryInit, ActivationIsVisibleToTheBus) {
    ASSERT_EQ(psx_bios_activate(&kBackend), 1);
    EXPECT_STREQ(psx_bios_image.image_id, "BUS");
}

} // namespace
