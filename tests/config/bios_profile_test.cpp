// The BIOS recompiler profile reader and the BIOS file lookup by model token.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_bios_profile.h"
#include "config/config_bios_rom.h"
#include "support/test_support_files.h"

using namespace FenwarpV4;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;
namespace fs = std::filesystem;

namespace {

// Holds keys without a table header, so each test puts [game] or [program] in front. Addresses and
// sizes are hex strings without a prefix: "80000" is read as 0x80000.
const char* kProgram = "name = \"OpenBIOS\"\nrom = \"bios/openbios.bin\"\n"
                       "load_address = \"BFC00000\"\ntext_size = \"80000\"\n";

class ConfigBiosProfile : public ::testing::Test {
  protected:
    // Runs before each test, so every profile is loaded from a folder that holds this licence
    // file; FullProfile expects project_root to be that folder.
    void SetUp() override { write_file(dir / "licenses" / "fenwarp-LICENSE", "x"); }
    fs::path write(const std::string& text) {
        write_file(dir / "bios.toml", text);
        return dir / "bios.toml";
    }
    // Turns the outcome into one string to compare: the exception's text, or "(no error)" when the
    // load succeeds. Each call overwrites the same bios.toml, so cases do not build on each other.
    std::string error(const std::string& text) {
        try {
            load_bios_config(write(text));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }
    // The reader's messages begin with the profile's path, so expected texts are built from this.
    std::string path_text() const { return (dir / "bios.toml").string(); }
    TempDir dir;
};

} // namespace

TEST_F(ConfigBiosProfile, FullProfile) {
    // The profile asks for bios/openbios.bin, but the file on disk is spelled in another case. The
    // expected rom_path carries the on-disk spelling.
    write_file(dir / "bios" / "OpenBIOS.BIN", "x");
    const BiosProfile p = load_bios_config(write(
        std::string("[game]\n") + kProgram +
        "id = \"ob\"\n[game.image]\nsha256 = \"ab\"\n"
        "redistributable = true\n"
        "[recompiler]\nseeds = \"seeds/bios.txt\"\nstrict = false\n"
        "[[recompiler.bios_vectors]]\nram_addr = \"A0\"\nindex_reg = 4294967305\n"
        "table_rom_addr = \"BFC10000\"\ntable_count = 64\n"
        "[[recompiler.bios_aliases]]\nram_addr = \"200\"\ntarget_key = \"BFC00200\"\n"
        "[recompiler.address_model]\nnormalize_mask = \"1FFFFFFF\"\n"
        "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"BFC10000\"\n"
        "rom_hi = \"BFC18000\"\nram_lo = \"500\"\nruntime_base = \"0\"\ndispatch_key = \"ram\"\n"
        "kernel_bless = true\n"
        "[[recompiler.install_slots]]\nram_addr = \"A0\"\n"
        "[[recompiler.install_slots]]\nram_addr = \"B0\"\nlen = \"20\"\nresume = \"none\"\n"
        "[recompiler.runtime_exports]\nshell_entry_phys = \"30000\"\n"));
    EXPECT_EQ(p.name, "OpenBIOS");
    EXPECT_EQ(p.id, "ob");
    EXPECT_EQ(p.project_root, dir.path());
    EXPECT_EQ(p.rom_path, dir / "bios" / "OpenBIOS.BIN");
    // The text gives no entry address, so the load address stands in.
    EXPECT_EQ(p.entry_pc, p.load_address);
    EXPECT_EQ(p.text_size, 0x80000u);
    EXPECT_EQ(p.image_sha256, "ab");
    EXPECT_TRUE(p.image_redistributable);
    EXPECT_EQ(p.seeds_path, dir / "seeds/bios.txt");
    // Neither out_dir nor out_stem is set in the text; these are the defaults, with the stem in
    // lower case.
    EXPECT_EQ(p.out_dir, dir / "generated");
    EXPECT_FALSE(p.strict);
    EXPECT_EQ(p.out_stem, "openbios");
    ASSERT_EQ(p.vectors.size(), 1u);
    // The text says 4294967305, which is 2^32 + 9; only the low 32 bits survive, giving 9.
    EXPECT_EQ(p.vectors[0].index_reg, 9);
    // An address left out of a vector reads as 0.
    EXPECT_EQ(p.vectors[0].table_ram_addr, 0u);
    ASSERT_EQ(p.aliases.size(), 1u);
    ASSERT_EQ(p.copies.size(), 1u);
    EXPECT_TRUE(p.copies[0].dispatch_ram);
    EXPECT_TRUE(p.copies[0].kernel_bless);
    ASSERT_EQ(p.install_slots.size(), 2u);
    // The first slot gives only its address, so len is 16 and resume is 0. The second reads "20"
    // as hex, 32 bytes, and "none" becomes 2.
    EXPECT_EQ(p.install_slots[0].len, 16u);
    EXPECT_EQ(p.install_slots[0].resume, 0);
    EXPECT_EQ(p.install_slots[1].len, 0x20u);
    EXPECT_EQ(p.install_slots[1].resume, 2);
    EXPECT_EQ(p.shell_entry_phys, 0x30000u);
    EXPECT_EQ(p.deliver_event_ret, 0u);
}

TEST_F(ConfigBiosProfile, Failures) {
    // The smallest profile that loads. It ends inside [recompiler], so text added after it opens a
    // table of its own.
    const std::string ok = std::string("[program]\n") + kProgram + "[recompiler]\nseeds = \"s\"\n";
    const std::string p = path_text();
    struct Case {
        std::string toml;
        std::string message; // empty: the TOML library's own error
    };
    // Each case leaves out or spoils one part. Where several required keys are absent, the message
    // shows which check runs first: with only a name in [program], the missing rom is reported,
    // not the missing load address.
    const std::vector<Case> cases = {
        {"[runtime]\nfast_boot = true\n" + ok,
         p + ": a BIOS profile has no [runtime] block \xE2\x80\x94 it describes an image, not a "
             "preference. Runtime options belong in game.toml / settings.toml. (The "
             "BIOS-dependent HLE gating is expressed by [recompiler.runtime_exports]: "
             "shell_entry_phys enables the boot-skip, deliver_event_ret enables the kernel-call "
             "HLE tier.)"},
        {"[recompiler]\nseeds = \"s\"\n", p + ": missing [program] (or [game]) block"},
        {"[program]\nname = \"x\"\n[recompiler]\nseeds = \"s\"\n",
         p + ": [program] missing 'rom' or 'exe' field"},
        {std::string("[program]\n") + kProgram, p + ": missing [recompiler] block"},
        {std::string("[program]\n") + kProgram + "[recompiler]\nout_dir = \"o\"\n",
         p + ": [recompiler] missing 'seeds' field"},
        {ok + "[recompiler.address_model]\nnormalize_mask = \"FFFFFFFF\"\n",
         p + ": address_model.normalize_mask must be 0x1FFFFFFF"},
        {ok + "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"0\"\nrom_hi = \"0\"\n"
              "ram_lo = \"0\"\nruntime_base = \"0\"\ndispatch_key = \"RAM\"\n",
         p + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
        {ok + "[[recompiler.install_slots]]\nram_addr = \"A0\"\nresume = \"jr\"\n",
         p + ": install_slots 0x000000A0: resume must be \"jalr\", \"fallthrough\" or \"none\", "
             "got 'jr'"},
        {"[program\n", ""},
        {ok + "[[recompiler.bios_aliases]]\nram_addr = \"1\"\n", ""},
    };
    for (const Case& c : cases) {
        const std::string e = error(c.toml);
        if (c.message.empty())
            EXPECT_NE(e, "(no error)") << c.toml;
        else
            EXPECT_EQ(e, c.message) << c.toml;
    }
    // Only the start of the message is fixed, since the rest is the library's wording. Searching
    // backwards from position 0 can match nowhere but the beginning.
    EXPECT_EQ(error("[program\n").rfind("TOML syntax error in " + p + ": ", 0), 0u);
    // Shows that the base text loads, so the failures built on it come from what was added.
    EXPECT_EQ(error(ok), "(no error)");
    fs::remove(dir / "bios.toml");
    try {
        // Called directly because the error() helper would write the file again first.
        load_bios_config(dir / "bios.toml");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + p);
    }
}

TEST(ConfigBiosRom, ModelTokenAndNameMatch) {
    // The token is the part of the stem after the last hyphen, in upper case. Without a hyphen the
    // whole stem is used, so "scph1001.bin" gives SCPH1001 and not 1001.
    EXPECT_EQ(bios_model_token("bios/SCPH-1001.bin"), "1001");
    EXPECT_EQ(bios_model_token("scph1001.bin"), "SCPH1001");
    EXPECT_EQ(bios_model_token("/x/openbios.bin"), "OPENBIOS");
    EXPECT_EQ(bios_model_token("a-b-c5.rom"), "C5");
    // The extension matches in either case, but .img is refused even when the token fits. An empty
    // token matches nothing, or it would accept every ROM.
    EXPECT_TRUE(bios_name_matches("psx-1001.ROM", "1001"));
    EXPECT_TRUE(bios_name_matches("OpenBIOS.BIN", "OPENBIOS"));
    EXPECT_FALSE(bios_name_matches("psx-1001.img", "1001"));
    EXPECT_FALSE(bios_name_matches("x.bin", ""));
}

TEST(ConfigBiosRom, LookupInFolderAndBiosSubfolder) {
    TempDir dir;
    // The path itself when it exists; a folder never counts.
    write_file(dir / "SCPH-1001.bin", "a");
    EXPECT_EQ(resolve_bios_rom(dir / "SCPH-1001.bin"), dir / "SCPH-1001.bin");
    // An empty path stays empty and starts no search.
    EXPECT_EQ(resolve_bios_rom(""), fs::path());

    write_file(dir / "bios" / "psx-1001.ROM", "b");
    write_file(dir / "bios" / "a-1001.img", "c");
    write_file(dir / "bios" / "OpenBIOS.BIN", "d");
    fs::create_directories(dir / "bios" / "b-1001.bin");
    // Two entries that sort earlier must be passed over: a-1001.img has the wrong extension and
    // b-1001.bin is a folder. That leaves psx-1001.ROM.
    EXPECT_EQ(resolve_bios_rom(dir / "bios" / "SCPH-1001.bin"), dir / "bios" / "psx-1001.ROM");
    EXPECT_EQ(resolve_bios_rom(dir / "bios" / "openbios.bin"), dir / "bios" / "OpenBIOS.BIN");
    // Not beside the path, but in its folder's "bios" subfolder.
    EXPECT_EQ(resolve_bios_rom(dir / "openbios.bin"), dir / "bios" / "OpenBIOS.BIN");
    // The first match in name order wins.
    write_file(dir / "bios" / "old-1001.bin", "e");
    // This file was written last yet sorts before psx-1001.ROM, so the result cannot depend on
    // creation order.
    EXPECT_EQ(resolve_bios_rom(dir / "bios" / "SCPH-1001.bin"), dir / "bios" / "old-1001.bin");
    // Nothing matches: the path comes back unchanged; an unlistable folder yields nothing.
    EXPECT_EQ(resolve_bios_rom(dir / "bios" / "SCPH-5501.bin"), dir / "bios" / "SCPH-5501.bin");
    // The folder does not exist, and the lookup must hand back the path instead of throwing.
    EXPECT_EQ(resolve_bios_rom(dir / "none" / "SCPH-5501.bin"), dir / "none" / "SCPH-5501.bin");
}
