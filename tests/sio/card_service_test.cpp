// The memory-card service through its function table, over small card images built here.
#include "psx/sio/card_service.h"
#include "psx/sio/memcard_file.h"
#include "sio/card_images.h"
#include "support/test_support_files.h"
#include "util/psx_hash.h"
#include "util/psx_hash_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using fenwarp_test::read_bytes;
using fenwarp_test::TempDir;
using fenwarp_test::write_bytes;

namespace {

using namespace card_images;

// Gives the top left pixel of the first icon frame as eight hex digits in the order red, green,
// blue, alpha.
std::string hex_pixel(const RecompCardSaveInfo& s) {
    char out[16];
    std::snprintf(out, sizeof(out), "%02x%02x%02x%02x", s.frames[0][0], s.frames[0][1],
                  s.frames[0][2], s.frames[0][3]);
    return out;
}

// Backup files carry the start of this digest in their names, so the tests use it to work out
// which names to expect.
std::string sha_hex(const Bytes& b) {
    uint8_t d[32];
    psx_sha256_compute(b.data(), b.size(), d);
    return psx_sha256_hex(d);
}

// A temporary folder on another volume than the test folder (a tmpfs), when the box has one.
class OtherVolume {
  public:
    // mkdtemp replaces the X's in name itself. When it fails, path_ stays empty, which the test
    // reads as a reason to skip.
    OtherVolume() {
        char name[] = "/dev/shm/card_service_test_XXXXXX";
        if (::mkdtemp(name) != nullptr) path_ = name;
    }
    ~OtherVolume() {
        // The error_code form does not throw on a failed removal, which matters inside a
        // destructor.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Runs each test in a temporary working folder with two card files: a.mcd holds the saves DEMO
// (blocks 1 and 2) and Level 3 (block 3), b.mcd is formatted and empty. The service is used only
// through its function table, and each test opens it itself.
class CardService : public ::testing::Test {
  protected:
    // The test's folder is the working folder; the program's folder is another one inside it.
    void SetUp() override {
        // The working folder belongs to the whole process, so it is noted here and restored in
        // TearDown, before dir_ is destroyed.
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        fs::create_directory(program_);
        api_ = card_service_table(program_);
        write_bytes(dir_ / "a.mcd", card_a());
        write_bytes(dir_ / "b.mcd", formatted());
    }
    void TearDown() override {
        // svc_ is null when a test skipped before opening the service.
        if (svc_) api_->close(svc_);
        fs::current_path(old_cwd_);
    }
    void open() {
        svc_ = api_->open();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(svc_, nullptr);
    }
    // The load order matters: both slots draw revisions from one counter, so slot 0 gets 1 and
    // slot 1 gets 2, and later checks rely on these numbers.
    void open_both() {
        open();
        ASSERT_EQ(cmd(kCardOpLoad, 0, 0, 0, 0, 0, path("a.mcd")), "");
        ASSERT_EQ(cmd(kCardOpLoad, 1, 0, 0, 0, 0, path("b.mcd")), "");
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    // "" on success, else the service's message.
    std::string cmd(int op, int slot, uint64_t value, int target, int confirmed, uint64_t revision,
                    const std::string& file = "") {
        // The request's fields have another order than this function's parameters: target and
        // confirmed come before value and revision.
        RecompCardRequest rq{op, slot, target, confirmed, value, revision, file.c_str()};
        // The filler shows up a command that fails without writing a message; with an empty buffer
        // it would look like success.
        char error[kCardErrorBytes] = "untouched";
        return api_->command(svc_, &rq, error, sizeof(error)) ? "" : error;
    }
    // The slot must have held a card: card_state returns null for one that never did, and this
    // would dereference it.
    uint64_t rev(int slot) { return state(slot)->revision; }
    const RecompCardState* state(int slot) { return api_->card_state(svc_, slot); }
    // The revision sent is the source card's, since the index refers to its list of saves.
    std::string copy(int from, uint64_t index, int to) {
        return cmd(kCardOpCopy, from, index, to, 0, rev(from));
    }
    // A null note and an empty one mean the same to the tests.
    std::string note(int slot) { return state(slot)->note ? state(slot)->note : ""; }

    const RecompLauncherCCardApi* api_ = nullptr;
    void* svc_ = nullptr;
    // dir_ must stay above program_, whose initial value is made from it.
    TempDir dir_{"card_service"};
    fs::path program_ = dir_ / "program";
    fs::path old_cwd_;
};

TEST_F(CardService, ReadsTheCardsAndTheirSaves) {
    EXPECT_EQ(api_->version, 1u);
    open();
    EXPECT_EQ(state(0), nullptr) << "a slot that never held a card has nothing to show";
    ASSERT_EQ(cmd(kCardOpLoad, 0, 0, 0, 0, 0, path("a.mcd")), "");
    ASSERT_EQ(cmd(kCardOpLoad, 1, 0, 0, 0, 0, path("b.mcd")), "");
    const RecompCardState* a = state(0);
    EXPECT_EQ(std::string(a->path), path("a.mcd"));
    EXPECT_EQ(std::string(a->error), "");
    EXPECT_EQ(note(0), "");
    EXPECT_EQ(a->present, 1);
    EXPECT_EQ(a->valid, 1);
    EXPECT_EQ(a->structure_ok, 1);
    EXPECT_EQ(a->writable, 1);
    EXPECT_EQ(a->dirty, 0);
    // A card has 15 blocks for saves, and the two saves take 2 + 1 of them.
    EXPECT_EQ(a->free_blocks, 12);
    // Bit 0 stands for block 1, so blocks 1, 2 and 3 give binary 111.
    EXPECT_EQ(a->used_blocks, 0x0007);
    EXPECT_EQ(a->revision, 1u);
    ASSERT_EQ(a->save_count, 2u);
    const RecompCardSaveInfo& demo = a->saves[0];
    EXPECT_STREQ(demo.file_name, "BASLUS-00001DEMO");
    // The title is stored as full-width Shift-JIS letters and shown as plain ASCII; raw_title
    // keeps the stored bytes.
    EXPECT_STREQ(demo.title, "DEMO");
    EXPECT_EQ(std::string(demo.raw_title), kDemo.title);
    EXPECT_STREQ(demo.region, "America");
    // The id is the ten characters after the two region letters of the file name.
    EXPECT_STREQ(demo.game_id, "SLUS-00001");
    EXPECT_EQ(demo.size, 16384u);
    EXPECT_EQ(demo.block_count, 2u);
    // The low digit of the icon flag gives the frame count: 0x11 is one frame, and 0x13 below is
    // three.
    EXPECT_EQ(demo.frame_count, 1u);
    // Palette colour 1 is 0x001F, whose low five bits are red at full strength: 31 becomes ff.
    EXPECT_EQ(hex_pixel(demo), "ff0000ff");
    // The first icon byte is 0x01. Its low half gives pixel 0 colour 1, its high half gives pixel
    // 1 colour 0; byte 4 + 3 is the alpha of pixel 1.
    EXPECT_EQ(demo.frames[0][4 + 3], 0) << "palette colour 0 is transparent";
    const RecompCardSaveInfo& level = a->saves[1];
    EXPECT_STREQ(level.title, "Level 3");
    EXPECT_STREQ(level.region, "Europe");
    EXPECT_STREQ(level.game_id, "SLES-00002");
    EXPECT_EQ(level.size, 8192u);
    EXPECT_EQ(level.frame_count, 3u);
    // Blue sits in the top five colour bits, so 0x7C00 is pure blue.
    EXPECT_EQ(hex_pixel(level), "0000ffff");
    const RecompCardState* b = state(1);
    EXPECT_EQ(b->free_blocks, 15);
    EXPECT_EQ(b->used_blocks, 0);
    EXPECT_EQ(b->revision, 2u);
    EXPECT_EQ(b->save_count, 0u);
}

TEST_F(CardService, StructureProblemsAndTails) {
    // Each case alters a fresh copy of card_a and may append tail bytes. valid tells whether it is
    // a card at all, structure whether its directory holds together, and writable whether the file
    // can be saved in place.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
        size_t tail;
        int valid, structure, writable;
        size_t saves;
        std::string note;
    };
    auto state5 = [](Bytes& c) {
        entry(c, 5)[0] = 0x77;
        // The check byte is made right again after the change, so the bad state is the only
        // problem to be found. Most of the cases below do the same.
        set_check(entry(c, 5));
    };
    // A broken chain hides just the save it belongs to, so the other one is still listed. A wrong
    // check byte, an unknown state or a stray block hides no save. A tail of up to 131072 bytes is
    // kept, and one byte more makes the card read-only.
    const std::vector<Case> cases = {
        {"intact", [](Bytes&) {}, 0, 1, 1, 1, 2, ""},
        {"unknown state", state5, 0, 1, 0, 1, 2, "Directory entry 5 has an unknown block state."},
        {"check byte", [](Bytes& c) { entry(c, 3)[kFrame - 1] ^= 1; }, 0, 1, 0, 1, 2,
         "Directory entry 3 has a wrong check byte."},
        {"next out of the card",
         [](Bytes& c) {
             // The pointer holds the block number less one, so 20 means block 21, past the last
             // block, 15.
             entry(c, 1)[8] = 20;
             set_check(entry(c, 1));
         },
         0, 1, 0, 1, 1, "Directory entry 1: a save's block chain is broken."},
        {"loop",
         [](Bytes& c) {
             // Pointer 0 is block 1, the save's own first block, so following the chain would
             // never end.
             entry(c, 1)[8] = 0;
             set_check(entry(c, 1));
         },
         0, 1, 0, 1, 1, "Directory entry 1: a save's block chain is broken."},
        {"size not the chain's",
         [](Bytes& c) {
             // Byte 5 is the second byte of the size. It turns 0x2000 (8192, one block) into
             // 0x4000 (two blocks), while the chain still has one.
             entry(c, 3)[5] = 0x40;
             set_check(entry(c, 3));
         },
         0, 1, 0, 1, 1, "Directory entry 3: a save's block chain is broken."},
        {"empty name",
         [](Bytes& c) {
             entry(c, 3)[0x0A] = 0;
             set_check(entry(c, 3));
         },
         0, 1, 0, 1, 1, "Directory entry 3: a save's block chain is broken."},
        {"name without its NUL",
         [](Bytes& c) {
             // The name field has room for 20 characters and a NUL. 21 letters fill it to the end
             // and leave no terminator.
             std::memset(entry(c, 3) + 0x0A, 'X', 21);
             set_check(entry(c, 3));
         },
         0, 1, 0, 1, 1, "Directory entry 3: a save's block chain is broken."},
        {"block outside a chain",
         [](Bytes& c) {
             std::memset(entry(c, 7), 0, kFrame);
             // 0x53 marks the last block of a chain, but no save's chain leads to block 7.
             entry(c, 7)[0] = 0x53;
             entry(c, 7)[8] = entry(c, 7)[9] = 0xFF;
             set_check(entry(c, 7));
         },
         0, 1, 0, 1, 2, "Directory entry 7: a save's block chain is broken."},
        {"broken sector in use",
         [](Bytes& c) {
             // Frames from 16 on list replaced sectors. Four zero bytes name sector 0 where an
             // unused entry holds all ones.
             std::memset(entry(c, 16), 0, 4);
             set_check(entry(c, 16));
         },
         0, 1, 0, 1, 2, "The broken-sector list is in use."},
        {"no card header", [](Bytes& c) { c[0] = 'X'; }, 0, 0, 0, 1, 2, ""},
        {"kept tail", [](Bytes&) {}, 10, 1, 1, 1, 2,
         "The file holds 10 bytes after the card image; they are kept."},
        {"dropped tail", [](Bytes&) {}, MEMCARD_SIZE + 1, 1, 1, 0, 2,
         "The file holds more than 131072 bytes after the card image; this card can only be "
         "read."},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes card = card_a();
        c.spoil(card);
        // The tail bytes are not zero, so they cannot pass for an absence of data.
        card.resize(card.size() + c.tail, 0x5A);
        write_bytes(dir_ / "x.mcd", card);
        ASSERT_EQ(cmd(kCardOpLoad, 0, 0, 0, 0, 0, path("x.mcd")), "");
        EXPECT_EQ(state(0)->valid, c.valid);
        EXPECT_EQ(state(0)->structure_ok, c.structure);
        EXPECT_EQ(state(0)->writable, c.writable);
        EXPECT_EQ(state(0)->save_count, c.saves);
        EXPECT_EQ(note(0), c.note);
        // The request is confirmed and has the current revision, so the damaged structure is the
        // only ground for refusal. It applies even though writable is still 1.
        if (!c.structure) {
            EXPECT_EQ(cmd(kCardOpDelete, 0, 0, 0, 1, rev(0)),
                      "Memory Card 1 has errors, so it cannot be changed.");
        }
    }
}

TEST_F(CardService, TitlesIconsRegionsAndGameIds) {
    struct Case {
        SaveSpec save;
        const char* title;
        const char* region;
        const char* game_id;
        uint32_t frames;
        const char* pixel;
    };
    // The first title has a full-width space, A and a, which become ASCII; the second has
    // half-width kana and a kanji, which become UTF-8. An invalid pair gives two question marks, a
    // lone lead byte at the end one. Icon flag 0x14 gives no frames. An id needs capitals and its
    // full ten characters, so "slus-00001" and "SLUS-0001" give none. Without a title frame the
    // file name serves as the title.
    const std::vector<Case> cases = {
        {{"BISLPS-00003X", {1}, "\x81\x40\x82\x60\x82\x81", 0x12, 0x03E0},
         " Aa",
         "Japan",
         "SLPS-00003",
         2,
         "00ff00ff"},
        {{"BASCUSP12345", {1}, "\xB1\x88\x9F", 0x11, 0x4210},
         "ｱ亜",
         "America",
         "SCUSP12345",
         1,
         "848484ff"},
        {{"BEslus-00001",
          {1},
          "A\x82\xFF"
          "B",
          0x14,
          0x001F},
         "A??B",
         "Europe",
         "",
         0,
         ""},
        {{"BXSLUS-0001", {1}, "end\x82", 0x13, 0x001F}, "end?", "Unknown", "", 3, "ff0000ff"},
        {{"BASLUS-00009NOSC", {1}, "", 0x11, 0, false},
         "BASLUS-00009NOSC",
         "America",
         "SLUS-00009",
         0,
         ""},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.save.name);
        Bytes card = formatted();
        put_save(card, c.save);
        write_bytes(dir_ / "t.mcd", card);
        ASSERT_EQ(cmd(kCardOpLoad, 0, 0, 0, 0, 0, path("t.mcd")), "");
        ASSERT_EQ(state(0)->save_count, 1u);
        const RecompCardSaveInfo& s = state(0)->saves[0];
        EXPECT_STREQ(s.title, c.title);
        EXPECT_STREQ(s.region, c.region);
        EXPECT_STREQ(s.game_id, c.game_id);
        EXPECT_EQ(s.frame_count, c.frames);
        // Without frames there is no pixel to read. For colour 0x4210 each channel is 16 of 31,
        // widened to eight bits as 16 * 8 + 16 / 4 = 132, hex 84.
        if (c.frames > 0) {
            EXPECT_EQ(hex_pixel(s), c.pixel);
        }
    }
}

TEST_F(CardService, AMissingCardCanBeANewEmptyCard) {
    open();
    ASSERT_EQ(cmd(kCardOpLoad, 0, 0, 0, 0, 0, path("a.mcd")), "");
    // The value field carries the flag that allows a missing file; without it the same load is an
    // error.
    ASSERT_EQ(cmd(kCardOpLoad, 1, kCardLoadNewWhenMissing, 0, 0, 0, path("new.mcd")), "");
    const RecompCardState* st = state(1);
    EXPECT_STREQ(st->path, path("new.mcd").c_str());
    EXPECT_EQ(st->present, 1);
    EXPECT_EQ(st->valid, 1);
    EXPECT_EQ(st->writable, 1);
    // An empty draft with no file behind it does not count as changed.
    EXPECT_EQ(st->dirty, 0);
    EXPECT_EQ(st->free_blocks, 15);
    EXPECT_EQ(st->save_count, 0u);
    EXPECT_EQ(note(1), "A new, empty card: its file is made when you save it, or when the game "
                       "starts.");
    // The load itself must not create the file, or looking at a path would leave an empty card
    // behind.
    EXPECT_FALSE(fs::exists(dir_ / "new.mcd"));
    // The draft takes saves like any card; discarding them gives the empty card back.
    ASSERT_EQ(copy(0, 0, 1), "");
    EXPECT_EQ(state(1)->save_count, 1u);
    EXPECT_EQ(state(1)->dirty, 1);
    // With no file to return to, discarding goes back to the empty card the slot began with.
    ASSERT_EQ(cmd(kCardOpDiscard, 1, 0, 0, 1, rev(1)), "");
    EXPECT_EQ(state(1)->save_count, 0u);
    EXPECT_EQ(state(1)->free_blocks, 15);
    // Only a file that does not exist is a new card: a folder stays an error.
    EXPECT_EQ(cmd(kCardOpLoad, 1, kCardLoadNewWhenMissing, 0, 0, 0, dir_.path().string())
                  .rfind("Cannot read " + dir_.path().string(), 0),
              0u);
}

TEST_F(CardService, LoadFailuresKeepTheSlot) {
    open_both();
    EXPECT_EQ(cmd(kCardOpLoad, 1, 0, 0, 0, 0, path("missing.mcd")),
              "Cannot read " + path("missing.mcd") + ": No such file or directory.");
    // One byte less than a whole card is the closest size that must be refused.
    write_bytes(dir_ / "short.mcd", Bytes(MEMCARD_SIZE - 1));
    EXPECT_EQ(cmd(kCardOpLoad, 1, 0, 0, 0, 0, path("short.mcd")),
              path("short.mcd") + " is not a memory card image (131071 bytes, a card has 131072).");
    // A failed load replaces neither the path nor the draft, and the revision stays, so requests
    // based on the earlier state still hold.
    EXPECT_EQ(std::string(state(1)->path), path("b.mcd"));
    EXPECT_EQ(rev(1), 2u);
    EXPECT_EQ(cmd(12, 0, 0, 0, 0, 0), "Unknown card operation 12.");
    EXPECT_EQ(cmd(kCardOpLoad, 2, 0, 0, 0, 0, path("a.mcd")), "No card slot 2.");
    // Slot 0 is valid here; the target slot is the one out of range, and it is checked too.
    EXPECT_EQ(cmd(kCardOpCopy, 0, 0, -1, 0, rev(0)), "No card slot -1.");
    RecompCardRequest rq{kCardOpLoad, 0, 0, 0, 0, 0, ""};
    char error[kCardErrorBytes] = "";
    // The service pointer is tested before anything is looked up through it, and a message is
    // still written.
    EXPECT_EQ(api_->command(nullptr, &rq, error, sizeof(error)), 0);
    EXPECT_STREQ(error, "No card service");
}

TEST_F(CardService, CopyAndDeleteEditTheDraftOnly) {
    open_both();
    EXPECT_EQ(copy(0, 0, 1), "");
    EXPECT_EQ(state(1)->dirty, 1);
    EXPECT_EQ(state(1)->free_blocks, 13);
    EXPECT_EQ(state(1)->used_blocks, 0x0003);
    // The revisions 1 and 2 went to the two loads, so the first edit gets 3, whichever slot it is
    // in.
    EXPECT_EQ(rev(1), 3u);
    EXPECT_EQ(read_bytes(dir_ / "b.mcd"), formatted()) << "only the draft changes";
    EXPECT_EQ(copy(0, 0, 1), "Memory Card 2 already holds BASLUS-00001DEMO.");
    // The request gives revision 9 while the card is at 1. An index chosen from an older list
    // could point at another save, so the request is refused.
    EXPECT_EQ(cmd(kCardOpCopy, 0, 0, 1, 0, 9), "Memory Card 1 changed; review it and try again.");
    EXPECT_EQ(copy(0, 5, 1), "Memory Card 1 has no save 5.");
    // The copy made above is a full save, so copying it back meets the original's name.
    EXPECT_EQ(copy(1, 0, 0), "Memory Card 1 already holds BASLUS-00001DEMO.");

    // Delete keeps names, sizes and pointers; the blocks become free and are reused lowest first.
    EXPECT_EQ(cmd(kCardOpDelete, 0, 0, 0, 0, rev(0)), "The operation was not confirmed.");
    // Two of the three used blocks become free, which leaves only block 3, bit 2 of the mask.
    EXPECT_EQ(cmd(kCardOpDelete, 0, 0, 0, 1, rev(0)), "");
    EXPECT_EQ(state(0)->free_blocks, 14);
    EXPECT_EQ(state(0)->used_blocks, 0x0004);
    EXPECT_EQ(state(0)->save_count, 1u);
    EXPECT_EQ(state(0)->structure_ok, 1);
    EXPECT_EQ(copy(1, 0, 0), "") << "the deleted save's name no longer counts";
    // The save goes back into blocks 1 and 2, the lowest free ones, and so is listed first again.
    EXPECT_EQ(state(0)->used_blocks, 0x0007);
    EXPECT_STREQ(state(0)->saves[0].file_name, "BASLUS-00001DEMO");

    // A save spread over the lowest free blocks, not contiguous ones.
    Bytes gaps = formatted();
    put_save(gaps, {"BASLUS-00010A", {1, 2, 3}, "A"});
    put_save(gaps, {"BASLUS-00011B", {5}, "B"});
    // With blocks 1 to 3, 5 and 7 to 15 taken, only 4 and 6 are free, so the two-block save has to
    // be split.
    for (int b = 7; b <= 15; ++b)
        put_save(gaps, {"BASLUS-0002" + std::to_string(b), {b}, "C"});
    write_bytes(dir_ / "gaps.mcd", gaps);
    // This load replaces slot 1's unsaved copy without asking for confirmation.
    ASSERT_EQ(cmd(kCardOpLoad, 1, 0, 0, 0, 0, path("gaps.mcd")), "");
    ASSERT_EQ(copy(0, 0, 1), "");
    EXPECT_EQ(copy(0, 1, 1), "Memory Card 2 has 0 free blocks; the save needs 1.");
    uint64_t index = 0;
    // The save is found by name, as its place in the list depends on the block it landed in. If it
    // is missing, index ends at save_count and the export below fails.
    while (index < state(1)->save_count &&
           std::string(state(1)->saves[index].file_name) != "BASLUS-00001DEMO")
        ++index;
    ASSERT_EQ(cmd(kCardOpExport, 1, index, 0, 0, rev(1), path("out.mcs")), "");
    const Bytes mcs = read_bytes(dir_ / "out.mcs");
    // A single-save file is the directory frame, 128 bytes, followed by the save's blocks in chain
    // order.
    ASSERT_EQ(mcs.size(), kFrame + 2 * kBlock);
    EXPECT_EQ(mcs[0], 0x51);
    EXPECT_EQ(mcs[8], 5) << "block 4 chains to block 6 (pointer 5)";
    Bytes a = card_a();
    // The export must follow the chain from block 4 to block 6; copying two neighbouring blocks
    // would bring in block 5 of another save.
    EXPECT_TRUE(std::equal(mcs.begin() + kFrame, mcs.end(), block(a, 1)));
    // The pointer changed from 1 to 5 on the way, so the check byte had to be worked out anew.
    EXPECT_TRUE(check_ok(mcs.data()));
}

TEST_F(CardService, ImportAndExportSingleSaves) {
    open_both();
    // Index 1 is Level 3, in block 3. Its only block ends the chain, so the exported frame can be
    // compared with the directory entry byte for byte.
    ASSERT_EQ(cmd(kCardOpExport, 0, 1, 0, 0, rev(0), path("s.mcs")), "");
    const Bytes mcs = read_bytes(dir_ / "s.mcs");
    ASSERT_EQ(mcs.size(), kFrame + kBlock);
    Bytes a = card_a();
    EXPECT_TRUE(std::equal(mcs.begin(), mcs.begin() + kFrame, entry(a, 3)));
    EXPECT_TRUE(std::equal(mcs.begin() + kFrame, mcs.end(), block(a, 3)));
    EXPECT_EQ(state(0)->dirty, 0) << "an export changes no card";
    // rfind with position 0 tests only how the message starts, so the system's own reason after it
    // is left open.
    EXPECT_EQ(
        cmd(kCardOpExport, 0, 1, 0, 0, rev(0), path("nofolder/s.mcs")).rfind("Cannot write ", 0),
        0u);

    // An import sends revision 0 and is accepted, as it refers to no existing save by index.
    ASSERT_EQ(cmd(kCardOpImport, 1, 0, 0, 0, 0, path("s.mcs")), "");
    // The save came from block 3 but takes the lowest free block here, block 1.
    EXPECT_EQ(state(1)->used_blocks, 0x0001);
    EXPECT_STREQ(state(1)->saves[0].title, "Level 3");

    struct Bad {
        const char* what;
        std::function<void(Bytes&)> spoil;
    };
    // The size field, the name and the file length must agree before anything is imported. The
    // last case agrees with itself but needs 16 blocks, one more than a card has.
    const std::vector<Bad> bad = {
        {"short block", [](Bytes& f) { f.resize(kFrame + 100); }},
        {"size field differs", [](Bytes& f) { f[5] = 0x40; }},
        {"no name", [](Bytes& f) { f[0x0A] = 0; }},
        {"directory frame only", [](Bytes& f) { f.resize(kFrame); }},
        {"sixteen blocks",
         [](Bytes& f) {
             f.resize(kFrame + 16 * kBlock);
             const uint32_t size = 16 * kBlock;
             std::memcpy(f.data() + 4, &size, 4);
         }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        // Each case starts from the good export, so it has just the one fault.
        Bytes f = mcs;
        b.spoil(f);
        write_bytes(dir_ / "bad.mcs", f);
        EXPECT_EQ(cmd(kCardOpImport, 0, 0, 0, 0, 0, path("bad.mcs")),
                  path("bad.mcs") + " is not a single-save file.");
    }
    EXPECT_EQ(cmd(kCardOpImport, 0, 0, 0, 0, 0, path("none.mcs")),
              "Cannot read " + path("none.mcs") + ": No such file or directory.");
    EXPECT_EQ(rev(0), 1u) << "refusals change nothing";

    // Discard returns the draft to the file's bytes under a new revision.
    EXPECT_EQ(cmd(kCardOpDiscard, 1, 0, 0, 0, 0), "The operation was not confirmed.");
    const uint64_t before = rev(1);
    ASSERT_EQ(cmd(kCardOpDiscard, 1, 0, 0, 1, 0), "");
    EXPECT_EQ(state(1)->dirty, 0);
    EXPECT_EQ(state(1)->save_count, 0u);
    // The bytes are the old ones but the revision moves on, so a request made against the
    // discarded draft cannot match.
    EXPECT_GT(rev(1), before);
}

// The chosen backup folders are kept beside the program, not in the working folder, and a later
// service reads them back.
TEST_F(CardService, BackupFoldersAreKeptInTheProgramsFolder) {
    fs::create_directory(dir_ / "bk1");
    open();
    ASSERT_EQ(cmd(kCardOpPrimaryBackup, 0, 0, 0, 0, 0, path("bk1")), "");
    // The file is written as soon as one folder is chosen; the folder not yet chosen stays as an
    // empty entry.
    EXPECT_EQ(fenwarp_test::read_file(program_ / "memcard-backups.cfg"),
              "primary=" + path("bk1") + "\nsecondary=\n");
    EXPECT_FALSE(fs::exists(dir_ / "memcard-backups.cfg"));
    // Only a second service shows that the choice came from the file and not from memory. svc_ is
    // replaced so that TearDown closes the new one.
    api_->close(svc_);
    svc_ = api_->open();
    EXPECT_STREQ(api_->backup_folder(svc_, 0), path("bk1").c_str());
}

// On a machine with a single disk both backups go to two folders on it, never to one folder.
TEST_F(CardService, OneDiskTakesTwoBackupFoldersOnIt) {
    // The rule depends on the machine: with one disk two folders suffice, otherwise the backups
    // need different volumes.
    if (card_local_disk_volumes() != 1) GTEST_SKIP() << "this machine has more than one disk";
    fs::create_directory(dir_ / "bk1");
    fs::create_directory(dir_ / "bk2");
    open_both();
    ASSERT_EQ(copy(0, 0, 1), "");
    ASSERT_EQ(copy(0, 1, 1), "");
    ASSERT_EQ(cmd(kCardOpPrimaryBackup, 0, 0, 0, 0, 0, path("bk1")), "");
    // "bk1/." is another spelling of bk1. Choosing it is allowed, and the save then finds that
    // both are the same folder, which comparing the text would not show.
    ASSERT_EQ(cmd(kCardOpSecondaryBackup, 0, 0, 0, 0, 0, path("bk1") + "/."), "");
    EXPECT_EQ(cmd(kCardOpSave, 1, 0, 0, 1, rev(1)),
              "The two backup folders must be different folders.");
    ASSERT_EQ(cmd(kCardOpSecondaryBackup, 0, 0, 0, 0, 0, path("bk2")), "");
    ASSERT_EQ(cmd(kCardOpSave, 1, 0, 0, 1, rev(1)), "");
    // The two saves were copied in their old order into an empty card, so they landed in the same
    // blocks and the file equals card_a exactly.
    EXPECT_EQ(read_bytes(dir_ / "b.mcd"), card_a());
    // A backup is named after the card file and the first 16 hex digits of the digest of the bytes
    // being replaced, here the formatted card.
    const std::string old_name = "b.mcd." + sha_hex(formatted()).substr(0, 16) + ".bak";
    EXPECT_EQ(read_bytes(dir_ / "bk1" / old_name), formatted());
    EXPECT_EQ(read_bytes(dir_ / "bk2" / old_name), formatted());
}

TEST(CardDiskVolumes, CountsWritableDisksOnce) {
    struct Case {
        const char* mounts;
        int want;
    };
    // Each text is a mount table with device, folder, type and options per line. A device mounted
    // twice counts once. Memory, system and network file systems do not count, nor do read-only
    // mounts, wherever "ro" stands among the options. A line cut short after the folder is passed
    // over.
    const Case cases[] = {
        {"", 0},
        {"/dev/vda / ext4 rw,relatime 0 0\n"
         "/dev/vda /work ext4 rw,relatime 0 0\n"
         "tmpfs /dev/shm tmpfs rw 0 0\n"
         "proc /proc proc rw 0 0\n",
         1},
        {"/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /mnt/data ext4 rw,noatime 0 0\n", 2},
        {"/dev/sda1 / ext4 rw 0 0\n/dev/loop3 /snap/x squashfs ro,nodev 0 0\n", 1},
        {"/dev/sda1 / ext4 rw 0 0\n/dev/sr0 /media/cd iso9660 nosuid,ro 0 0\n", 1},
        {"/dev/sda1 / ext4 rw 0 0\nserver:/x /mnt/nfs nfs4 rw 0 0\n", 1},
        {"/dev/sda1 /\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(card_disk_volumes(c.mounts), c.want) << c.mounts;
}

TEST_F(CardService, SavingNeedsVerifiedBackupsOnTwoVolumes) {
    OtherVolume shm;
    struct stat here {
    }, there{};
    // Different device numbers show that the two folders are on different volumes. Without that
    // the save below could not succeed on a machine with several disks.
    if (shm.path().empty() || ::stat(dir_.path().c_str(), &here) != 0 ||
        ::stat(shm.path().c_str(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second volume for the backups";
    fs::create_directory(dir_ / "bk1");
    fs::create_directory(dir_ / "bk2");
    open_both();
    ASSERT_EQ(copy(0, 0, 1), "");
    ASSERT_EQ(copy(0, 1, 1), "");
    // The lack of confirmation is reported first, although the backup folders are missing as well.
    EXPECT_EQ(cmd(kCardOpSave, 1, 0, 0, 0, rev(1)), "The operation was not confirmed.");
    EXPECT_EQ(cmd(kCardOpSave, 1, 0, 0, 1, rev(1)), "Choose both backup folders before saving.");
    EXPECT_EQ(cmd(kCardOpPrimaryBackup, 0, 0, 0, 0, 0, path("nothing")),
              path("nothing") + " is not a folder.");
    // The settings file keeps one folder per line, so a path with a line break could not be read
    // back from it.
    EXPECT_EQ(cmd(kCardOpPrimaryBackup, 0, 0, 0, 0, 0, path("bk1") + "\n"),
              path("bk1") + "\n is not a folder.");
    ASSERT_EQ(cmd(kCardOpPrimaryBackup, 0, 0, 0, 0, 0, path("bk1")), "");
    ASSERT_EQ(cmd(kCardOpSecondaryBackup, 0, 0, 0, 0, 0, path("bk2")), "");
    // A machine with one disk takes two folders on it (its own test below).
    if (card_local_disk_volumes() != 1) {
        EXPECT_EQ(cmd(kCardOpSave, 1, 0, 0, 1, rev(1)),
                  "The two backup folders must be on different volumes.");
    }
    // Choosing again replaces the earlier secondary folder, in the settings file too.
    ASSERT_EQ(cmd(kCardOpSecondaryBackup, 0, 0, 0, 0, 0, shm.path()), "");
    EXPECT_EQ(fenwarp_test::read_file(program_ / "memcard-backups.cfg"),
              "primary=" + path("bk1") + "\nsecondary=" + shm.path() + "\n");
    EXPECT_STREQ(api_->backup_folder(svc_, 1), shm.path().c_str());
    // A revision ahead of the card's is refused like an old one: only an exact match counts.
    EXPECT_EQ(cmd(kCardOpSave, 1, 0, 0, 1, rev(1) + 1),
              "Memory Card 2 changed; review it and try again.");

    // Saving leaves the draft's contents alone, so the revision is expected to stay and the same
    // value can be used for the next save.
    const uint64_t saved_rev = rev(1);
    ASSERT_EQ(cmd(kCardOpSave, 1, 0, 0, 1, rev(1)), "");
    EXPECT_EQ(read_bytes(dir_ / "b.mcd"), card_a());
    const std::string old_name = "b.mcd." + sha_hex(formatted()).substr(0, 16) + ".bak";
    EXPECT_EQ(read_bytes(dir_ / "bk1" / old_name), formatted());
    EXPECT_EQ(read_bytes(fs::path(shm.path()) / old_name), formatted());
    EXPECT_EQ(state(1)->dirty, 0);
    EXPECT_EQ(rev(1), saved_rev) << "saving keeps the revision";

    // A second save backs up the new bytes and reuses the earlier backups untouched.
    const auto old_time = fs::last_write_time(dir_ / "bk1" / old_name);
    // The draft has no changes now, yet the save still goes through and backs up what the file
    // holds at this point, card_a.
    ASSERT_EQ(cmd(kCardOpSave, 1, 0, 0, 1, rev(1)), "");
    const std::string new_name = "b.mcd." + sha_hex(card_a()).substr(0, 16) + ".bak";
    EXPECT_TRUE(fs::exists(dir_ / "bk1" / new_name));
    EXPECT_TRUE(fs::exists(fs::path(shm.path()) / new_name));
    EXPECT_EQ(fs::last_write_time(dir_ / "bk1" / old_name), old_time);
    Bytes spoiled = card_a();
    // One flipped bit leaves the size and name of the backup as they were, so only comparing the
    // contents can reveal it.
    spoiled[100] ^= 1;
    write_bytes(dir_ / "bk1" / new_name, spoiled);
    const auto card_time = fs::last_write_time(dir_ / "b.mcd");
    EXPECT_EQ(cmd(kCardOpSave, 1, 0, 0, 1, rev(1)),
              "Backup " + path("bk1") + "/" + new_name +
                  " does not match its name; move it away and save again.");
    // The unchanged time shows that the card file was not written: the backups are checked before
    // the card is touched.
    EXPECT_EQ(fs::last_write_time(dir_ / "b.mcd"), card_time);
    // The good bytes go back, or the saves below would stop at the same backup.
    write_bytes(dir_ / "bk1" / new_name, card_a());

    // Save As never replaces a file and moves the slot to its new file.
    EXPECT_EQ(cmd(kCardOpSaveAs, 1, 0, 0, 1, rev(1), path("a.mcd")),
              path("a.mcd") + " already exists; Save As never replaces a file.");
    // Read after the refusal, to show that the existing file still has its contents.
    EXPECT_EQ(read_bytes(dir_ / "a.mcd"), card_a());
    ASSERT_EQ(cmd(kCardOpSaveAs, 1, 0, 0, 1, rev(1), path("c.mcd")), "");
    EXPECT_EQ(read_bytes(dir_ / "c.mcd"), card_a());
    EXPECT_EQ(std::string(state(1)->path), path("c.mcd"));

    // A card changed on disk since it was read is never overwritten.
    ASSERT_EQ(cmd(kCardOpDelete, 0, 0, 0, 1, rev(0)), "");
    write_bytes(dir_ / "a.mcd", formatted());
    EXPECT_EQ(cmd(kCardOpSave, 0, 0, 0, 1, rev(0)),
              path("a.mcd") +
                  " changed on disk since it was opened; refresh it or use Save Card As.");
    EXPECT_EQ(read_bytes(dir_ / "a.mcd"), formatted());

    // A card that cannot be written in place.
    ::chmod((dir_ / "b.mcd").c_str(), 0444);
    ASSERT_EQ(cmd(kCardOpLoad, 1, 0, 0, 0, 0, path("b.mcd")), "");
    // A read-only file still loads; only saving in place is refused, even with confirmation and
    // the right revision.
    EXPECT_EQ(state(1)->writable, 0);
    EXPECT_EQ(cmd(kCardOpSave, 1, 0, 0, 1, rev(1)),
              path("b.mcd") + " cannot be written in place; use Save Card As.");

    // A later service reads the backup folders back.
    api_->close(svc_);
    svc_ = api_->open();
    EXPECT_STREQ(api_->backup_folder(svc_, 0), path("bk1").c_str());
}

} // namespace
