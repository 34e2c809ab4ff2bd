#include "launcher/launcher_binds_other.h"

#include "launcher/launcher_generic_keybinds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kUnbound = "(unbound)";
constexpr std::string_view kGba = "gba";
// Consoles with a binds file of their own (this one included).
constexpr std::array<std::string_view, 6> kOwnFiles = {"psx", "n64", "nes", "genesis", "gb", "gbc"};
// The Controls page's rows as generic buttons: up, down, left, right, a, b, x, y, l, r, start,
// select; the "gba" profile has no x and y.
constexpr std::array<int, 12> kKbIndexSnes = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr std::array<int, 10> kGbaKbIndex = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

std::string_view console_id(const LauncherModel* m) {
    return m->profile && m->profile->short_id ? m->profile->short_id : "";
}

// The row table of the model's console and its row count.
const int* active_kb_index(const LauncherModel* m, int* rows) {
    if (console_id(m) == kGba) {
        *rows = static_cast<int>(kGbaKbIndex.size());
        return kGbaKbIndex.data();
    }
    *rows = static_cast<int>(kKbIndexSnes.size());
    return kKbIndexSnes.data();
}

bool generic_player(int player) {
    return player >= 1 && player <= kGenericKeybindPlayers;
}

void set_row_label(LauncherModel* m, int player, int row, int button) {
    const char* name = recompui_keybinds_key_name(recompui_keybinds_get_button(player, button));
    lm_copy_text(m->key_label[player - 1][row], kLauncherLabelBytes,
                 std::strcmp(name, "None") == 0 ? kUnbound : name);
}

} // namespace

bool lm_binds_generic(const LauncherModel* m) {
    const std::string_view id = console_id(m);
    for (std::string_view own : kOwnFiles)
        if (id == own) return false;
    return true;
}

void lm_binds_generic_load(LauncherModel*) {
    recompui_keybinds_init(nullptr);
}

void lm_binds_generic_labels(LauncherModel* m, int player) {
    if (!generic_player(player)) return;
    int rows = 0;
    const int* index = active_kb_index(m, &rows);
    for (int row = 0; row < rows; ++row)
        set_row_label(m, player, row, index[row]);
}

void lm_binds_generic_set_button(LauncherModel* m, int player, int row, int32_t code) {
    int rows = 0;
    const int* index = active_kb_index(m, &rows);
    if (!generic_player(player) || row < 0 || row >= rows) return;
    recompui_keybinds_set_button(player, index[row], code);
    recompui_keybinds_save();
    set_row_label(m, player, row, index[row]);
}

void lm_binds_generic_reset_player(LauncherModel* m, int player) {
    if (!generic_player(player)) return;
    recompui_keybinds_reset_player(player);
    recompui_keybinds_save();
    lm_binds_generic_labels(m, player);
}
