// Slot files: names and scopes, the legacy-file migration, thumbnails and the plain slot-file
// operations.
#include "savestate_test_support.h"

#include "psx/ports/savestate_hooks.h"
#include "savestate/api/boot_state.h"
#include "savestate/api/savestate_requests.h"
#include "savestate/api/savestate_slots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The migration sorts old files by BIOS sum, so kBios and kOpenbiosSum differ. kEntry shows up in
// the slot names as the text 80010000.
constexpr uint32_t kBios = 0x0BADF00Du;
constexpr uint32_t kOpenbiosSum = 0x600DB105u;
constexpr uint32_t kEntry = 0x80010000u;
// GP1 command 03h with bit 0 set turns the display off.
constexpr uint32_t kDisplayDisable = 0x03000001u;
// A content scope must be 64 lowercase hex digits; this one is the valid sample.
const std::string kHash(64, 'a');

// An empty string stands for a refused slot, so tests can compare names and refusals alike.
std::string slot_path(int slot) {
    char path[600];
    return savestate_slot_path(slot, path, sizeof path) ? path : "";
}

// A legacy blob header: magic, version and BIOS word sum.
std::vector<uint8_t> legacy_blob(uint32_t bios) {
    // Only the first 12 bytes are filled and the rest stay zero: enough for the migration to sort
    // the file, but no state to load.
    std::vector<uint8_t> bytes(64);
    const uint32_t head[3] = {kBootStateMagic, kBootStateVersion, bios};
    std::memcpy(bytes.data(), head, sizeof head);
    return bytes;
}

// The slot code keeps its scopes and pending request outside the fixture, so SetUp and TearDown
// reset them; otherwise one test's disc or content token would appear in the next test's names.
class Slots : public ::testing::Test {
  protected:
    void SetUp() override {
        savestate_test::boot_console(&cpu);
        savestate_set_title_blocked(0);
        savestate_set_content_scope(nullptr);
        savestate_set_disc_scope(0);
        configure();
    }
    // A request left pending by a test would otherwise still be pending when the next one starts.
    void TearDown() override { savestate_cancel_pending(); }

    void configure(const char* token = "openbios") {
        savestate_configure(root.c_str(), kBios, kEntry, token, kOpenbiosSum);
    }

    // dir must be declared before root, which is built from it. The slash at the end of root is
    // deliberate: the reported root directory is expected without it.
    fenwarp_test::TempDir dir{"savestate-slots"};
    std::string root = (dir / "saves/").string();
    CPUState cpu{};
};

