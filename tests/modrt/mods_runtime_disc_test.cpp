// The mod disc layer through the disc interface the drive uses (iso_*): committed disc writes and
// overlays on sector reads, the guard that disables them, sectors and CD audio tracks that a
// plugin adds at activation, replaced files and reads of the effective disc.
#include "disc/disc_fixtures.h"
#include "mod_runtime/mod_activation.h"
#include "mods/api/mod_disc_layer.h"
#include "mods/mod_plugin_registry.h"
#include "mods_runtime_support.h"
#include "psx/disc/disc_iso.h"
#include "psx/disc/disc_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace FenwarpV4;
using mods_runtime_test::ModsRoot;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

namespace fs = std::filesystem;

constexpr const char* kPlugin = "test.disc-layer";

// What the test plugin does when activated.
std::function<void()>& activation() {
    static std::function<void()> action;
    return action;
}

const bool kRegistered = psx_mod_register_activation_plugin(kPlugin, [] {
    if (activation()) activation()();
});

std::string hex(const uint8_t* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += {digits[data[i] >> 4], digits[data[i] & 15]};
    return out;
}

// Blocks of 2,336 bytes: a data subheader copied twice, then the block number in every byte.
std::vector<uint8_t> extent_blocks(uint32_t count) {
    std::vector<uint8_t> out(size_t{count} * kModExtentSectorBytes);
    for (uint32_t s = 0; s < count; ++s) {
        uint8_t* b = out.data() + size_t{s} * kModExtentSectorBytes;
        std::memset(b + 8, static_cast<int>(s + 1), kModExtentSectorBytes - 8);
        b[2] = b[6] = 0x08;
    }
    return out;
}

class DiscLayer : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kRegistered);
        ASSERT_TRUE(root_.initialize());
        image_ = disc_test::fixtures().m2_bin;
        activation() = nullptr;
    }
    void TearDown() override {
        activation() = nullptr;
        if (handle_) iso_close(handle_);
    }

    // Installs a plan with the test plugin and the given resources, writes and overlays,
    // activates it, enables disc patches and opens the image through the disc interface.
    void commit(std::vector<std::pair<std::string, std::vector<uint8_t>>> resources,
                std::vector<ModResolution::Write> writes = {},
                std::vector<ModResolution::Overlay> overlays = {}) {
        ModResolution plan;
        plan.ok = true;
        plan.fingerprint = "FP";
        plan.plugins.push_back({kPlugin, "p", "f"});
        for (auto& [id, data] : resources) {
            ModResolution::Resource r;
            r.package = "p";
            r.feature = "f";
            r.id = id;
            r.data = std::make_shared<const std::vector<uint8_t>>(std::move(data));
            plan.resources.push_back(std::move(r));
        }
        plan.writes = std::move(writes);
        plan.overlays = std::move(overlays);
        runtime_mods().digest_disc_path = image_;
        std::string error;
        ASSERT_TRUE(install_plan(plan, false, false, &error)) << error;
        mod_runtime_activate_plugins();
        ASSERT_EQ(mod_runtime_activation_error(), nullptr);
        mod_runtime_enable_disc_patches();
        handle_ = iso_open(image_.string().c_str());
        ASSERT_NE(handle_, nullptr);
    }

    std::vector<uint8_t> user_sector_of_stock(uint32_t lba) {
        PS1::ISOReader reader;
        std::vector<uint8_t> out(kModUserSectorBytes);
        EXPECT_TRUE(reader.Open(image_.string()) && reader.ReadSector(lba, out.data()));
        return out;
    }

    std::vector<uint8_t> user_sector(uint32_t lba) {
        std::vector<uint8_t> out(kModUserSectorBytes);
        EXPECT_EQ(iso_read_sector(handle_, lba, out.data(), kModUserSectorBytes), 1);
        return out;
    }

    ModsRoot root_;
    fs::path image_;
    void* handle_ = nullptr;
};

