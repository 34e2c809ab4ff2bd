// The memory-card protocol on the port and the card image store behind it.
#include "sio_test_support.h"
#include "support/test_support_files.h"

#include "psx/sio/card_recorders.h"
#include "psx/sio/memcard_store.h"
#include "psx/sio/sio_memcard.h"
#include "psx/sio/sio_port.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace sio_test;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, so callers check the size before they index
// into the image.
std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Opening the stream this way truncates an existing file, so the result holds exactly the given
// bytes.
void write_all(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Finds temporaries by the ".tmp." in their names; an empty result means each finished save has
// renamed or removed its own.
std::vector<fs::path> leftovers(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp.") != std::string::npos)
            out.push_back(e.path());
    return out;
}

// Each test gets a fresh directory, but the card store and the port are process-wide, so SetUp has
// to bring both back to a known state.
class Memcard : public ::testing::Test {
  protected:
    void SetUp() override {
        // The codec is cleared before memcard_init, so that the cards are loaded without one set
        // by other code.
        memcard_set_extension_codec(nullptr, nullptr);
        memcard_init(dir.c_str());
        sio_init();
        sio_stats_clear();
    }

    // Sends a whole read command, 140 bytes. In the reply, bytes 0 to 9 are the header, 10 to 137
    // the data, 138 the checksum and 139 the end status.
    std::vector<uint8_t> read_cmd(int socket, uint16_t sector) {
        std::vector<uint8_t> tx = {0x81,
                                   0x52,
                                   0x00,
                                   0x00,
                                   static_cast<uint8_t>(sector >> 8),
                                   static_cast<uint8_t>(sector)};
        tx.resize(140, 0x00);
        return rx_of(transfer(socket, tx));
    }

    // Sends a whole write command: 6 header bytes, 128 data bytes, the checksum and 3 closing
    // bytes, the last of which collects the status. A nonzero low byte in bad spoils the checksum.
    std::vector<Reply> write_cmd(int socket, uint16_t sector, const uint8_t* data, int bad = 0) {
        uint8_t msb = static_cast<uint8_t>(sector >> 8), lsb = static_cast<uint8_t>(sector);
        std::vector<uint8_t> tx = {0x81, 0x57, 0x00, 0x00, msb, lsb};
        // The checksum is the XOR of both sector bytes and all data bytes; the command bytes
        // before them do not count.
        uint8_t check = msb ^ lsb;
        for (int i = 0; i < 128; ++i) {
            tx.push_back(data[i]);
            check ^= data[i];
        }
        tx.push_back(static_cast<uint8_t>(check ^ bad));
        tx.insert(tx.end(), {0x00, 0x00, 0x00});
        return transfer(socket, tx);
    }

    fenwarp_test::TempDir temp_{"sio"};
    // Must stay below temp_: members are initialised in declaration order, and this one reads the
    // path from temp_.
    const std::string dir = temp_.path().string();
};

} // namespace

