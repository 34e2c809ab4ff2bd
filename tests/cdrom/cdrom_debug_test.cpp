// Diagnostics: ring wrap-around by sequence number, the timing window and its statistics, read
// bursts, and copies of the last sector.
#include "cdrom_fixtures.h"
#include "cdrom_script.h"
#include "host_base/host_frame_count.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx/cdrom/cdrom_state.h"
#include "psx_cycles.h"

#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_memory.h"
#include "psx_guest_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Starts a double-speed read at LBA 16, every reply acknowledged.
void start_double_speed_read(CdromHarness& h) {
    h.command(CD_CMD_SETMODE, {0x80});
    h.ack();
    h.command(CD_CMD_SETLOC, {0x00, 0x02, 0x16});
    h.ack();
    h.command(CD_CMD_READN);
    h.ack();
}

// Starts a double-speed read at LBA 16 and lets `sectors` sector periods pass without the
// guest acknowledging anything; `frames_per_sector` host frames pass with each sector.
void run_unacknowledged(CdromHarness& h, int sectors, uint32_t frames_per_sector) {
    start_double_speed_read(h);
    psx_cycle_count += 451584;
    cdrom_advance(451584);
    for (int i = 1; i < sectors; ++i) {
        s_frame_count += frames_per_sector;
        psx_cycle_count += 225792;
        cdrom_advance(225792);
    }
}

TEST(CdromDiagnostics, TraceRingWrapsBySequence) {
    CdromHarness h(cdrom_test::data_audio_cue());
    const CdromTraceRecord* ring = nullptr;
    ASSERT_EQ(cdrom_debug_get_trace(&ring), 1u) << "the init record";
    for (int i = 0; i < 65536; ++i)
        cdrom_read(0x1F801800);
    EXPECT_EQ(cdrom_debug_get_trace(&ring), 65537u);
    EXPECT_EQ(ring[0].seq, 65536u);
    EXPECT_EQ(ring[0].kind, 'R');
}

// One trace record as text: kind, address, value and width; the six register bytes; the FIFO
// and command bytes; the FIFO position and size and the two delays; then func, pc, frame and
// the interrupt status the record took.
std::string record_text(const CdromTraceRecord& r) {
    char s[200];
    std::snprintf(s, sizeof s,
                  "%c %08X %02X %u | %02X %02X %02X %02X %02X %02X | %u %u %u %u %02X %u %u %02X | "
                  "%d %d %d %d | %08X %08X %u %X",
                  r.kind, r.addr, r.val, r.w, r.index, r.stat, r.request, r.irq_enable, r.irq_flag,
                  r.mode, r.param, r.resp_read, r.resp_count, r.sector_avail, r.pending_cmd,
                  r.pending, r.reading, r.read_cmd, r.sector_pos, r.sector_size, r.pending_delay,
                  r.read_delay, r.func, r.pc, r.frame, r.i_stat);
    return s;
}

// The records of the register reads since `from`, as text.
std::vector<std::string> read_records_since(uint64_t from) {
    const CdromTraceRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    std::vector<std::string> out;
    for (uint64_t seq = from; seq < total; ++seq) {
        const CdromTraceRecord& r = ring[seq % kCdromTraceEntries];
        EXPECT_EQ(r.seq, seq);
        if (r.kind == 'R') out.push_back(record_text(r));
    }
    return out;
}