TEST_F(DiscLayer, ExtentsFollowTheDisc) {
    const uint32_t n = disc_test::fixtures().iso_sectors;
    uint32_t starts[3] = {};
    activation() = [&] {
        psx_mod_append_disc_extent("extent", 0, 10, &starts[0]);
        psx_mod_append_disc_extent("extent", 10 * uint64_t{kModExtentSectorBytes}, 5, &starts[1]);
        // Refused: the subheader copies differ, and a count past the resource's bytes.
        psx_mod_append_disc_extent("bad", 0, 1, &starts[2]);
        EXPECT_EQ(psx_mod_append_disc_extent("extent", 0, 16, &starts[2]), 0);
        EXPECT_EQ(psx_mod_append_disc_extent("extent", 1, 15, &starts[2]), 0);
        EXPECT_EQ(psx_mod_append_disc_extent("missing", 0, 1, &starts[2]), 0);
    };
    std::vector<uint8_t> bad = extent_blocks(1);
    bad[4] = 1;
    commit({{"extent", extent_blocks(15)}, {"bad", bad}});
    EXPECT_EQ(starts[0], n);
    EXPECT_EQ(starts[1], n + 10);
    EXPECT_EQ(starts[2], 0u);
    EXPECT_EQ(iso_sector_count(handle_), n + 15);
    EXPECT_EQ(iso_track_count(handle_), 2);
    EXPECT_EQ(iso_track_start_lba(handle_, 2), n);
    uint8_t raw[kModRawSectorBytes];
    ASSERT_EQ(iso_read_raw_sector(handle_, n, raw, sizeof raw), 1);
    const uint32_t frames = n + 150;
    const auto bcd = [](uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
    const uint8_t header[16] = {0,
                                0xFF,
                                0xFF,
                                0xFF,
                                0xFF,
                                0xFF,
                                0xFF,
                                0xFF,
                                0xFF,
                                0xFF,
                                0xFF,
                                0,
                                bcd(frames / 4500),
                                bcd(frames / 75 % 60),
                                bcd(frames % 75),
                                2};
    EXPECT_EQ(hex(raw, 16), hex(header, 16));
    EXPECT_EQ(user_sector(n + 11)[0], 12) << "second extent, second block: resource block 11";
}

TEST_F(DiscLayer, AudioTracksOfTheirOwnLayout) {
    uint32_t starts[4] = {};
    uint32_t counts[4] = {};
    int result = -1;
    int refused = -1;
    activation() = [&] {
        const PSXModCddaTrack tracks[] = {{"audio", 0, 100, 0},
                                          {"audio", 100 * uint64_t{kModRawSectorBytes}, 200, 0}};
        result = psx_mod_append_cdda_tracks(tracks, 2, starts, counts);
        const PSXModCddaTrack failing[] = {{"audio", 0, 1, 0}, {"audio", 0, 1, 7}};
        refused = psx_mod_append_cdda_tracks(failing, 2, starts + 2, counts + 2);
    };
    std::vector<uint8_t> audio(300 * size_t{kModRawSectorBytes});
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<uint8_t>(i / kModRawSectorBytes);
    commit({{"audio", audio}});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(refused, 0) << "a failing second entry takes the first back";
    EXPECT_EQ(starts[0], 150u);
    EXPECT_EQ(starts[1], 250u);
    EXPECT_EQ(counts[1], 200u);
    EXPECT_EQ(iso_cdda_track_count(handle_), 3);
    EXPECT_EQ(iso_cdda_track_start_lba(handle_, 2), 150u);
    EXPECT_EQ(iso_cdda_track_start_lba(handle_, 3), 250u);
    EXPECT_EQ(iso_cdda_sector_count(handle_), 450u);
    EXPECT_EQ(iso_cdda_track_is_audio(handle_, 1), 0);
    EXPECT_EQ(iso_cdda_track_is_audio(handle_, 2), 1);
    uint8_t sector[kModRawSectorBytes];
    EXPECT_EQ(iso_read_cdda_sector(handle_, 160, sector, sizeof sector), 1);
    EXPECT_EQ(sector[0], 10);
    EXPECT_EQ(iso_read_cdda_sector(handle_, 260, sector, sizeof sector), 1);
    EXPECT_EQ(sector[0], 110);
    EXPECT_EQ(iso_read_cdda_sector(handle_, 450, sector, sizeof sector), 0);
}

TEST_F(DiscLayer, AudioTrackLimits) {
    struct Case {
        uint32_t before; // 1,000-sector tracks already added
        uint32_t sectors;
        int result;
    };
    for (const Case c : {Case{0, 1000, 1}, Case{97, 1000, 1}, Case{98, 1, 0}, Case{0, 449699, 1},
                         Case{0, 449700, 0}, Case{0, 4294967295u, 0}}) {
        int result = -1;
        uint32_t start = 0;
        activation() = [&] {
            for (uint32_t i = 0; i < c.before; ++i)
                append_audio_track(1000, 0, nullptr, &start);
            result = append_audio_track(c.sectors, 0, nullptr, &start);
        };
        commit({});
        EXPECT_EQ(result, c.result) << c.before << "+" << c.sectors;
        if (c.result == 1) {
            EXPECT_EQ(start, c.before * 1000 + 150);
        }
        iso_close(handle_);
        handle_ = nullptr;
    }
    uint32_t start = 7;
    EXPECT_EQ(append_audio_track(10, 0, nullptr, &start), 0) << "outside the activation window";
    EXPECT_EQ(start, 0u);
}

TEST_F(DiscLayer, ReplacedFileIsReadFromItsNewSectors) {
    const uint32_t n = disc_test::fixtures().iso_sectors;
    const std::string content(5000, 'R');
    uint32_t first = 0;
    uint32_t second = 0;
    activation() = [&] {
        const auto* data = reinterpret_cast<const uint8_t*>(content.data());
        psx_mod_append_disc_extent("extent", 0, 3, &first);
        EXPECT_EQ(psx_mod_replace_disc_file("\\SYSTEM.CNF", data, 10, &second), 1);
        EXPECT_EQ(psx_mod_replace_disc_file("SYSTEM.CNF", data, 5000, &second), 1)
            << "a second replacement overwrites the same record patch";
        uint32_t refused = 9;
        EXPECT_EQ(psx_mod_replace_disc_file("SYSTEM.CNF;1", data, 1, &refused), 0);
        EXPECT_EQ(psx_mod_replace_disc_file("NOPE.BIN", data, 1, &refused), 0);
        EXPECT_EQ(refused, 0u);
    };
    commit({{"extent", extent_blocks(3)}});
    EXPECT_EQ(first, n);
    EXPECT_EQ(second, n + 4);
    EXPECT_EQ(runtime_mods().derived_disc_patches.size(), 1u);
    std::vector<uint8_t> file;
    uint32_t lba = 0;
    uint32_t size = 0;
    std::string error;
    ASSERT_TRUE(mod_runtime_read_disc_file_sectors("SYSTEM.CNF", 0, file, &lba, &size, &error))
        << error;
    EXPECT_EQ(lba, n + 4);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 5000), content);
    EXPECT_EQ(iso_sector_count(handle_), n + 7);
    uint32_t only_size = 0;
    EXPECT_EQ(psx_mod_read_disc_file("SYSTEM.CNF", nullptr, 0, &only_size), 1);
    EXPECT_EQ(only_size, 5000u);
    std::vector<uint8_t> short_buffer(4999);
    EXPECT_EQ(psx_mod_read_disc_file("SYSTEM.CNF", short_buffer.data(), 4999, &only_size), 0);
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("NOPE", 0, file, &lba, &size, &error));
    EXPECT_EQ(error, "NOPE: not found on the disc");
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("SYSTEM.CNF", 100, file, &lba, &size, &error));
    EXPECT_EQ(error, "SYSTEM.CNF: unsupported size 5000");
}

