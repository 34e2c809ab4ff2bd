// The player-source operations the binding facade calls, until the launcher model's own land.
#include "stubs/stub_launcher_players.h"

#include "launcher/launcher_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kSourceGamepad = 2;
constexpr int32_t kPlayersWithoutMultitap = 2;
constexpr int32_t kMultitapPlayers = 3;
constexpr int32_t kNoDevice = -1;

} // namespace

void launcher_model_set_source(LauncherModel* m, int32_t player, int32_t type,
                               int32_t gamepad_index, const char* label, const char* name) {
    if (m == nullptr) return;
    // Out-of-range players are clamped, not refused: -1 edits player 0, and a number past the end
    // edits the last player.
    const int32_t p = std::clamp<int32_t>(player, 0, kLauncherPlayers - 1);
    RecompLauncherCSettings& s = m->settings;
    s.input_source[p] = std::clamp<int32_t>(type, 0, kSourceGamepad);
    // Tests the stored, clamped type, so a type of 5 becomes 2 and takes the gamepad branch.
    if (s.input_source[p] == kSourceGamepad) {
        m->gamepad_instance[p] = gamepad_index;
        // Slots count from one, leaving 0 for no gamepad: instance 0 gives slot 1, and kNoDevice
        // gives slot 0, as in the other branch.
        s.gamepad_slot[p] = gamepad_index + 1;
        std::snprintf(m->gamepad_label[p], sizeof m->gamepad_label[p], "%s",
                      label ? label : "Gamepad");
        std::snprintf(s.gamepad_name[p], sizeof s.gamepad_name[p], "%s", name ? name : "");
    } else {
        m->gamepad_instance[p] = kNoDevice;
        s.gamepad_slot[p] = 0;
        m->gamepad_label[p][0] = '\0';
        s.gamepad_name[p][0] = '\0';
    }
}

int32_t launcher_model_visible_player_count(const LauncherModel* m) {
    if (m == nullptr) return 1;
    const int32_t count = std::clamp<int32_t>(m->player_count, 1, kLauncherPlayers);
    const bool psx =
        m->profile && m->profile->short_id && std::strcmp(m->profile->short_id, "psx") == 0;
    // With the multitap off, a count of 4 shows 2 players, while 1 and 2 pass through unchanged.
    if (psx && count >= kMultitapPlayers && m->settings.multitap == 0)
        return kPlayersWithoutMultitap;
    return count;
}
