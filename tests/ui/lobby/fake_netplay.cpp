/*
 * Stands in for the launcher's netplay back end, driven by a text script. load() parses the script
 * into one shared state, and fill() writes function pointers into the launcher's callback table;
 * getters answer from that state, while actions print an "np" line to standard output, return a
 * scripted result and sometimes change the state. Call load() before fill(), because the script's
 * "null" lines decide which slots fill() leaves out. The pump callback rereads the script when the
 * file changes, so a running launcher can be moved from one situation to the next.
 */
#include "fake_netplay.h"

#include "config/config_launcher_records.h"
#include "launcher/launcher_netplay_callbacks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace fake_netplay {
namespace {

// The getters answering a text, and those answering a number, by the table's names.
constexpr const char* kTextSlots[] = {
    "last_error",     "matchmaking_message", "lobby_server_text",   "account_name",
    "account_handle", "sign_in_error",       "default_player_name", "primary_local_address",
    "public_address", "relay_text",          "transfer_error",
};
// The position in this list is the template argument that picks a getter, and the list is also
// what set() accepts as a number. A name added here can be scripted at once, but it reaches the
// table only with an entry in kSlots as well.
constexpr const char* kIntSlots[] = {
    "is_connected",
    "is_connecting",
    "lobby_count",
    "in_lobby",
    "is_host",
    "member_count",
    "launch_ready",
    "get_input_delay",
    "room_size",
    "rollback_enabled",
    "get_prediction",
    "get_multitap_analog",
    "download_all_progress",
    "linked_consoles_offered",
    "lobby_type",
    "plan_count",
    "missing_mod_count",
    "can_download",
    "entry_progress",
    "swap_status",
    "spectators_allowed",
    "spectators_enabled",
    "spectator_capacity",
    "spectator_base",
    "guest_cards_allowed",
    "chat_count",
    "host_may_spectate",
    "online_count",
    "server_chat_count",
    "account_available",
    "account_state",
    "automatch_available",
    "automatch_queue_count",
    "automatch_state",
    "automatch_cooldown",
    "automatch_info",
    "connection_type",
    "room_max_players",
    "relay_has_peer",
    "get_route_flag_a",
    "get_route_flag_b",
};
// Actions whose result a script chooses with "answer".
constexpr const char* kAnswerSlots[] = {
    "host_lobby",    "join_lobby",       "request_start",  "check_name",
    "begin_sign_in", "rename_account",   "report_message", "join_automatch",
    "chat_send",     "server_chat_send", "move_member",    "move_self",
    "request_swap",  "set_room_size",    "download_all",   "download_entry",
};
// Setters whose value the matching getter answers afterwards.
constexpr std::pair<const char*, const char*> kStoredSetters[] = {
    {"set_lobby_type", "lobby_type"},
    {"set_spectators_allowed", "spectators_allowed"},
    {"set_guest_cards_allowed", "guest_cards_allowed"},
    {"set_rollback", "rollback_enabled"},
    {"set_input_delay", "get_input_delay"},
    {"set_prediction", "get_prediction"},
    {"set_multitap_analog", "get_multitap_analog"},
};

// All that a script can set, together with what the actions change while the launcher runs. It is
// kept in one struct so that loading can swap the whole of it out and put it back if the new
// script is refused.
struct State {
    std::map<std::string, std::string> texts;
    std::map<std::string, int32_t> ints;
    // Results by action name; an action without an entry answers 0.
    std::map<std::string, int32_t> answers;
    // Read only by fill(), so a reload that changes these names does not alter a table already
    // filled.
    std::set<std::string> nulls;
    // The lists below are answered by index. Their lengths are held separately in ints, so
    // whatever appends to a list that has a count slot must update that count too.
    std::vector<LobbyListEntry> lobbies;
    std::vector<LobbyOnlinePlayer> online;
    std::vector<AutomatchQueueEntry> queues;
    std::optional<MatchOpponentInfo> offer;
    std::vector<LobbyChatLine> chat;
    std::vector<LobbyChatLine> server_chat;
    std::vector<LobbyPlanEntry> plan;
    std::vector<LobbyAddressEntry> addresses;
    // The name and the seat, in the order the script gives them.
    std::optional<std::pair<std::string, int32_t>> swap;
    // The session, then the player slot.
    std::optional<std::pair<uint32_t, int32_t>> launch;
    std::vector<LobbySeat> members;
};

// Replaced as a whole by each successful load, so text pointers handed out by the getters do not
// outlast a reload.
State g_state;
std::map<std::string, std::string> g_last_call; // kept across reloads: the printing rule
// Empty until load() is called, which keeps pump from looking for a file before then.
std::string g_path;
struct timespec g_mtime {};
// Held outside State so that a name set by the launcher survives a reload. It names the host's own
// seat and the sender of chat lines sent from here.
std::string g_peer_name = "Host";
int g_data = 0; // the back end's data pointer is never null

// The array length is deduced, so the lists can grow without a count to keep in step.
template <size_t N> bool listed(const char* const (&names)[N], const std::string& name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// A null text prints as "" just like an empty one, so the log does not tell the two apart.
std::string quoted(const char* text) {
    return std::string("\"") + (text ? text : "") + "\"";
}

// Prints the call unless it repeats the slot's previous arguments.
void report(const std::string& slot, const std::string& arguments = "") {
    // Only the last arguments of each slot are kept: values 1, 1, 2, 1 sent to "kick" print three
    // lines, since the final 1 differs from the 2 before it. A slot called without arguments
    // prints its first call only, until load() clears the record.
    const auto previous = g_last_call.find(slot);
    if (previous != g_last_call.end() && previous->second == arguments) return;
    g_last_call[slot] = arguments;
    std::printf("np %s%s%s\n", slot.c_str(), arguments.empty() ? "" : " ", arguments.c_str());
    // Standard output is usually block-buffered when it goes to a pipe or file; flushing lets a
    // reader see the call while the launcher is still running.
    std::fflush(stdout);
}

// The default of 0 counts as success in the actions here that change state, such as host_lobby and
// send_line. A script therefore needs an "answer" line only to make those fail.
int32_t answer(const std::string& slot) {
    const auto found = g_state.answers.find(slot);
    return found == g_state.answers.end() ? 0 : found->second;
}

// The pointer belongs to g_state and stays good until that text is changed or the script is
// reloaded. A name that was not set gives an empty text, not null.
const char* text_of(const std::string& name) {
    const auto found = g_state.texts.find(name);
    return found == g_state.texts.end() ? "" : found->second.c_str();
}

// Cuts a text that is too long and still ends it with a zero byte: a field of 4 holds "abc" of
// "abcdef". Deducing N from the array means a plain pointer does not compile here, so the bound is
// the field's real size.
template <size_t N> void copy(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// strtol stops at the first character that does not fit and gives 0 when there are no digits, so
// "12x" reads as 12 and a missing field as 0.
int32_t number(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Carriage returns are stripped as well, so a script with Windows line ends parses the same. After
// the early return some other character is known to exist, so the second search cannot fail.
std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// Empty fields keep their place: "a||b" gives three fields, the middle one empty. Spaces around a
// bar stay part of the field.
std::vector<std::string> fields(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, '|'))
        out.push_back(item);
    // getline reports no item after a final bar, so "a|b|" would give two fields without this
    // line; with it there are three. An empty text gives none.
    if (!text.empty() && text.back() == '|') out.emplace_back();
    return out;
}

// The n-th field, or "" past the end.
std::string at(const std::vector<std::string>& f, size_t n) {
    // Together with number(), this lets a record leave off its last fields: they read as empty
    // texts and zeros.
    return n < f.size() ? f[n] : std::string();
}

bool load_file(const std::string& path, std::string* error);

void reload_when_changed() {
    struct stat st {};
    // While an editor is replacing the script the file may be gone for a moment; the current state
    // then simply stays in use.
    if (g_path.empty() || stat(g_path.c_str(), &st) != 0) return;
    // Tests for a different time, not a later one, so putting back an older copy also triggers a
    // reload. Nanoseconds count because two edits can fall within the same second.
    if (st.st_mtim.tv_sec == g_mtime.tv_sec && st.st_mtim.tv_nsec == g_mtime.tv_nsec) return;
    std::string error;
    // Errors go to standard error, which keeps standard output to the "np" lines.
    if (!load_file(g_path, &error)) std::fprintf(stderr, "fake netplay: %s\n", error.c_str());
}

// ---- the slots ----

template <size_t I> int32_t int_getter(void*) {
    // The callbacks are plain function pointers and cannot carry a slot name, so each index makes
    // its own function with the name fixed at compile time. A number the script did not set is
    // created here as 0.
    return g_state.ints[kIntSlots[I]];
}
template <size_t I> const char* text_getter(void*) {
    return text_of(kTextSlots[I]);
}
// A getter that writes its text into the caller's buffer.
template <size_t I> int32_t text_filler(void*, char* out, int32_t size) {
    const char* text = text_of(kTextSlots[I]);
    // With no text set, the caller's buffer is left untouched and the 0 tells it so. A longer text
    // is cut to size - 1 characters.
    if (!text[0] || size <= 0) return 0;
    std::snprintf(out, static_cast<size_t>(size), "%s", text);
    return 1;
}

// Shared by the indexed getters. An index below zero or past the end answers 0 and leaves the
// caller's record alone; otherwise the record is copied out, so it stays whole after a reload.
template <typename Record>
int32_t record_at(const std::vector<Record>& list, int32_t index, Record* out) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return 0;
    *out = list[static_cast<size_t>(index)];
    return 1;
}

// Rereading happens only here, so the getters called between two pumps see no script change
// halfway through.
void pump(void*) {
    reload_when_changed();
}
void clear_error(void*) {
    report("clear_error");
    g_state.texts["last_error"].clear();
}
// Ends what request_start began: launch_ready falls back to 0, while the launch record stays and
// get_launch can still answer it.
void launch_taken(void*) {
    report("launch_taken");
    g_state.ints["launch_ready"] = 0;
}
// Depends on the script's "launch" record alone, not on launch_ready. Only these three fields are
// written; the rest of the caller's struct keeps its values.
int32_t get_launch(void*, RecompLauncherCNetplayLaunch* out) {
    if (!g_state.launch) return 0;
    out->ready = 1;
    out->player_slot = g_state.launch->second;
    out->session = g_state.launch->first;
    return 1;
}
int32_t host_lobby(void*, const char* name, const char* endpoint, const char* password,
                   const RecompLauncherCSettings*, int32_t lan, int32_t players) {
    // Printed before the answer is looked up, so a refused call appears in the log too. The
    // settings show only as the word "settings". A call may print: np host_lobby "Room" "" ""
    // settings 1 4
    report("host_lobby", quoted(name) + " " + quoted(endpoint) + " " + quoted(password) +
                             " settings " + std::to_string(lan) + " " + std::to_string(players));
    const int32_t r = answer("host_lobby");
    if (r == 0) {
        g_state.ints["in_lobby"] = 1;
        g_state.ints["is_host"] = 1;
        LobbySeat seat{};
        copy(seat.name, g_peer_name);
        seat.host = 1;
        seat.self = 1;
        seat.ready = 1;
        seat.latency_ms = -1;
        // The host's own seat goes in front of the seats the script listed, so get_member(0)
        // answers it. With two scripted members the count becomes 3.
        g_state.members.insert(g_state.members.begin(), seat);
        g_state.ints["member_count"] = static_cast<int32_t>(g_state.members.size());
    }
    return r;
}
int32_t join_lobby(void*, const LobbyListEntry* entry, const char* password, const char* bind) {
    report("join_lobby",
           quoted(entry ? entry->id : "") + " " + quoted(password) + " " + quoted(bind));
    const int32_t r = answer("join_lobby");
    // No seat is added on joining; the members come from the script.
    if (r == 0) g_state.ints["in_lobby"] = 1;
    return r;
}
void leave_lobby(void*) {
    report("leave_lobby");
    g_state.ints["in_lobby"] = 0;
}
int32_t request_start(void*, const RecompLauncherCSettings*) {
    report("request_start", "settings");
    const int32_t r = answer("request_start");
    // Without a "launch" record the start succeeds but launch_ready is not raised, so launch_ready
    // does not announce a launch that get_launch could not answer.
    if (r == 0 && g_state.launch) g_state.ints["launch_ready"] = 1;
    return r;
}
int32_t get_lobby(void*, int32_t index, LobbyListEntry* out) {
    return record_at(g_state.lobbies, index, out);
}
int32_t get_member(void*, int32_t index, LobbySeat* out) {
    return record_at(g_state.members, index, out);
}
int32_t get_online_player(void*, int32_t index, LobbyOnlinePlayer* out) {
    return record_at(g_state.online, index, out);
}
int32_t get_automatch_queue(void*, int32_t index, AutomatchQueueEntry* out) {
    return record_at(g_state.queues, index, out);
}
int32_t get_plan_entry(void*, int32_t index, LobbyPlanEntry* out) {
    return record_at(g_state.plan, index, out);
}
int32_t get_local_address(void*, int32_t index, LobbyAddressEntry* out) {
    return record_at(g_state.addresses, index, out);
}
int32_t chat_get(void*, int32_t index, LobbyChatLine* out) {
    return record_at(g_state.chat, index, out);
}
int32_t server_chat_get(void*, int32_t index, LobbyChatLine* out) {
    return record_at(g_state.server_chat, index, out);
}
int32_t get_match_opponent(void*, MatchOpponentInfo* out) {
    // The offer is one optional record rather than a list; 0 means the script has none.
    if (!g_state.offer) return 0;
    *out = *g_state.offer;
    return 1;
}
int32_t pending_swap(void*, char* name, int32_t size, int32_t* seat) {
    if (!g_state.swap) return 0;
    // The name is cut to the caller's buffer, and the seat is written only when there is a swap to
    // answer.
    std::snprintf(name, static_cast<size_t>(size), "%s", g_state.swap->first.c_str());
    *seat = g_state.swap->second;
    return 1;
}
// The sent line is added to the same list the script fills, so the launcher reads its own message
// back through the getter. A non-zero answer leaves the chat as it was. Sending the same text
// twice in a row prints once but adds two lines, because report() filters only the printing.
int32_t send_line(std::vector<LobbyChatLine>& chat, const char* slot, const char* count,
                  const char* text) {
    report(slot, quoted(text));
    const int32_t r = answer(slot);
    if (r == 0) {
        LobbyChatLine line{};
        copy(line.sender, g_peer_name);
        copy(line.text, text ? text : "");
        line.own = 1;
        // Counts on from the lines already there: after three scripted lines the first one sent is
        // stamped 4.
        line.stamp = static_cast<uint32_t>(chat.size() + 1);
        chat.push_back(line);
        g_state.ints[count] = static_cast<int32_t>(chat.size());
    }
    return r;
}
int32_t chat_send(void*, const char* text) {
    return send_line(g_state.chat, "chat_send", "chat_count", text);
}
int32_t server_chat_send(void*, const char* text) {
    return send_line(g_state.server_chat, "server_chat_send", "server_chat_count", text);
}
int32_t join_automatch(void*, const char* queue) {
    report("join_automatch", quoted(queue));
    const int32_t r = answer("join_automatch");
    // Joining only raises the state to 1. An opponent appears when the script holds an "offer"
    // record, and later states come from the script.
    if (r == 0) g_state.ints["automatch_state"] = 1;
    return r;
}
void leave_automatch(void*) {
    report("leave_automatch");
    g_state.ints["automatch_state"] = 0;
}
void set_player_name(void*, const char* name) {
    report("set_player_name", quoted(name));
    // Copied, so the caller's text need not live on; null becomes an empty name.
    g_peer_name = name ? name : "";
}

// Calls with texts or numbers only print (and, for stored setters, store).
template <size_t I> void text_action(void*, const char* text);
template <size_t I> void int_action(void*, int32_t value);

// These lists group slots by signature, and the position in a list picks the template instance. A
// new slot of the same shape needs its name here and in kSlots, and no function of its own.
constexpr const char* kTextActions[] = {"set_lobby_server", "set_blocked_accounts"};
constexpr const char* kIntActions[] = {
    "set_input_delay",         "set_rollback",     "set_prediction",
    "set_multitap_analog",     "set_lobby_type",   "kick",
    "set_mods_ready",          "answer_swap",      "set_spectators_allowed",
    "set_guest_cards_allowed", "set_list_mode",    "answer_match",
    "set_connection_type",     "enable_feature_a", "set_can_launch",
    "enable_feature_b",
};
constexpr const char* kVoidActions[] = {"connect",      "refresh_lobby_list", "cancel_downloads",
                                        "mods_changed", "ack_swap_status",    "sign_out"};
// Names here and in the next list belong in kAnswerSlots too, or the script cannot choose their
// result.
constexpr const char* kTextAnswerActions[] = {"check_name", "rename_account"};
constexpr const char* kIntAnswerActions[] = {"move_self", "request_swap", "set_room_size",
                                             "download_entry"};

template <size_t I> void text_action(void*, const char* text) {
    report(kTextActions[I], quoted(text));
}
template <size_t I> void int_action(void*, int32_t value) {
    report(kIntActions[I], std::to_string(value));
    // Setters without a pair in kStoredSetters print and change nothing else. With one,
    // set_input_delay(3) makes get_input_delay answer 3 until another call or a reload changes it.
    for (const auto& [setter, getter] : kStoredSetters)
        if (std::strcmp(setter, kIntActions[I]) == 0) g_state.ints[getter] = value;
}
template <size_t I> void void_action(void*) {
    report(kVoidActions[I]);
}
template <size_t I> int32_t text_answer_action(void*, const char* text) {
    report(kTextAnswerActions[I], quoted(text));
    return answer(kTextAnswerActions[I]);
}
template <size_t I> int32_t int_answer_action(void*, int32_t value) {
    report(kIntAnswerActions[I], std::to_string(value));
    return answer(kIntAnswerActions[I]);
}
// For actions that take no arguments and whose only effect is the scripted result.
int32_t answer_only(const char* slot) {
    report(slot);
    return answer(slot);
}
int32_t begin_sign_in(void*) {
    return answer_only("begin_sign_in");
}
int32_t download_all(void*) {
    return answer_only("download_all");
}
// The seats are not reordered here; a test that wants to show the move changes the script's
// members.
int32_t move_member(void*, int32_t from, int32_t to) {
    report("move_member", std::to_string(from) + " " + std::to_string(to));
    return answer("move_member");
}
void set_memory_card_offer(void*, int32_t has_card, int32_t offer) {
    report("set_memory_card_offer", std::to_string(has_card) + " " + std::to_string(offer));
}
int32_t report_message(void*, const char* id, int32_t kind, const char* reason, const char* note) {
    report("report_message",
           quoted(id) + " " + std::to_string(kind) + " " + quoted(reason) + " " + quoted(note));
    return answer("report_message");
}
// The number passed in is ignored: one scripted value serves every call. The same holds for
// entry_progress.
int32_t spectator_base(void*, int32_t) {
    return g_state.ints["spectator_base"];
}
int32_t entry_progress(void*, int32_t) {
    return g_state.ints["entry_progress"];
}

// ---- filling the table ----

struct Slot {
    // Looked up both in the function map and among the script's "null" names, so the spelling must
    // match in all three places.
    const char* name;
    // Where the pointer goes in the table, in bytes from its start.
    size_t offset;
};
// Takes the text and the offset from one word, so they cannot drift apart, and a name that is not
// a field of the table does not compile.
#define FAKE_SLOT(name)                                                                            \
    Slot {                                                                                         \
#name, offsetof(RecompLauncherCNetplayCallbacks, name)                                     \
    }
// The order is free, since each entry carries its own offset.
constexpr Slot kSlots[] = {
    FAKE_SLOT(lobby_server_text),
    FAKE_SLOT(set_lobby_server),
    FAKE_SLOT(connect),
    FAKE_SLOT(is_connected),
    FAKE_SLOT(pump),
    FAKE_SLOT(set_player_name),
    FAKE_SLOT(default_player_name),
    FAKE_SLOT(refresh_lobby_list),
    FAKE_SLOT(lobby_count),
    FAKE_SLOT(get_lobby),
    FAKE_SLOT(primary_local_address),
    FAKE_SLOT(public_address),
    FAKE_SLOT(host_lobby),
    FAKE_SLOT(join_lobby),
    FAKE_SLOT(leave_lobby),
    FAKE_SLOT(in_lobby),
    FAKE_SLOT(is_host),
    FAKE_SLOT(member_count),
    FAKE_SLOT(get_member),
    FAKE_SLOT(move_member),
    FAKE_SLOT(set_mods_ready),
    FAKE_SLOT(request_start),
    FAKE_SLOT(launch_ready),
    FAKE_SLOT(launch_taken),
    FAKE_SLOT(get_launch),
    FAKE_SLOT(get_local_address),
    FAKE_SLOT(kick),
    FAKE_SLOT(last_error),
    FAKE_SLOT(clear_error),
    FAKE_SLOT(get_input_delay),
    FAKE_SLOT(set_input_delay),
    FAKE_SLOT(get_route_flag_a),
    FAKE_SLOT(room_size),
    FAKE_SLOT(get_route_flag_b),
    FAKE_SLOT(rollback_enabled),
    FAKE_SLOT(set_rollback),
    FAKE_SLOT(get_prediction),
    FAKE_SLOT(set_prediction),
    FAKE_SLOT(get_multitap_analog),
    FAKE_SLOT(set_multitap_analog),
    FAKE_SLOT(is_connecting),
    FAKE_SLOT(cancel_downloads),
    FAKE_SLOT(download_all_progress),
    FAKE_SLOT(transfer_error),
    FAKE_SLOT(linked_consoles_offered),
    FAKE_SLOT(lobby_type),
    FAKE_SLOT(set_lobby_type),
    FAKE_SLOT(mods_changed),
    FAKE_SLOT(plan_count),
    FAKE_SLOT(get_plan_entry),
    FAKE_SLOT(missing_mod_count),
    FAKE_SLOT(download_all),
    FAKE_SLOT(can_download),
    FAKE_SLOT(download_entry),
    FAKE_SLOT(entry_progress),
    FAKE_SLOT(move_self),
    FAKE_SLOT(request_swap),
    FAKE_SLOT(pending_swap),
    FAKE_SLOT(answer_swap),
    FAKE_SLOT(swap_status),
    FAKE_SLOT(ack_swap_status),
    FAKE_SLOT(spectators_allowed),
    FAKE_SLOT(set_spectators_allowed),
    FAKE_SLOT(spectators_enabled),
    FAKE_SLOT(spectator_capacity),
    FAKE_SLOT(spectator_base),
    FAKE_SLOT(set_memory_card_offer),
    FAKE_SLOT(guest_cards_allowed),
    FAKE_SLOT(set_guest_cards_allowed),
    FAKE_SLOT(chat_send),
    FAKE_SLOT(chat_count),
    FAKE_SLOT(chat_get),
    FAKE_SLOT(host_may_spectate),
    FAKE_SLOT(online_count),
    FAKE_SLOT(get_online_player),
    FAKE_SLOT(server_chat_send),
    FAKE_SLOT(server_chat_count),
    FAKE_SLOT(server_chat_get),
    FAKE_SLOT(check_name),
    FAKE_SLOT(account_available),
    FAKE_SLOT(begin_sign_in),
    FAKE_SLOT(account_state),
    FAKE_SLOT(account_name),
    FAKE_SLOT(account_handle),
    FAKE_SLOT(sign_in_error),
    FAKE_SLOT(sign_out),
    FAKE_SLOT(rename_account),
    FAKE_SLOT(report_message),
    FAKE_SLOT(set_blocked_accounts),
    FAKE_SLOT(set_list_mode),
    FAKE_SLOT(automatch_available),
    FAKE_SLOT(automatch_queue_count),
    FAKE_SLOT(get_automatch_queue),
    FAKE_SLOT(join_automatch),
    FAKE_SLOT(leave_automatch),
    FAKE_SLOT(automatch_state),
    FAKE_SLOT(automatch_cooldown),
    FAKE_SLOT(automatch_info),
    FAKE_SLOT(get_match_opponent),
    FAKE_SLOT(answer_match),
    FAKE_SLOT(matchmaking_message),
    FAKE_SLOT(connection_type),
    FAKE_SLOT(set_connection_type),
    FAKE_SLOT(room_max_players),
    FAKE_SLOT(relay_text),
    FAKE_SLOT(set_can_launch),
    FAKE_SLOT(relay_has_peer),
    FAKE_SLOT(enable_feature_b),
    FAKE_SLOT(enable_feature_a),
};
#undef FAKE_SLOT

// The cast drops the signature, so the compiler does not check a fake's parameters against the
// table's field. When a field's type changes, the fake must be changed by hand to match, or the
// launcher calls it with the wrong arguments.
template <typename Fn> const void* as_slot(Fn fn) {
    return reinterpret_cast<const void*>(fn);
}

// The fold makes one getter for each index in the list and enters it under that index's name. The
// other fill functions work the same way on their own lists.
template <size_t... I>
void fill_ints(std::map<std::string, const void*>& fns, std::index_sequence<I...>) {
    ((fns[kIntSlots[I]] = as_slot(&int_getter<I>)), ...);
}
template <size_t... I>
void fill_texts(std::map<std::string, const void*>& fns, std::index_sequence<I...>) {
    ((fns[kTextSlots[I]] = as_slot(&text_getter<I>)), ...);
}
template <size_t... I>
void fill_text_actions(std::map<std::string, const void*>& fns, std::index_sequence<I...>) {
    ((fns[kTextActions[I]] = as_slot(&text_action<I>)), ...);
}
template <size_t... I>
void fill_int_actions(std::map<std::string, const void*>& fns, std::index_sequence<I...>) {
    ((fns[kIntActions[I]] = as_slot(&int_action<I>)), ...);
}
template <size_t... I>
void fill_void_actions(std::map<std::string, const void*>& fns, std::index_sequence<I...>) {
    ((fns[kVoidActions[I]] = as_slot(&void_action<I>)), ...);
}
template <size_t... I>
void fill_text_answers(std::map<std::string, const void*>& fns, std::index_sequence<I...>) {
    ((fns[kTextAnswerActions[I]] = as_slot(&text_answer_action<I>)), ...);
}
template <size_t... I>
void fill_int_answers(std::map<std::string, const void*>& fns, std::index_sequence<I...>) {
    ((fns[kIntAnswerActions[I]] = as_slot(&int_answer_action<I>)), ...);
}

// Every slot the fake answers, by name.
std::map<std::string, const void*> slot_functions() {
    std::map<std::string, const void*> fns;
    // The generated entries come first because some of them are replaced by the hand-written ones
    // further down.
    fill_ints(fns, std::make_index_sequence<std::size(kIntSlots)>());
    fill_texts(fns, std::make_index_sequence<std::size(kTextSlots)>());
    fill_text_actions(fns, std::make_index_sequence<std::size(kTextActions)>());
    fill_int_actions(fns, std::make_index_sequence<std::size(kIntActions)>());
    fill_void_actions(fns, std::make_index_sequence<std::size(kVoidActions)>());
    fill_text_answers(fns, std::make_index_sequence<std::size(kTextAnswerActions)>());
    fill_int_answers(fns, std::make_index_sequence<std::size(kIntAnswerActions)>());
    // The getters that fill a caller's buffer.
    constexpr size_t kPrimary = 7, kPublic = 8, kRelay = 9, kTransfer = 10;
    // fill_texts has just bound these four names to the getter that returns a pointer; the entries
    // are overwritten because their slots pass a buffer and a size. The constants are positions in
    // kTextSlots, so reordering that list means changing them.
    fns["primary_local_address"] = as_slot(&text_filler<kPrimary>);
    fns["public_address"] = as_slot(&text_filler<kPublic>);
    fns["relay_text"] = as_slot(&text_filler<kRelay>);
    fns["transfer_error"] = as_slot(&text_filler<kTransfer>);
    fns["pump"] = as_slot(&pump);
    fns["get_launch"] = as_slot(&get_launch);
    fns["clear_error"] = as_slot(&clear_error);
    fns["launch_taken"] = as_slot(&launch_taken);
    fns["host_lobby"] = as_slot(&host_lobby);
    fns["join_lobby"] = as_slot(&join_lobby);
    fns["leave_lobby"] = as_slot(&leave_lobby);
    fns["request_start"] = as_slot(&request_start);
    fns["get_lobby"] = as_slot(&get_lobby);
    fns["get_member"] = as_slot(&get_member);
    fns["get_online_player"] = as_slot(&get_online_player);
    fns["get_automatch_queue"] = as_slot(&get_automatch_queue);
    fns["get_plan_entry"] = as_slot(&get_plan_entry);
    fns["get_local_address"] = as_slot(&get_local_address);
    fns["chat_get"] = as_slot(&chat_get);
    fns["server_chat_get"] = as_slot(&server_chat_get);
    fns["get_match_opponent"] = as_slot(&get_match_opponent);
    fns["pending_swap"] = as_slot(&pending_swap);
    fns["chat_send"] = as_slot(&chat_send);
    fns["server_chat_send"] = as_slot(&server_chat_send);
    fns["join_automatch"] = as_slot(&join_automatch);
    fns["leave_automatch"] = as_slot(&leave_automatch);
    fns["set_player_name"] = as_slot(&set_player_name);
    fns["begin_sign_in"] = as_slot(&begin_sign_in);
    fns["download_all"] = as_slot(&download_all);
    fns["move_member"] = as_slot(&move_member);
    fns["set_memory_card_offer"] = as_slot(&set_memory_card_offer);
    fns["report_message"] = as_slot(&report_message);
    // These two are in kIntSlots so that a script can set them, but their slots pass an extra
    // number. The plain getter bound by fill_ints lacks that parameter and is replaced here.
    fns["spectator_base"] = as_slot(&spectator_base);
    fns["entry_progress"] = as_slot(&entry_progress);
    return fns;
}

// ---- the script ----

LobbySeat member_record(const std::string& rest) {
    LobbySeat seat{};
    std::istringstream words(rest);
    std::string head;
    // The seat and the name are read as one word, so the name cannot contain a space. In "2|Ann
    // ready=1 latency=40" the head is "2|Ann" and the pairs follow.
    words >> head;
    const std::vector<std::string> f = fields(head);
    seat.seat = number(at(f, 0));
    copy(seat.name, at(f, 1));
    // The map points into this call's own seat, so it is built anew each time and cannot be made
    // static.
    const std::map<std::string, int32_t*> keys = {
        {"ready", &seat.ready},
        {"host", &seat.host},
        {"latency", &seat.latency_ms},
        {"self", &seat.self},
        {"bios", &seat.bios_known},
        {"dump", &seat.bios_dump},
        {"openbios", &seat.openbios},
        {"spectator", &seat.spectator},
        {"can_bring_card", &seat.can_bring_card},
        {"has_card", &seat.has_card},
        {"offers_card", &seat.offers_card},
        {"mods_use_files", &seat.mods_use_files},
        {"mods_missing", &seat.mods_missing},
        {"files_missing", &seat.files_missing},
    };
    std::string pair;
    while (words >> pair) {
        // A word without "=" is a key with an empty value, which reads as 0 for the numbers: write
        // "ready=1", not "ready".
        const size_t eq = pair.find('=');
        const std::string key = pair.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        if (key == "account")
            copy(seat.account, value);
        else if (key == "country")
            copy(seat.country, value);
        else if (key == "pending")
            copy(seat.pending, value);
        else if (const auto found = keys.find(key); found != keys.end())
            *found->second = number(value);
    }
    return seat;
}

// Turns one script line into a record. Lists grow with each line, while "offer", "swap" and
// "launch" keep only the last one given. False means the verb is unknown, which makes load_file
// refuse the script.
bool record(const std::string& verb, const std::string& rest) {
    const std::vector<std::string> f = fields(rest);
    if (verb == "lobby") {
        LobbyListEntry e{};
        copy(e.id, at(f, 0));
        copy(e.name, at(f, 1));
        copy(e.country, at(f, 2));
        // The order of this array is the order of the fields after the country. "lobby
        // a|Room|SE|0|2|4" gives kind 0, 2 players and at most 4, and the remaining numbers are 0.
        int32_t* numbers[] = {&e.kind,
                              &e.players,
                              &e.max_players,
                              &e.locked,
                              &e.spectators_allowed,
                              &e.spectators,
                              &e.max_spectators,
                              &e.latency_ms,
                              &e.latency_estimated};
        for (size_t i = 0; i < std::size(numbers); ++i)
            *numbers[i] = number(at(f, i + 3));
        g_state.lobbies.push_back(e);
        // Each record resets the count to the true length, so a script that wants a count
        // differing from the list must put its "set lobby_count" line after the last "lobby" line.
        g_state.ints["lobby_count"] = static_cast<int32_t>(g_state.lobbies.size());
    } else if (verb == "online") {
        LobbyOnlinePlayer p{};
        copy(p.name, at(f, 0));
        copy(p.account, at(f, 1));
        copy(p.country, at(f, 2));
        p.is_you = number(at(f, 3));
        p.in_lobby = number(at(f, 4));
        p.hosting = number(at(f, 5));
        copy(p.lobby_name, at(f, 6));
        g_state.online.push_back(p);
        g_state.ints["online_count"] = static_cast<int32_t>(g_state.online.size());
    } else if (verb == "queue") {
        AutomatchQueueEntry q{};
        copy(q.id, at(f, 0));
        copy(q.title, at(f, 1));
        copy(q.description, at(f, 2));
        copy(q.release, at(f, 3));
        g_state.queues.push_back(q);
        g_state.ints["automatch_queue_count"] = static_cast<int32_t>(g_state.queues.size());
    } else if (verb == "offer") {
        MatchOpponentInfo o{};
        copy(o.name, at(f, 0));
        copy(o.handle, at(f, 1));
        copy(o.country, at(f, 2));
        copy(o.queue_name, at(f, 3));
        o.latency_ms = number(at(f, 4));
        o.seconds_left = number(at(f, 5));
        g_state.offer = o;
    } else if (verb == "chat" || verb == "server_chat") {
        LobbyChatLine line{};
        copy(line.sender, at(f, 0));
        copy(line.message_id, at(f, 1));
        copy(line.sender_account, at(f, 2));
        copy(line.text, at(f, 3));
        line.own = number(at(f, 4));
        line.system = number(at(f, 5));
        line.stamp = static_cast<uint32_t>(number(at(f, 6)));
        // A reference, so the line is added to the state's own list; a copy would be lost at the
        // end of the branch.
        auto& chat = verb == "chat" ? g_state.chat : g_state.server_chat;
        chat.push_back(line);
        g_state.ints[verb == "chat" ? "chat_count" : "server_chat_count"] =
            static_cast<int32_t>(chat.size());
    } else if (verb == "plan") {
        LobbyPlanEntry p{};
        copy(p.package, at(f, 0));
        copy(p.version, at(f, 1));
        copy(p.title, at(f, 2));
        p.available = number(at(f, 3));
        copy(p.status, at(f, 4));
        p.built_in = number(at(f, 5));
        copy(p.host_lines, at(f, 6));
        copy(p.features, at(f, 7));
        g_state.plan.push_back(p);
        g_state.ints["plan_count"] = static_cast<int32_t>(g_state.plan.size());
    } else if (verb == "address") {
        LobbyAddressEntry a{};
        copy(a.address, at(f, 0));
        copy(a.label, at(f, 1));
        // kIntSlots has no count for addresses; the end of the list shows only as
        // get_local_address answering 0.
        g_state.addresses.push_back(a);
    } else if (verb == "swap") {
        g_state.swap = std::make_pair(at(f, 0), number(at(f, 1)));
    } else if (verb == "launch") {
        // The session passes through int32_t and back. Where long has 64 bits a large value
        // survives this: 4000000000 becomes -294967296 and then 4000000000 again.
        g_state.launch = std::make_pair(static_cast<uint32_t>(number(at(f, 0))), number(at(f, 1)));
    } else if (verb == "member") {
        g_state.members.push_back(member_record(rest));
        g_state.ints["member_count"] = static_cast<int32_t>(g_state.members.size());
    } else {
        return false;
    }
    return true;
}

// Expects a line already trimmed and not empty. The verb ends at the first space, and what follows
// is read according to the verb.
bool statement(const std::string& line) {
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : trimmed(line.substr(space + 1));
    if (verb == "null") {
        std::istringstream words(rest);
        std::string name;
        bool any = false;
        // One line may name several slots; a "null" with no name after it is refused.
        for (; words >> name; any = true)
            g_state.nulls.insert(name);
        return any;
    }
    if (verb == "set" || verb == "answer") {
        // Only the first space splits, so a text may hold spaces: "set last_error Room is full"
        // stores "Room is full". A name alone stores an empty text or 0.
        const size_t gap = rest.find(' ');
        const std::string name = rest.substr(0, gap);
        const std::string value = gap == std::string::npos ? "" : trimmed(rest.substr(gap + 1));
        if (verb == "answer") {
            // Refusing unknown names turns a misspelt action into a load error instead of an
            // answer that is never used.
            if (!listed(kAnswerSlots, name)) return false;
            g_state.answers[name] = number(value);
            return true;
        }
        return set(name, value);
    }
    return record(verb, rest);
}

// Loads all or nothing: either the whole script becomes the state, or the former state is put back
// and the error names the file and line.
bool load_file(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    struct stat st {};
    // Taken before the lines are read, so an edit made during the reading shows as a new time at
    // the next pump. It is kept even when a line is refused, so a bad script is reported once and
    // not again at each pump.
    if (stat(path.c_str(), &st) == 0) g_mtime = st.st_mtim;
    State fresh;
    // After this swap g_state is empty and "fresh" holds the former state, ready to be swapped
    // back on failure. Starting empty also drops what the actions did, such as sent chat lines or
    // a joined lobby, unless the script sets it again.
    std::swap(g_state, fresh);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // A "#" starts a comment anywhere in a line, so a text cannot contain one. Blank lines are
        // skipped but still counted, which keeps the line number in the error right.
        const std::string text = trimmed(line.substr(0, line.find('#')));
        if (text.empty() || statement(text)) continue;
        *error = path + ":" + std::to_string(n) + ": unsupported statement: " + text;
        std::swap(g_state, fresh);
        return false;
    }
    return true;
}

} // namespace

