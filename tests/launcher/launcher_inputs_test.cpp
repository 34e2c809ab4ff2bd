// Memory cards and player inputs: the new card's bytes (one golden image), no overwrite and
// nothing left behind, inspection and the preview masks, the multitap and stylus, sources and
// pad modes, and the captures with map-all.
#include "launcher/launcher_card_format.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_model.h"
#include "psx/sio/memcard_file.h"
#include "support/test_support_files.h"
#include "util/psx_hash_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using fenwarp_test::read_bytes;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;
namespace fs = std::filesystem;

// A host's card summary: formatted when the header reads "MC"; a block is used when its
// directory entry's state is "in use, first block" (0x51).
int32_t inspect_with_store(const char* path, RecompLauncherCMemcard* out) {
    // Returns 1 only after a full-size image was examined, and 0 when the size is wrong.
    // used_blocks is added to, not assigned, so out must arrive with a zero count.
    const std::vector<uint8_t> card = read_bytes(path);
    if (card.size() != MEMCARD_SIZE) return 0;
    out->formatted = card[0] == 'M' && card[1] == 'C';
    for (size_t b = 0; b < kMemcardBlocks; ++b) {
        // Frame 0 is the header, so the entry of block index b sits in frame b + 1. For b = 1 the
        // byte read is at 2 * 128 = 256.
        out->block_used[b] = card[(b + 1) * MEMCARD_FRAME] == 0x51;
        out->used_blocks += out->block_used[b];
    }
    return 1;
}

RecompLauncherCGameInfo psx_game() {
    RecompLauncherCGameInfo g{};
    g.console_name = "PLAYSTATION";
    g.player_count = 2;
    return g;
}

// Everything a test needs in g must be set before this call. A test that changes g afterwards
// builds a fresh model instead of relying on the old one.
std::unique_ptr<LauncherModel> model_for(const RecompLauncherCGameInfo& g) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    return m;
}

TEST(LauncherCards, NewCardBytesAndNoOverwrite) {
    TempDir dir("launcher-cards");
    const std::string path = (dir / "new.mcd").string();
    RecompLauncherCGameInfo g = psx_game();
    g.memcard_inspect = inspect_with_store;
    const auto m = model_for(g);
    launcher_model_new_memcard(m.get(), 0, path.c_str());
    const std::vector<uint8_t> card = read_bytes(path);
    // 131072 bytes are 1024 frames of 128 bytes, or 16 blocks of 8192. The offsets below are all
    // derived from those sizes.
    ASSERT_EQ(card.size(), 131072u);
    uint8_t digest[32] = {};
    // The digest covers the whole image. The single-byte checks after it say which part of the
    // layout moved when the digest no longer matches.
    ASSERT_EQ(psx_sha256_file(path, digest), kPsxSha256FileOk);
    EXPECT_EQ(psx_sha256_hex(digest),
              "7706c7d43edaf8cb7618e574f03457105153e3bdc196db803a600ad96a8f58e8");
    EXPECT_EQ(card[0], 'M');
    EXPECT_EQ(card[1], 'C');
    // Byte 127 closes the header frame with the XOR of the bytes before it: 0x4D ('M') ^ 0x43
    // ('C') = 0x0E, the rest being zero.
    EXPECT_EQ(card[127], 0x0E);
    EXPECT_EQ(card[128], 0xA0);
    // The first directory frame spans bytes 128 to 255. Its checksum equals its state byte because
    // the two 0xFF link bytes at 136 and 137 cancel out under XOR.
    EXPECT_EQ(card[255], 0xA0);
    EXPECT_EQ(card[136], 0xFF);
    EXPECT_EQ(card[137], 0xFF);
    // 2175 is the last byte of frame 16 (16 * 128 + 127), the first frame after the 15 directory
    // entries.
    EXPECT_EQ(card[2175], 0x00);
    // 8064 is 63 * 128, the last frame of the first block, which must repeat the header frame byte
    // for byte.
    EXPECT_EQ(std::memcmp(card.data() + 8064, card.data(), 128), 0);
    EXPECT_EQ(card[8192], 0xFF);
    EXPECT_STREQ(m->settings.memcard_path[0], path.c_str());
    EXPECT_EQ(m->memcard_created[0], 1);
    EXPECT_EQ(m->memcard_inspected[0], 1);
    EXPECT_EQ(m->memcard_formatted[0], 1);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0);

    // Comparing contents alone would miss a second format, since it writes the same bytes again.
    // The unchanged write time shows that the file was not rewritten.
    const auto before = fs::last_write_time(path);
    const std::string kept = m->settings.memcard_path[1];
    launcher_model_new_memcard(m.get(), 1, path.c_str());
    // The refused creation must also leave slot 1 pointing at its earlier path, not at the card
    // that belongs to slot 0.
    EXPECT_EQ(m->settings.memcard_path[1], kept);
    EXPECT_EQ(read_bytes(path), card);
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_EQ(recompui_memcard_format_file(path.c_str()), -1);
    EXPECT_EQ(recompui_memcard_format_file(""), -1);
    EXPECT_EQ(recompui_memcard_format_file(nullptr), -1);
    // This has to run before the long directories are created below, because they would show up as
    // extra entries here.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "new.mcd") << "nothing else is left";

    // Three names of 200 characters push the path past 600 characters, while each single name
    // stays short enough for common file systems. Only the total length is therefore at fault.
    const std::string segment(200, 'c');
    fs::create_directories(dir / segment / segment);
    const std::string long_path = (dir / segment / segment / (segment + ".mcd")).string();
    launcher_model_new_memcard(m.get(), 1, long_path.c_str());
    std::error_code ec;
    // The overload with an error code reports a failed lookup as false instead of throwing.
    EXPECT_FALSE(fs::exists(long_path, ec)) << "no card the slot cannot remember";
    launcher_model_set_memcard_path(m.get(), 0, long_path.c_str());
    EXPECT_STREQ(m->settings.memcard_path[0], path.c_str());
}

