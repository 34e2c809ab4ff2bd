// The resident disc-file pack: request validation, building from the mounted disc, the ".pack"
// cache file with its checks, reuse and pruning, queries and the JSON reports.
#include "cdrom_fixtures.h"
#include "disc_fixtures.h"
#include "mod_runtime/mod_runtime.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/resident.h"
#include "psx/cdrom/resident_pack.h"
#include "psx/disc/disc_reader.h"
#include "psx/ports/mod_core_hooks.h"
#include "util/psx_hash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Returns the resident status report as text. The call has to answer 1 for a 64 KiB buffer. The
// check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value, and a buffer left unwritten would read back as an empty string.
std::string status() {
    std::vector<char> buffer(1 << 16);
    EXPECT_EQ(psx_resident_status_json(buffer.data(), static_cast<uint32_t>(buffer.size())), 1);
    return buffer.data();
}

// Lower-case hex SHA-256 of the bytes, 64 characters, high half of each byte first: 0xAF gives
// "af".
std::string sha_hex(const std::vector<uint8_t>& bytes) {
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d)
        s += {digits[b >> 4], digits[b & 15]};
    return s;
}

// Gives each case its own cache, data and mods folders with the same disc mounted. SetUp leaves no
// plan committed, so a case that needs a cache file has to call commit_empty_plan() before it
// prepares a pack.
class ResidentPrepare : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("PSX_RESIDENT_CACHE", cache_.path().c_str(), 1);
        setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        cdrom_init(cdrom_test::data_audio_cue().c_str());
        // A fresh runtime over an empty mods root: no plan, so no fingerprint, until a case
        // commits; disc files are read from the image the drive mounted, through the runtime's
        // entries the console reaches once it registers.
        mod_runtime_register();
        std::string error;
        ASSERT_TRUE(FenwarpV4::mod_runtime_initialize(mods_root_.path(), "TEST", 0, {}, &error))
            << error;
        mod_runtime_set_mounted_disc_resolver(&cdrom_mounted_image_path, nullptr);
    }

    // Commits the empty mods root: the empty plan's fingerprint names the pack.
    void commit_empty_plan() {
        std::string error;
        ASSERT_TRUE(FenwarpV4::mod_runtime_commit(cdrom_test::data_audio_cue(), &error, true))
            << error;
        ASSERT_FALSE(FenwarpV4::mod_runtime_fingerprint().empty());
    }

    // A valid request for the two fixture files. Value initialisation leaves the fields not set
    // here zero or null, so there is no derive callback and the originals are not required. The
    // request only borrows its title, format and file list, so these must outlive it.
    PSXResidentSpec request(const char* title, const char* format) {
        PSXResidentSpec s{};
        s.size = sizeof(PSXResidentSpec);
        s.title = title;
        s.format = format;
        s.files = files_;
        s.file_count = 2;
        return s;
    }

    // The folders the environment and the runtime are pointed at for the test, removed when it
    // ends.
    fenwarp_test::TempDir cache_{"resident-cache"};
    fenwarp_test::TempDir data_{"resident-data"};
    fenwarp_test::TempDir mods_root_{"resident-mods"};
    // The null digests give the files no original to compare with. The 5,000 bytes of the second
    // file fill three 2,048-byte sectors, 6,144 bytes as stored, and the lookups further down
    // count on that.
    PSXResidentFileSpec files_[2] = {{"SLUS_077.19", 150000, nullptr},
                                     {"MOVIE/INTRO.STR", 5000, nullptr}};
};

