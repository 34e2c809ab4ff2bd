/*
 * Routes key and gamepad binding requests to the store that belongs to the model's console. The
 * load, label, set and reset calls turn the profile's short id into a Branch and switch on it; the
 * N64 and the SNES gamepad map are handed on to their own functions. Load comes first, because it
 * initialises the chosen store and sets the path that the light-gun switches depend on. For NES,
 * Genesis, Game Boy and generic keys, a change is written to the store first and the labels are
 * then read back from it, so the model shows what was kept. Players count from 1 in these calls
 * and from 0 in the label arrays.
 */
#include "launcher/launcher_binds_other.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_gb_binds.h"
#include "launcher/launcher_generic_keybinds.h"
#include "launcher/launcher_genesis_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_n64_binds.h"
#include "launcher/launcher_nes_binds.h"
#include "launcher/launcher_text.h"
#include "platform/platform_sdl3.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUnbound = "(unbound)";
constexpr char kNesFile[] = "keybinds.ini";
constexpr char kGenesisFile[] = "settings.ini";
constexpr char kGbFile[] = "runtime_prefs.ini";
constexpr int kAllPlayers = static_cast<int>(kLauncherPlayers);
constexpr int kTwoPlayers = 2;
constexpr int kCameraBinds = static_cast<int>(kLauncherCameraLabels);
// The Controls page's rows as generic buttons: up, down, left, right, a, b, x, y, l, r, start,
// select; the "gba" profile has no x and y.
constexpr std::array<int, 12> kKbIndexSnes = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Row 6 is L here and gives button 4, while row 6 of the table above is X and gives button 2. A
// row number therefore has a meaning only together with the table of the active console.
constexpr std::array<int, 10> kGbaKbIndex = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// kGeneric is the fallback for ids without an entry in kBranches. kSnes shares the generic
// keyboard path and adds the gamepad map to it.
enum class Branch { kPsx, kN64, kNes, kGenesis, kGb, kSnes, kGeneric };

struct BranchName {
    std::string_view id;
    Branch branch;
};
// Ids are compared whole and with regard to case. "gba" has no entry, so it ends up in the generic
// branch, where active_kb_index picks its shorter table.
constexpr std::array kBranches = {
    BranchName{"psx", Branch::kPsx},   BranchName{"n64", Branch::kN64},
    BranchName{"nes", Branch::kNes},   BranchName{"genesis", Branch::kGenesis},
    BranchName{"gb", Branch::kGb},     BranchName{"gbc", Branch::kGb},
    BranchName{"snes", Branch::kSnes},
};

// The NES file the last load chose; the light-gun switches, which come without a model, are
// written only there.
const char* s_nes_path = nullptr;

// The view borrows the profile's text and is valid only as long as that text is. A missing profile
// or id is dealt with here, so callers can compare the result without a null check; the model
// itself must not be null.
std::string_view console_id(const LauncherModel* m) {
    return m->profile && m->profile->short_id ? m->profile->short_id : "";
}

Branch branch_of(const LauncherModel* m) {
    for (const BranchName& b : kBranches)
        if (console_id(m) == b.id) return b.branch;
    return Branch::kGeneric;
}

// The NES branch keeps its keys in its own file unless the host owns the bindings.
bool nes_file(const LauncherModel* m) {
    // With host-owned bindings this is false, which turns the NES labels and the camera calls into
    // no-ops.
    return branch_of(m) == Branch::kNes && !m->bindings_file_owner;
}

const char* nes_path() {
    return lm_binds_keybinds_path(kNesFile);
}
const char* genesis_path() {
    return lm_binds_keybinds_path(kGenesisFile);
}
const char* gb_path() {
    return lm_binds_keybinds_path(kGbFile);
}

// Player 0 fails as well, so `player - 1` is a valid array index once this has passed.
bool players(int player, int count) {
    return player >= 1 && player <= count;
}

// The target must have room for kLauncherLabelBytes, the size handed to the copy.
void set_label(char* label, const char* text) {
    lm_copy_text(label, kLauncherLabelBytes, text);
}