TEST(LauncherCards, PreviewMasksAndInspection) {
    RecompLauncherCGameInfo g = psx_game();
    auto m = model_for(g);
    // Without an inspect callback the model answers with fixed preview masks, one bit for each
    // block. 37 is 1 + 4 + 32, so blocks 0, 2 and 5; 9 is 1 + 8, so blocks 0 and 3.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 37);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 9);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 2), 0);
    g.memcard_inspect = inspect_with_store;
    m = model_for(g);
    launcher_model_set_memcard_path(m.get(), 0, "/nowhere/card.mcd");
    // Once a callback is present, a card that cannot be inspected shows no used blocks; the
    // preview mask must not come back.
    EXPECT_EQ(m->memcard_inspected[0], 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0);
    TempDir dir("launcher-cards");
    std::vector<uint8_t> image(131072);
    memcard_format(image.data());
    // Frame 2 is the entry with index 1 when counted from zero, hence the expected mask 1 << 1.
    // The frame's checksum is not updated, which does not matter to inspect_with_store.
    image[2 * 128] = 0x51; // block 2 in use
    fenwarp_test::write_bytes(dir / "used.mcd", image);
    launcher_model_set_memcard_path(m.get(), 1, (dir / "used.mcd").string().c_str());
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 1 << 1);
    launcher_model_toggle_memcard(m.get(), 1);
    EXPECT_EQ(m->settings.memcard_enabled[1], 0);
}

TEST(LauncherInputs, MultitapAndStylus) {
    RecompLauncherCGameInfo g = psx_game();
    g.player_count = 4;
    g.offer_virtual_stylus = 1;
    const auto m = model_for(g);
    // The game allows four players, but two are visible until the multitap is on.
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 4);
    m->settings_tab = 4;
    launcher_model_toggle_multitap(m.get());
    // Switching the multitap off takes the count back from 4 to 2, so an open tab 4 falls back to
    // tab 1.
    EXPECT_EQ(m->settings_tab, 1);
    launcher_model_toggle_virtual_stylus(m.get());
    // Off is stored as -1 and on as 1, so a toggle never leaves 0 here.
    EXPECT_EQ(m->settings.virtual_stylus, -1);
    launcher_model_toggle_virtual_stylus(m.get());
    EXPECT_EQ(m->settings.virtual_stylus, 1);
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
}