TEST_F(Memcard, MissingCardIsCreatedFormatted) {
    auto img = read_all(fs::path(dir) / "card1.mcd");
    ASSERT_EQ(img.size(), 131072u);
    EXPECT_EQ(img[0], 'M');
    EXPECT_EQ(img[1], 'C');
    // The last byte of a frame is the XOR of the 127 before it; here 'M' ^ 'C' = 0x4D ^ 0x43 =
    // 0x0E.
    EXPECT_EQ(img[127], 0x0E);
    // Frames 1 to 15 are the directory, one for each block, and 0xA0 marks a free one. The 0xFF
    // bytes of the link come as a pair and cancel, so the checksum is 0xA0 again.
    for (int f = 1; f <= 15; ++f) {
        EXPECT_EQ(img[f * 128], 0xA0);
        EXPECT_EQ(img[f * 128 + 8], 0xFF);
        EXPECT_EQ(img[f * 128 + 127], 0xA0);
    }
    EXPECT_EQ(img[16 * 128], 0xFF);
    EXPECT_EQ(img[16 * 128 + 127], 0x00);
    // Frame 63, the last of the first block, repeats the header frame.
    EXPECT_TRUE(std::equal(img.begin(), img.begin() + 128, img.begin() + 63 * 128));
    // The header block is 64 frames of 128 bytes, so 0x2000 is where the saved data begins.
    for (size_t i = 0x2000; i < img.size(); ++i)
        ASSERT_EQ(img[i], 0xFF) << i;
    EXPECT_TRUE(fs::exists(fs::path(dir) / "card2.mcd"));
    EXPECT_TRUE(leftovers(dir).empty());
    MemcardSummary s{};
    EXPECT_EQ(memcard_summary_path((fs::path(dir) / "card1.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.used_blocks, 0);
    EXPECT_EQ(s.total_blocks, 15);
    EXPECT_EQ(s.file_size, 131072u);
}

TEST_F(Memcard, GetIdAnswersAndFlagClearsAfterWrite) {
    std::vector<uint8_t> id = {0x81, 0x53, 0, 0, 0, 0, 0, 0, 0, 0};
    auto r = transfer(0, id);
    // Byte 1 is the FLAG, with 0x08 set until the first write. 0x5A 0x5D is the card ID, and the
    // last two bytes read 0xFF because the command has already ended.
    EXPECT_EQ(rx_of(r),
              (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80, 0xFF, 0xFF}));
    // A card acknowledges a byte only when it expects another, so the eighth byte, the last of the
    // reply, gets none.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(r[i].ack) << i;
    EXPECT_FALSE(r[7].ack);
    uint8_t data[128] = {};
    write_cmd(0, 0x40, data);
    EXPECT_EQ(rx_of(transfer(0, id))[1], 0x00);
    EXPECT_EQ(rx_of(transfer(1, id))[1], 0x08); // each socket keeps its own FLAG
}

TEST_F(Memcard, ReadsOfFormattedAndOutOfRangeSectors) {
    struct Case {
        uint16_t sector;
        uint8_t first, check, end;
    };
    // Sector 0 gives checksum 0 because a frame XORed with its own checksum cancels out. 0x400 is
    // one past the last sector: 128 bytes of 0xFF cancel too, which leaves the address byte 0x04,
    // and the end status is 0xFF instead of 'G'.
    for (const Case& c : {Case{0x000, 0x4D, 0x00, 'G'}, Case{0x400, 0xFF, 0x04, 0xFF}}) {
        auto rx = read_cmd(0, c.sector);
        std::vector<uint8_t> head(rx.begin(), rx.begin() + 10);
        // The last two header bytes echo the requested sector, even when it is out of range.
        EXPECT_EQ(head, (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D,
                                              static_cast<uint8_t>(c.sector >> 8),
                                              static_cast<uint8_t>(c.sector)}));
        EXPECT_EQ(rx[10], c.first);
        if (c.sector == 0x400) {
            for (int i = 0; i < 128; ++i)
                EXPECT_EQ(rx[10 + i], 0xFF);
        }
        EXPECT_EQ(rx[138], c.check);
        EXPECT_EQ(rx[139], c.end);
    }
    const CardReadSummaryRecord* rec = nullptr;
    // Only a lower bound, as the recorder is not reset in this fixture and may hold earlier reads.
    EXPECT_GE(card_read_summary_get(&rec), 1u);
}

TEST_F(Memcard, WriteIsPublishedBeforeItsStatus) {
    uint8_t data[128];
    for (int i = 0; i < 128; ++i)
        data[i] = static_cast<uint8_t>(i * 3);
    auto r = write_cmd(0, 0x41, data);
    EXPECT_EQ(r.back().rx, 'G');
    EXPECT_FALSE(r.back().ack);
    // The file is read with no flush call in between: once the guest sees 'G', the sector must
    // already be on disk.
    auto img = read_all(fs::path(dir) / "card1.mcd");
    ASSERT_EQ(img.size(), 131072u);
    EXPECT_TRUE(std::equal(data, data + 128, img.begin() + 0x41 * 128));
    auto rx = read_cmd(0, 0x41);
    EXPECT_TRUE(std::equal(data, data + 128, rx.begin() + 10));
    EXPECT_TRUE(leftovers(dir).empty());

    // A wrong checksum changes nothing on disk and answers 'N'; out of range answers 0xFF.
    uint8_t other[128];
    std::fill(std::begin(other), std::end(other), 0x11);
    // Flipping one bit of the checksum is enough to have the write refused.
    EXPECT_EQ(write_cmd(0, 0x41, other, 1).back().rx, 'N');
    EXPECT_EQ(write_cmd(0, 0x400, other).back().rx, 0xFF);
    // Comparing the whole image also catches a refused write that landed in some other sector.
    EXPECT_EQ(read_all(fs::path(dir) / "card1.mcd"), img);
}

TEST_F(Memcard, AbandonedReadClosesTransactionAndArmsHandoff) {
    // Taken as a baseline, so the test does not depend on transactions closed earlier.
    uint32_t closed = sio_get_card_txns(nullptr, nullptr, nullptr);
    // Stops after three bytes, well short of the 140 of a full read, so the end of the transfer
    // has to close the transaction.
    transfer(0, {0x81, 0x52, 0x00});
    const SioCardTxn* ring = nullptr;
    uint32_t idx = 0;
    int open = 1;
    ASSERT_EQ(sio_get_card_txns(&ring, &idx, &open), closed + 1);
    // idx is the slot to be written next, so the newest transaction is the one before it. Adding
    // the capacity first keeps the unsigned index from wrapping below zero when idx is 0.
    const SioCardTxn& t = ring[(idx + SIO_CARD_TXN_CAPACITY - 1) % SIO_CARD_TXN_CAPACITY];
    EXPECT_EQ(t.end_reason, TXN_ABORT_OTHER);
    EXPECT_EQ(t.bytes, 3);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(sio_card_handoff_armed(), 1);
    // The card is idle for the next select period.
    EXPECT_EQ(sio_card_protocol_active(), 0);
    // A new command starts from its first byte again, and the FLAG is still set because nothing
    // was written.
    EXPECT_EQ(rx_of(transfer(0, {0x81, 0x53, 0, 0}))[1], 0x08);
}

TEST_F(Memcard, EmptySocketNeverAcknowledges) {
    // A null path with 1 selects the default card of the directory; 0 leaves the socket empty.
    MemcardSlotChoice choices[2] = {{nullptr, 1}, {nullptr, 0}};
    memcard_init_slots(dir.c_str(), choices);
    auto r = transfer(1, {0x81, 0x53});
    // With no card to answer, the line reads 0xFF, the same value a present card gives for byte 0.
    // Only the missing acknowledge tells the two apart.
    EXPECT_EQ(r[0].rx, 0xFF);
    EXPECT_FALSE(r[0].ack);
    EXPECT_TRUE(transfer(0, {0x81, 0x53})[0].ack);
}

TEST_F(Memcard, ShortOrUnreadableFilesAreNeverReplaced) {
    fs::path p = fs::path(dir) / "short.mcd";
    // One byte less than a card image, so the file must be refused rather than padded or
    // formatted.
    std::vector<uint8_t> shorty(131071, 0x77);
    write_all(p, shorty);
    MemcardSlotChoice choices[2] = {{p.c_str(), 1}, {nullptr, 0}};
    memcard_init_slots(dir.c_str(), choices);
    EXPECT_EQ(memcard_is_present(0), 0);
    uint8_t sector[128] = {};
    // A refused card takes no writes, so the flush below has nothing that could overwrite the
    // user's file.
    EXPECT_EQ(memcard_write_sector(0, 1, sector), -1);
    memcard_flush_all();
    EXPECT_EQ(read_all(p), shorty);
    // A path that would have to be cut names another file: refused.
    std::string longp = dir + "/" + std::string(600, 'x') + ".mcd";
    MemcardSlotChoice long_choice[2] = {{longp.c_str(), 1}, {nullptr, 0}};
    memcard_init_slots(dir.c_str(), long_choice);
    EXPECT_EQ(memcard_is_present(0), 0);
}

TEST_F(Memcard, StoreKeepsTrailingBytesAndSkipsTakenTempNames) {
    fs::path p = fs::path(dir) / "ext.mcd";
    // A full image followed by ten extra bytes, which the store must carry through a save
    // unchanged.
    std::vector<uint8_t> file(131072 + 10);
    memcard_format(file.data());
    for (int i = 0; i < 10; ++i)
        file[131072 + i] = static_cast<uint8_t>(0xE0 + i);
    write_all(p, file);
    MemcardSlotChoice choices[2] = {{p.c_str(), 1}, {nullptr, 0}};
    // No directory is needed here, as the first slot names its own file and the second is empty.
    memcard_init_slots(nullptr, choices);
    ASSERT_EQ(memcard_is_present(0), 1);
    uint8_t sector[128];
    std::fill(std::begin(sector), std::end(sector), 0x5A);
    // Changes the card in memory; the explicit flush is what brings it to the file.
    ASSERT_EQ(memcard_write_sector(0, 100, sector), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    auto back = read_all(p);
    ASSERT_EQ(back.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin() + 131072, file.end(), back.begin() + 131072));
    EXPECT_EQ(back[100 * 128], 0x5A);
    // A second flush of an unchanged card writes nothing.
    fs::remove(p);
    memcard_flush(0);
    EXPECT_FALSE(fs::exists(p));
    // Sectors run from 0 to 0x3FF, and both directions refuse the first one past the end.
    EXPECT_EQ(memcard_read_sector(0, 0x400, sector), -1);
    EXPECT_EQ(memcard_write_sector(0, 0x400, sector), -1);
}

TEST_F(Memcard, TakenTemporaryNamesAreSkippedAndNeverTouched) {
    fs::path p = fs::path(dir) / "card1.mcd";
    auto before = read_all(p);
    // Builds the names the store itself tries: card path, process id and attempt number. If that
    // scheme changes, the blockers no longer block and this test has to follow.
    auto blocker = [&](unsigned n) {
        return fs::path(p.string() + ".tmp." + std::to_string(getpid()) + "." + std::to_string(n));
    };
    // The attempt counter is process-wide: cover a wide window of its next values.
    constexpr unsigned WINDOW = 4096;
    for (unsigned n = 0; n < WINDOW; ++n)
        write_all(blocker(n), {1});
    uint8_t sector[128] = {};
    ASSERT_EQ(memcard_write_sector(0, 70, sector), 0);
    sector[0] = 0x99;
    ASSERT_EQ(memcard_write_sector(0, 71, sector), 0);
    memcard_flush(0);
    // The flush gives up after its limit of attempts, reports the failure and leaves the old card
    // file as it was.
    EXPECT_EQ(memcard_last_flush_result(0), -1); // 32 taken names in a row
    EXPECT_EQ(read_all(p), before);
    // Free one name in every sixteen: the next free one is found.
    for (unsigned n = 15; n < WINDOW; n += 16)
        fs::remove(blocker(n));
    // No sector is written in between: a failed flush has to keep the card marked as changed, or
    // this one would write nothing.
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_EQ(read_all(p)[71 * 128], 0x99);
    for (unsigned n = 0; n < WINDOW; ++n) {
        // The freed names are left out, since their files are gone.
        if (n % 16 == 15) continue;
        // A blocker must still hold its single byte; the store may neither overwrite nor delete a
        // file it did not create.
        ASSERT_EQ(read_all(blocker(n)), std::vector<uint8_t>{1}) << n;
        fs::remove(blocker(n));
    }
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(Memcard, KilledWriterNeverLeavesATornCard) {
    fs::path p = fs::path(dir) / "card1.mcd";
    for (int round = 0; round < 20; ++round) {
        // The child inherits the loaded card and saves to the same path as the parent reads.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            uint8_t sector[128];
            // The loop has no exit, so the child can never run on into the rest of the test; only
            // the kill ends it.
            for (unsigned i = 0;; ++i) {
                std::fill(std::begin(sector), std::end(sector), static_cast<uint8_t>(i));
                // Stays within sectors 64 to 963: inside the card and clear of the header block,
                // so the 'M' checked below must survive every round.
                memcard_write_sector(0, 64 + (i % 900), sector);
                memcard_flush(0);
            }
        }
        // The wait grows from 2000 to 11500 microseconds over the rounds, so the kill lands at
        // different points of a save.
        usleep(2000 + round * 500);
        kill(child, SIGKILL);
        int status = 0;
        // Waiting for the child to be gone makes sure nothing still writes while the image is
        // read.
        waitpid(child, &status, 0);
        auto img = read_all(p);
        // Wherever the kill fell, the card path must name a complete image, either the old or the
        // new one.
        ASSERT_EQ(img.size(), 131072u) << "round " << round;
        EXPECT_EQ(img[0], 'M');
        for (const auto& t : leftovers(dir))
            fs::remove(t); // a killed writer's temporary is never the card itself
    }
}

TEST_F(Memcard, PresentHoldAndDataWriteWatch) {
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    // The transfer is driven byte by byte here, because the hold has to be seen while the exchange
    // is still open.
    select(0);
    for (uint8_t b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})
        xfer(b); // up to the first data byte of sector 0 ('M')
    // Clears the recorder first, so that an armed watch can only come from the read on the next
    // line.
    card_data_writes_reset();
    EXPECT_EQ(sio_read(DATA), 0x4Du); // the guest reads the byte again: the watch arms
    // A store of the same byte counts as the guest putting the card data into memory, and returns
    // 1 as the watch fires.
    EXPECT_EQ(card_data_writes_check(0x1000, 0x4D, 1), 1);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    // The hold lasts while fewer than 5644800 cycles have passed since the last byte: one short of
    // that still holds, one more ends it.
    psx_cycle_count += 5644799;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count += 1;
    EXPECT_EQ(sio_hold_present_for_card(), 0); // stalled exchange: stop waiting
    // Another byte shows the exchange is alive and starts the wait afresh.
    xfer(0x00);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    // Ending the select drops the hold at once, without waiting for the cycle limit.
    deselect();
    EXPECT_EQ(sio_hold_present_for_card(), 0);
}
