// A scripted netplay back end for launcher-probe and the lobby tests. The script has one statement
// a line, "#" comments and fields separated by "|":
//   set NAME VALUE      the answer of a getter slot, by the table's name (numbers and texts)
//   answer NAME VALUE   the result of an action slot (default 0)
//   null NAME...        those slots stay null
//   lobby, online, queue, offer, chat, server_chat, plan: one record, its fields in layout order
//   address ADDRESS|LABEL, swap NAME|SEAT (a pending request), launch SESSION|SEAT
//   member SEAT|NAME key=value... (the seat record's fields: ready, host, latency, self, bios,
//     dump, openbios, spectator, can_bring_card, has_card, offers_card, account, country,
//     mods_use_files, mods_missing, files_missing, pending)
// The fake reacts as a lobby server would: hosting or joining puts it in a lobby, leaving takes it
// out, a start request with a launch record makes the launch ready, setters are answered by their
// getters, sent chat lines appear, and the automatch queue follows join and leave. The script is
// read again when it changes (checked in `pump`); its contents replace the whole state.
// Each call of a setter or action slot prints "np <name> <arguments>" on standard output (texts in
// double quotes, the settings record as "settings", a lobby record as its quoted id), unless its
// arguments equal the previous call's of the same slot.
#pragma once

#include <string>

struct RecompLauncherCNetplayCallbacks;

namespace fake_netplay {

// Replaces the fake's state with the script's; false with a message naming the bad line.
bool load(const std::string& path, std::string* error);
// Sets one getter's answer, as a "set" statement does; false for a slot the fake does not answer.
bool set(const std::string& name, const std::string& value);
// Fills every slot the fake answers, leaving the "null" ones and the rest of the table alone.
void fill(RecompLauncherCNetplayCallbacks* table);

} // namespace fake_netplay
