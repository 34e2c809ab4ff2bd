// Datashards: replaying a shard file, recording a call through the bus, the range builder and a
// fuzzed file reader.
#include "core_test_support.h"
#include "psx/core/psx_datashards.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFunction = 0x80010000;
// SetUp places this in register 31, and a replay must leave pc here, as if the function had run
// and returned.
constexpr uint32_t kReturn = 0x80020008;

// An editable description of a shard file. The defaults give a valid one whose arguments match
// those SetUp puts in a0 to a3. Ranges use a flat index in which RAM comes first and the
// scratchpad starts at 0x800000, so 0x800010 means scratchpad[0x10].
struct ShardLayout {
    uint32_t function = kFunction;
    uint64_t cycles = 5000;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> reads = {{0x1000, {1, 2, 3, 4}}};
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> writes = {{0x2000, {0xAA, 0xBB}},
                                                                     {0x800010, {0x5C}}};
    uint32_t args[4] = {11, 22, 33, 44};
};

// Writes in host byte order without a bounds check, so b must already hold at + 4 bytes.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

// Builds the header of 0x7C bytes, then the reads, then the writes. The counts and byte totals are
// computed from the layout, so the result is consistent until a test patches it.
std::vector<uint8_t> shard_file(const ShardLayout& layout) {
    std::vector<uint8_t> b(0x7C);
    put32(b, 0, 0x31534450);
    put32(b, 4, layout.function);
    std::memcpy(b.data() + 8, &layout.cycles, 8);
    auto total = [](const auto& list) {
        uint32_t n = 0;
        for (const auto& r : list)
            n += static_cast<uint32_t>(r.second.size());
        return n;
    };
    put32(b, 0x10, static_cast<uint32_t>(layout.reads.size()));
    put32(b, 0x14, static_cast<uint32_t>(layout.writes.size()));
    put32(b, 0x18, total(layout.reads));
    put32(b, 0x1C, total(layout.writes));
    for (int i = 0; i < 4; ++i)
        put32(b, 0x20 + 4 * i, layout.args[i]);
    // Nineteen words fill 0x30 up to the header's end at 0x7C. Each value is different, so a
    // register restored from the wrong slot shows up; the last one, 0x1000 + 18, is lo.
    for (uint32_t i = 0; i < 19; ++i)
        put32(b, 0x30 + 4 * i, 0x1000 + i); // v0 (register 2) gets 0x1001
    // Within a list all index and length pairs come before any data. The first read's index is
    // therefore at 0x7C and its length at 0x80, the offsets that DamagedFilesAreSkipped patches.
    for (const auto* list : {&layout.reads, &layout.writes}) {
        for (const auto& [index, bytes] : *list) {
            b.resize(b.size() + 8);
            put32(b, b.size() - 8, index);
            put32(b, b.size() - 4, static_cast<uint32_t>(bytes.size()));
        }
        for (const auto& r : *list)
            b.insert(b.end(), r.second.begin(), r.second.end());
    }
    return b;
}