// Every field of a register read's record, for reads of each register in the states a program
// meets: idle, a response waiting, a second response scheduled (its delay counts down with the
// guest time), a sector in the data FIFO being read byte by byte, and the interrupt registers
// behind both index values.
TEST(CdromDiagnostics, RegisterReadRecordsTakeTheDriveAsItIs) {
    CdromHarness h(cdrom_test::data_audio_cue());
    g_dispatch.g_debug_current_func_addr = 0x80012340;
    g_debug_last_store_pc = 0x80012344;
    s_frame_count = 7;
    i_stat = 0x4;
    const uint64_t from = cdrom_debug_get_trace(nullptr);
    struct Step {
        uint32_t reg;
        uint64_t cycles_before; // guest time passed (with the drive advanced) before the read
    };
    auto read = [&](const Step& s) {
        if (s.cycles_before) h.advance(s.cycles_before);
        h.read(s.reg);
    };
    for (const Step& s : {Step{0, 0}, Step{1, 0}, Step{2, 0}, Step{3, 0}})
        read(s);
    h.write(0, 1);
    read({3, 0});
    h.write(0, 0);
    h.command(CD_CMD_SEEK_L);
    for (const Step& s : {Step{0, 0}, Step{1, 0}, Step{0, 0}, Step{3, 1000}})
        read(s);
    h.ack();
    g_debug_last_store_pc = 0x80012348;
    s_frame_count = 8;
    i_stat = 0x0;
    for (const Step& s : {Step{0, 0}, Step{0, 5000}})
        read(s);
    h.ack(); // the seek's second response
    start_double_speed_read(h);
    h.advance(451584 + 5000 + 10); // the sector is due, and its interrupt shows (I_STAT too)
    ASSERT_EQ(h.irq_flag(), 1) << "the first sector";
    h.write(3, 0x80);
    for (const Step& s : {Step{2, 0}, Step{2, 0}, Step{0, 0}, Step{3, 0}})
        read(s);
    const std::vector<std::string> expected = {
        "R 1F801800 18 1 | 00 02 00 1F 00 00 | 0 0 0 0 00 0 0 00 | 0 0 0 0 | 80012340 80012344 7 4",
        "R 1F801801 00 1 | 00 02 00 1F 00 00 | 0 0 0 0 00 0 0 00 | 0 0 0 0 | 80012340 80012344 7 4",
        "R 1F801802 00 1 | 00 02 00 1F 00 00 | 0 0 0 0 00 0 0 00 | 0 0 0 0 | 80012340 80012344 7 4",
        "R 1F801803 1F 1 | 00 02 00 1F 00 00 | 0 0 0 0 00 0 0 00 | 0 0 0 0 | 80012340 80012344 7 4",
        "R 1F801803 E0 1 | 01 02 00 1F 00 00 | 0 0 0 0 00 0 0 00 | 0 0 0 0 | 80012340 80012344 7 4",
        "R 1F801800 38 1 | 00 42 00 1F 03 00 | 0 0 1 0 15 1 0 00 | 0 0 2048 0 | 80012340 80012344 "
        "7 4",
        "R 1F801801 42 1 | 00 42 00 1F 03 00 | 0 1 1 0 15 1 0 00 | 0 0 2048 0 | 80012340 80012344 "
        "7 4",
        "R 1F801800 18 1 | 00 42 00 1F 03 00 | 0 1 1 0 15 1 0 00 | 0 0 2048 0 | 80012340 80012344 "
        "7 4",
        "R 1F801803 1F 1 | 00 42 00 1F 03 00 | 0 1 1 0 15 1 0 00 | 0 0 1048 0 | 80012340 80012344 "
        "7 4",
        "R 1F801800 18 1 | 00 42 00 1F 00 00 | 0 1 1 0 15 1 0 00 | 0 0 1048 0 | 80012340 80012348 "
        "8 0",
        "R 1F801800 38 1 | 00 22 00 1F 02 00 | 0 0 1 0 15 0 0 00 | 0 0 0 0 | 80012340 80012348 8 0",
        "R 1F801800 38 1 | 00 22 00 1F 01 80 | 0 0 1 0 15 0 1 06 | 0 0 0 220782 | 80012340 "
        "80012348 8 4",
        "R 1F801803 E1 1 | 01 22 00 1F 01 80 | 0 0 1 0 15 0 1 06 | 0 0 0 220782 | 80012340 "
        "80012348 8 4",
        "R 1F801802 01 1 | 00 22 80 1F 01 80 | 0 0 1 1 15 0 1 06 | 1 2048 0 220782 | 80012340 "
        "80012348 8 4",
        "R 1F801802 43 1 | 00 22 80 1F 01 80 | 0 0 1 1 15 0 1 06 | 2 2048 0 220782 | 80012340 "
        "80012348 8 4",
        "R 1F801800 78 1 | 00 22 80 1F 01 80 | 0 0 1 1 15 0 1 06 | 2 2048 0 220782 | 80012340 "
        "80012348 8 4",
        "R 1F801803 1F 1 | 00 22 80 1F 01 80 | 0 0 1 1 15 0 1 06 | 2 2048 0 220782 | 80012340 "
        "80012348 8 4"};
    EXPECT_EQ(read_records_since(from), expected);
}

