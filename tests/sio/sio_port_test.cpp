// The SIO0 port's registers, byte timing, acknowledge pulse and routing, with the pad model.
#include "sio_test_support.h"

#include "platform/platform_env.h"
#include "psx/core/psx_memory.h"
#include "psx/sio/sio_internal.h"
#include "psx/sio/sio_memcard.h"
#include "psx/sio/sio_pad.h"
#include "psx/sio/sio_port.h"
#include "psx/sio/sio_snapshot.h"
#include "psx/trace/event_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace sio_test;

namespace {

// Puts the port back to its power-on state before a test. The counters need a clear of their own
// because sio_init keeps them, and i_stat and i_mask live outside the port, so an interrupt left
// by an earlier test would otherwise still show.
class SioPort : public ::testing::Test {
  protected:
    void SetUp() override {
        sio_init();
        sio_stats_clear();
        i_stat = 0;
        i_mask = 0;
    }
};

// With null for both outputs the call serves just for its return value, the running count of
// interrupts. Tests compare it before and after a step to see whether one fired.
uint32_t irq_total() {
    return sio_get_irq_ring(nullptr, nullptr);
}

} // namespace

TEST_F(SioPort, InitAndUnmodelledRegisters) {
    EXPECT_EQ(sio_read(STAT), 0x0005u);
    EXPECT_EQ(sio_read(DATA), 0xFFu);
    // The upper half of the write is dropped, so 0x1234000D reads back as 0x000D.
    sio_write(MODE, 0x1234000D);
    sio_write(BAUD, 0x88);
    EXPECT_EQ(sio_read(MODE), 0x000Du);
    EXPECT_EQ(sio_read(BAUD), 0x88u);
    for (uint32_t a : {0x1F801042u, 0x1F801046u, 0x1F80104Cu, 0x1F801041u, 0x1F801050u, 0x1F801054u,
                       0x1F80105Eu})
        EXPECT_EQ(sio_read(a), 0u) << std::hex << a;
    // TX enable clear: nothing but the counters moves.
    uint32_t writes = sio_get_tx_writes();
    // 0x1002 is the usual 0x1003 without bit 0, the TX enable. The DATA write is counted and gated
    // but never goes on the wire; 5000 cycles would be ample for a byte and its acknowledge, which
    // take 1258.
    sio_write(CTRL, 0x1002);
    sio_write(DATA, 0x01);
    sio_advance(5000);
    EXPECT_EQ(sio_get_tx_writes(), writes + 1);
    EXPECT_EQ(sio_get_tx_gated(), 1u);
    EXPECT_EQ(sio_peek_stat(), 0x0005);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
}

TEST_F(SioPort, ByteTimingAcknowledgeAndInterrupt) {
    sio_connect_pad(0);
    event_ring_clear();
    uint32_t irqs = irq_total();
    select(0);
    sio_write(DATA, 0x01);
    // While a byte is on the wire the answer is the distance to its end, not to the interrupt 170
    // cycles later, so a caller has to ask again once the byte is done. A mask without bit 7 gets
    // 0xFFFFFFFF, meaning nothing to wait for.
    EXPECT_EQ(sio_cycles_to_irq(0x80), 1088u);
    EXPECT_EQ(sio_cycles_to_irq(0x00), 0xFFFFFFFFu);
    sio_advance(1087);
    EXPECT_EQ(sio_peek_stat() & 0x2, 0);
    sio_advance(1);
    // Bits 0 and 2 say the transmitter is free again and bit 1 says an answer is waiting. Bits 7
    // and 9, the acknowledge level and the interrupt, stay clear until the pulse comes.
    EXPECT_EQ(sio_peek_stat() & 0x7, 0x7);
    EXPECT_EQ(sio_peek_stat() & 0x280, 0);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 170u);
    // One cycle short of the pulse nothing may show yet; the next single cycle raises level,
    // interrupt flag, i_stat and count together, at 1088 + 170 = 1258.
    sio_advance(169);
    EXPECT_EQ(sio_peek_stat() & 0x280, 0);
    EXPECT_EQ(irq_total(), irqs);
    sio_advance(1);
    EXPECT_EQ(sio_peek_stat() & 0x280, 0x280);
    EXPECT_EQ(irq_total(), irqs + 1);
    EXPECT_EQ(i_stat & 0x80, 0x80u);
    EXPECT_EQ(event_ring_total(), 1u);
    // The level stays for exactly two STAT reads.
    EXPECT_EQ(sio_read(STAT) & 0x80, 0x80u);
    // The peek above did not use up one of the two reads. Checks that must not disturb the level
    // therefore use sio_peek_stat.
    EXPECT_EQ(sio_read(STAT) & 0x80, 0x80u);
    EXPECT_EQ(sio_read(STAT) & 0x80, 0u);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