// The name alone decides whether the value is kept as text or read as a number. False means it is
// in neither list, and nothing is stored.
bool set(const std::string& name, const std::string& value) {
    if (listed(kTextSlots, name)) {
        g_state.texts[name] = value;
        return true;
    }
    if (listed(kIntSlots, name)) {
        g_state.ints[name] = number(value);
        return true;
    }
    return false;
}

bool load(const std::string& path, std::string* error) {
    // Kept even if the load fails, so a later pump can pick up the script once it has been written
    // or corrected.
    g_path = path;
    // A new load starts a new log: calls seen before print again. A reload from pump skips this
    // step, so unchanged calls stay quiet.
    g_last_call.clear();
    return load_file(path, error);
}

void fill(RecompLauncherCNetplayCallbacks* table) {
    table->back_end_data = &g_data;
    const std::map<std::string, const void*> fns = slot_functions();
    for (const Slot& slot : kSlots) {
        const auto fn = fns.find(slot.name);
        // A skipped slot is left as the caller had it, so it is null only if the table was zeroed
        // beforehand.
        if (fn == fns.end() || g_state.nulls.count(slot.name)) continue;
        // The fields have many function pointer types, so the pointer's bytes are copied to the
        // offset instead of being assigned. This relies on function and data pointers having the
        // same size, as they do on POSIX systems.
        std::memcpy(reinterpret_cast<char*>(table) + slot.offset, &fn->second, sizeof(void*));
    }
}

} // namespace fake_netplay