class CoreDatashard : public ::testing::Test {
  protected:
    void SetUp() override {
        core_test::boot(&cpu_);
        ds_reset();
        // Each test gets a folder under its own name, so shard files from different tests don't
        // mix.
        root_ =
            core_test::temp_dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ds_set_enabled(1);
        ds_init(root_.c_str(), "GAME");
        folder_ = root_ / "GAME" / "datashards";
        cpu_.gpr[4] = 11;
        cpu_.gpr[5] = 22;
        cpu_.gpr[6] = 33;
        cpu_.gpr[7] = 44;
        cpu_.gpr[29] = 0x801FFF00;
        cpu_.gpr[31] = kReturn;
    }
    // The file name starts with the function address in hex, followed by a tag. The temporary
    // stream closes at the end of the statement, so the bytes are written out before the next
    // psx_datashard_enter looks for them.
    void write(const std::vector<uint8_t>& bytes, uint32_t function, uint32_t tag) {
        char name[32];
        std::snprintf(name, sizeof name, "%08X_%08X.dss", function, tag);
        std::ofstream(folder_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    std::string stats() {
        char buf[1024];
        ds_stats_json(buf, sizeof buf);
        return buf;
    }

    CPUState cpu_{};
    fs::path root_, folder_;
};

TEST_F(CoreDatashard, ValidFileIsLoadedAndReplayed) {
    ASSERT_TRUE(fs::is_directory(folder_));
    write(shard_file(ShardLayout{}), kFunction, 1);
    // The shard's read range must match memory byte for byte, or the replay is turned down.
    ram[0x1000] = 1, ram[0x1001] = 2, ram[0x1002] = 3, ram[0x1003] = 4;
    const uint64_t before = psx_get_cycle_count();
    // A result of 1 means the call was replayed: registers, memory and cycles are already applied
    // and the body must not run. The file was written after ds_init, so shards are picked up later
    // than initialisation.
    ASSERT_EQ(psx_datashard_enter(&cpu_, kFunction), 1);
    EXPECT_EQ(cpu_.pc, kReturn);
    EXPECT_EQ(cpu_.gpr[2], 0x1001u);
    EXPECT_EQ(cpu_.lo, 0x1000u + 18);
    EXPECT_EQ(ram[0x2000], 0xAA);
    EXPECT_EQ(ram[0x2001], 0xBB);
    EXPECT_EQ(scratchpad[0x10], 0x5C);
    EXPECT_EQ(psx_get_cycle_count() - before, 5000u);
    const std::string s = stats();
    EXPECT_NE(s.find("\"shards\":1,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"replays\":1,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"cyc_credited\":5000,"), std::string::npos) << s;

    // One read byte differs: a verification failure, and the call runs (and is recorded).
    ram[0x1003] = 9;
    // With the arguments matching the shard again, the changed byte at 0x1003 is what makes
    // verification fail.
    for (int i = 0; i < 4; ++i)
        cpu_.gpr[4 + i] = 11 * (i + 1); // the replay returned other a0..a3
    EXPECT_EQ(psx_datashard_enter(&cpu_, kFunction), 0);
    EXPECT_NE(stats().find("\"verify_fail\":1,"), std::string::npos);
    EXPECT_EQ(g_ds_recording, 1);
}

TEST_F(CoreDatashard, DamagedFilesAreSkipped) {
    const std::vector<uint8_t> good = shard_file(ShardLayout{});
    uint32_t function = 0x80100000;
    // Every truncation of a valid file.
    for (size_t n = 0; n < good.size(); ++n, function += 4) {
        ShardLayout layout;
        layout.function = function;
        std::vector<uint8_t> b = shard_file(layout);
        b.resize(n);
        write(b, function, 1);
        EXPECT_EQ(psx_datashard_enter(&cpu_, function), 0) << n;
        // A result of 0 leaves a recording open. It has to be closed here, or the next enter would
        // count as a nested call inside it.
        psx_datashard_ret(&cpu_);
    }
    // Counts and totals that promise more than the file holds, or ranges outside the index space.
    const std::vector<std::pair<size_t, uint32_t>> inflations = {
        {0x10, 0xFFFFFFFF}, {0x14, 0x20000000}, {0x18, 0xFFFFFFFF}, {0x1C, 0xFFFFFFF0},
        {0x7C, 0x007FFFFF}, {0x80, 0xFFFFFFFF}, {0x18, 3}};
    // The offsets hit the two counts, the two byte totals, and the first read's index and length.
    // A count of 0x20000000 entries of 8 bytes would wrap to 0 in 32 bits, and the last case
    // claims 3 read bytes where the ranges add up to 4.
    for (const auto& [at, value] : inflations) {
        ShardLayout layout;
        layout.function = function;
        std::vector<uint8_t> b = shard_file(layout);
        put32(b, at, value);
        write(b, function, 1);
        EXPECT_EQ(psx_datashard_enter(&cpu_, function), 0) << at;
        psx_datashard_ret(&cpu_);
        function += 4;
    }
    // Only the recordings of the calls themselves became shards; no file was taken.
    const std::string s = stats();
    EXPECT_NE(s.find("\"replays\":0,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"verify_fail\":0,"), std::string::npos) << s;
    // The default file has 0x7C + 12 + 19 = 155 bytes, giving 155 truncations, and the 7 patched
    // files bring the calls to 162. Changing the ShardLayout defaults or the list above changes
    // this number.
    EXPECT_NE(s.find("\"shards\":162,"), std::string::npos) << s;

    // Random damage (the recorded cycle count is left alone: it is charged as recorded).
    std::mt19937 rng(1234);
    // The fixed seed repeats the same damage on every run.
    for (int i = 0; i < 500; ++i, function += 4) {
        ShardLayout layout;
        layout.function = function;
        std::vector<uint8_t> b = shard_file(layout);
        for (int k = 0; k < 4; ++k) {
            size_t at = rng() % b.size();
            if (at >= 8 && at < 16) continue;
            b[at] = static_cast<uint8_t>(rng());
        }
        write(b, function, 1);
        // The result is not checked, because a changed byte may still leave a well-formed file.
        // The loop only requires that loading gets through every variant.
        psx_datashard_enter(&cpu_, function);
        psx_datashard_ret(&cpu_);
    }
}

TEST_F(CoreDatashard, RecordedCallBecomesAShardAndAFile) {
    const uint32_t f = 0x80030000;
    ram[0x3000] = 7;
    ASSERT_EQ(psx_datashard_enter(&cpu_, f), 0);
    ASSERT_EQ(g_ds_recording, 1);
    EXPECT_EQ(g_psx_ram_fast_block, kPsxRamFastDsRecording)
        << "the recording closes RAM's fast path";
    (void)psx_read_byte(0x80003000); // read first: recorded with its byte
    psx_write_word(0x80004000, 0x01020304);
    (void)psx_read_word(0x80004000); // read after write: only the write counts
    (void)psx_read_word(0xBFC00000); // BIOS ROM: ignored
    // The result register is set before psx_datashard_ret, which captures the registers as the
    // call leaves them.
    cpu_.gpr[2] = 0x77;
    psx_datashard_ret(&cpu_);
    EXPECT_EQ(g_ds_recording, 0);
    EXPECT_EQ(g_psx_ram_fast_block, 0u);
    EXPECT_NE(stats().find("\"captures_ok\":1,"), std::string::npos) << stats();
    int files = 0;
    // Only the function part of the name is known in advance, so files are matched by prefix.
    for (const auto& e : fs::directory_iterator(folder_))
        files += e.path().filename().string().rfind("80030000_", 0) == 0;
    EXPECT_EQ(files, 1);

    // Clearing the outputs proves that the replay puts them back. It also shows that the read
    // after the write was not kept as an input: the word is now 0, so a recorded read of
    // 0x01020304 would fail verification.
    psx_write_word(0x80004000, 0);
    cpu_.gpr[2] = 0;
    ASSERT_EQ(psx_datashard_enter(&cpu_, f), 1);
    EXPECT_EQ(cpu_.gpr[2], 0x77u);
    EXPECT_EQ(psx_read_word(0x80004000), 0x01020304u);
}

TEST_F(CoreDatashard, PoisonedRecordingsAreDropped) {
    struct Case {
        const char* name;
        void (*during)(CPUState*);
        const char* counter;
    };
    // Each action makes a recording unfit for replay and raises its own counter. Recursion means
    // entering the function being recorded again, unlike the nested 0x80060000. The budget case
    // notes a write one byte longer than 4 MB.
    const Case cases[] = {
        {"io read", [](CPUState*) { (void)psx_read_word(0x1F801070); }, "\"poison_mmio\":1"},
        {"dma", [](CPUState*) { ds_note_dma_write(); }, "\"poison_dma\":1"},
        {"thread", [](CPUState*) { ds_note_thread_switch(); }, "\"poison_thread\":1"},
        {"recursion", [](CPUState* c) { psx_datashard_enter(c, 0x80050000); },
         "\"poison_stale\":1"},
        {"budget", [](CPUState*) { ds_note_write(0x80000000, 0x400001); }, "\"poison_budget\":1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same address is used in every round, so the 0 also confirms that the previous
        // round's recording was dropped and left nothing to replay.
        ASSERT_EQ(psx_datashard_enter(&cpu_, 0x80050000), 0);
        psx_datashard_enter(&cpu_, 0x80060000); // a nested call: no poison
        c.during(&cpu_);
        psx_datashard_ret(&cpu_);
        EXPECT_NE(stats().find(c.counter), std::string::npos) << stats();
        EXPECT_NE(stats().find("\"captures_ok\":0,"), std::string::npos);
    }
}

TEST(CoreDatashardRanges, RunsMeetAcrossAdjacentTouchedPages) {
    // One flag per index: 0x800000 for RAM plus 0x400 for the scratchpad.
    std::vector<uint8_t> flags(0x800400);
    for (uint32_t i = 0xFF0; i < 0x1010; ++i)
        flags[i] = 1; // crosses from page 0 into page 1
    flags[0x3000] = flags[0x3001] = 1;
    flags[0x800400 - 1] = 1; // the last scratchpad byte, page 2048
    // Pages are 0x1000 indexes long and passed out of order, yet the ranges must come back sorted.
    // The run from 0xFF0 to 0x100F has 0x10 bytes in each of two pages and must join into one
    // range of 0x20. Page 2048 is only 0x400 long, so its scan has to stop at the end of the
    // flags.
    const std::vector<DsRange> r = ds_build_ranges(flags.data(), {3, 2048, 1, 0});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].index, 0xFF0u);
    EXPECT_EQ(r[0].length, 0x20u);
    EXPECT_EQ(r[1].index, 0x3000u);
    EXPECT_EQ(r[1].length, 2u);
    EXPECT_EQ(r[2].index, 0x8003FFu);
}

} // namespace
