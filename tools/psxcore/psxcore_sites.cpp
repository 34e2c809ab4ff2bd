// psxcore's game configuration options: the immediate sites of a game.toml and their selectors.
#include "psxcore_sites.h"

#include "psx/core/psx_sites.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr uint32_t kSelectorGroups = 64;
constexpr uint32_t kSelectorValues = 16;

bool parse_number(const char* begin, const char* end, uint32_t limit, uint32_t& out) {
    auto [stop, ec] = std::from_chars(begin, end, out);
    return ec == std::errc() && stop == end && begin != end && out < limit;
}

// GROUP=N with GROUP 0..63 and N 0..15.
bool parse_selector(const char* text, std::pair<uint32_t, uint32_t>& out) {
    const char* eq = std::strchr(text, '=');
    return eq != nullptr && parse_number(text, eq, kSelectorGroups, out.first) &&
           parse_number(eq + 1, text + std::strlen(text), kSelectorValues, out.second);
}

// The immediate sites in the core's table.
void set_immediate_sites(const std::vector<PsxcoreImmediateSite>& sites) {
    std::vector<ModImmediateSiteEntry> entries;
    for (const auto& s : sites) {
        ModImmediateSiteEntry e{};
        e.address = s.address;
        e.expected_word = s.expected;
        e.group = s.group;
        e.value_count = static_cast<uint32_t>(s.values.size());
        for (size_t n = 0; n < s.values.size() && n < std::size(e.values); ++n)
            e.values[n] = s.values[n];
        entries.push_back(e);
    }
    psx_mod_immediate_set_sites(entries.data(), static_cast<int>(entries.size()));
}

} // namespace

int psxcore_sites_option(int argc, char** argv, int& i, PsxcoreSiteOptions& o) {
    const bool game_config = std::strcmp(argv[i], "--game-config") == 0;
    const bool selector = std::strcmp(argv[i], "--immediate-selector") == 0;
    if (!game_config && !selector) return 0;
    if (i + 1 >= argc) return -1;
    const char* value = argv[++i];
    if (game_config) {
        o.game_config = value;
        return 1;
    }
    std::pair<uint32_t, uint32_t> s;
    if (!parse_selector(value, s)) return -1;
    o.selectors.push_back(s);
    return 1;
}

bool psxcore_sites_start(const PsxcoreSiteOptions& o) {
    if (!o.game_config.empty()) {
        try {
            std::vector<PsxcoreImmediateSite> immediates;
            psxcore_game_config_apply(o.game_config, immediates);
            set_immediate_sites(immediates);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "psxcore: %s\n", e.what());
            return false;
        }
    }
    if (o.selectors.empty()) return true;
    psx_mod_immediate_begin_activation();
    bool ok = true;
    for (const auto& [group, value] : o.selectors) {
        if (psx_mod_set_immediate_selector(group, value) == 0) {
            std::fprintf(stderr, "psxcore: immediate selector %u=%u was not taken (no sites)\n",
                         group, value);
            ok = false;
        }
    }
    psx_mod_immediate_end_activation();
    return ok;
}
