// A scripted netplay back end for launcher-probe and the lobby tests. The script has one statement
// a line and "#" comments:
//   set NAME VALUE   the answer of a getter slot (last_error, matchmaking_message, relay_has_peer)
//   null NAME...     those slots stay null
// Each call of an action slot prints "np <name> <arguments>" on standard output, unless its
// arguments equal the previous call's of the same slot.
#pragma once

#include <string>

struct RecompLauncherCNetplayCallbacks;

namespace fake_netplay {

// Replaces the fake's state with the script's; false with a message naming the bad line.
bool load(const std::string& path, std::string* error);
// Sets one getter's answer, as a "set" statement does; false for a slot the fake does not answer.
bool set(const std::string& name, const std::string& value);
// Fills the slots the fake answers, leaving the "null" ones and the rest of the table alone.
void fill(RecompLauncherCNetplayCallbacks* table);

} // namespace fake_netplay