TEST_F(Slots, NamesCarryEntryDiscAndContentTokens) {
    const std::string folder = (dir / "saves" / "openbios").string();
    EXPECT_EQ(std::string(savestate_root_dir()), (dir / "saves").string());
    EXPECT_EQ(slot_path(0), folder + "/state_80010000_slot00.pst");
    EXPECT_EQ(slot_path(12), folder + "/state_80010000_quick.pst");
    // Slots run from 0 to 12, with 12 as the quick slot; the numbers just outside that range get
    // no path.
    EXPECT_EQ(slot_path(13), "");
    EXPECT_EQ(slot_path(-1), "");
    savestate_set_disc_scope(2);
    EXPECT_EQ(slot_path(3), folder + "/state_80010000_disc2_slot03.pst");
    // Back to no disc, so that the next name carries the content token alone.
    savestate_set_disc_scope(0);
    EXPECT_TRUE(savestate_set_content_scope(kHash.c_str()));
    EXPECT_EQ(slot_path(1), folder + "/state_80010000_mods_" + kHash + "_slot01.pst");
    // No state has been written in this test, so the folder exists before the first save needs it.
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(Slots, InvalidContentScopesRefuseEverySlot) {
    // The samples are one digit short, in upper case, of the right length but with a non-hex
    // letter, and plain text.
    for (const std::string& hash : {std::string(63, 'a'), std::string(64, 'A'),
                                    std::string(63, 'a') + "g", std::string("invalid")}) {
        EXPECT_FALSE(savestate_set_content_scope(hash.c_str())) << hash;
        // A refused hash does not fall back to the names without a scope. If it did, a state made
        // with one set of content could overwrite or load as another's.
        EXPECT_EQ(slot_path(0), "") << hash;
        EXPECT_EQ(savestate_request_save(0), 0) << hash;
        EXPECT_EQ(savestate_slot_exists(0), 0);
    }
    // An empty scope is valid and lifts the refusal.
    EXPECT_TRUE(savestate_set_content_scope(""));
    EXPECT_NE(slot_path(0), "");
}

TEST_F(Slots, ContentScopeChangesCancelRequestsAndDiscScopeChangesDoNot) {
    ASSERT_EQ(savestate_request_save(0), 1);
    // The request survives a disc change, but a content change drops it and reports the save as
    // failed, so the caller learns that no file was written.
    savestate_set_disc_scope(2);
    EXPECT_EQ(savestate_pending(), 1);
    savestate_set_content_scope(kHash.c_str());
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(g_psx_savestate_pending, 0);
    EXPECT_EQ(savestate_take_save_failed(), 1);
}

TEST_F(Slots, MigrationMovesOnlyLegacySlotFilesOnce) {
    const fs::path fresh = dir / "fresh";
    // The sum in each header picks the folder: kOpenbiosSum leads to openbios, 0x12345678 to
    // scph1001. The quick and disc1 files stay where they are and count neither as moved nor as
    // skipped.
    const std::vector<std::pair<std::string, uint32_t>> files = {
        {"state_80010000_slot01.pst", kOpenbiosSum},
        {"state_80010000_slot02.pst", 0x12345678u},
        {"state_80010000_quick.pst", kOpenbiosSum},
        {"state_80010000_disc1_slot01.pst", kOpenbiosSum},
    };
    for (const auto& [name, sum] : files)
        fenwarp_test::write_bytes(fresh / name, legacy_blob(sum));
    // This file already holds the name slot01 would move to, so the old slot01 must stay in place.
    fenwarp_test::write_bytes(fresh / "openbios" / "state_80010000_slot01.pst", {1});
    fenwarp_test::write_bytes(fresh / "state_80010000_slot03.pst", legacy_blob(kOpenbiosSum));
    // slot01 meets a file of the same name (skipped); slot03 and slot02 move.
    savestate_configure(fresh.c_str(), kBios, kEntry, "openbios", kOpenbiosSum);
    // The marker records the result, here two moved (slot02, slot03) and one skipped (slot01).
    EXPECT_EQ(fenwarp_test::read_file(fresh / ".pst_bios_isolated"),
              "fenwarp-pst-bios-isolated-v1\nmoved=2\nskipped=1\n");
    EXPECT_TRUE(fs::exists(fresh / "openbios" / "state_80010000_slot03.pst"));
    EXPECT_TRUE(fs::exists(fresh / "scph1001" / "state_80010000_slot02.pst"));
    EXPECT_TRUE(fs::exists(fresh / "state_80010000_slot01.pst"));
    EXPECT_TRUE(fs::exists(fresh / "state_80010000_quick.pst"));
    EXPECT_TRUE(fs::exists(fresh / "state_80010000_disc1_slot01.pst"));

    // slot04 would qualify for a move, but the marker from the first run is there.
    fenwarp_test::write_bytes(fresh / "state_80010000_slot04.pst", legacy_blob(kOpenbiosSum));
    savestate_configure(fresh.c_str(), kBios, kEntry, "openbios", kOpenbiosSum);
    EXPECT_TRUE(fs::exists(fresh / "state_80010000_slot04.pst")) << "the migration runs once";

    const fs::path empty = dir / "empty";
    // The folder does not exist yet, so configuring must create it and leave a marker even with
    // nothing to move.
    savestate_configure(empty.c_str(), kBios, kEntry, "openbios", kOpenbiosSum);
    EXPECT_EQ(fenwarp_test::read_file(empty / ".pst_bios_isolated"),
              "fenwarp-pst-bios-isolated-v1\nmoved=0\nskipped=0\n");
}

TEST_F(Slots, EnsureDirMakesEveryAncestor) {
    // The doubled slash at the end must not stop the walk or add an empty folder name. The null
    // and empty calls below only have to return.
    ensure_dir((dir / "a/b/c//").c_str());
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    ensure_dir(nullptr);
    ensure_dir("");
}

TEST_F(Slots, ThumbnailsAreOpaqueAndSizeChecked) {
    // With the display off the picture is black, so each pixel must read as opaque black whatever
    // the GPU memory holds.
    gpu_write_gp1(kDisplayDisable);
    ASSERT_EQ(savestate_capture_thumb(0), 1);
    // The filler differs from the expected colour, so a pixel the read leaves out is noticed.
    std::vector<uint32_t> pixels(kSavestateThumbW * kSavestateThumbH, 0x12345678u);
    ASSERT_EQ(savestate_read_thumb(0, pixels.data(), kSavestateThumbW, kSavestateThumbH), 1);
    for (uint32_t p : pixels)
        ASSERT_EQ(p, 0xFF000000u);
    std::vector<uint32_t> small(64 * 48, 7);
    // A size other than the stored one is refused before the caller's buffer is touched; nothing
    // is scaled.
    EXPECT_EQ(savestate_read_thumb(0, small.data(), 64, 48), 0);
    EXPECT_EQ(small[0], 7u);
    EXPECT_EQ(savestate_read_thumb(5, pixels.data(), kSavestateThumbW, kSavestateThumbH), 0);
    // The thumbnail lies beside the slot file under the same name with another extension.
    fs::path thumb = slot_path(0);
    thumb.replace_extension("thumb");
    // A 12-byte header comes first, then 4 bytes for each pixel.
    EXPECT_EQ(fs::file_size(thumb), 12u + 4u * kSavestateThumbW * kSavestateThumbH);
}

TEST_F(Slots, SlotFileOperations) {
    EXPECT_EQ(savestate_slot_exists(4), 0);
    char reason[64];
    EXPECT_EQ(savestate_slot_compatible(4, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing");
    uint8_t* blob = nullptr;
    size_t length = 0;
    cpu.pc = 0x80010100u;
    // The buffer is allocated for the caller, who releases it with free; the same holds for
    // savestate_read_slot.
    ASSERT_EQ(boot_state_save_buffer(&cpu, kBios, kEntry, &blob, &length), 1);
    ASSERT_EQ(savestate_write_slot(4, blob, length), 1);
    std::free(blob);
    EXPECT_EQ(savestate_slot_exists(4), 1);
    time_t mtime = 0;
    EXPECT_EQ(savestate_slot_mtime(4, &mtime), 1);
    EXPECT_GT(mtime, 0);
    EXPECT_EQ(savestate_slot_compatible(4, reason, sizeof reason), 1);
    ASSERT_EQ(savestate_read_slot(4, &blob, &length), 1);
    EXPECT_EQ(length, fs::file_size(slot_path(4)));
    std::free(blob);
    EXPECT_EQ(savestate_write_slot(13, blob, length), 0);
    fenwarp_test::write_bytes(slot_path(5), {});
    EXPECT_EQ(savestate_slot_exists(5), 0) << "an empty file is no state";
    EXPECT_EQ(savestate_read_slot(5, &blob, &length), 0);
}

TEST_F(Slots, HdResidencyIsNotRecordedWithoutAPack) {
    fs::path sidecar = slot_path(2);
    sidecar.replace_extension("hdres");
    // The sidecar is planted before the write. With no pack the write returns 0 and also deletes
    // the old file, so a new state is never paired with an earlier state's list.
    fenwarp_test::write_bytes(sidecar, {1, 2, 3});
    EXPECT_EQ(savestate_write_hd_residency(2), 0);
    EXPECT_FALSE(fs::exists(sidecar)) << "a stale sidecar is removed";
    EXPECT_EQ(savestate_read_hd_residency(2), 0);
}

} // namespace