ModResolution::Write disc_write(ModPatchTarget target, uint64_t offset,
                                std::vector<uint8_t> expected, std::vector<uint8_t> replace) {
    ModResolution::Write w;
    w.target = target;
    w.offset = offset;
    w.expected = std::move(expected);
    w.replace = std::move(replace);
    return w;
}

TEST_F(DiscLayer, CommittedWritesAndTheirGuard) {
    const std::vector<uint8_t> stock = user_sector_of_stock(16);
    const std::vector<uint8_t> next = user_sector_of_stock(17);
    // A user write guarded by sector 16's bytes 0..3; one straddling sectors 16/17 (never
    // applied, never checked); an overlay over bytes 100..109 of sector 17.
    ModResolution::Overlay overlay;
    overlay.target = ModPatchTarget::disc_user;
    overlay.offset = 17 * 2048 + 100;
    overlay.payload.assign(10, 0xEE);
    commit({},
           {disc_write(ModPatchTarget::disc_user, 16 * 2048, {stock.begin(), stock.begin() + 4},
                       {0xAB, 0xCD, 0xEF, 0x01}),
            disc_write(ModPatchTarget::disc_user, 16 * 2048 + 2046, {0x99, 0x99, 0x99, 0x99},
                       {1, 2, 3, 4})},
           {overlay});
    EXPECT_EQ(hex(user_sector(16).data(), 4), "abcdef01");
    EXPECT_EQ(user_sector(17)[100], 0xEE);
    EXPECT_EQ(user_sector(17)[99], next[99]);
    uint8_t raw[kModRawSectorBytes];
    ASSERT_EQ(iso_read_raw_sector(handle_, 16, raw, sizeof raw), 1);
    EXPECT_EQ(hex(raw + 24, 4), "abcdef01") << "a Mode 2 Form 1 raw read gets the user changes";
}