// The row table of the model's console and its row count.
const int* active_kb_index(const LauncherModel* m, int* rows) {
    // Tested by id because "gba" has no Branch value of its own.
    if (console_id(m) == "gba") {
        *rows = static_cast<int>(kGbaKbIndex.size());
        return kGbaKbIndex.data();
    }
    *rows = static_cast<int>(kKbIndexSnes.size());
    return kKbIndexSnes.data();
}

// `row` picks the label's place on the page and `button` the entry in the keybind store. They
// differ: row 4 belongs to button 0.
void generic_row_label(LauncherModel* m, int player, int row, int button) {
    set_label(m->key_label[player - 1][row],
              lm_binds_key_text(recompui_keybinds_get_button(player, button)));
}

void generic_labels(LauncherModel* m, int player) {
    if (!players(player, kGenericKeybindPlayers)) return;
    int rows = 0;
    const int* index = active_kb_index(m, &rows);
    for (int row = 0; row < rows; ++row)
        generic_row_label(m, player, row, index[row]);
    // lm_binds_snes_pad_labels does not check the player number, so the range test at the top of
    // this function guards that call too.
    if (branch_of(m) == Branch::kSnes) lm_binds_snes_pad_labels(m, player);
}

void nes_labels(LauncherModel* m, int player) {
    if (!nes_file(m) || !players(player, kAllPlayers)) return;
    for (int b = 0; b < kNesButtons; ++b)
        set_label(m->key_label[player - 1][b],
                  lm_binds_key_text(rui_nes_binds_get(nes_path(), player - 1, b)));
}

// A Genesis pad source's label: SDL's name of the button, or of the axis with its direction.
std::string genesis_pad_label(int kind, int which, int direction) {
    // The unbound text stands for a source that is neither axis nor button, and also for a button
    // SDL has no name for.
    std::string label = kUnbound;
    if (kind == kGenesisPadAxis) {
        const char* axis = SDL_GetGamepadStringForAxis(static_cast<SDL_GameControllerAxis>(which));
        // Axis "leftx" with direction -1 becomes "leftx-"; a direction of 0 or more gives
        // "leftx+".
        label = std::string(axis ? axis : "axis") + (direction < 0 ? "-" : "+");
    } else if (kind == kGenesisPadButton) {
        const char* button =
            SDL_GetGamepadStringForButton(static_cast<SDL_GameControllerButton>(which));
        if (button && button[0]) label = button;
    }
    return label;
}

// Refreshes a single pad label from the store. genesis_labels runs it for each button, while a pad
// change runs it just for the button that changed.
void genesis_pad(LauncherModel* m, int player, int b) {
    int kind = 0, number = 0, sign = 1;
    rui_genesis_binds_get_pad(genesis_path(), player - 1, b, &kind, &number, &sign);
    set_label(m->pad_label[player - 1][b], genesis_pad_label(kind, number, sign).c_str());
}

void genesis_labels(LauncherModel* m, int player) {
    if (!players(player, kTwoPlayers)) return;
    for (int b = 0; b < kGenesisButtons; ++b) {
        set_label(m->key_label[player - 1][b],
                  lm_binds_key_text(rui_genesis_binds_get_key(genesis_path(), player - 1, b)));
        genesis_pad(m, player, b);
    }
}

void gb_labels(LauncherModel* m, int player) {
    // The Game Boy store has no player number, so its labels belong to player 1 alone and go to
    // index 0.
    if (player != 1) return;
    // An action has two keys: slot 0 is shown in key_label and slot 1 in key_label_alt.
    for (int a = 0; a < kGbActions; ++a) {
        set_label(m->key_label[0][a], lm_binds_key_text(rui_gb_binds_get_slot(gb_path(), a, 0)));
        set_label(m->key_label_alt[0][a],
                  lm_binds_key_text(rui_gb_binds_get_slot(gb_path(), a, 1)));
    }
}

void generic_set_button(LauncherModel* m, int player, int row, int32_t code) {
    int rows = 0;
    const int* index = active_kb_index(m, &rows);
    // The row limit depends on the console: row 10 is Start in the 12-row table but is refused for
    // "gba", which ends at row 9. The table is not read until this test has passed.
    if (!players(player, kGenericKeybindPlayers) || row < 0 || row >= rows) return;
    recompui_keybinds_set_button(player, index[row], code);
    recompui_keybinds_save();
    generic_row_label(m, player, row, index[row]);
}

