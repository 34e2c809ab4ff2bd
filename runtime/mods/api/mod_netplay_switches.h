// The mod runtime's netplay switches that the host's netplay glue asks while a match runs: content
// negotiation (game.toml's [netplay] or a title profile) and the mods' netplay input plugin.
#pragma once

namespace FenwarpV4 {

void mod_runtime_set_netplay_content_negotiation(bool on);
bool mod_runtime_netplay_content_negotiation();
bool mod_runtime_netplay_input_active();

} // namespace FenwarpV4
