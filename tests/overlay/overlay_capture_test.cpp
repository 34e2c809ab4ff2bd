// Overlay capture over the console's own RAM and execution bitmaps, set directly: the DMA block
// table, preservation of overwritten code, the page selection, the document text and its
// windows, and the commit into the latest file, the content store and the history.
#include "overlay_loader/overlay_capture.h"
#include "overlay_loader/overlay_capture_writer.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_memory.h"
#include "psx/trace/debug_fntrace.h"
#include "psx_cycles.h"
#include "support/test_support_files.h"
#include "util/psx_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fenwarp_test::read_file;
using fenwarp_test::TempDir;

constexpr uint32_t kRamSize = 2u << 20;
constexpr uint32_t kPage = 4096;
// The floor is page 0x98. WindowWalk relies on it: a capture window is never continued across this
// page boundary.
constexpr uint32_t kFloor = 0x98000;
// 2 MiB in pages of 4096 bytes are 512 pages; at one bit each they fill 16 words.
constexpr uint32_t kPageWords = kRamSize / kPage / 32;

// One bit stands for one 4-byte instruction word, so a 32-bit entry covers 128 bytes. Offset
// 0xA0010 lands in entry 0x1400, bit 4.
void mark(uint32_t* bitmap, uint32_t offset) {
    bitmap[offset >> 7] |= 1u << ((offset >> 2) & 31);
}
bool marked(const uint32_t* bitmap, uint32_t offset) {
    return (bitmap[offset >> 7] >> ((offset >> 2) & 31)) & 1u;
}
// Sets the instruction bit and the matching bit of the coarser page bitmap, so the two levels
// agree as they would after real execution. For 0xA0010 the page is 0xA0, which is entry 5, bit 0.
void executed(uint32_t offset) {
    mark(g_dirty_ram_exec_pc_bitmap, offset);
    g_interp.g_dirty_ram_exec_page_bitmap[offset >> 17] |= 1u << ((offset >> 12) & 31);
}
// A dispatch into the word at `offset` through segment plane `plane` (0 kuseg, 1 kseg0, 2 kseg1).
void dispatched(uint32_t offset, int plane) {
    // Sets the combined bitmap and that of the one plane, but no executed bit; a test that needs
    // the word executed as well calls executed() too.
    mark(g_dirty_ram_dispatch_pc_bitmap, offset);
    mark(g_dirty_ram_dispatch_seg_bitmap[plane], offset);
}

// A line feed at the end of the text does not produce an empty last line, so for a file with one
// record per line the size is the number of records. A last line without its line feed is still
// returned.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    // The search moves on by one character after a match, so overlapping matches would count as
    // well.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// A missing folder gives an empty list instead of an exception. The names are sorted because