// The port holds two bytes at most, one shifting and one waiting, and the pace counters tell which
// way each write went.
TEST_F(SioPort, BufferedByteAndDroppedThird) {
    sio_connect_pad(0);
    select(0);
    sio_write(DATA, 0x01);
    sio_write(DATA, 0x42);
    sio_write(DATA, 0x00); // dropped: one on the wire, one waiting
    SioPaceState p{};
    sio_get_pace_state(&p);
    EXPECT_EQ(p.tx_writes_buffered, 1u);
    EXPECT_EQ(p.tx_writes_dropped_busy, 1u);
    EXPECT_EQ(p.bus_owner, 2u);
    sio_advance(1088);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF); // answer to 0x01
    // The waiting byte starts as soon as the first one ends and does not wait for the acknowledge,
    // so its answer is there after 2 x 1088 = 2176 cycles.
    sio_advance(1088);
    EXPECT_EQ(sio_peek_rx_data(), 0x41); // answer to 0x42 from the buffer
    sio_get_pace_state(&p);
    EXPECT_EQ(p.buffer_promoted, 1u);
    // Two, not three: the dropped write never gets a sequence number.
    EXPECT_EQ(sio_get_seq(), 2u);
}

TEST_F(SioPort, AckWriteClearsLevelButPendingPulseStillFires) {
    sio_connect_pad(0);
    select(0);
    sio_write(DATA, 0x01);
    // At 1100 the byte has been over for 12 cycles and 158 of the 170 are still to run. The
    // acknowledge bit (0x10) in CTRL therefore meets a pulse that is still pending and must not
    // cancel it; the next 200 cycles cover the rest.
    sio_advance(1100);
    sio_write(CTRL, 0x1013);
    EXPECT_EQ(sio_peek_stat() & 0x280, 0);
    sio_advance(200);
    EXPECT_EQ(sio_peek_stat() & 0x280, 0x280);
}

TEST_F(SioPort, TxDisableAndResetDropWhatIsInFlight) {
    sio_connect_pad(0);
    select(0);
    sio_write(DATA, 0x01);
    sio_write(CTRL, 0x1002); // TX enable falls mid-shift
    // The dropped byte leaves no deadline behind, and the transmitter reports ready and idle at
    // once instead of after the remaining shift time.
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    EXPECT_EQ(sio_peek_stat() & 0x5, 0x5);
    sio_write(CTRL, 0x1003);
    sio_write(DATA, 0x01);
    // Bit 6 resets the port. It does not stay set, so CTRL reads back as 0.
    sio_write(CTRL, 0x0040);
    EXPECT_EQ(sio_peek_stat(), 0x0005);
    EXPECT_EQ(sio_peek_ctrl(), 0);
    sio_advance(5000);
    // Neither of the two bytes was processed, even long after both would have ended.
    EXPECT_EQ(sio_get_seq(), 0u);
}

