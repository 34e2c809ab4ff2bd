// The window-less commands of launcher-probe over the netplay helpers, one result line each;
// several may follow each other separated by "--":
//   udp-available PORT | udp-find START TRIES | udp-guest SIZE | endpoint-port TEXT |
//   endpoint-set-port TEXT SIZE PORT | delay ROLLBACK LATENCY[,LATENCY...] ("s" before a latency
//   marks a spectator) | moderation DIR OP... with the OPs noload (first only), set ID LABEL
//   LEVEL, level ID, count, list, blocked SIZE and save.
#include "launcher_probe_lobby.h"

#include "lobby/lobby_delay.h"
#include "lobby/lobby_moderation.h"
#include "lobby/lobby_udp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

constexpr int kUsage = 2;
constexpr const char* kSeparator = "--";
constexpr size_t kIdBytes = 40;
constexpr size_t kLabelBytes = 64;

using Words = std::vector<std::string>;

int usage(const std::string& why) {
    std::fprintf(stderr, "launcher-probe: %s\n", why.c_str());
    return kUsage;
}

// A whole decimal number; false for anything else.
bool number(const std::string& text, long& out) {
    // `strtol` stops at once on an empty string, with `end` on the terminator, so without this
    // test "" would pass as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return *end == '\0';
}

// "<result> <text>" on success, "<result>" alone on failure.
void print_filled(int result, const char* text) {
    // Zero means success here; on any other result the buffer's content is not shown.
    if (result == 0)
        std::printf("%d %s\n", result, text);
    else
        std::printf("%d\n", result);
}

// Each branch tests the name, the word count and the numbers together, so a known command with bad
// arguments falls through to the usage error at the end.
int udp_command(const Words& w) {
    long a = 0, b = 0;
    if (w[0] == "udp-available" && w.size() == 2 && number(w[1], a)) {
        std::printf("%d\n", launcher_udp_port_available(static_cast<int>(a)));
        return 0;
    }
    if (w[0] == "udp-find" && w.size() == 3 && number(w[1], a) && number(w[2], b)) {
        std::printf("%d\n", launcher_udp_find_free_port(static_cast<int>(a), static_cast<int>(b)));
        return 0;
    }
    if (w[0] == "udp-guest" && w.size() == 2 && number(w[1], a) && a >= 0) {
        // One byte more than the size passed on, so the text stays terminated for printing and
        // `udp-guest 0` still has a valid pointer.
        std::vector<char> buf(static_cast<size_t>(a) + 1, '\0');
        const int r = launcher_udp_prepare_guest_bind(buf.data(), static_cast<size_t>(a));
        print_filled(r, buf.data());
        return 0;
    }
    if (w[0] == "endpoint-port" && w.size() == 2) {
        std::printf("%d\n", launcher_endpoint_port(w[1].c_str()));
        return 0;
    }
    if (w[0] == "endpoint-set-port" && w.size() == 4 && number(w[2], a) && a >= 0 &&
        number(w[3], b)) {
        const size_t size = static_cast<size_t>(a);
        // The buffer holds the whole text and its terminator even when SIZE is smaller, while the
        // function is told only SIZE. For `host:7000` and SIZE 4 it has 10 bytes and 4 is passed,
        // which tries the too-small case without cutting the input.
        std::vector<char> buf(std::max(size, w[1].size() + 1), '\0');
        std::copy(w[1].begin(), w[1].end(), buf.begin());
        const int r = launcher_endpoint_set_port(buf.data(), size, static_cast<int>(b));
        print_filled(r, buf.data());
        return 0;
    }
    return usage("bad arguments for " + w[0]);
}