// directory_iterator returns them in no fixed order.
std::vector<std::string> store_files(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The tests work on the global console RAM and bitmaps, so SetUp puts all of it into a known state
// and TearDown clears the bitmaps, the table and the writer for whichever test comes next.
class Capture : public ::testing::Test {
  protected:
    void SetUp() override {
        // Size and mask are set together: the mask is the size less one, which works as an address
        // mask because the size is a power of two.
        g_memory_bus.g_psx_ram_size = kRamSize;
        g_psx_ram_mask = kRamSize - 1;
        g_code_tracking.g_overlay_region_floor = kFloor;
        std::memset(g_psx_ram, 0, kRamSize);
        // The multiplier is odd, so no two offsets give the same word. Pages therefore differ in
        // content, and a document taken from the wrong offset cannot match by chance.
        for (uint32_t i = 0; i < kRamSize; i += 4) {
            const uint32_t word = i * 2654435761u;
            std::memcpy(g_psx_ram + i, &word, 4);
        }
        clear_bitmaps();
        overlay_capture_reset_for_tests();
        capture_writer_reset_for_tests();
        // The started flag does not activate capture by itself. A test that needs it active must
        // land a block first, which is why several begin with a land() at 0x90000.
        fntrace_restore_game_started(1);
        latest = (dir / "overlay_captures.json").string();
        ASSERT_TRUE(overlay_capture_set_path(latest.c_str()));
        overlay_capture_set_enabled(1);
    }
    // The writer is reset here, while the temporary folder still exists; the dir member is
    // destroyed only after TearDown has returned.
    void TearDown() override {
        capture_writer_reset_for_tests();
        overlay_capture_reset_for_tests();
        fntrace_restore_game_started(0);
        clear_bitmaps();
    }
    static void clear_bitmaps() { dirty_ram_interp_bitmaps_clear(); }
    // Lands `length` bytes of `fill` at `offset`, as a disc DMA does.
    void land(uint32_t offset, uint32_t length, uint8_t fill) {
        // The order matters: the first call must see the old bytes to preserve code about to be
        // overwritten, and the last one must see the new bytes to record the block.
        overlay_capture_before_dma(offset, length);
        std::memset(g_psx_ram + offset, fill, length);
        overlay_capture_on_dma(offset, length, g_psx_ram);
    }
    // A view of live state with the given pages selected.
    CaptureView view_of(std::initializer_list<uint32_t> pages) {
        // The selection is shared between calls, so it is emptied first and pages of an earlier
        // view do not stay selected. Page 0xA0 then becomes bit 0 of word 5.
        std::fill(std::begin(selection), std::end(selection), 0u);
        for (uint32_t p : pages)
            selection[p >> 5] |= 1u << (p & 31);
        CaptureView v;
        v.page_words = kPageWords;
        v.pages = selection;
        v.dispatch_pcs = g_dirty_ram_dispatch_pc_bitmap;
        for (int plane = 0; plane < 3; ++plane)
            v.dispatch_segments[plane] = g_dirty_ram_dispatch_seg_bitmap[plane];
        v.executed_pcs = g_dirty_ram_exec_pc_bitmap;
        v.ram = g_psx_ram;
        v.ram_size = kRamSize;
        return v;
    }
    // Writes straight from the calling thread without the queue. The test picks the sequence
    // number itself and can so present snapshots out of order.
    uint64_t commit(std::initializer_list<uint32_t> pages, uint64_t sequence,
                    const char* reason = "snapshot") {
        return write_and_commit_snapshot(view_of(pages), reason, sequence);
    }
    // Both names derive from the latest file: the history replaces the .json ending, while the
    // content store appends .d to the full name.
    fs::path addendum() const { return dir / "overlay_captures.addendum.jsonl"; }
    fs::path store() const { return dir / "overlay_captures.json.d"; }

    TempDir dir{"ovlcapture"};
    std::string latest;
    uint32_t selection[kPageWords] = {};
};

TEST_F(Capture, TableRecordsBlocksOnceTheGameStarted) {
    fntrace_restore_game_started(0);
    land(0x90000, 2048, 0x11);
    EXPECT_EQ(overlay_capture_count(), 0u);
    EXPECT_EQ(overlay_capture_active(), 0);

    fntrace_restore_game_started(1);
    land(0x90000, 2048, 0x11);
    land(0x90000, 2048, 0x11); // the same bytes again: one entry
    EXPECT_EQ(overlay_capture_count(), 1u);
    EXPECT_EQ(overlay_capture_active(), 1);
    const std::vector<uint8_t> first(2048, 0x11);
    // The table keeps its own copy of the landed bytes, so the CRC is compared with one computed
    // over a separate buffer of the same fill.
    EXPECT_EQ(overlay_capture_get_region_crc(0x90000, 2048),
              crc32_compute(first.data(), first.size()));
    land(0x90000, 2048, 0x22); // changed bytes replace the entry's copy
    EXPECT_EQ(overlay_capture_count(), 1u);
    const std::vector<uint8_t> second(2048, 0x22);
    EXPECT_EQ(overlay_capture_get_region_crc(0x90000, 2048),
              crc32_compute(second.data(), second.size()));

    // The game stays started as far as capture is concerned: the latch is never cleared.
    fntrace_restore_game_started(0);
    // With the started flag back at 0 a new address is still recorded, unlike the very first block
    // of this test.
    land(0x91000, 16, 0x33);
    EXPECT_EQ(overlay_capture_count(), 2u);

    overlay_capture_set_enabled(0);
    land(0x92000, 16, 0x44);
    overlay_capture_on_dma(0x93000, 0, g_psx_ram);
    EXPECT_EQ(overlay_capture_count(), 2u);
}

// 4096 blocks of 4 bytes fill the table. They are reported directly with overlay_capture_on_dma,
// since RAM already holds the bytes and there is no executed code to preserve.
TEST_F(Capture, FullTableIgnoresNewAddressesButUpdatesKnownOnes) {
    for (uint32_t i = 0; i < 4096; ++i)
        overlay_capture_on_dma(i * 4, 4, g_psx_ram);
    EXPECT_EQ(overlay_capture_count(), 4096u);
    overlay_capture_on_dma(0x100000, 4, g_psx_ram);
    EXPECT_EQ(overlay_capture_count(), 4096u);
    // RAM holds different words at these two offsets, so equal CRCs show that neither has an entry
    // and the live bytes were not used instead.
    EXPECT_EQ(overlay_capture_get_region_crc(0x100000, 4),
              overlay_capture_get_region_crc(0x1F0000, 4)); // both empty regions

    // Offset 0 was the first block recorded. The pattern word there is 0, so filling it with 0x5A
    // is a real change that the full table must still take in.
    const uint32_t before = overlay_capture_get_region_crc(0, 4);
    std::memset(g_psx_ram, 0x5A, 4);
    overlay_capture_on_dma(0, 4, g_psx_ram);
    EXPECT_NE(overlay_capture_get_region_crc(0, 4), before);
}

// A path that is too long is refused with a message and the previous path stays in force. An empty
// path is accepted and selects the default file name.
TEST_F(Capture, PathLimitIs767Bytes) {
    const std::string ok(767, 'p');
    const std::string too_long(768, 'p');
    testing::internal::CaptureStderr();
    EXPECT_FALSE(overlay_capture_set_path(too_long.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fenwarp: overlay capture path is too long (768 bytes)\n");
    EXPECT_EQ(overlay_capture_path(), latest);
    EXPECT_TRUE(overlay_capture_set_path(ok.c_str()));
    EXPECT_EQ(overlay_capture_path(), ok);
    EXPECT_TRUE(overlay_capture_set_path(""));
    EXPECT_STREQ(overlay_capture_path(), "overlay_captures.json");
}

TEST_F(Capture, PageSelection) {
    executed(0x3000);   // page 3
    executed(0x5FFC);   // page 5, its last word
    executed(0x1FF000); // the last page of RAM
    // The range runs from start up to but not including end, in bytes. widen adds one page on
    // either side, and pages lists the executed pages expected inside the result.
    struct Case {
        uint32_t start, end;
        int widen;
        std::vector<uint32_t> pages;
    };
    // 0x4000 to 0x5000 is page 4, which never ran; widened to pages 3 to 5 it finds both
    // neighbours. An empty range stays empty even when widened, although page 5 beside it ran. An
    // end beyond RAM is clipped, and widening at page 0 or at the last page must not leave the
    // bitmap.
    const Case cases[] = {
        {0x4000, 0x5000, 0, {}},          {0x4000, 0x5000, 1, {3, 5}},
        {0x3000, 0x6000, 0, {3, 5}},      {0x5000, 0x5001, 0, {5}},
        {0x6000, 0x6000, 1, {}},          {0x1FF000, 0xFFFFFFFF, 1, {0x1FF}},
        {0x1FE000, 0x1FF000, 1, {0x1FF}}, {0x0, 0x2000, 1, {}},
    };
    for (const Case& c : cases) {
        uint32_t out[kPageWords];
        // The output starts with all bits set, so the function has to clear the words without
        // selected pages and not just add bits.
        std::fill(std::begin(out), std::end(out), 0xFFFFFFFFu);
        capture_executed_pages(out, kPageWords, g_dirty_ram_exec_pc_bitmap, c.start, c.end,
                               c.widen);
        uint32_t expect[kPageWords] = {};
        for (uint32_t p : c.pages)
            expect[p >> 5] |= 1u << (p & 31);
        EXPECT_TRUE(std::equal(std::begin(out), std::end(out), std::begin(expect)))
            << std::hex << c.start << ".." << c.end << " widen " << c.widen;
    }
}

// The block covers page 0x95, which was dispatched into but not executed, and widening reaches
// only 0x94 to 0x96. The executed page 0x97 stays outside, so nothing is selected, no file is
// written and both marks survive.
TEST_F(Capture, NeverExecutedRamQueuesNothingAndKeepsItsBits) {
    land(0x90000, 2048, 0x11); // activates capture
    dispatched(0x95000, 1);
    executed(0x97000);
    land(0x95000, 4096, 0x22);
    overlay_capture_wait_pending();
    EXPECT_FALSE(fs::exists(latest));
    EXPECT_TRUE(marked(g_dirty_ram_dispatch_pc_bitmap, 0x95000));
    EXPECT_TRUE(marked(g_dirty_ram_exec_pc_bitmap, 0x97000));
}

// The block 0xA0800 to 0xA1800 overwrites part of two executed pages. Widening selects 0x9F to
// 0xA2, of which three ran; they are adjacent and form a single window of 3 * 4096 bytes plus 4
// guard bytes.
TEST_F(Capture, OverwrittenCodeIsPreservedOnceAndItsEpochCleared) {
    land(0x90000, 2048, 0x11);
    executed(0xA0010); // page 0xA0, overwritten
    dispatched(0xA0010, 1);
    executed(0xA1000); // page 0xA1, overwritten
    dispatched(0xA1000, 0);
    executed(0x9F004);           // the neighbour below: widened in, kept
    executed(0xA3000);           // two pages above the block: not selected
    land(0xA0800, 0x1000, 0x33); // touches pages 0xA0 and 0xA1
    overlay_capture_wait_pending();

    // The snapshot is queued and written later, so the file may be read only after
    // overlay_capture_wait_pending has returned.
    const std::string doc = read_file(latest);
    EXPECT_EQ(count_of(doc, "\"schema\""), 1u) << doc;
    EXPECT_NE(doc.find("\"load_addr\": \"0x8009F000\""), std::string::npos);
    EXPECT_NE(doc.find("\"size\": 12292"), std::string::npos); // pages 0x9F to 0xA1, guard 4
    EXPECT_NE(doc.find("\"executed_pcs\": [\"0x8009F004\", \"0x800A0010\", \"0x800A1000\"]"),
              std::string::npos);
    EXPECT_NE(doc.find("{\"kuseg\": [\"0x000A1000\"], \"kseg0\": [\"0x800A0010\"], \"kseg1\": []}"),
              std::string::npos);
    EXPECT_EQ(doc.find("0x800A3000"), std::string::npos);
    EXPECT_EQ(store_files(store()).size(), 1u);

    // Marks in the overwritten pages describe code that no longer exists, so they go from the
    // executed bitmap, the dispatch bitmap and the three segment planes. Otherwise a later capture
    // would attribute the old addresses to the new bytes.
    for (uint32_t o : {0xA0010u, 0xA1000u}) {
        EXPECT_FALSE(marked(g_dirty_ram_exec_pc_bitmap, o));
        EXPECT_FALSE(marked(g_dirty_ram_dispatch_pc_bitmap, o));
        for (auto& plane : g_dirty_ram_dispatch_seg_bitmap)
            EXPECT_FALSE(marked(plane, o));
    }
    EXPECT_EQ((g_interp.g_dirty_ram_exec_page_bitmap[0xA0 >> 5] >> (0xA0 & 31)) & 1u, 0u);
    // The neighbour was captured only for context. Its code is still in RAM, so its mark must stay
    // for a later capture.
    EXPECT_TRUE(marked(g_dirty_ram_exec_pc_bitmap, 0x9F004));
    EXPECT_TRUE(marked(g_dirty_ram_exec_pc_bitmap, 0xA3000));
}

TEST_F(Capture, BlockPastTheEndOfRamIsClipped) {
    land(0x90000, 2048, 0x11);
    executed(0x1FFFFC);
    // Start plus length wraps in 32 bits to 0x1FE800, below the start, so the end must be clipped
    // without trusting that sum. The hook is called directly because land() would also write the
    // whole length into RAM.
    overlay_capture_before_dma(0x1FF800, 0xFFFFF000u);
    overlay_capture_wait_pending();
    const std::string doc = read_file(latest);
    EXPECT_NE(doc.find("\"load_addr\": \"0x801FF000\""), std::string::npos) << doc;
    // The window ends where RAM ends, so there are no bytes after it to serve as a guard and the
    // size is exactly one page.
    EXPECT_NE(doc.find("\"size\": 4096,\n    \"guard_bytes\": 0,"), std::string::npos);
    EXPECT_FALSE(marked(g_dirty_ram_exec_pc_bitmap, 0x1FFFFC));
}

// The executed page 0xA0 is not near the block landed at 0x90000, so landing only activates
// capture and writes no file by itself. Before that the call returns 0.
TEST_F(Capture, WriteCurrentNeedsAnActiveCapture) {
    executed(0xA0000);
    EXPECT_EQ(overlay_capture_write_json(), 0u);
    EXPECT_FALSE(fs::exists(latest));
    land(0x90000, 2048, 0x11);
    const uint64_t sig = overlay_capture_write_json();
    EXPECT_NE(sig, 0u);
    char name[32];
    // The store names a document by its signature as 16 upper-case hex digits, and the stored
    // bytes equal the latest file.
    std::snprintf(name, sizeof name, "%016llX.json", static_cast<unsigned long long>(sig));
    EXPECT_EQ(read_file(store() / name), read_file(latest));
}

TEST(CaptureBase64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(capture_base64(reinterpret_cast<const uint8_t*>(in), std::strlen(in)), out);
    // These three bytes split into the six-bit values 62, 63, 62, 63, the two characters in which
    // the standard alphabet differs from the URL-safe one.
    const uint8_t high[] = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(capture_base64(high, 3), "+/+/");
}

// Each byte is XORed in before the multiplication, and empty input returns the start value
// unchanged. A signature can be passed on as the start of the next call, so hashing in pieces
// gives the same result as one pass.
TEST(CaptureSignature, Fnv1a64WithItsOwnStart) {
    EXPECT_EQ(capture_signature(kCaptureSignatureInit, nullptr, 0), kCaptureSignatureInit);
    const uint8_t a = 'a';
    EXPECT_EQ(capture_signature(kCaptureSignatureInit, &a, 1),
              (kCaptureSignatureInit ^ 0x61u) * 0x100000001B3ull);
    const uint8_t ab[] = {'a', 'b'};
    EXPECT_EQ(capture_signature(capture_signature(kCaptureSignatureInit, ab, 1), ab + 1, 1),
              capture_signature(kCaptureSignatureInit, ab, 2));
}

TEST_F(Capture, DocumentTextOfASmallSelection) {
    // An empty selection still gives a valid JSON document: an array without windows.
    EXPECT_EQ(capture_document_text(view_of({})), "[\n\n]\n");

    // The marks are set out of order, and the document must list them by ascending address. Word
    // 0xA0008 is dispatched through kuseg and kseg1 but appears only once in dispatch_entry_pcs,
    // in its kseg0 form; the segment lists carry the address of each plane, 0x000A0008 and
    // 0xA00A0008.
    executed(0xA0008);
    executed(0xA0004);
    dispatched(0xA0004, 1);
    dispatched(0xA0008, 2);
    dispatched(0xA0008, 0);
    // The window is the selected page plus the first 4 bytes of the page after it, which gives the
    // size of 4100.
    const std::string bytes = capture_base64(g_psx_ram + 0xA0000, kPage + 4);
    const std::string expect =
        "[\n"
        "  {\n"
        "    \"schema\": \"fenwarp overlay capture v3\",\n"
        "    \"load_addr\": \"0x800A0000\",\n"
        "    \"size\": 4100,\n"
        "    \"guard_bytes\": 4,\n"
        "    \"bytes_b64\": \"" +
        bytes +
        "\",\n"
        "    \"executed_pcs\": [\"0x800A0004\", \"0x800A0008\"],\n"
        "    \"dispatch_entry_pcs\": [\"0x800A0004\", \"0x800A0008\"],\n"
        "    \"dispatch_entry_segments\": {\"kuseg\": [\"0x000A0008\"], \"kseg0\": "
        "[\"0x800A0004\"], \"kseg1\": [\"0xA00A0008\"]},\n"
        "    \"function_entry_pcs\": [],\n"
        "    \"seeds\": [\"0x800A0004\", \"0x800A0008\"]\n"
        "  }\n"
        "]\n";
    EXPECT_EQ(capture_document_text(view_of({0xA0})), expect);
}

// Adjacent selected pages share a window, except that a new one starts at page 16 and at the floor
// page. Each executed page is marked at its third word, so a window needs only one executed word
// to be written.
TEST_F(Capture, WindowWalk) {
    const uint32_t floor_page = kFloor / kPage;
    for (uint32_t p : {15u, 16u, floor_page - 1, floor_page, 0x1FFu})
        executed(p * kPage + 8);
    struct Case {
        std::initializer_list<uint32_t> pages;
        std::vector<std::string> loads; // "load_addr" and "size" of each window, in order
    };
    // Pages 14 to 17 split at page 16 into two windows of 2 * 4096 + 4 = 8196 bytes, though pages
    // 14 and 17 did not run themselves. The window at the end of RAM has no guard, hence 8192.
    const Case cases[] = {
        {{15, 16}, {"0x8000F000 4100", "0x80010000 4100"}},
        {{floor_page - 1, floor_page}, {"0x80097000 4100", "0x80098000 4100"}},
        {{17, 18}, {}}, // selected, but nothing executed or entered there
        {{0x1FE, 0x1FF}, {"0x801FE000 8192"}},
        {{14, 15, 16, 17}, {"0x8000E000 8196", "0x80010000 8196"}},
    };
    for (const Case& c : cases) {
        const std::string doc = capture_document_text(view_of(c.pages));
        std::vector<std::string> got;
        std::string load;
        for (const std::string& line : lines_of(doc)) {
            // The prefix is 18 characters long and the address 10. For the size, 12 characters
            // precede the number and one comma follows it, which makes 13 to take off.
            if (line.rfind("    \"load_addr\": \"", 0) == 0) load = line.substr(18, 10);
            if (line.rfind("    \"size\": ", 0) == 0)
                got.push_back(load + " " + line.substr(12, line.size() - 13));
        }
        EXPECT_EQ(got, c.loads) << doc.substr(0, 200);
    }
}

TEST_F(Capture, SameContentIsStoredAndRecordedOnce) {
    overlay_capture_configure_history(1, nullptr, "GAME");
    executed(0xA0000);
    const uint64_t first = commit({0xA0}, 1);
    ASSERT_NE(first, 0u);
    // Removing the latest file shows that the second commit writes it again, although the store
    // and the history already know the content and gain nothing.
    fs::remove(latest);
    EXPECT_EQ(commit({0xA0}, 2), first);
    EXPECT_TRUE(fs::exists(latest)); // the second write replaced the latest file
    EXPECT_EQ(store_files(store()).size(), 1u);
    EXPECT_EQ(lines_of(read_file(addendum())).size(), 1u);

    // A collision: a different document under the same signature gets the first free suffix.
    capture_writer_force_signature(0x1234);
    // This document is already stored under its real signature, but not under the forced one, so
    // it becomes a second file.
    EXPECT_EQ(commit({0xA0}, 3), 0x1234u);
    executed(0xA0004);
    EXPECT_EQ(commit({0xA0}, 4), 0x1234u);
    EXPECT_EQ(commit({0xA0}, 5), 0x1234u); // equal to the "-1" file: no new name
    // The three files are the one under the real signature, the first under the forced one, and
    // the differing document with its suffix.
    const std::vector<std::string> names = store_files(store());
    EXPECT_EQ(names.size(), 3u);
    EXPECT_TRUE(std::count(names.begin(), names.end(), "0000000000001234.json"));
    EXPECT_TRUE(std::count(names.begin(), names.end(), "0000000000001234-1.json"));
    EXPECT_EQ(read_file(store() / "0000000000001234-1.json"), read_file(latest));
}

// Sequence 6 arrives after 7, as when a queued snapshot is written late. It may not replace the
// latest file, but it still gets its own store file and history line, so its content is not lost.
TEST_F(Capture, OlderSnapshotNeverReplacesTheLatestFile) {
    overlay_capture_configure_history(1, nullptr, "GAME");
    executed(0xA0000);
    ASSERT_NE(commit({0xA0}, 7), 0u);
    const std::string newer = read_file(latest);
    executed(0xB0000);
    ASSERT_NE(commit({0xB0}, 6), 0u);
    EXPECT_EQ(read_file(latest), newer);
    EXPECT_EQ(store_files(store()).size(), 2u);
    EXPECT_EQ(lines_of(read_file(addendum())).size(), 2u);
    // Nothing temporary is left beside the latest file.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(Capture, HistoryRecordForms) {
    executed(0xA0000);
    const fs::path persist = dir / "hist";
    // The folder has to exist beforehand; a missing one makes the copy fail, as
    // UnwritablePersistFolderEmbedsEveryRecord shows.
    fs::create_directories(persist);
    testing::internal::CaptureStdout();
    overlay_capture_configure_history(1, persist.c_str(), "My Game.v1");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "fenwarp: durable overlay capture history enabled (" + dir.path().string() +
                  "/overlay_captures.addendum.jsonl; immutable dir=" + persist.string() + ")\n");
    const uint64_t sig = commit({0xA0}, 1, "preserve-outgoing");
    ASSERT_NE(sig, 0u);
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(sig));

    std::vector<std::string> lines = lines_of(read_file(addendum()));
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    const std::string head = "{\"schema\":\"fenwarp overlay capture addendum v2\",\"game\":"
                             "\"My_Game_v1\",\"session\":\"";
    ASSERT_EQ(line.rfind(head, 0), 0u) << line;
    // The session holds the time and the process id, which change from run to run, so it is cut
    // out of the line and only its length is checked. The time in the sample merely supplies the
    // width.
    const std::string session = line.substr(head.size(), line.find('"', head.size()) - head.size());
    EXPECT_EQ(session.size(),
              std::string("20260101T000000Z-p").size() + std::to_string(getpid()).size());
    // The copy is named after game, session, sequence padded to four digits, and signature, so
    // copies from several sessions can share one folder.
    const std::string copy = persist.string() + "/My_Game_v1_" + session + "_0001_" + hex + ".json";
    EXPECT_EQ(line.substr(head.size() + session.size()),
              "\",\"sequence\":1,\"reason\":\"preserve-outgoing\",\"fnv64\":\"" + std::string(hex) +
                  "\",\"snapshot\":\"" + copy + "\"}");
    EXPECT_EQ(read_file(copy), read_file(latest));

    // Without a persist folder the document is embedded, whitespace outside strings dropped.
    overlay_capture_configure_history(1, "", "");
    executed(0xB0000);
    ASSERT_NE(commit({0xB0}, 2), 0u);
    lines = lines_of(read_file(addendum()));
    ASSERT_EQ(lines.size(), 2u);
    // The schema version tells a reader where the document is: v2 names a separate snapshot file,
    // v1 carries the windows in the record itself. An empty game id becomes UNKNOWN.
    EXPECT_NE(lines[1].find("\"schema\":\"fenwarp overlay capture addendum v1\",\"game\":"
                            "\"UNKNOWN\","),
              std::string::npos);
    EXPECT_NE(lines[1].find("\"reason\":\"snapshot\""), std::string::npos);
    EXPECT_NE(lines[1].find(",\"captures\":[{\"schema\":\"fenwarp overlay capture v3\","
                            "\"load_addr\":\"0x800B0000\",\"size\":4100,"),
              std::string::npos);
    // The three brackets close the last window, the captures array and the record.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "}]}");
}

// Committing the same content twice normally adds one record. When the copy cannot be written,
// both commits report the failure and both leave a record with the document embedded.
TEST_F(Capture, UnwritablePersistFolderEmbedsEveryRecord) {
    executed(0xA0000);
    const fs::path missing = dir / "no" / "such";
    overlay_capture_configure_history(1, missing.c_str(), "G");
    testing::internal::CaptureStderr();
    const uint64_t sig = commit({0xA0}, 1);
    EXPECT_EQ(commit({0xA0}, 2), sig);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "fenwarp: failed to persist overlay capture snapshot " +
                                missing.string() + "/G_"),
              2u)
        << err;
    const std::vector<std::string> lines = lines_of(read_file(addendum()));
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("{\"schema\":\"fenwarp overlay capture addendum v1\"", 0), 0u);
}