TEST(LauncherInputs, SourcesAndPadModes) {
    RecompLauncherCGameInfo g = psx_game();
    g.console_name = "SUPER NINTENDO";
    g.pad_mode_per_player = 1;
    g.pad_mode_free = 1;
    g.offer_mouse = 1;
    const auto m = model_for(g);
    // Instance 0 is a real gamepad, as the next call shows, so "none" needs its own constant.
    EXPECT_EQ(m->gamepad_instance[0], kLauncherNoGamepad);
    launcher_model_set_source(m.get(), 1, 2, 0, nullptr, "Pad");
    EXPECT_EQ(m->gamepad_instance[1], 0);
    // The saved slot is the instance plus one: instance 0 becomes 1, which leaves 0 free for "no
    // gamepad" in the keyboard case below.
    EXPECT_EQ(m->settings.gamepad_slot[1], 1);
    // The fifth argument is null, so the label falls back to "Gamepad"; the "Pad" passed last is
    // not shown.
    EXPECT_STREQ(m->gamepad_label[1], "Gamepad");
    EXPECT_EQ(m->settings.pad_mode[1], 1);
    launcher_model_set_source(m.get(), 1, 1, 3, "x", "y");
    EXPECT_EQ(m->gamepad_instance[1], kLauncherNoGamepad);
    EXPECT_EQ(m->settings.gamepad_slot[1], 0);
    EXPECT_EQ(m->settings.pad_mode[1], 2);
    // This only tests something because player 1 was moved to source 1 just before, which forced
    // mode 2.
    launcher_model_set_pad_mode(m.get(), 1, 1);
    EXPECT_EQ(m->settings.pad_mode[1], 2) << "a keyboard player keeps the keyboard mode";
    launcher_model_set_mouse_source(m.get(), 1);
    EXPECT_EQ(m->settings.input_source[0], 1);
    EXPECT_EQ(m->settings.mouse_source, 1);
    launcher_model_set_mouse_bind(m.get(), 0, -7);
    // Anything below -1 is stored as -1, so there is a single negative value to test for.
    EXPECT_EQ(m->settings.mouse_bind[0], -1);
    // The steps are far larger than the range on purpose: the result is held between 0 and 100.
    EXPECT_EQ(launcher_model_deadzone_delta(m.get(), 0, -500), 0);
    EXPECT_EQ(launcher_model_deadzone_delta(m.get(), 0, 500), 100);
    // Turning the skip on needs a confirmation, while turning it off at the end takes effect at
    // once.
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->skip_confirm_open, 1);
    launcher_model_skip_confirm(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 1);
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0);
}

TEST(LauncherInputs, CapturesAndMapAll) {
    RecompLauncherCGameInfo g = psx_game();
    const auto m = model_for(g);
    launcher_model_begin_map_all(m.get());
    EXPECT_EQ(m->map_all_active, 1);
    EXPECT_EQ(m->capture_button, 0);
    // The sequence has 24 steps, 0 to 23. These 23 calls reach the last step, and one more ends
    // the run and its capture.
    for (int i = 0; i < 23; ++i)
        launcher_model_map_all_advance(m.get());
    EXPECT_EQ(m->map_all_index, 23);
    // Step 23 captures button 13, so the step index must not be used as a button number.
    EXPECT_EQ(m->capture_button, 13);
    launcher_model_map_all_advance(m.get());
    EXPECT_EQ(m->map_all_active, 0);
    EXPECT_EQ(m->capture_active, 0);

    const int32_t before = m->settings.key_binding[0][3];
    launcher_model_begin_pad_capture(m.get(), 3);
    launcher_model_set_captured_key(m.get(), 44);
    // A key that arrives during a pad capture is dropped; the binding stays and the capture goes
    // on to take the pad code 1005.
    EXPECT_EQ(m->settings.key_binding[0][3], before);
    launcher_model_set_captured_pad(m.get(), 1005);
    EXPECT_EQ(m->settings.pad_binding[0][3], 1005);
    launcher_model_begin_capture(m.get(), 24);
    EXPECT_EQ(m->capture_pad, 1) << "a refused button leaves the running capture";
    // Captures exclude each other: the hotkey capture ends the button capture, and the camera
    // capture then ends the hotkey capture.
    launcher_model_begin_hk_capture(m.get(), 5);
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_EQ(m->hotkey_capture_active, 1);
    launcher_model_begin_camera_capture(m.get(), 11);
    EXPECT_EQ(m->hotkey_capture_active, 0);
    EXPECT_EQ(m->camera_capture_index, 11);
    // Bindings are stored as button plus one, so button 4 gives 5 and 0 means none. Button 32 is
    // out of range and gives 0.
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 0, 32), 0);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 0, 4), 5);
}

} // namespace
