// The [widescreen] table of game.toml and its sub-tables.
#pragma once

#include <string>

#include <toml.hpp>

#include "config/config_game_config.h"

namespace FenwarpV4 {

// Reads [widescreen] into the ws_ members of `cfg`; throws on the first invalid value.
void read_widescreen_tables(const toml::value& root, const std::string& path_text, GameConfig& cfg);

} // namespace FenwarpV4