void generic_reset_player(LauncherModel* m, int player) {
    if (!players(player, kGenericKeybindPlayers)) return;
    recompui_keybinds_reset_player(player);
    recompui_keybinds_save();
    // The SNES gamepad map is kept apart from the generic keybinds and needs its own reset, with a
    // player index that starts at 0. It has to come before generic_labels, which reads the pad
    // labels back from that map.
    if (branch_of(m) == Branch::kSnes) snes_gamepad_reset_player(player - 1);
    generic_labels(m, player);
}

} // namespace

const char* lm_binds_key_text(int32_t code) {
    const char* name = recompui_keybinds_key_name(code);
    // The key name "None" stands for no key and is swapped for the launcher's own wording.
    return std::strcmp(name, "None") == 0 ? kUnbound : name;
}

void lm_binds_other_load(LauncherModel* m) {
    // Cleared before the switch, so after a change to another console, or to host-owned bindings,
    // the light-gun switches no longer reach the earlier NES file.
    s_nes_path = nullptr;
    switch (branch_of(m)) {
    case Branch::kPsx:
        return;
    case Branch::kN64:
        return lm_binds_n64_load(m);
    case Branch::kNes:
        if (m->bindings_file_owner) {
            // In the host's settings a negative number means off: -1 gives 0, while 0 and above
            // give 1.
            m->light_gun_mouse_on = m->settings.light_gun_mouse >= 0;
            m->light_gun_crosshair_on = m->settings.light_gun_crosshair >= 0;
            return;
        }
        // Just the pointer is kept, so the text behind it has to stay in place until the next
        // load.
        s_nes_path = nes_path();
        rui_nes_binds_init(s_nes_path);
        {
            // Both switches start as on, which stands if the getter leaves them untouched.
            int mouse = 1, crosshair = 1;
            rui_nes_zapper_get(s_nes_path, &mouse, &crosshair);
            m->light_gun_mouse_on = mouse ? 1 : 0;
            m->light_gun_crosshair_on = crosshair ? 1 : 0;
        }
        return;
    case Branch::kGenesis:
        return rui_genesis_binds_init(genesis_path());
    case Branch::kGb:
        return rui_gb_binds_init(gb_path());
    case Branch::kSnes:
    case Branch::kGeneric:
        recompui_keybinds_init(nullptr);
        return;
    }
}

void lm_binds_other_labels(LauncherModel* m, int player) {
    switch (branch_of(m)) {
    case Branch::kPsx:
        return;
    case Branch::kN64:
        return lm_binds_n64_labels(m, player);
    case Branch::kNes:
        return nes_labels(m, player);
    case Branch::kGenesis:
        return genesis_labels(m, player);
    case Branch::kGb:
        return gb_labels(m, player);
    case Branch::kSnes:
    case Branch::kGeneric:
        return generic_labels(m, player);
    }
}

void lm_binds_other_set_button(LauncherModel* m, int player, int input, int32_t code) {
    switch (branch_of(m)) {
    case Branch::kPsx:
        return;
    case Branch::kN64:
        return launcher_binds_set_field(m, player, input, 0, kN64BindKey, code);
    case Branch::kNes:
        if (!players(player, kAllPlayers) || input < 0 || input >= kNesButtons) return;
        rui_nes_binds_set(nes_path(), player - 1, input, code);
        return nes_labels(m, player);
    case Branch::kGenesis:
        if (!players(player, kTwoPlayers) || input < 0 || input >= kGenesisButtons) return;
        rui_genesis_binds_set_key(genesis_path(), player - 1, input, code);
        return genesis_labels(m, player);
    case Branch::kGb:
        // A plain key change on the Game Boy goes to slot 0, the main key; the slot call does the
        // range checks.
        return lm_binds_other_set_button_slot(m, player, input, 0, code);
    case Branch::kSnes:
    case Branch::kGeneric:
        return generic_set_button(m, player, input, code);
    }
}

