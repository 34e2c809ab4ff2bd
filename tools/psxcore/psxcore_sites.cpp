// psxcore's game configuration options: a game.toml's widescreen set-up and guest-code sites, and
// the selectors of its immediate sites.
#include "psxcore_sites.h"

#include "config/config_game_config.h"
#include "psx/core/psx_sites.h"
#include "psx/geometry/ws_config.h"
#include "startup/startup_widescreen.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr uint32_t kSelectorGroups = 64;
constexpr uint32_t kSelectorValues = 16;
constexpr int kWsModeStretch = 1;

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

// The configuration as start-up hands it over; with no host frame to engage the projection at game
// entry, a title wider than 4:3 gets the widescreen stretch at its aspect at once.
void apply_game_config(const std::string& path) {
    const FenwarpV4::GameConfig c = FenwarpV4::load_game_config(path);
    push_widescreen_config(c);
    const int num = c.runtime.aspect_w, den = c.runtime.aspect_h;
    gpu_ws_configure(num, den, static_cast<int>(c.ws_sprite_anchor_addr), c.ws_hud_sprt_squash,
                     ws_aspect_wider(num, den) ? kWsModeStretch : 0);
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
            apply_game_config(o.game_config);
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
