// The SIO snapshot section: round trips mid-command, older layouts and refused sections.
#include "sio_test_support.h"
#include "support/test_support_files.h"

#include "debug/event_ring.h"
#include "psx/sio/memcard_store.h"
#include "psx/sio/sio_pad.h"
#include "psx/sio/sio_port.h"
#include "psx/sio/sio_snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace sio_test;

namespace {

class SioSnapshot : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fenwarp_test::make_temp_dir("sio").string();
        memcard_init(dir.c_str());
        sio_init();
        sio_stats_clear();
        sio_connect_pad(0);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::vector<uint8_t> take() {
        std::vector<uint8_t> s(sio_snapshot_bytes());
        sio_snapshot_write(s.data());
        return s;
    }

    std::string dir;
};

} // namespace

TEST_F(SioSnapshot, SizeAndSectionEnds) {
    EXPECT_EQ(sio_snapshot_bytes(), 549u);
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(ends[4], 549u);
    EXPECT_EQ(ends[2], 471u);
}

TEST_F(SioSnapshot, CardReadResumesByteForByte) {
    std::vector<uint8_t> tx = {0x81, 0x52, 0x00, 0x00, 0x00, 0x00};
    tx.resize(140, 0);
    // Reference run.
    select(0);
    std::vector<Reply> ref;
    for (uint8_t b : tx)
        ref.push_back(xfer(b));
    deselect();
    // Pause after 20 bytes, save, disturb, restore, finish.
    select(0);
    std::vector<Reply> got;
    for (size_t i = 0; i < 20; ++i)
        got.push_back(xfer(tx[i]));
    auto snap = take();
    sio_init();
    ASSERT_EQ(sio_snapshot_read(snap.data(), snap.size()), 1);
    for (size_t i = 20; i < tx.size(); ++i)
        got.push_back(xfer(tx[i]));
    deselect();
    ASSERT_EQ(got.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i) {
        EXPECT_EQ(got[i].rx, ref[i].rx) << i;
        EXPECT_EQ(got[i].ack, ref[i].ack) << i;
    }
}

TEST_F(SioSnapshot, OlderLayoutsGetDefaults) {
    auto snap = take();
    snap.resize(537);
    ASSERT_EQ(sio_snapshot_validate(snap.data(), 537), 1);
    ASSERT_EQ(sio_snapshot_read(snap.data(), 537), 1);
    // Map 00 01 FF...: the poll's first two parameters drive the motors after loading.
    transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    transfer(0, {0x01, 0x44, 0x00, 0x01, 0x02, 0, 0, 0, 0});
    transfer(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0);
    transfer(0, {0x01, 0x42, 0x00, 0x11, 0x22, 0, 0, 0, 0});
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0x11);
    EXPECT_EQ(large, 0x22);
}

TEST_F(SioSnapshot, RefusedSectionsLeaveThePortUnchanged) {
    auto good = take();
    struct Case {
        size_t offset;
        uint32_t value;
        int width;
        const char* what;
    };
    const Case cases[] = {
        {34, 23, 4, "card state"},
        {38, 2, 4, "card socket"},
        {175, 129, 4, "data index"},
        {181, 99, 4, "socket 0 state"},
        {324 + 139, 200, 4, "socket 1 data index"},
        {467, 3, 4, "active device"},
        {509, 4, 4, "bus owner"},
        {12, 3, 4, "pad state"},
        {29, 9, 1, "pad response index"},
    };
    for (const Case& c : cases) {
        auto bad = good;
        for (int i = 0; i < c.width; ++i)
            bad[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        EXPECT_EQ(sio_snapshot_validate(bad.data(), bad.size()), 0) << c.what;
        sio_write(CTRL, 0x0003);
        EXPECT_EQ(sio_snapshot_read(bad.data(), bad.size()), 0) << c.what;
        EXPECT_EQ(sio_peek_ctrl(), 0x0003) << c.what;
        sio_write(CTRL, 0);
    }
    for (size_t n : {size_t{548}, size_t{550}, size_t{0}}) {
        std::vector<uint8_t> s(n);
        EXPECT_EQ(sio_snapshot_validate(s.data(), n), 0);
        EXPECT_EQ(sio_snapshot_read(s.data(), n), 0);
    }
    EXPECT_EQ(sio_snapshot_read(nullptr, 549), 0);
}

TEST_F(SioSnapshot, LongResponseLoadsIdleAndTraceSequenceContinues) {
    auto snap = take();
    snap[12] = 2;   // answering
    snap[28] = 9;   // response length 9
    snap[533] = 77; // byte sequence
    snap[534] = snap[535] = snap[536] = 0;
    ASSERT_EQ(sio_snapshot_read(snap.data(), snap.size()), 1);
    auto r = transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(r[1].rx, 0x41); // a fresh poll: the pad was idle
    const SioTraceEntry* ring = nullptr;
    uint32_t idx = 0;
    sio_get_trace(&ring, &idx);
    EXPECT_EQ(ring[(idx + SIO_TRACE_CAPACITY - 5) % SIO_TRACE_CAPACITY].seq, 77u);
}

TEST_F(SioSnapshot, RestoredPolledInterruptFiresAfterItsTicks) {
    auto snap = take();
    snap[517] = 1; // polled interrupt pending
    snap[521] = 3; // countdown of three ticks
    ASSERT_EQ(sio_snapshot_read(snap.data(), snap.size()), 1);
    uint32_t irqs = sio_get_irq_ring(nullptr, nullptr);
    event_ring_clear();
    sio_tick(0);
    sio_tick(0);
    EXPECT_EQ(sio_get_irq_ring(nullptr, nullptr), irqs);
    EXPECT_EQ(sio_read(STAT) & 0x285, 0x285u); // the read's own tick is the third
    EXPECT_EQ(sio_get_irq_ring(nullptr, nullptr), irqs + 1);
    std::vector<char> buf(4096);
    std::string json(buf.data(), event_ring_dump_json(buf.data(), buf.size(), 1));
    EXPECT_NE(json.find("\"kind\":\"DEQ\""), std::string::npos);
    EXPECT_NE(json.find("\"detail\":28,\"aux\":\"0x00000001\""), std::string::npos);
}