// Each case spoils one field of an otherwise valid request, so a null answer can only come from
// that field's check.
TEST_F(ResidentPrepare, InvalidRequestsAreRefused) {
    // Three characters, where a SHA-256 in hex has 64.
    PSXResidentFileSpec bad_digest{"SYSTEM.CNF", 0, "abc"};
    struct Case {
        const char* name;
        PSXResidentSpec s;
    };
    PSXResidentSpec small = request("t", "f");
    // One byte under the smallest size tried that passes: the same call with 72 is accepted at the
    // end.
    small.size = 71;
    PSXResidentSpec dot_title = request("a.b", "f");
    PSXResidentSpec bad_format = request("t", "f/x");
    PSXResidentSpec bad_file = request("t", "f");
    bad_file.files = &bad_digest;
    bad_file.file_count = 1;
    PSXResidentSpec original = request("t", "f");
    original.require_original = 2;
    for (const Case& c : {Case{"size71", small}, Case{"dot", dot_title}, Case{"format", bad_format},
                          Case{"digest63", bad_file}, Case{"original2", original}})
        EXPECT_EQ(psx_resident_prepare(&c.s), nullptr) << c.name;
    // Four of the five refused requests carry the title "t", so a record left by any of them would
    // show here.
    EXPECT_EQ(status().find("\"title\":\"t\""), std::string::npos) << "no record touched";
    // A dot is refused in a title but accepted in a format, together with a dash and an
    // underscore.
    PSXResidentSpec ok = request("okay", "Fmt-1.a_b");
    ok.size = 72;
    EXPECT_NE(psx_resident_prepare(&ok), nullptr);
}

// No plan is committed here, so there is no fingerprint to name a cache file by. The pack is still
// built and answers queries, while the cache folder stays empty.
TEST_F(ResidentPrepare, WithoutModPlanNothingIsCached) {
    PSXResidentSpec s = request("Uncached", "files");
    const PSXResidentPack* p = psx_resident_prepare(&s);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(status().find("\"state\":\"prepared (uncached: no mod plan)\""), std::string::npos);
    EXPECT_TRUE(fs::is_empty(cache_.path()));
    uint32_t size = 0, stored = 0;
    ASSERT_NE(psx_resident_file(p, 1, &size, &stored), nullptr);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(stored, 6144u);
    EXPECT_EQ(psx_resident_modified_files(p), 2u) << "no expected digests: not stock";
    // Starts at a value that no file of this pack has, so the check below proves the lookup wrote
    // it.
    uint32_t index = 9;
    const uint32_t lba = psx_resident_file_lba(p, 1);
    // Sector 2 of the file starts at 2 * 2048 = 4096, and 2,048 bytes from there end exactly at
    // the stored 6,144. The lookup covers the padding after byte 5,000, but a single byte at
    // sector 3 is already outside.
    EXPECT_EQ(psx_resident_find_lba(p, lba + 2, 2048, &index),
              psx_resident_file(p, 1, nullptr, nullptr) + 4096);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(psx_resident_find_lba(p, lba + 3, 1, nullptr), nullptr);
}

TEST_F(ResidentPrepare, CachedPackIsWrittenThenVerified) {
    commit_empty_plan();
    PSXResidentSpec s = request("Cached", "files");
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_NE(status().find("\"title\":\"Cached\",\"format\":\"files\",\"state\":\"prepared\""),
              std::string::npos)
        << status();
    std::vector<fs::path> packs;
    // The request's title names the folder inside the cache.
    for (const auto& e : fs::directory_iterator(cache_ / "Cached"))
        packs.push_back(e.path());
    ASSERT_EQ(packs.size(), 1u);
    const std::vector<uint8_t> file = fenwarp_test::read_bytes(packs[0]);
    // The header fields read below reach up to byte 63, so a shorter file must stop the case here.
    ASSERT_GE(file.size(), 64u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "PSXRES01");
    uint32_t f, d, b;
    uint64_t length;
    std::memcpy(&f, &file[12], 4);
    std::memcpy(&d, &file[16], 4);
    std::memcpy(&b, &file[20], 4);
    std::memcpy(&length, &file[56], 8);
    EXPECT_EQ(f, 2u);
    // The file has to be exactly as long as its header says: 96 fixed bytes, the three record
    // tables and the data. The two file records account for 40 of them.
    EXPECT_EQ(file.size(), 96 + 20 * f + 28 * d + 48 * b + length);

    // The same request again finds the file just written, and the state changes from "prepared" to
    // "verified".
    const PSXResidentPack* again = psx_resident_prepare(&s);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(status().find("\"state\":\"verified\""), std::string::npos) << status();

    // A damaged cache file is rejected and rebuilt.
    std::vector<uint8_t> broken = file;
    // Flipping the last byte keeps the length right, so the layout sum still holds and only a
    // check of the contents can notice. The rebuilt file must equal the first one byte for byte.
    broken.back() ^= 0xFF;
    fenwarp_test::write_bytes(packs[0], broken);
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_NE(status().find("\"state\":\"prepared\""), std::string::npos);
    EXPECT_EQ(fenwarp_test::read_bytes(packs[0]), file);
}