TEST_F(DiscLayer, AGuardFailureDisablesTheWholeDiscOverlay) {
    const std::vector<uint8_t> stock = user_sector_of_stock(16);
    std::vector<uint8_t> expected(stock.begin(), stock.begin() + 4);
    expected[1] ^= 0xFF;
    commit({}, {disc_write(ModPatchTarget::disc_user, 16 * 2048, expected, {1, 2, 3, 4})});
    CaptureStderr();
    const std::vector<uint8_t> read = user_sector(16);
    EXPECT_EQ(GetCapturedStderr(),
              "fenwarp: disc mod plan FP rejected at LBA 16+1 (expected-byte guard failed; disc "
              "overlay disabled)\n");
    EXPECT_EQ(read, stock);
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_FALSE(
        mod_runtime_read_disc_file_sectors("SYSTEM.CNF", 0, file, nullptr, nullptr, &error));
    EXPECT_EQ(error, "SYSTEM.CNF: not found on the disc");
}

TEST_F(DiscLayer, NothingChangesBeforeDiscPatchesAreEnabled) {
    const std::vector<uint8_t> stock = user_sector_of_stock(16);
    commit({}, {disc_write(ModPatchTarget::disc_user, 16 * 2048, {stock.begin(), stock.begin() + 4},
                           {1, 2, 3, 4})});
    runtime_mods().disc_patches_enabled = false;
    EXPECT_EQ(user_sector(16), stock);
}

TEST_F(DiscLayer, ASecondFailingGuardLeavesTheFirstWriteAndTheOverlayUnapplied) {
    const std::vector<uint8_t> stock = user_sector_of_stock(16);
    std::vector<uint8_t> wrong(stock.begin() + 8, stock.begin() + 10);
    wrong[0] ^= 0xFF;
    ModResolution::Overlay overlay;
    overlay.target = ModPatchTarget::disc_user;
    overlay.offset = 16 * 2048 + 100;
    overlay.payload.assign(4, 0xEE);
    commit({},
           {disc_write(ModPatchTarget::disc_user, 16 * 2048, {stock.begin(), stock.begin() + 4},
                       {1, 2, 3, 4}),
            disc_write(ModPatchTarget::disc_user, 16 * 2048 + 8, wrong, {5, 6})},
           {overlay});
    CaptureStderr();
    EXPECT_EQ(user_sector(16), stock);
    EXPECT_EQ(GetCapturedStderr(),
              "fenwarp: disc mod plan FP rejected at LBA 16+8 (expected-byte guard failed; disc "
              "overlay disabled)\n");
}

// A raw sector buffer with the given mode and submode, its user data zero.
std::vector<uint8_t> raw_sector(uint8_t mode, uint8_t submode) {
    std::vector<uint8_t> raw(kModRawSectorBytes, 0);
    raw[15] = mode;
    raw[18] = submode;
    return raw;
}

TEST_F(DiscLayer, RawReadsGetUserChangesOnlyInForm1) {
    // A raw write at byte 40 of sector 20 and a user write at user byte 0 of the same sector.
    commit({}, {disc_write(ModPatchTarget::disc_raw, 20 * 2352 + 40, {0}, {0x11}),
                disc_write(ModPatchTarget::disc_user, 20 * 2048, {0}, {0x22})});
    const struct {
        uint8_t submode;
        uint8_t user_byte;
    } cases[] = {{0x08, 0x22}, {0x20, 0x00}};
    for (const auto& c : cases) {
        std::vector<uint8_t> raw = raw_sector(2, c.submode);
        patch_committed_disc_sector(20, 1, raw.data(), kModRawSectorBytes);
        EXPECT_EQ(raw[40], 0x11) << int{c.submode};
        EXPECT_EQ(raw[24], c.user_byte) << int{c.submode};
    }
}

TEST_F(DiscLayer, WritesOutsideTheirIndexedSectorAreNeitherCheckedNorApplied) {
    commit({});
    // A hand-built index lists, under sector 17, a write past the sector's end and one whose
    // offset is so large that its end wraps: neither may be checked or written.
    ModResolution& plan = runtime_mods().resolution;
    plan.writes = {
        disc_write(ModPatchTarget::disc_user, 18 * 2048 + 10, {0x77}, {1}),
        disc_write(ModPatchTarget::disc_user, UINT64_MAX - 1, {0x77, 0x77, 0x77}, {1, 2, 3})};
    runtime_mods().user_write_index[17] = {0, 1};
    std::vector<uint8_t> sector(kModUserSectorBytes, 0);
    CaptureStderr();
    patch_committed_disc_sector(17, 0, sector.data(), kModUserSectorBytes);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(sector, std::vector<uint8_t>(kModUserSectorBytes, 0));
    EXPECT_FALSE(runtime_mods().disc_plan_rejected);
}

} // namespace
