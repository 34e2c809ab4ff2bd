// The [widescreen] table of game.toml and its sub-tables.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <toml.hpp>

#include "config/config_game_config.h"

namespace FenwarpV4 {

// Reads [widescreen] into the ws_ members of `cfg`; throws on the first invalid value.
void read_widescreen_tables(const toml::value& root, const std::string& path_text, GameConfig& cfg);

// [widescreen.cull], the table `cull` (its SXY fold sites and aspect cone included).
void read_widescreen_cull(const toml::value& cull, const std::string& path_text, GameConfig& cfg);

// One [[widescreen.cull.sxy]] entry. `claimed` holds the physical word addresses of every fold
// and consumer instruction accepted so far in the file and grows with this entry's.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& entry, const std::string& path_text,
                                          std::set<uint32_t>& claimed);

// Throws the load failure "<path>: [[widescreen.cull.sxy]] <detail>".
[[noreturn]] void sxy_site_error(const std::string& path_text, const std::string& detail);

// [widescreen.cull.aspect_cone], the table `cone`.
void read_aspect_cone(const toml::value& cone, const std::string& path_text, GameConfig& cfg);

} // namespace FenwarpV4
