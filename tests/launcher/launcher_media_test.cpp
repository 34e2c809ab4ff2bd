// Other consoles' media rows in the launcher model: the password record and its texts, battery
// saves and their backups, the bounded paths and the offers that gate each row.
#include "launcher/launcher_file_read.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

using fenwarp_test::TempDir;
using fenwarp_test::write_file;

// Binary mode keeps zero bytes and line ends as they are. A file that cannot be opened reads as an
// empty string, so tests that care about existence check it separately.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Skips launcher_model_init, so no game description is applied and each test sets just the offers
// and paths it needs.
std::unique_ptr<LauncherModel> blank_model() {
    return std::make_unique<LauncherModel>();
}

TEST(LauncherMedia, PasswordCommitAcceptsOnlyTwelveDigitsOneToEight) {
    TempDir dir("media");
    const std::string save = (dir / "pw.sav").string();
    // Dashes, spaces, tabs and line ends are dropped, and exactly twelve digits must remain, shown
    // in groups of four. The refused texts have a 9, eleven digits, thirteen digits, a 0, an
    // underscore as separator, or nothing at all.
    const struct {
        const char* text;
        const char* shown; // "" when nothing is written
    } cases[] = {
        {"1234-5678-1234", "1234-5678-1234"},
        {" 8765 4321\t8765\r\n", "8765-4321-8765"},
        {"111111111111", "1111-1111-1111"},
        {"1234-5678-1239", ""},
        {"1234 5678 123", ""},
        {"1234-5678-12345", ""},
        {"1234-5678-0234", ""},
        {"1234_5678_1234", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Removes the file of the previous case, so its existence afterwards depends on this
        // commit alone.
        std::filesystem::remove(save);
        auto m = blank_model();
        m->password_save_path = save.c_str();
        m->password_save_size = 64;
        launcher_model_password_commit(m.get(), c.text);
        EXPECT_STREQ(m->password_text, c.shown) << c.text;
        EXPECT_EQ(std::filesystem::exists(save), c.shown[0] != '\0') << c.text;
        if (c.shown[0]) {
            // A new save is created at the full configured size, not just as long as the record.
            EXPECT_EQ(std::filesystem::file_size(save), 64u) << c.text;
        }
    }
    launcher_model_password_commit(blank_model().get(), "1234-5678-1234"); // no files: nothing
}

TEST(LauncherMedia, PasswordSaveKeepsItsOtherBytesAndAnUnreadableFile) {
    TempDir dir("media");
    const std::string save = (dir / "pw.sav").string();
    const std::string before(40, 'x');
    write_file(save, before);
    auto m = blank_model();
    m->password_save_path = save.c_str();
    // The old file has 40 bytes and the record starts at 30, so it overwrites the last ten and
    // continues past the end.
    m->password_offset = 30; // the record runs past the file's end; the size is at least 2048
    launcher_model_password_commit(m.get(), "1234-5678-1234");
    std::string after = read_file(save);
    ASSERT_EQ(after.size(), 2048u);
    // Bytes before the offset survive. The record takes 22 bytes, 30 to 51, beginning with an
    // eight-byte marker, and the growth from 52 on is filled with zeros.
    EXPECT_EQ(after.substr(0, 30), before.substr(0, 30));
    EXPECT_EQ(after.substr(30, 8), std::string("TKPPASS\0", 8));
    EXPECT_EQ(after.substr(52), std::string(2048 - 52, '\0'));

    // A read error is not the same as a missing file. If it were treated as one, the commit would
    // rebuild the save from zeros and lose its other bytes.
    launcher_file_read_set_fault(EACCES);
    launcher_model_password_commit(m.get(), "8888-8888-8888");
    // The fault stays set until it is cleared, so it is removed before anything else reads through
    // the launcher.
    launcher_file_read_set_fault(0);
    EXPECT_EQ(read_file(save), after);
    // The shown text changes only when the save was written, so it still matches the file.
    EXPECT_STREQ(m->password_text, "1234-5678-1234");

    // A text file: the password is its only line; a long first line is cut.
    const std::string text = (dir / "pw.txt").string();
    auto t = blank_model();
    t->password_text_path = text.c_str();
    // The twelve-digit rule does not apply to a text file: letters are accepted and a line end is
    // added on writing.
    launcher_model_password_commit(t.get(), "ABC-DEF");
    EXPECT_EQ(read_file(text), "ABC-DEF\n");
    EXPECT_STREQ(t->password_text, "ABC-DEF");
    write_file(text, std::string(200, 'p') + "\n");
    launcher_model_password_reload(t.get());
    // One byte of the buffer is kept for the terminator, so 200 characters are cut to
    // kLauncherPasswordBytes - 1.
    EXPECT_EQ(std::string(t->password_text), std::string(kLauncherPasswordBytes - 1, 'p'));
}

TEST(LauncherMedia, BatterySavesAreReplacedOnlyAfterACompleteBackup) {
    TempDir dir("media");
    const std::string save = (dir / "g.srm").string();
    const std::string other = (dir / "other.srm").string();
    write_file(other, "OTHER");
    auto m = blank_model();
    m->sram_path = save.c_str();
    // No save yet: the import needs no backup.
    launcher_model_import_sram(m.get(), other.c_str());
    EXPECT_EQ(read_file(save), "OTHER");
    EXPECT_FALSE(std::filesystem::exists(save + ".bak"));
    // A missing source changes nothing, not even the backup.
    launcher_model_import_sram(m.get(), (dir / "none.srm").c_str());
    EXPECT_EQ(read_file(save), "OTHER");
    // No backup existed after the first import, so this one was made by the second call, before
    // the missing source stopped it. The save itself keeps its contents.
    EXPECT_EQ(read_file(save + ".bak"), "OTHER");
    EXPECT_FALSE(lm_copy_file((dir / "none.srm").c_str(), save.c_str()));
    // The target's parent directory does not exist, and the copy fails instead of creating it.
    EXPECT_FALSE(lm_copy_file(other.c_str(), (dir / "no" / "dir.srm").c_str()));

    // A backup path that would not fit is never cut to another name: nothing happens.
    const std::filesystem::path deep = dir / std::string(200, 'd') / std::string(200, 'e');
    std::filesystem::create_directories(deep);
    // The file name fills whatever the temporary directory leaves over: the whole path has 596
    // characters, and ".bak" makes it 600.
    const std::string long_save =
        (deep / std::string(600 - 4 - (deep.string().size() + 1), 's')).string();
    ASSERT_EQ(long_save.size() + 4, 600u); // one past the backup path's 599 characters
    write_file(long_save, "KEEP");
    m->sram_path = long_save.c_str();
    // Clearing needs the backup as much as importing does, so without room for its name the save
    // is not emptied either.
    launcher_model_clear_sram(m.get());
    launcher_model_import_sram(m.get(), other.c_str());
    EXPECT_EQ(read_file(long_save), "KEEP");
    EXPECT_FALSE(std::filesystem::exists(long_save + ".bak"));
}

TEST(LauncherMedia, RowsNeedTheirOffersAndRefuseOverlongPaths) {
    const std::string long_path(kLauncherPathBytes, 'p');
    // In the blank model no row is offered, so the calls that follow must leave every setting at
    // its empty or zero value.
    auto m = blank_model();
    launcher_model_set_solar_zip(m.get(), "12345");
    launcher_model_toggle_integer_scale(m.get());
    launcher_model_toggle_hdpack(m.get());
    launcher_model_toggle_msu1(m.get());
    launcher_model_set_rom_patch(m.get(), "fix.ips");
    launcher_model_toggle_zapper_mouse(m.get());
    EXPECT_STREQ(m->settings.solar_zip, "");
    EXPECT_EQ(m->settings.integer_scale + m->settings.hd_pack + m->settings.msu1_enabled, 0);
    EXPECT_STREQ(m->settings.rom_patch_path, "");
    EXPECT_EQ(m->light_gun_mouse_on, 0);

    m->offer_solar_sensor = m->offer_integer_scale = m->offer_hd_pack = m->offer_msu1 = 1;
    m->offer_rom_patch = m->offer_light_gun = m->bindings_file_owner = 1;
    // Leading blanks go first, then the text is cut to 15 characters, so the 20 digits end at the
    // second 5.
    launcher_model_set_solar_zip(m.get(), " \t 12345678901234567890 ");
    launcher_model_set_solar_country(m.get(), "  United Kingdom");
    launcher_model_set_solar_manual_step(m.get(), 9);
    launcher_model_set_solar_full_sun(m.get(), 100);
    launcher_model_set_solar_source(m.get(), 7);
    EXPECT_STREQ(m->settings.solar_zip, "123456789012345");
    // The same order applies here: after trimming, seven characters remain, and the seventh is the
    // space between the two words.
    EXPECT_STREQ(m->settings.solar_country, "United ");
    // Values out of range are moved to the nearest limit: step 9 becomes 8, full sun 100 becomes
    // 300 and source 7 becomes 1.
    EXPECT_EQ(m->settings.solar_manual_step, 8);
    EXPECT_EQ(m->settings.solar_full_sun, 300);
    EXPECT_EQ(m->settings.solar_source, 1);
    launcher_model_toggle_zapper_mouse(m.get());
    launcher_model_toggle_zapper_crosshair(m.get());
    launcher_model_toggle_zapper_crosshair(m.get());
    EXPECT_EQ(m->settings.light_gun_mouse, 1);
    // Two toggles end at -1: off is stored as -1 and is distinct from the 0 of a blank model.
    EXPECT_EQ(m->settings.light_gun_crosshair, -1);
    launcher_model_set_audio_device(m.get(), std::string(300, 'a').c_str());
    // Unlike the paths below, a long device name is cut, here from 300 characters to 127.
    EXPECT_EQ(std::string(launcher_model_audio_device_label(m.get())), std::string(127, 'a'));
    launcher_model_set_audio_device(m.get(), nullptr);
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");

    // A path of 512 bytes or more would be cut to another file's name: it changes nothing.
    launcher_model_set_rom_patch(m.get(), "fix.ips");
    launcher_model_set_msu1_dir(m.get(), "msu");
    launcher_model_set_hdpack_dir(m.get(), "hd");
    launcher_model_set_rom_patch(m.get(), long_path.c_str());
    launcher_model_set_msu1_dir(m.get(), long_path.c_str());
    launcher_model_set_hdpack_dir(m.get(), long_path.c_str());
    EXPECT_STREQ(m->settings.rom_patch_path, "fix.ips");
    // The refused path must not switch the patch off either; the earlier file stays selected and
    // enabled.
    EXPECT_EQ(m->settings.rom_patch_enabled, 1);
    EXPECT_STREQ(m->settings.msu1_dir, "msu");
    EXPECT_STREQ(m->settings.hd_pack_dir, "hd");
}

TEST(LauncherMedia, PreparedCacheNameMustFit) {
    TempDir dir("media");
    const std::string rom = (dir / "game.sfc").string();
    const std::string patch = (dir / "fix.ips").string();
    write_file(rom, std::string(16, 'r'));
    // The explicit length of 14 is needed because the patch contains zero bytes; without it the
    // string would end after "PATCH". The single record writes one byte, 'Z', at offset 1.
    write_file(patch, std::string("PATCH\0\0\1\0\1ZEOF", 14));
    // Both names are valid on their own, but together they leave too little room for a file name
    // in the cache path.
    const std::string cache_dir = (dir / std::string(210, 'c') / std::string(210, 'c')).string();
    std::filesystem::create_directories(cache_dir);
    auto m = blank_model();
    m->offer_rom_patch = 1;
    m->rom_set = 1;
    // The ROM is marked as set and verified by hand, so that the preparation gets as far as the
    // length of the cache path.
    m->rom_verdict = kRomVerified;
    std::snprintf(m->rom_path, sizeof(m->rom_path), "%s", rom.c_str());
    std::snprintf(m->rom_sha1_hex, sizeof(m->rom_sha1_hex), "%s", std::string(40, 'a').c_str());
    m->rom_patch_cache_dir = cache_dir.c_str();
    launcher_model_set_rom_patch(m.get(), patch.c_str());
    EXPECT_FALSE(launcher_model_prepare_rom_patch(m.get()));
    EXPECT_STREQ(m->rom_patch_status, "The patched-ROM cache path is too long.");
    // The name is refused before anything is written, so not even a partial or shortened file
    // appears in the cache.
    EXPECT_TRUE(std::filesystem::is_empty(cache_dir));
    EXPECT_STREQ(m->patched_rom_path, "");
}

} // namespace
