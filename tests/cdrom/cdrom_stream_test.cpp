// The read stream: first-sector delay and sector period at each speed, data-ready interrupts
// for slow guests, the data FIFO and DMA words, and whole-sector delivery.
#include "cdrom_fixtures.h"
#include "cdrom_script.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx/cdrom/cdrom_state.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_memory.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// Setloc to `lba`, optional Setmode, ReadN; every reply acknowledged.
void start_read(CdromHarness& h, int lba, int mode) {
    const int a = lba + 150;
    auto bcd = [](int v) { return static_cast<uint8_t>(v / 10 * 16 + v % 10); };
    if (mode >= 0) {
        h.command(CD_CMD_SETMODE, {static_cast<uint8_t>(mode)});
        h.ack();
    }
    h.command(CD_CMD_SETLOC, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)});
    h.ack();
    h.command(CD_CMD_READN);
    h.ack();
}

struct TimingCase {
    const char* name;
    int mode;
    int divisor;
    uint64_t first;
    uint64_t period;
};

class CdromStreamTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(CdromStreamTiming, SectorsArriveOnScheduleAndInt1ReachesTheController) {
    const TimingCase& c = GetParam();
    CdromHarness h(cdrom_test::data_audio_cue());
    cdrom_set_speed(c.divisor);
    start_read(h, 16, c.mode);
    const uint64_t start = h.now();
    const uint64_t base_total = cdrom_timing_total();
    uint64_t due = start + c.first;
    for (uint64_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(h.advance_until_raise(c.first + c.period + 10000)) << "sector " << k;
        EXPECT_EQ(h.raises().back().irq, 1);
        CdromTimingRecord rec;
        ASSERT_TRUE(cdrom_timing_record(static_cast<int64_t>(base_total + k), &rec));
        EXPECT_EQ(rec.buffer, due) << "sector " << k;
        EXPECT_EQ(h.raises().back().cycle, rec.buffer + 5000) << "INT1 of sector " << k;
        EXPECT_EQ(rec.intc, rec.buffer + 5000);
        h.ack();
        due += c.period;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cdrom, CdromStreamTiming,
    ::testing::Values(TimingCase{"Single", 0x00, 1, 903168, 451584},
                      TimingCase{"Double", 0x80, 1, 451584, 225792},
                      // An accelerated stream waits while the INT1 is outstanding, here the 5,000
                      // cycles until the guest acknowledges it at its presentation.
                      TimingCase{"Instant", 0x00, 0, 17640, 17640 + 5000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CdromStreamSlowGuest, UnacknowledgedInt1LosesSectorsAndNamesTheNewest) {
    CdromHarness h(cdrom_test::data_audio_cue());
    CdromDebugSnapshot before;
    cdrom_debug_snapshot(&before); // counters survive cdrom_init
    start_read(h, 16, 0x80);
    h.advance(451584 + 5000 + 10);
    ASSERT_EQ(h.irq_flag(), 1);
    const size_t raised = h.raises().size();
    h.advance(3 * 225792);
    EXPECT_EQ(h.raises().size(), raised) << "no INT1 while the previous one is outstanding";
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.int1_pended - before.int1_pended, 3u);
    EXPECT_EQ(s.int1_lost - before.int1_lost, 2u);
    h.response();
    h.ack();
    h.advance(500 + 5000);
    ASSERT_EQ(h.irq_flag(), 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 16 + 3);
}

// A read of whole sectors from LBA 16 until its first sector is in the data FIFO (the data
// request set); false when the sector's interrupt did not come.
bool first_sector_requested(CdromHarness& h) {
    start_read(h, 16, 0xA0);
    h.advance(451584 + 10);
    if (h.wait_irq() != 1) return false;
    h.write(0, 0);
    h.write(3, 0x80);
    return true;
}

TEST(CdromStreamFifo, WholeSectorAndRereadAfterRequest) {
    CdromHarness h(cdrom_test::data_audio_cue());
    ASSERT_TRUE(first_sector_requested(h));
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
    Bytes first(12);
    for (uint8_t& b : first)
        b = h.read(2);
    EXPECT_EQ(first[0], 0x00);
    EXPECT_EQ(first[1], 0x02);
    EXPECT_EQ(first[2], 0x16); // 00:02:16 = LBA 16
    EXPECT_EQ(first[3], 0x02);
    while (cdrom_dma_ready())
        cdrom_dma_read();
    EXPECT_FALSE(h.read(0) & 0x40);
    h.write(3, 0x80);
    EXPECT_TRUE(h.read(0) & 0x40) << "forced reload makes the sector readable again";
    EXPECT_EQ(h.read(2), 0x00);
}

// A transfer of the sector by DMA channel 3 is a burst at one word a cycle: the CPU is held until
// the last word is in RAM.
TEST(CdromStreamFifo, DmaBurstHoldsTheCpuACycleAWord) {
    constexpr uint32_t kMadr3 = 0x1F8010B0, kBcr3 = 0x1F8010B4, kChcr3 = 0x1F8010B8;
    constexpr uint32_t kWords = 256;
    CdromHarness h(cdrom_test::data_audio_cue());
    ASSERT_TRUE(first_sector_requested(h));
    dma_init();
    dma_write(0x1F8010F0, dma_get_dpcr() | (1u << 15));
    psx_write_word(0x80100000, 0);
    g_cycle_accounting.s_devices_synced_cycle =
        psx_cycle_count; // the harness moved the drive on by itself
    dma_write(kMadr3, 0x80100000);
    dma_write(kBcr3, kWords);
    const uint64_t before = psx_cycle_count;
    dma_write(kChcr3, 0x11000000);
    EXPECT_EQ(psx_cycle_count - before, kWords);
    EXPECT_EQ(dma_read(kChcr3) & (1u << 24), 0u);
    EXPECT_EQ(psx_read_word(0x80100000), 0x02160200u); // the sector's header: 00:02:16, mode 2
}

// The BIOS moves each sector before it acknowledges the drive's INT1, which reaches the
// controller during the burst and is then held. The held interrupt is no further event, so the
// burst's service pass takes a few steps instead of one a cycle, and it ends exactly as passes
// of one cycle each do.
TEST(CdromStreamFifo, BurstBesideAHeldInterruptEndsAsCycleByCycleInFewSteps) {
    constexpr uint32_t kBcr3 = 0x1F8010B4, kChcr3 = 0x1F8010B8, kStart = 1u << 24;
    constexpr uint32_t kWords = 512, kDest = 0x80100000;
    constexpr uint64_t kMaxSteps = 8;
    struct End {
        uint64_t cycles;
        uint32_t chcr;
        std::vector<uint32_t> words;
        cdrom_internal::Drive drive;
    };
    static End ends[2];
    for (int per_cycle = 0; per_cycle < 2; ++per_cycle) {
        CdromHarness h(cdrom_test::data_audio_cue());
        h.write(0, 1);
        h.write(2, 0x1F); // every response type raises the interrupt line, as the BIOS sets it
        ASSERT_TRUE(first_sector_requested(h));
        dma_init();
        dma_write(0x1F8010F0, dma_get_dpcr() | (1u << 15));
        g_cycle_accounting.s_devices_synced_cycle =
            psx_cycle_count; // the harness moved the drive on by itself
        dma_write(0x1F8010B0, kDest);
        dma_write(kBcr3, kWords);
        const uint64_t before = psx_cycle_count;
        // Two counts of the drive run on across power-ons: each run's own part is compared.
        const uint64_t generation = cdrom_internal::g_cd.stream_generation;
        const uint64_t fires = cdrom_internal::g_cd.dataready_fires;
        if (per_cycle) {
            // Started inside a pass the burst does not hold the CPU; passes of one cycle then
            // move it on.
            psx_in_device_service = 1;
            dma_write(kChcr3, 0x11000000);
            psx_in_device_service = 0;
            while (dma_read(kChcr3) & kStart)
                psx_pass_cycles(1);
        } else {
            g_cycle_accounting.process.g_plp_cycle_diag = 1;
            g_cycle_accounting.process.g_plp_adv_count = 0;
            dma_write(kChcr3, 0x11000000);
            g_cycle_accounting.process.g_plp_cycle_diag = 0;
            EXPECT_LE(g_cycle_accounting.process.g_plp_adv_count, kMaxSteps);
        }
        End& e = ends[per_cycle];
        e.cycles = psx_cycle_count - before;
        e.chcr = dma_read(kChcr3);
        e.words.clear();
        for (uint32_t i = 0; i < kWords; ++i)
            e.words.push_back(psx_read_word(kDest + 4 * i));
        std::memcpy(&e.drive, &cdrom_internal::g_cd, sizeof e.drive);
        e.drive.stream_generation -= generation;
        e.drive.dataready_fires -= fires;
        EXPECT_NE(e.drive.intc_request_latched, 0) << "INT1 was presented during the burst";
    }
    EXPECT_EQ(ends[0].cycles, kWords);
    EXPECT_EQ(ends[0].cycles, ends[1].cycles);
    EXPECT_EQ(ends[0].chcr, ends[1].chcr);
    EXPECT_EQ(ends[0].words, ends[1].words);
    EXPECT_EQ(std::memcmp(&ends[0].drive, &ends[1].drive, sizeof ends[0].drive), 0);
}

} // namespace

namespace {

// ---- Service steps ----

// Each step the service pass takes on every advance (interrupt presentation, lid, second
// response, queued command, CD audio and its end) acts exactly when its condition holds: the
// steps test for their work before calling their bodies, so a test that drifts from the body's
// own condition shows here as a step taken or skipped on the wrong state.
struct ServiceStepCase {
    const char* what;
    void (*arrange)(); // sets the drive's state; the advance is one cycle
    bool (*acted)();   // whether the step did its work
    bool expected;
};

using cdrom_internal::g_cd;

const ServiceStepCase kServiceStepCases[] = {
    {"presentation due and unmasked",
     [] {
         g_cd.irq_flag = 3;
         g_cd.irq_present_due = psx_cycle_count + 1;
     },
     [] { return g_cd.intc_request_latched != 0; }, true},
    {"presentation due but masked",
     [] {
         g_cd.irq_flag = 3;
         g_cd.irq_enable = 0;
         g_cd.irq_present_due = psx_cycle_count + 1;
     },
     [] { return g_cd.intc_request_latched != 0; }, false},
    {"presentation not yet due",
     [] {
         g_cd.irq_flag = 3;
         g_cd.irq_present_due = psx_cycle_count + 2;
     },
     [] { return g_cd.intc_request_latched != 0; }, false},
    {"presentation already latched",
     [] {
         g_cd.irq_flag = 3;
         g_cd.intc_request_latched = 1;
         g_cd.intc_latched_generation = 7;
         g_cd.irq_present_due = psx_cycle_count + 1;
     },
     [] { return g_cd.intc_latched_generation != 7; }, false},
    {"lid closes on time",
     [] {
         g_cd.lid.open = true;
         g_cd.lid.close_cycle = psx_cycle_count + 1;
     },
     [] { return !g_cd.lid.open; }, true},
    {"lid stays open before its time",
     [] {
         g_cd.lid.open = true;
         g_cd.lid.close_cycle = psx_cycle_count + 2;
     },
     [] { return !g_cd.lid.open; }, false},
    {"lid-open interrupt posted with the lid closed", [] { g_cd.lid_irq_pending = 1; },
     [] { return g_cd.irq_flag == 5; }, true},
    {"second response due",
     [] {
         g_cd.pending = cdrom_internal::PendingCmd{CD_CMD_GETID, 1, 1, psx_cycle_count + 1};
     },
     [] { return g_cd.pending.active == 0; }, true},
    {"second response due behind an outstanding interrupt",
     [] {
         g_cd.irq_flag = 3;
         g_cd.pending = cdrom_internal::PendingCmd{CD_CMD_GETID, 1, 1, psx_cycle_count + 1};
     },
     [] { return g_cd.pending.active == 0; }, false},
    {"second response not yet due",
     [] {
         g_cd.pending = cdrom_internal::PendingCmd{CD_CMD_GETID, 1, 1, psx_cycle_count + 2};
     },
     [] { return g_cd.pending.active == 0; }, false},
    {"queued command with nothing outstanding",
     [] {
         g_cd.queued_cmd = cdrom_internal::QueuedCmd{CD_CMD_GETSTAT, {}, 0, 1};
     },
     [] { return g_cd.queued_cmd.queued == 0; }, true},
    {"queued command behind an outstanding interrupt",
     [] {
         g_cd.irq_flag = 3;
         g_cd.queued_cmd = cdrom_internal::QueuedCmd{CD_CMD_GETSTAT, {}, 0, 1};
     },
     [] { return g_cd.queued_cmd.queued == 0; }, false},
    {"CD audio playing counts its delay down",
     [] {
         g_cd.cdda_playing = 1;
         g_cd.cdda_delay = 100;
     },
     [] { return g_cd.cdda_delay == 99; }, true},
    {"CD audio stopped keeps its delay", [] { g_cd.cdda_delay = 100; },
     [] { return g_cd.cdda_delay != 100; }, false},
    {"audio end with nothing outstanding", [] { g_cd.cdda_data_end_pending = 1; },
     [] { return g_cd.irq_flag == 4; }, true},
    {"audio end behind an outstanding interrupt",
     [] {
         g_cd.irq_flag = 3;
         g_cd.cdda_data_end_pending = 1;
     },
     [] { return g_cd.cdda_data_end_pending == 0; }, false},
};

TEST(CdromServiceSteps, EachStepActsExactlyWhenItsConditionHolds) {
    for (const ServiceStepCase& c : kServiceStepCases) {
        SCOPED_TRACE(c.what);
        CdromHarness h(cdrom_test::data_audio_cue());
        h.advance(1000);
        ASSERT_EQ(g_cd.irq_flag, 0) << "the drive starts quiet";
        ASSERT_FALSE(g_cd.pending.active);
        c.arrange();
        cdrom_internal::drive_touched(); // set from outside, as no entry into the drive would
        psx_cycle_count += 1;
        cdrom_advance(1);
        EXPECT_EQ(c.acted(), c.expected);
    }
}

// A drive that only waits for deadlines its distance reports lets a status read go without a
// pass: the next pass advances it over both spans at once. For each state it says so of, one
// advance ends exactly as two advances over the same cycles do; the states it refuses have steps
// that act on every advance.
struct OnlyWaitsCase {
    const char* what;
    void (*arrange)();
    bool only_waits;
};

const OnlyWaitsCase kOnlyWaitsCases[] = {
    {"idle", [] {}, true},
    {"second response pending",
     [] {
         g_cd.pending = cdrom_internal::PendingCmd{CD_CMD_GETID, 1, 1, psx_cycle_count + 5000};
     },
     true},
    {"interrupt waiting for its presentation",
     [] {
         g_cd.irq_flag = 3;
         g_cd.irq_present_due = psx_cycle_count + 5000;
     },
     true},
    {"second response due behind an outstanding interrupt",
     [] {
         g_cd.irq_flag = 3;
         g_cd.intc_request_latched = 1;
         g_cd.pending = cdrom_internal::PendingCmd{CD_CMD_GETID, 1, 1, psx_cycle_count};
     },
     true},
    {"reading, the sector delay counting down",
     [] {
         g_cd.reading = 1;
         g_cd.read_delay = 5000;
     },
     true},
    {"reading, the sector due", [] { g_cd.reading = 1; }, false},
    {"reading behind an outstanding interrupt at a divided speed",
     [] {
         g_cd.reading = 1;
         g_cd.read_delay = 5000;
         g_cd.irq_flag = 3;
         g_cd.intc_request_latched = 1;
         g_cd.g_disc_speed_divisor = 2;
     },
     false},
    {"CD audio playing", [] { g_cd.cdda_playing = 1; }, false},
    {"audio end behind an outstanding interrupt",
     [] {
         g_cd.irq_flag = 3;
         g_cd.cdda_data_end_pending = 1;
     },
     false},
    {"XA end behind an outstanding interrupt",
     [] {
         g_cd.irq_flag = 3;
         g_cd.xa_data_end_pending = 1;
     },
     false},
    {"lid open", [] { g_cd.lid.open = true; }, false},
    {"lid-open interrupt pending", [] { g_cd.lid_irq_pending = 1; }, false},
    {"command queued behind an outstanding interrupt",
     [] {
         g_cd.irq_flag = 3;
         g_cd.queued_cmd = cdrom_internal::QueuedCmd{CD_CMD_GETSTAT, {}, 0, 1};
     },
     false},
    {"data ready waiting to be posted",
     [] {
         g_cd.irq_flag = 3;
         g_cd.pending_dataready = 1;
     },
     false},
};

TEST(CdromServiceSteps, AnAdvanceThatOnlyWaitsEndsAlikeInOneStepOrTwo) {
    static cdrom_internal::Drive before, one_step;
    for (const OnlyWaitsCase& c : kOnlyWaitsCases) {
        SCOPED_TRACE(c.what);
        CdromHarness h(cdrom_test::data_audio_cue());
        h.advance(1000);
        const int32_t divisor = g_cd.g_disc_speed_divisor;
        c.arrange();
        cdrom_internal::drive_touched(); // set from outside, as no entry into the drive would
        EXPECT_EQ(cdrom_advance_only_waits() != 0, c.only_waits);
        g_cd.g_disc_speed_divisor = divisor;
        if (!c.only_waits) continue;
        const uint32_t span = std::min<uint32_t>(cdrom_cycles_to_irq(0xFFFFFFFF) - 1, 3000);
        const uint64_t start = psx_cycle_count;
        std::memcpy(&before, &g_cd, sizeof g_cd);
        psx_cycle_count = start + span;
        cdrom_advance(span);
        std::memcpy(&one_step, &g_cd, sizeof g_cd);
        std::memcpy(&g_cd, &before, sizeof g_cd);
        psx_cycle_count = start + span / 2;
        cdrom_advance(span / 2);
        psx_cycle_count = start + span;
        cdrom_advance(span - span / 2);
        EXPECT_EQ(std::memcmp(&one_step, &g_cd, sizeof g_cd), 0);
    }
}

// What the drive answers and does after one entry from outside, found on an idle drive whose
// verdict an advance has kept (the answer taken from it until the entry) and on the same drive
// with the verdict forgotten (every question asked afresh).
struct DriveOutlook {
    uint32_t to_service, to_irq;
    int only_waits;
    uint64_t records; // trace records the following 200,000 cycles add
    Bytes state;      // the drive's saved state after them
    bool operator==(const DriveOutlook&) const = default;
};

DriveOutlook outlook_after(void (*entry)(CdromHarness&), bool verdict_kept) {
    CdromHarness h(cdrom_test::data_audio_cue());
    h.command(CD_CMD_GETSTAT);
    h.response();
    h.ack();
    h.advance(10000);
    if (!verdict_kept) cdrom_internal::drive_touched();
    entry(h);
    DriveOutlook o{cdrom_cycles_to_service(),
                   cdrom_cycles_to_irq(0xFF),
                   cdrom_advance_only_waits(),
                   cdrom_debug_get_trace(nullptr),
                   {}};
    h.advance(200000);
    o.records = cdrom_debug_get_trace(nullptr) - o.records;
    o.state.resize(cdrom_snapshot_bytes());
    cdrom_snapshot_write(o.state.data());
    return o;
}

// A saved drive with a second response scheduled, loaded by the busy-drive entry below.
Bytes busy_drive_state() {
    CdromHarness h(cdrom_test::data_audio_cue());
    h.command(CD_CMD_GETID);
    h.response();
    h.ack();
    Bytes b(cdrom_snapshot_bytes());
    cdrom_snapshot_write(b.data());
    return b;
}

struct EntryCase {
    const char* name;
    void (*entry)(CdromHarness&);
};

const EntryCase kEntryCases[] = {
    {"nothing", [](CdromHarness&) {}},
    {"a command", [](CdromHarness& h) { h.command(CD_CMD_GETID); }},
    {"interrupts masked and unmasked",
     [](CdromHarness& h) {
         h.write(0, 1);
         h.write(2, 0x00);
         h.write(2, 0x1F);
         h.write(0, 0);
     }},
    {"a status read", [](CdromHarness& h) { h.read(0); }},
    {"a read started",
     [](CdromHarness& h) {
         h.command(CD_CMD_SETLOC, {0x00, 0x02, 0x16});
         h.ack();
         h.command(CD_CMD_READN);
     }},
    {"the lid opened", [](CdromHarness&) { debug_force_cd_reinsert(); }},
    {"the speed changed", [](CdromHarness&) { cdrom_set_speed(2); }},
    {"a state loaded with a response scheduled",
     [](CdromHarness&) {
         static const Bytes busy = busy_drive_state();
         ASSERT_EQ(cdrom_snapshot_read(busy.data(), static_cast<uint32_t>(busy.size())), 1);
     }},
    {"the boost after a state load", [](CdromHarness&) { cdrom_accelerate_after_savestate(); }},
    {"powered on again", [](CdromHarness&) { cdrom_init(cdrom_test::data_audio_cue().c_str()); }},
};

TEST(CdromIdleVerdict, AnswersAsAFreshDriveAfterEveryEntry) {
    for (const EntryCase& c : kEntryCases) {
        SCOPED_TRACE(c.name);
        const DriveOutlook kept = outlook_after(c.entry, true);
        const DriveOutlook fresh = outlook_after(c.entry, false);
        EXPECT_EQ(kept.to_service, fresh.to_service);
        EXPECT_EQ(kept.to_irq, fresh.to_irq);
        EXPECT_EQ(kept.only_waits, fresh.only_waits);
        EXPECT_EQ(kept.records, fresh.records);
        EXPECT_TRUE(kept.state == fresh.state);
    }
}

} // namespace
