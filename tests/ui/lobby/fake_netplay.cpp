#include "fake_netplay.h"

#include "launcher/launcher_netplay_callbacks.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fake_netplay {
namespace {

constexpr const char* kTextSlots[] = {"last_error", "matchmaking_message"};
constexpr const char* kIntSlots[] = {"relay_has_peer"};

struct State {
    std::map<std::string, std::string> texts;
    std::map<std::string, int32_t> ints;
    std::set<std::string> nulls;
    std::map<std::string, std::string> last_call;
};

State g_state;
int g_data = 0; // the back end's data pointer is never null

template <size_t N> bool listed(const char* const (&names)[N], const std::string& name) {
    for (const char* known : names)
        if (name == known) return true;
    return false;
}

// Prints the call unless it repeats the slot's previous arguments.
void report(const std::string& slot, const std::string& arguments) {
    const auto previous = g_state.last_call.find(slot);
    if (previous != g_state.last_call.end() && previous->second == arguments) return;
    g_state.last_call[slot] = arguments;
    std::printf("np %s%s%s\n", slot.c_str(), arguments.empty() ? "" : " ", arguments.c_str());
    std::fflush(stdout);
}

const char* text_of(const std::string& name) {
    const auto found = g_state.texts.find(name);
    return found == g_state.texts.end() ? "" : found->second.c_str();
}

const char* last_error(void*) {
    return text_of("last_error");
}
const char* matchmaking_message(void*) {
    return text_of("matchmaking_message");
}
int32_t relay_has_peer(void*) {
    return g_state.ints["relay_has_peer"];
}
void clear_error(void*) {
    report("clear_error", "");
    g_state.texts["last_error"].clear();
}

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

bool statement(const std::string& line) {
    std::istringstream words(line);
    std::string verb, name;
    words >> verb;
    if (verb == "null") {
        bool any = false;
        while (words >> name) {
            g_state.nulls.insert(name);
            any = true;
        }
        return any;
    }
    if (verb != "set" || !(words >> name)) return false;
    std::string value;
    std::getline(words, value);
    return set(name, trimmed(value));
}

} // namespace

bool set(const std::string& name, const std::string& value) {
    if (listed(kTextSlots, name)) {
        g_state.texts[name] = value;
        return true;
    }
    if (listed(kIntSlots, name)) {
        g_state.ints[name] = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
        return true;
    }
    return false;
}

bool load(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    g_state = State{};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = trimmed(line.substr(0, line.find('#')));
        if (text.empty() || statement(text)) continue;
        *error = path + ":" + std::to_string(number) + ": unsupported statement: " + text;
        return false;
    }
    return true;
}

void fill(RecompLauncherCNetplayCallbacks* table) {
    table->back_end_data = &g_data;
    const auto offered = [](const char* name) { return !g_state.nulls.count(name); };
    if (offered("last_error")) table->last_error = last_error;
    if (offered("matchmaking_message")) table->matchmaking_message = matchmaking_message;
    if (offered("relay_has_peer")) table->relay_has_peer = relay_has_peer;
    if (offered("clear_error")) table->clear_error = clear_error;
}

} // namespace fake_netplay
