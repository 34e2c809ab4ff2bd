// A game.toml in a private folder pinned as its own project root: a fixed [game] table, a
// [recompiler] table with room for extra keys, then any further tables.
#pragma once

#include <exception>
#include <string>

#include "config/config_game_config.h"
#include "support/test_support_files.h"

namespace config_test {

namespace fs = std::filesystem;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;

class GameTomlFile {
  public:
    GameTomlFile() { write_file(dir_ / "licenses" / "fenwarp-LICENSE", "x"); }

    fs::path write(const std::string& rest, const std::string& recompiler_extra = "") const {
        const fs::path file = dir_ / "game.toml";
        write_file(file, "[game]\nname = \"m\"\nexe = \"a.exe\"\nload_address = \"80010000\"\n"
                         "entry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = "
                         "\"801FFF00\"\n\n[recompiler]\nseeds = \"s\"\n" +
                             recompiler_extra + "\n" + rest + "\n");
        return file;
    }
    FenwarpV4::GameConfig load(const std::string& rest,
                               const std::string& recompiler_extra = "") const {
        return FenwarpV4::load_game_config(write(rest, recompiler_extra));
    }
    // The load failure's message, or "(no error)".
    std::string error(const std::string& rest, const std::string& recompiler_extra = "") const {
        try {
            FenwarpV4::load_game_config(write(rest, recompiler_extra));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }
    std::string path_text() const { return (dir_ / "game.toml").string(); }

  private:
    TempDir dir_;
};

} // namespace config_test
