// The table readers that load_game_config runs in order. `path_text` is the absolute game.toml
// path as narrow text, the "{}" in front of most messages.
#pragma once

#include <string>

#include <toml.hpp>

#include "config/config_game_config.h"

namespace FenwarpV4 {

// [netplay]
void read_netplay_table(const toml::value& root, GameConfig& cfg);

// [recompiler] and its [[recompiler.patch]] entries; `exe_text` is the [game] "exe" (or "rom")
// text as written, the source of the default out_stem.
void read_recompiler_table(const toml::value& root, const std::string& path_text,
                           const std::string& exe_text, GameConfig& cfg);

// [data_shards], the [recompiler] load keys and [load_accel.vsync_query].
void read_load_tables(const toml::value& root, const std::string& path_text, GameConfig& cfg);

// [[draw_distance.clamp]], the [quality] refusal and [[mod_immediate.sites]].
void read_site_tables(const toml::value& root, const std::string& path_text, GameConfig& cfg);

} // namespace FenwarpV4