// Reads of the status and the flag register made at once (a program's wait loop on them) leave
// the trace ring and the drive's counts as the same reads made one by one at their cycles: idle,
// the flags behind index 1, a second response counting down and a read that starves (the host
// wants data the FIFO does not hold yet); once, a few times and more often than the ring holds.
TEST(CdromDiagnostics, QuietReadsMadeAtOnceLeaveWhatReadsOneByOneLeave) {
    struct Setup {
        const char* what;
        uint32_t address;
        void (*make)(CdromHarness&);
    };
    const Setup setups[] = {
        {"idle status", 0x1F801800, [](CdromHarness&) {}},
        {"flags behind index 1", 0x1F801803, [](CdromHarness& h) { h.write(0, 1); }},
        {"second response pending", 0x1F801800,
         [](CdromHarness& h) {
             h.command(CD_CMD_SEEK_L);
             h.ack();
         }},
        {"starving status", 0x1F801800,
         [](CdromHarness&) {
             cdrom_internal::g_cd.request_reg |= 0x80;
             cdrom_internal::g_cd.ring_write = cdrom_internal::g_cd.ring_read + 1;
         }},
    };
    constexpr uint64_t kPeriod = 37;
    for (const Setup& setup : setups) {
        for (const uint64_t n : {uint64_t{1}, uint64_t{5}, uint64_t{kCdromTraceEntries} + 3}) {
            struct Left {
                std::vector<std::string> records;
                uint64_t total, starved, clock;
            };
            const auto run = [&](bool at_once) {
                CdromHarness h(cdrom_test::data_audio_cue());
                setup.make(h);
                const uint64_t starved = cdrom_internal::g_cd.ring_starved; // kept across resets
                const uint64_t first = psx_cycle_count + 100;
                if (at_once) {
                    cdrom_quiet_reads_repeat(setup.address, n, first, kPeriod);
                } else {
                    for (uint64_t i = 0; i < n; ++i) {
                        psx_cycle_count = first + i * kPeriod;
                        cdrom_read(setup.address);
                    }
                }
                psx_cycle_count = first + (n - 1) * kPeriod;
                const uint64_t total = cdrom_debug_get_trace(nullptr);
                const uint64_t kept = std::min<uint64_t>(n, kCdromTraceEntries);
                return Left{read_records_since(total - kept), total,
                            cdrom_internal::g_cd.ring_starved - starved, psx_cycle_count};
            };
            const Left one_by_one = run(false), at_once = run(true);
            const std::string at = std::string(setup.what) + ", " + std::to_string(n) + " reads";
            EXPECT_EQ(at_once.records, one_by_one.records) << at;
            EXPECT_EQ(at_once.total, one_by_one.total) << at;
            EXPECT_EQ(at_once.starved, one_by_one.starved) << at;
            EXPECT_EQ(at_once.clock, one_by_one.clock) << at;
        }
    }
}

// A long wait made of many such runs, with single reads between them and the ring read halfway,
// leaves the ring as the same reads made one by one: more runs than the drive keeps unwritten,
// some overwritten before anyone reads them, a pending response counting down through them all.
TEST(CdromDiagnostics, ManyRunsOfQuietReadsLeaveWhatReadsOneByOneLeave) {
    constexpr uint64_t kPeriod = 23;
    constexpr int kRuns = 2000;
    constexpr uint32_t kStatus = 0x1F801800, kFlags = 0x1F801803;
    const auto length = [](int k) { return static_cast<uint64_t>(k * 37 % 90) + 1; };
    struct Left {
        std::vector<std::string> halfway, end;
        uint64_t total;
    };
    const auto run = [&](bool at_once) {
        CdromHarness h(cdrom_test::data_audio_cue());
        h.command(CD_CMD_SEEK_L);
        h.ack();
        Left left{};
        uint64_t cycle = psx_cycle_count + 100;
        for (int k = 0; k < kRuns; ++k) {
            const uint64_t n = length(k);
            if (at_once) {
                cdrom_quiet_reads_repeat(kStatus, n, cycle, kPeriod);
            } else {
                for (uint64_t i = 0; i < n; ++i) {
                    psx_cycle_count = cycle + i * kPeriod;
                    cdrom_read(kStatus);
                }
            }
            cycle += n * kPeriod;
            psx_cycle_count = cycle;
            cdrom_read(kFlags);
            cycle += kPeriod;
            if (k == kRuns / 2) {
                const uint64_t total = cdrom_debug_get_trace(nullptr);
                left.halfway =
                    read_records_since(total - std::min<uint64_t>(total, kCdromTraceEntries));
            }
        }
        left.total = cdrom_debug_get_trace(nullptr);
        left.end = read_records_since(left.total - kCdromTraceEntries);
        return left;
    };
    const Left one_by_one = run(false), at_once = run(true);
    ASSERT_GT(one_by_one.total, uint64_t{kCdromTraceEntries});
    EXPECT_EQ(at_once.total, one_by_one.total);
    EXPECT_EQ(at_once.halfway, one_by_one.halfway);
    EXPECT_EQ(at_once.end, one_by_one.end);
}