TEST_F(ResidentPrepare, OriginalDigestsDecideStockAndRequireOriginal) {
    PS1::ISOReader reader;
    // The digest covers the file as stored, so the 5,000 bytes read are followed by zeros up to
    // 6,144.
    std::vector<uint8_t> intro(6144, 0);
    ASSERT_TRUE(reader.Open(cdrom_test::data_audio_cue()));
    ASSERT_EQ(reader.ReadFile("MOVIE/INTRO.STR", intro.data(), 5000), 5000u);
    const std::string good = sha_hex(intro);
    // Well formed, so the request passes validation, but it does not match the file's contents.
    const std::string bad(64, '0');
    PSXResidentFileSpec files[2] = {{"MOVIE/INTRO.STR", 5000, good.c_str()},
                                    {"SLUS_077.19", 0, bad.c_str()}};
    PSXResidentSpec s = request("Digest", "files");
    s.files = files;
    const PSXResidentPack* p = psx_resident_prepare(&s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(psx_resident_file_stock(p, 0), 1u);
    EXPECT_EQ(psx_resident_file_stock(p, 1), 0u);
    // The same mismatch that only cleared the stock flag above now refuses the whole pack, and the
    // error names the differing file.
    s.require_original = 1;
    EXPECT_EQ(psx_resident_prepare(&s), nullptr);
    EXPECT_NE(status().find("\"error\":\"SLUS_077.19: differs from the original disc\""),
              std::string::npos)
        << status();
}

// Derive callback that emits one blob per call, at most the first 100 bytes of the file, under tag
// 7 and a fixed key. The result of the emit is passed on as its own.
int derive_one(PSXResidentSink* sink, uint32_t file, const uint8_t* bytes, uint32_t length,
               uint32_t, void*) {
    const uint8_t key[16] = {1, 2, 3};
    return psx_resident_emit(sink, file, 7, key, bytes, std::min<uint32_t>(length, 100));
}

TEST_F(ResidentPrepare, DerivedBlobsAndMissingFile) {
    PSXResidentSpec s = request("Derive", "files");
    s.derive = &derive_one;
    const PSXResidentPack* p = psx_resident_prepare(&s);
    ASSERT_NE(p, nullptr);
    // One blob for each of the two files, in file order: record 1 belongs to file 1.
    ASSERT_EQ(psx_resident_derived_count(p), 2u);
    uint32_t file = 9, tag = 0, size = 0;
    uint8_t key[16];
    ASSERT_NE(psx_resident_derived(p, 1, &file, &tag, key, &size), nullptr);
    EXPECT_EQ(file, 1u);
    EXPECT_EQ(tag, 7u);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(key[2], 3);
    PSXResidentFileSpec missing{"NOPE.BIN", 0, nullptr};
    PSXResidentSpec m = request("Missing", "files");
    m.files = &missing;
    m.file_count = 1;
    EXPECT_EQ(psx_resident_prepare(&m), nullptr);
    EXPECT_NE(status().find("\"error\":\"NOPE.BIN: not found on the disc\""), std::string::npos);
}

TEST(ResidentPack, BlobsAlignAndDeduplicate) {
    PSXResidentPack pack;
    pack.split = true;
    PSXResidentSink sink;
    sink.pack = &pack;
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(psx_resident::add_blob(sink, five, 5), 0u);
    // The same bytes again return the index of the first blob and add nothing.
    EXPECT_EQ(psx_resident::add_blob(sink, five, 5), 0u);
    const uint8_t other[3] = {9, 9, 9};
    EXPECT_EQ(psx_resident::add_blob(sink, other, 3), 1u);
    // The first blob ends at byte 5 and the next starts at the following multiple of 16. The total
    // is 16 + 3 = 19, with no padding after the last blob.
    EXPECT_EQ(pack.blobs[1].offset, 16u);
    EXPECT_EQ(pack.total_bytes, 19u);
}

// The other counts and the data length stay zero, so the wrapped sum is 96 + 4 = 100, the file's
// real size. Without the wrap the records alone need 4,294,967,300 bytes.
TEST(ResidentPack, HugeRecordCountsDoNotWrapTheLayoutCheck) {
    // 20 x 0x0CCCCCCD wraps to 4 in 32 bits, which would make this 100-byte file look whole.
    const uint32_t count = 0x0CCCCCCDu;
    const uint8_t key[32] = {};
    std::vector<uint8_t> file(100, 0);
    std::memcpy(file.data(), "PSXRES01", 8);
    const uint32_t version = 1;
    std::memcpy(&file[8], &version, 4);
    std::memcpy(&file[12], &count, 4);
    const fenwarp_test::TempDir dir("resident-wrap");
    fenwarp_test::write_bytes(dir / "x.pack", file);
    // The caller expects the same count as the header holds, so a count mismatch cannot be what
    // rejects the file.
    EXPECT_EQ(psx_resident::load_pack_file((dir / "x.pack").string(), key, count), nullptr);
}

TEST(ResidentPack, PruneKeepsNewestOfTheSameFormat) {
    const fenwarp_test::TempDir dir("resident-prune");
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 5; ++i) {
        const fs::path p = dir / ("fmt-old" + std::to_string(i) + ".pack");
        fenwarp_test::write_file(p, "x");
        // The ages are set by hand, from 10 hours for old0 down to 6 for old4, since files written
        // in quick succession could share a time.
        fs::last_write_time(p, now - std::chrono::hours(10 - i));
    }
    fenwarp_test::write_file(dir / "other-a.pack", "x");
    fenwarp_test::write_file(dir / "fmt-current.pack", "x");
    // The limit of 3 does not count the current file: of five older ones, old0 and old1 go and
    // old2 stays. A pack of another format is left alone.
    psx_resident::prune((dir / "fmt-current.pack").string(), "fmt", 3);
    EXPECT_FALSE(fs::exists(dir / "fmt-old0.pack"));
    EXPECT_FALSE(fs::exists(dir / "fmt-old1.pack"));
    EXPECT_TRUE(fs::exists(dir / "fmt-old2.pack"));
    EXPECT_TRUE(fs::exists(dir / "other-a.pack"));
    EXPECT_TRUE(fs::exists(dir / "fmt-current.pack"));
}

