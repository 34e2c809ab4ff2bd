// Inert [widescreen] reader of game.toml: every widescreen member keeps its default (native-wide
// and the widescreen offer on, everything else off, zero or empty).
#include "config/config_game_widescreen.h"

namespace FenwarpV4 {

void read_widescreen_tables(const toml::value&, const std::string&, GameConfig&) {}

} // namespace FenwarpV4