TEST(CdromDiagnostics, TimingWindowKeepsTheNewest4096) {
    CdromHarness h(cdrom_test::data_audio_cue());
    cdrom_timing_reset();
    const uint64_t base = cdrom_timing_total();
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    const uint64_t lost_before = s.int1_lost; // counters survive cdrom_init
    run_unacknowledged(h, 5000, 0);
    const uint64_t total = cdrom_timing_total();
    ASSERT_EQ(total - base, 5000u);
    CdromTimingRecord rec;
    EXPECT_EQ(cdrom_timing_record(static_cast<int64_t>(total - 4097), &rec), 0);
    EXPECT_EQ(cdrom_timing_record(static_cast<int64_t>(total - 4096), &rec), 1);
    EXPECT_EQ(cdrom_timing_record(-1, &rec), 0);
    char json[4096];
    cdrom_timing_stats_json(json, sizeof json);
    const std::string text = json;
    EXPECT_NE(text.find("\"records\":5000,\"dropped\":904,\"data_sectors\":4096"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"schedule_exact\":4096"), std::string::npos) << text;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.int1_lost - lost_before, 4998u);
}

TEST(CdromDiagnostics, BurstsNewestFirstAndCapped) {
    CdromHarness h(cdrom_test::data_audio_cue());
    s_frame_count += 100; // apart from any earlier burst
    const uint64_t before = cdrom_get_burst_total();
    run_unacknowledged(h, 130, 31);
    EXPECT_EQ(cdrom_get_burst_total() - before, 130u);
    std::vector<CdromReadBurst> out(500);
    EXPECT_EQ(cdrom_get_bursts(out.data(), 500), 128);
    EXPECT_EQ(out[0].end_frame, s_frame_count);
    EXPECT_EQ(out[0].sectors, 1u);
    EXPECT_EQ(cdrom_get_bursts(out.data(), 0), 0);
}

TEST(CdromDiagnostics, CopyLastSectorBounds) {
    CdromHarness h(cdrom_test::data_audio_cue());
    run_unacknowledged(h, 1, 0);
    uint8_t buffer[4096];
    CdromLastSectorInfo info;
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 4096, buffer, &info), 2048);
    EXPECT_EQ(info.last_sector_lba, 16);
    EXPECT_EQ(cdrom_debug_copy_last_sector(2000, 100, buffer, nullptr), 48);
    EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 1, buffer, nullptr), 0);
    EXPECT_EQ(cdrom_debug_copy_last_sector(-1, 10, buffer, nullptr), 0);
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, -5, buffer, nullptr), 0);
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 10, nullptr, nullptr), 0);
}

TEST(CdromCdda, PlayReportsAndEndsTheLastTrackWithInt4) {
    CdromHarness h(cdrom_test::data_audio_cue());
    h.command(CD_CMD_SETMODE, {0x04});
    h.ack();
    h.command(CD_CMD_PLAY, {0x02});
    EXPECT_EQ(h.response(), std::vector<uint8_t>{0x82});
    h.ack();
    int reports = 0;
    bool int4 = false;
    for (int i = 0; i < 220 && !int4; ++i) {
        h.advance(451584);
        const uint8_t flag = h.wait_irq();
        const std::vector<uint8_t> r = h.response();
        if (flag == 1) {
            ++reports;
            ASSERT_EQ(r.size(), 8u);
            EXPECT_EQ(r[1], 0x02);
            EXPECT_EQ(r[2], 1);
        }
        int4 = flag == 4;
        h.ack();
    }
    EXPECT_GE(reports, 4) << "one in ten of the track's 50 sectors after its pregap";
    EXPECT_TRUE(int4);
    h.command(CD_CMD_GETSTAT);
    EXPECT_FALSE(h.response()[0] & 0x80) << "playing bit cleared at the track end";
}

} // namespace