void lm_binds_other_set_button_slot(LauncherModel* m, int player, int input, int slot,
                                    int32_t code) {
    // Callers can reach this function directly, so it tests the console itself and ignores the
    // others.
    if (branch_of(m) != Branch::kGb || player != 1 || input < 0 || input >= kGbActions) return;
    rui_gb_binds_set_slot(gb_path(), input, slot, code);
    gb_labels(m, player);
}

void lm_binds_other_set_pad_button(LauncherModel* m, int player, int input, int kind, int which,
                                   int direction) {
    switch (branch_of(m)) {
    case Branch::kN64:
        return lm_binds_n64_set_pad_button(m, player, input, kind, which, direction);
    case Branch::kGenesis: {
        if (!players(player, kTwoPlayers) || input < 0 || input >= kGenesisButtons) return;
        // An unknown kind is stored as "none", which clears the binding rather than refusing the
        // request.
        const int pad_kind =
            kind == kGenesisPadButton || kind == kGenesisPadAxis ? kind : kGenesisPadNone;
        // The direction is reduced to its sign, with 0 counted as positive, the same split that
        // genesis_pad_label makes.
        rui_genesis_binds_set_pad(genesis_path(), player - 1, input, pad_kind, which,
                                  direction < 0 ? -1 : 1);
        return genesis_pad(m, player, input);
    }
    case Branch::kSnes:
        return lm_binds_snes_set_pad_button(m, player, input, kind, which, direction);
    // PSX, NES, Game Boy and generic consoles take no pad sources here, so the request is dropped.
    default:
        return;
    }
}

void lm_binds_other_reset_player(LauncherModel* m, int player) {
    switch (branch_of(m)) {
    case Branch::kPsx:
        return;
    case Branch::kN64:
        return lm_binds_n64_reset_player(m, player);
    case Branch::kNes:
        if (!players(player, kAllPlayers)) return;
        rui_nes_binds_reset(nes_path(), player - 1);
        return nes_labels(m, player);
    case Branch::kGenesis:
        if (!players(player, kTwoPlayers)) return;
        rui_genesis_binds_reset(genesis_path(), player - 1);
        return genesis_labels(m, player);
    case Branch::kGb:
        // The reset below takes no player, so without this test a request for player 2 would wipe
        // player 1's keys.
        if (player != 1) return;
        rui_gb_binds_reset(gb_path());
        return gb_labels(m, player);
    case Branch::kSnes:
    case Branch::kGeneric:
        return generic_reset_player(m, player);
    }
}

void launcher_binds_refresh_camera(LauncherModel* m) {
    if (m == nullptr || !nes_file(m)) return;
    for (int i = 0; i < kCameraBinds; ++i)
        set_label(m->camera_label[i], lm_binds_key_text(rui_nes_camera_bind_get(nes_path(), i)));
}

void launcher_binds_reset_camera(LauncherModel* m) {
    if (m == nullptr || !nes_file(m)) return;
    rui_nes_camera_bind_reset(nes_path());
    // The labels are read back after the reset, so the page shows the store's defaults without
    // knowing them here.
    launcher_binds_refresh_camera(m);
}

void launcher_binds_set_camera(LauncherModel* m, int row, int32_t code) {
    if (m == nullptr || !nes_file(m) || row < 0 || row >= kCameraBinds) return;
    rui_nes_camera_bind_set(nes_path(), row, code);
    // The label comes from the store and not from `code`, so it shows what was really kept.
    set_label(m->camera_label[row], lm_binds_key_text(rui_nes_camera_bind_get(nes_path(), row)));
}

void launcher_binds_set_zapper(int mouse, int crosshair) {
    // There is no model to ask for the console, so the path alone decides: it is null before the
    // first load, for other consoles and when the host owns the bindings, and the call then does
    // nothing.
    if (s_nes_path) rui_nes_zapper_set(s_nes_path, mouse, crosshair);
}

void lm_binds_other_forget_for_test() {
    // Until the next NES load, launcher_binds_set_zapper has no file to write to.
    s_nes_path = nullptr;
    lm_binds_n64_forget_for_test();
    rui_nes_binds_forget_for_test();
    rui_genesis_binds_forget_for_test();
    rui_gb_binds_forget_for_test();
}