TEST_F(Capture, AddendumWithoutItsLastLineEndIsRepaired) {
    // The existing text stops inside a record and has no line feed. The writer must add one before
    // its own record, or the two would merge into a single unreadable line.
    fenwarp_test::write_file(addendum(), "{\"cut\":");
    overlay_capture_configure_history(1, nullptr, "G");
    executed(0xA0000);
    ASSERT_NE(commit({0xA0}, 1), 0u);
    const std::vector<std::string> lines = lines_of(read_file(addendum()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"cut\":");
    EXPECT_EQ(lines[1].rfind("{\"schema\":", 0), 0u);
    EXPECT_EQ(read_file(addendum()).back(), '\n');
}

// Letters, digits, the minus sign and the underscore are kept, and any other character becomes an
// underscore. A null or empty id gives UNKNOWN, and the result is cut to 63 characters.
TEST(CaptureHistory, GameIdRules) {
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, "UNKNOWN"},   {"", "UNKNOWN"}, {"SLUS-00001", "SLUS-00001"},
        {"a b.c/d", "a_b_c_d"}, {"A_9", "A_9"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(capture_history_game_id(in), out);
    EXPECT_EQ(capture_history_game_id(std::string(70, 'x').c_str()), std::string(63, 'x'));
}

// The delay grows by 100 ms for each of the first three failures and then stays at 1000 ms, so the
// fourth failure jumps from 300 to 1000.
TEST(CapturePreserve, RetryDelays) {
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 100},  {2, 200},  {3, 300},
                                                   {4, 1000}, {5, 1000}, {40, 1000}};
    for (const auto& [failures, ms] : cases)
        EXPECT_EQ(preserve_retry_delay_ms(failures), ms);
}

TEST_F(Capture, PreservationQueueIsCapped) {
    capture_writer_reset_for_tests(); // no writer: queued snapshots stay queued
    for (uint32_t i = 0; i < kPreserveQueueCap; ++i) {
        std::unique_ptr<CaptureSnapshot> s = capture_snapshot_create(0, kPage);
        ASSERT_TRUE(s);
        EXPECT_TRUE(preserve_enqueue(s));
        // A successful enqueue takes the snapshot over and leaves the caller's pointer null.
        EXPECT_FALSE(s);
    }
    std::unique_ptr<CaptureSnapshot> extra = capture_snapshot_create(0, kPage);
    EXPECT_FALSE(preserve_enqueue(extra));
    EXPECT_TRUE(extra); // the caller keeps it and writes synchronously
    // Sequence numbers are given out at creation, starting from 1, and not on queueing. The
    // refused snapshot therefore already has the number after the last queued one, so a
    // synchronous write still ranks as the newest.
    EXPECT_EQ(extra->sequence, kPreserveQueueCap + 1u);
    // The page bitmap covers the whole of RAM, 16 words, although the snapshot was created for a
    // single page.
    EXPECT_EQ(extra->page_words, kPageWords);
}

} // namespace