TEST(ResidentEvents, RingKeepsNewestAndReportsTotal) {
    std::vector<char> buffer(1 << 20);
    ASSERT_EQ(psx_resident_events_json(buffer.data(), 1 << 20, 0, UINT64_MAX, 0), 1);
    // The ring is shared by the whole process, so the count starts from what is already recorded.
    // Nine characters skip {"total": and the number ends at the comma.
    const unsigned long long before = std::stoull(std::string(buffer.data()).substr(9));
    // 10,000 events overrun the 8,192 places, yet the total must still count the overwritten ones.
    // Even events have a null operation, which the report shows as "?".
    for (int i = 0; i < 10000; ++i)
        psx_resident_record(i % 2 ? "read" : nullptr, i, static_cast<uint32_t>(i), 2048, i & 1);
    ASSERT_EQ(psx_resident_events_json(buffer.data(), static_cast<uint32_t>(buffer.size()), 0,
                                       UINT64_MAX, 2),
              1);
    const std::string text = buffer.data();
    const std::string total = std::to_string(before + 10000);
    EXPECT_EQ(text.rfind("{\"total\":" + total + ",\"capacity\":8192,\"entries\":[", 0), 0u)
        << text;
    // With a limit of 2 the report holds the newest events. Numbering starts at the old total, so
    // the last two are 9998 and 9999 past it, and the even one supplies the "?".
    EXPECT_NE(text.find("\"seq\":" + std::to_string(before + 9998)), std::string::npos);
    EXPECT_NE(text.find("\"op\":\"?\""), std::string::npos);
    ASSERT_EQ(psx_resident_events_json(buffer.data(), static_cast<uint32_t>(buffer.size()), 0,
                                       UINT64_MAX, 0),
              1);
    EXPECT_NE(std::string(buffer.data()).find("\"entries\":[]}"), std::string::npos);
    // A buffer too small for the report makes the call answer 0.
    EXPECT_EQ(psx_resident_events_json(buffer.data(), 10, 0, UINT64_MAX, 0), 0);
}

} // namespace
