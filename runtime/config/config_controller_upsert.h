// Sets one boolean key of game.toml's [controller] table, leaving every other line as it was.
#pragma once

#include <filesystem>

namespace FenwarpV4 {

// True when the file now holds the new line. Creates the file only when nothing exists at the
// path; an existing file that cannot be read, or an edit that would not read back as TOML
// (a second [controller] table or key), returns false and leaves the file untouched.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key,
                                      bool value);

} // namespace FenwarpV4