TEST_F(SioPort, DigitalPadPoll) {
    sio_connect_pad(0);
    // Buttons are active low and go out low byte first: 0xFFFE, bit 0 pressed, arrives as FE and
    // then FF after the ID 0x41 and 0x5A.
    sio_set_pad_state(0xFFFE);
    auto r = transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(rx_of(r), (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xFE, 0xFF}));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(r[i].ack) << i;
    // The missing acknowledge on the last byte is how the pad marks the end of its answer.
    EXPECT_FALSE(r[4].ack);
    // The second socket has no pad.
    r = transfer(1, {0x01, 0x42, 0x00});
    // A present pad also answers the first byte with 0xFF, so only the acknowledge tells an empty
    // socket from an occupied one.
    EXPECT_EQ(r[0].rx, 0xFF);
    EXPECT_FALSE(r[0].ack);
}

TEST_F(SioPort, PadConfigurationRumbleAndLock) {
    sio_connect_pad(0);
    // Command 0x43 with parameter 1 enters configuration mode, in which a poll answers with ID
    // 0xF3. The mapping and mode commands below belong to that mode, so this has to come first.
    transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    EXPECT_EQ(sio_get_pad_config_mode(0), 1);
    auto r = transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(r[1].rx, 0xF3);
    // The map 00 01 FF FF FF FF ties the poll's first parameter to the small motor and the second
    // to the large one.
    transfer(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    // Parameter 1 selects analog and 3 locks that choice, after which a toggle from the host is
    // refused with 0.
    transfer(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_ANALOG);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
    EXPECT_EQ(sio_toggle_pad_mode(0), 0); // locked
    // Configuration mode has to be left before the last poll, or its ID would be 0xF3 again
    // instead of the analog 0x73.
    transfer(0, {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_get_pad_config_mode(0), 0);
    r = transfer(0, {0x01, 0x42, 0x00, 0x40, 0x80, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(r[1].rx, 0x73);
    EXPECT_FALSE(r[8].ack);
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0x40);
    EXPECT_EQ(large, 0x80);
}

TEST_F(SioPort, PadModeRequestsWaitForIdleAndToggleCancels) {
    sio_connect_pad(0);
    // A toggle is only a request, taken up by a later byte. The second one, made before any byte,
    // takes the first back, so the pad is still digital after the poll.
    EXPECT_EQ(sio_toggle_pad_mode(0), 1);
    EXPECT_EQ(sio_toggle_pad_mode(0), 1);
    transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_DIGITAL);
    EXPECT_EQ(sio_toggle_pad_mode(0), 1);
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_DIGITAL); // not before the next byte
    // Nine bytes, as an analog answer carries four stick bytes after the buttons. The ID 0x73
    // shows that the switch took effect in time for this very poll.
    auto r = transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(r[1].rx, 0x73);
}

TEST_F(SioPort, JogConSteeringBytes) {
    sio_connect_pad(0);
    sio_set_pad_type(0, PAD_MODE_JOGCON, 0x80, 0x80, 0x80, 0x80);
    // This poll's answer is ignored. It lets the requested pad type take effect and sets the
    // centred stick as the position that the first case is compared with.
    transfer(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        uint8_t stick, b4, b5, dir;
    };
    // The steering value is the stick minus 0x80 as a signed 16-bit number, low byte first: 0x90
    // gives 0x0010, 0x70 gives -16 or 0xFFF0. The direction compares it with the previous poll, 1
    // for up, 2 for down, 0 for no change, so the order of the cases matters.
    for (const Case& c :
         {Case{0x90, 0x10, 0x00, 1}, Case{0x70, 0xF0, 0xFF, 2}, Case{0x70, 0xF0, 0xFF, 0}}) {
        sio_set_pad_sticks(0, c.stick, 0x80, 0x80, 0x80);
        auto rx = rx_of(transfer(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(rx[1], 0xE3);
        EXPECT_EQ(rx[5], c.b4);
        EXPECT_EQ(rx[6], c.b5);
        EXPECT_EQ(rx[7] & 0x0F, c.dir);
    }
}

// Socket 1 has no pad in this model. Its setters are ignored and its getters give rest values: not
// connected, no button down, sticks centred at 0x80. The last check makes sure the write did not
// land on socket 0 instead.
TEST_F(SioPort, OtherSocketSettersChangeNothing) {
    sio_set_pad_connected(1, 1);
    sio_set_pad_state_slot(1, 0x0000);
    sio_set_pad_sticks(1, 1, 2, 3, 4);
    EXPECT_EQ(sio_get_pad_connected(1), 0);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
    uint8_t sticks[4];
    sio_get_pad_sticks(1, sticks);
    for (uint8_t s : sticks)
        EXPECT_EQ(s, 0x80);
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF);
}

// Presses are counted when a state is set, on the change from up to down, so two short presses
// count as two although no poll ran in between.
TEST_F(SioPort, PressCountingSeesShortPresses) {
    sio_connect_pad(0);
    sio_set_pad_state(0xFFFF);
    sio_set_pad_state(0xFFFB); // bit 2 pressed
    sio_set_pad_state(0xFFFF);
    sio_set_pad_state(0xFFFB);
    PSXResolvedDigitalPad pad{};
    ASSERT_EQ(sio_get_resolved_digital_pad(0, &pad), 1);
    EXPECT_EQ(pad.press_count[2], 2u);
    // The held mask is active high, the inverse of the raw state: 0xFFFB becomes 0x0004.
    EXPECT_EQ(pad.held_mask, 0x4u);
}

TEST_F(SioPort, PowerOnKeepsDiagnosticsAndTheStatisticsClearEmptiesThem) {
    sio_connect_pad(0);
    PSXResolvedDigitalPad pad{};
    ASSERT_EQ(sio_get_resolved_digital_pad(0, &pad), 1);
    const uint32_t generation = pad.generation;
    transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    sio_write(DATA, 0x01); // TX enable clear: gated
    const uint32_t irqs = irq_total();
    ASSERT_GT(irqs, 0u);
    sio_init();
    EXPECT_EQ(sio_peek_stat(), 0x0005);
    // Five bytes came from the poll. The gated write counts as a sixth TX write but gets no
    // sequence number.
    EXPECT_EQ(sio_get_seq(), 5u);
    EXPECT_EQ(sio_get_tx_writes(), 6u);
    EXPECT_EQ(sio_get_tx_gated(), 1u);
    EXPECT_EQ(irq_total(), irqs);
    sio_connect_pad(0);
    ASSERT_EQ(sio_get_resolved_digital_pad(0, &pad), 1);
    EXPECT_EQ(pad.generation, generation + 1) << "power-on starts the next press history";
    EXPECT_EQ(pad.held_mask, 0u);
    sio_stats_clear();
    EXPECT_EQ(sio_get_seq(), 0u);
    EXPECT_EQ(sio_get_tx_writes(), 0u);
    EXPECT_EQ(sio_get_tx_gated(), 0u);
    EXPECT_EQ(irq_total(), 0u);
    SioPaceState p{};
    sio_get_pace_state(&p);
    EXPECT_EQ(p.buffer_promoted, 0u);
}

// The synchronous pad mode, a switch read once per process: the test forgets it on both sides.
class SioPortSyncPad : public SioPort {
  protected:
    // The variable has to be set before the cached value is dropped, and both before the port
    // starts, so that no read can store the old setting again.
    void SetUp() override {
        setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
        platform_env_forget_cached();
        SioPort::SetUp();
    }
    // Without this the switch would stay on for later tests in the same process, which expect
    // bytes to take wire time.
    void TearDown() override {
        unsetenv("PSX_SIO_PAD_SYNC_RX");
        platform_env_forget_cached();
    }
};

TEST_F(SioPortSyncPad, PadBytesSkipTheWireAndAcknowledgeLater) {
    sio_connect_pad(0);
    select(0);
    sio_write(DATA, 0x01);
    EXPECT_EQ(sio_get_seq(), 1u) << "processed without wire time";
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    // Bits 0 and 2 are clear as the transmitter is still busy, and bit 7 as no acknowledge is
    // shown yet, although the answer is already in.
    EXPECT_EQ(sio_peek_stat() & 0x85, 0) << "transmitter busy until the acknowledge";
    // The full 1088 + 170 cycles: the answer comes early but the interrupt keeps its usual time.
    EXPECT_EQ(sio_cycles_to_irq(0x80), 1258u);
    SioCardArmAudit audit{};
    sio_get_card_arm_audit(&audit);
    EXPECT_EQ(audit.none.tx_total, 1u) << "no device was active when the byte was written";
    EXPECT_EQ(audit.none.armed, 1u);
    sio_advance(1258);
    EXPECT_EQ(i_stat & 0x80, 0x80u);
    sio_write(CTRL, 0x1013);
    sio_write(DATA, 0x42);
    EXPECT_EQ(sio_peek_rx_data(), 0x41);
    sio_get_card_arm_audit(&audit);
    // The first byte made the pad the active device, so the second one is booked under the pad.
    EXPECT_EQ(audit.pad.tx_total, 1u);
}

// The status reads a wait loop's take-up makes at once: after a quiet read, as many more reads as
// the port says answer alike, each quiet, and making them at once leaves the port (its saved
// section and its access count) as making them one by one does.
TEST_F(SioPort, StatusReadsMadeAtOnceLeaveThePortAsReadsDo) {
    struct Case {
        const char* name;
        // Brings a freshly set up port into the state under test. The lambdas capture nothing, so
        // they convert to a plain function pointer.
        void (*reach)();
        bool alike; // whether reads answer alike after the first
    };
    // The third case is the one where reads differ: the acknowledge level lasts for two of them,
    // so the port may promise none. The fourth uses up accesses first, so that the debug server's
    // turn cuts the run short.
    const Case cases[] = {
        {"idle port", [] {}, true},
        {"byte on the wire",
         [] {
             select(0);
             sio_write(DATA, 0x01);
             sio_advance(500);
         },
         true},
        {"answer in, acknowledge level shown",
         [] {
             select(0);
             sio_write(DATA, 0x01);
             sio_advance(1088 + 170);
         },
         false},
        {"next to the debug server's turn",
         [] {
             for (int i = 0; i < 1019; ++i)
                 sio_read(MODE);
         },
         true},
    };
    struct Port {
        std::vector<uint8_t> section;
        uint32_t accesses;
        bool operator==(const Port&) const = default;
    };
    // The access count is compared next to the saved section because it is a statistic that the
    // section does not hold.
    const auto port = [] {
        Port p{std::vector<uint8_t>(sio_snapshot_bytes()), sio::g_sio.stats.sio_debug_poll_counter};
        sio_snapshot_write(p.section.data());
        return p;
    };
    // Builds the same state from scratch each time, so that the run of single reads and the repeat
    // start out equal. The checks in here are EXPECTs, since an ASSERT cannot be used in a
    // function that returns a value.
    const auto from_first_read = [this](const Case& c) {
        SetUp();
        sio_connect_pad(0);
        c.reach();
        EXPECT_TRUE(sio_status_read_is_quiet()) << c.name;
        return sio_read(STAT);
    };
    for (const Case& c : cases) {
        const uint32_t first = from_first_read(c);
        const uint64_t n = sio_status_reads_alike();
        if (!c.alike) {
            EXPECT_EQ(n, 0u) << c.name;
            continue;
        }
        ASSERT_GT(n, 0u) << c.name;
        // The shortest and the longest run the port allows.
        for (const uint64_t k : {uint64_t{1}, n}) {
            from_first_read(c);
            for (uint64_t i = 0; i < k; ++i) {
                ASSERT_TRUE(sio_status_read_is_quiet()) << c.name << " read " << i;
                ASSERT_EQ(sio_read(STAT), first) << c.name << " read " << i;
            }
            // Past the reads it promised the port lets the debug server in.
            if (k == n) {
                EXPECT_FALSE(sio_status_read_is_quiet()) << c.name;
            }
            // The single reads ask sio_status_read_is_quiet before each read and the repeat does
            // not, so equal ports also show that asking changes nothing.
            const Port by_reads = port();
            from_first_read(c);
            sio_status_reads_repeat(k);
            EXPECT_EQ(port(), by_reads) << c.name << ", " << k << " reads";
        }
    }
}
