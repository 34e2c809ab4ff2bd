// The facade's N64 branch: keys and the mirror of the gamepad sources in input.cfg, the gamepad
// profiles in the input.ini beside it.
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_console_pads.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_n64_binds.h"
#include "launcher/launcher_text.h"

#include <string_view>

namespace {

constexpr char kInputCfg[] = "input.cfg";
constexpr size_t kPadPathBytes = 1024;
constexpr int kPlayers = static_cast<int>(kLauncherPlayers);
// Kinds as launcher_binds_set_pad_button passes them. launcher_binds_set_field counts differently,
// where 1 is a key and 2 a button, so the two must not be mixed.
constexpr int kPadKindButton = 1;
constexpr int kPadKindAxis = 2;

char s_n64_pad_path[kPadPathBytes];

bool is_n64(const LauncherModel* m) {
    return m && m->profile && m->profile->short_id &&
           std::string_view(m->profile->short_id) == "n64";
}

// The keybinds path of the last load, or "input.cfg" when that was null or empty.
const char* cfg_path() {
    return lm_binds_keybinds_path(kInputCfg);
}

// The gamepad profiles beside input.cfg; null when that path does not fit.
const char* pad_path() {
    return lm_binds_sibling_ini(cfg_path(), s_n64_pad_path, sizeof s_n64_pad_path);
}

// Callers without an input pass 0, which leaves just the player check.
bool valid(int player, int input) {
    return player >= 1 && player <= kPlayers && input >= 0 && input < kN64BindInputs;
}

// "(unbound)" is written first and stays if the profile path does not fit.
void pad_label(LauncherModel* m, int player, int input) {
    char* label = m->pad_label[player - 1][input];
    lm_copy_text(label, kLauncherLabelBytes, "(unbound)");
    if (const char* ini = pad_path())
        rui_n64_pad_binds_source(ini, lm_binds_guid(m, player - 1), input, label,
                                 kLauncherLabelBytes);
}

} // namespace

void lm_binds_n64_load(LauncherModel*) {
    rui_n64_binds_init(cfg_path());
    if (const char* ini = pad_path()) rui_n64_pad_binds_init(ini);
}

// The keyboard lookup takes no player, so every player shows the same keys, and only slot 0 is
// shown. Pad labels do differ, as they follow the player's GUID.
void lm_binds_n64_labels(LauncherModel* m, int player) {
    if (!valid(player, 0)) return;
    for (int input = 0; input < kN64BindInputs; ++input) {
        int kind = 0, number = -1;
        rui_n64_binds_get(cfg_path(), kN64BindDeviceKb, input, 0, &kind, &number);
        rui_n64_binds_label(kind, number, m->key_label[player - 1][input], kLauncherLabelBytes);
        pad_label(m, player, input);
    }
}

void launcher_binds_set_field(LauncherModel* m, int player, int button, int slot, int kind,
                              int32_t code) {
    if (!is_n64(m) || !valid(player, button)) return;
    // A key always goes to the keyboard device, even for a player on a gamepad; other kinds follow
    // the player's source.
    const int dev = kind == kN64BindKey || !lm_binds_on_gamepad(m, player - 1) ? kN64BindDeviceKb
                                                                               : kN64BindDevicePad;
    rui_n64_binds_set(cfg_path(), dev, button, slot, kind, code);
    // Refreshes every player, because the keyboard device is common to all of them.
    launcher_binds_refresh(m);
}

// Stores the source twice: in the GUID's profile, then in input.cfg. The gamepad device there
// takes no player, so the last change by any player is the one it holds.
void lm_binds_n64_set_pad_button(LauncherModel* m, int player, int input, int kind, int which,
                                 int direction) {
    // The check must come before the GUID lookup, which indexes with `player - 1`. An invalid
    // player or input becomes a null GUID and ends on the test below.
    const char* guid = valid(player, input) ? lm_binds_guid(m, player - 1) : nullptr;
    const char* ini = pad_path();
    if (guid == nullptr || guid[0] == '\0' || ini == nullptr) return;
    rui_n64_pad_binds_set(ini, guid, input, kind, which, direction);
    rui_n64_pad_binds_remember(ini, guid, m->gamepad_label[player - 1], -1);
    // The same source into input.cfg's gamepad device, first binding.
    if (kind == kPadKindButton)
        rui_n64_binds_set(cfg_path(), kN64BindDevicePad, input, 0, kN64BindButton, which);
    else if (kind == kPadKindAxis)
        rui_n64_binds_set(cfg_path(), kN64BindDevicePad, input, 0,
                          direction < 0 ? kN64BindAxisMinus : kN64BindAxisPlus, which);
    else
        rui_n64_binds_set(cfg_path(), kN64BindDevicePad, input, 0, kN64BindUnset, -1);
    pad_label(m, player, input);
}

// A gamepad player's reset covers both copies, the profile and input.cfg's gamepad device; any
// other player's resets the keyboard device. If the profile path does not fit, the device is still
// reset.
void lm_binds_n64_reset_player(LauncherModel* m, int player) {
    if (!valid(player, 0)) return;
    const char* guid = lm_binds_guid(m, player - 1);
    const char* ini = pad_path();
    if (lm_binds_on_gamepad(m, player - 1) && guid[0] != '\0') {
        if (ini) rui_n64_pad_binds_reset(ini, guid);
        rui_n64_binds_reset_device(cfg_path(), kN64BindDevicePad);
    } else {
        rui_n64_binds_reset_device(cfg_path(), kN64BindDeviceKb);
    }
    launcher_binds_refresh(m);
}

// Refreshes only after a successful save, since a refused one changes nothing.
void launcher_binds_save_n64_gamepad(LauncherModel* m, int player) {
    if (is_n64(m) && lm_pad_profile_save(m, player, &kN64PadSpec, pad_path()))
        launcher_binds_refresh(m);
}

// No refresh is needed, as the shared helper sets the label itself.
void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name) {
    if (is_n64(m)) lm_pad_profile_rename(m, player, &kN64PadSpec, pad_path(), name);
}

// The shared helper also moves players off the deleted pad and refreshes them.
void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player) {
    if (is_n64(m)) lm_pad_profile_delete(m, player, &kN64PadSpec, pad_path());
}

void lm_binds_n64_forget_for_test() {
    s_n64_pad_path[0] = '\0';
    rui_n64_binds_forget_for_test();
}