int delay_command(const Words& w) {
    long rollback = 0;
    if (w.size() != 3 || !number(w[1], rollback)) return usage("delay ROLLBACK LATENCY[,...]");
    std::vector<LobbyLatencySample> members;
    std::istringstream list(w[2]);
    // `40,s90` gives a player at 40 and a spectator at 90. An empty item, as in `40,,90`, fails in
    // `number`; a comma at the very end adds no item.
    for (std::string item; std::getline(list, item, ',');) {
        LobbyLatencySample sample{};
        sample.spectator = !item.empty() && item[0] == 's';
        long latency = 0;
        if (!number(item.substr(sample.spectator ? 1 : 0), latency))
            return usage("bad latency " + item);
        sample.latency_ms = static_cast<int>(latency);
        members.push_back(sample);
    }
    const LobbyDelayChoice choice = lobby_delay_choice(members, rollback != 0);
    std::printf("delay=%d window=%d\n", choice.input_delay, choice.rollback_window);
    return 0;
}

int moderation_command(const Words& w) {
    if (w.size() < 2) return usage("moderation DIR OP...");
    size_t i = 2;
    // `noload` counts only as the first operation, and DIR is then not used. In every other case
    // the list is loaded from DIR before the first operation.
    if (i < w.size() && w[i] == "noload")
        ++i;
    else
        recomp_moderation_load(w[1].c_str());
    for (long n = 0; i < w.size();) {
        const std::string& op = w[i];
        // Words after the operation, checked before any operand is read. Each branch then moves
        // `i` past the operation and its operands: `set ID LABEL 2` moves it by 4.
        const size_t left = w.size() - i - 1;
        if (op == "set" && left >= 3 && number(w[i + 3], n)) {
            recomp_moderation_set(w[i + 1].c_str(), w[i + 2].c_str(), static_cast<int>(n));
            i += 4;
        } else if (op == "level" && left >= 1) {
            std::printf("%d\n", recomp_moderation_level(w[i + 1].c_str()));
            i += 2;
        } else if (op == "count") {
            std::printf("%d\n", recomp_moderation_count());
            ++i;
        } else if (op == "list") {
            char id[kIdBytes];
            char label[kLabelBytes];
            int level = 0;
            // The index rises until the getter returns 0, which ends the list.
            for (int k = 0; recomp_moderation_get(k, id, sizeof id, label, sizeof label, &level);
                 ++k)
                std::printf("%d %s|%s|%d\n", k, id, label, level);
            ++i;
        } else if (op == "blocked" && left >= 1 && number(w[i + 1], n) && n >= 0) {
            std::vector<char> buf(static_cast<size_t>(n) + 1, '\0');
            // `blocked 0` passes a null buffer and prints the returned length with an empty text.
            // Otherwise the spare last byte keeps the text terminated.
            const size_t length =
                recomp_moderation_blocked_list(n ? buf.data() : nullptr, static_cast<size_t>(n));
            std::printf("%zu %s\n", length, buf.data());
            i += 2;
        } else if (op == "save") {
            std::printf("%d\n", recomp_moderation_save());
            ++i;
        } else {
            // Operations before the bad one have already run and printed their results.
            return usage("bad moderation operation " + op);
        }
    }
    return 0;
}

int run_one(const Words& w) {
    // Reached by a separator at the start or end, two in a row, or no words at all.
    if (w.empty()) return usage("empty command");
    if (w[0] == "delay") return delay_command(w);
    if (w[0] == "moderation") return moderation_command(w);
    // The name list also holds `delay` and `moderation`, but both were taken above, so only the
    // port and endpoint commands get here.
    if (lobby_probe_handles(w[0])) return udp_command(w);
    return usage("unknown command " + w[0]);
}

} // namespace

bool lobby_probe_handles(const std::string& name) {
    static const char* const kNames[] = {"udp-available",    "udp-find", "udp-guest",
                                         "endpoint-port",    "delay",    "moderation",
                                         "endpoint-set-port"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char* n) { return name == n; });
}

int lobby_probe_run(const Words& words) {
    Words one;
    // The extra pass at `i == words.size()` acts as a final separator; without it the last command
    // would never run. With `udp-available 7000 -- udp-guest 64` the commands run at `i` 2 and 5.
    for (size_t i = 0; i <= words.size(); ++i) {
        if (i < words.size() && words[i] != kSeparator) {
            one.push_back(words[i]);
            continue;
        }
        // The first failing command ends the run with its status, and those after it are skipped.
        if (const int status = run_one(one)) return status;
        one.clear();
    }
    return 0;
}
