// The binding commands of launcher-probe's model script:
//   binds-load             the entry's load of keybinds.ini, input.ini and config.ini's [KeyMap]
//   pads [gyro]            the frame loop's gamepad poll; the list stays for sync and prepare
//   sync   prepare         the gamepad players' per-frame sync and the last step before play
//   labels P   hotkeys   known    the labels of player P, the hotkeys and the known gamepads
//   vpad attach NAME | button K B 0|1 | axis K A RAW | detach K    SDL virtual pads
#include "launcher_probe_binds.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_model.h"
#include "launcher_probe_vpad.h"
#include "platform/platform_sdl3.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Both paths are kept as bare pointers, not copies, so the strings handed to binds_probe_set_paths
// must outlive every later binds-load. Until that call they are null, and binds-load passes them
// on as they are.
const char* s_config_ini = nullptr;
const char* s_keybinds = nullptr;
// Result of the last pads command, shared by sync, prepare and binds_probe_hydrate_snes. Only the
// first s_pad_count entries count; before the first poll those three work with an empty list.
LauncherPadInfo s_pads[kLauncherPadSlots] = {};
int s_pad_count = 0;

// Base 0 lets the prefix choose the radix: "16" and "0x10" both give 16, while "010" is octal and
// gives 8. Text without a leading number gives 0 and no error.
int number(const std::string& text) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 0));
}

// Pumps first so that SDL has taken in pending device changes, such as a pad just attached, before
// the poll refills the shared list.
void cmd_pads(bool gyro) {
    binds_probe_pump();
    s_pad_count = launcher_input_poll(s_pads, kLauncherPadSlots, gyro);
    std::printf("pads=%d\n", s_pad_count);
    for (int i = 0; i < s_pad_count; ++i) {
        const LauncherPadInfo& p = s_pads[i];
        std::printf("pad %d id=%u name=\"%s\" guid=%s gyro=%d rate=%.3f\n", i, p.id, p.name, p.guid,
                    p.gyro_valid ? 1 : 0, static_cast<double>(p.gyro_rate));
    }
}

void cmd_labels(const LauncherModel* m, int player) {
    // Script players count from 1, model rows from 0. The check must come before the cast, since
    // player 0 would become -1 and wrap to a huge index.
    if (player < 1 || player > static_cast<int>(kLauncherPlayers)) {
        std::printf("labels: player 1..%zu\n", kLauncherPlayers);
        return;
    }
    const size_t p = static_cast<size_t>(player - 1);
    for (size_t input = 0; input < kLauncherButtons; ++input)
        std::printf("label %d %zu key=\"%s\" alt=\"%s\" pad=\"%s\"\n", player, input,
                    m->key_label[p][input], m->key_label_alt[p][input], m->pad_label[p][input]);
}

void cmd_hotkeys(const LauncherModel* m) {
    for (size_t i = 0; i < kLauncherHotkeyLabels; ++i)
        std::printf("hotkey %zu \"%s\"\n", i, m->hotkey_label[i]);
}

void cmd_known() {
    const int count = launcher_binds_psx_known_count();
    std::printf("known=%d\n", count);
    for (int i = 0; i < count; ++i) {
        // Fresh zeroed buffers for each entry, so no text carries over from the one before.
        char guid[kLauncherPadGuidBytes] = {};
        char label[kLauncherGamepadLabelBytes] = {};
        launcher_binds_psx_known_at(i, guid, sizeof(guid), label, sizeof(label));
        std::printf("known %d guid=%s label=\"%s\" custom=%d\n", i, guid, label,
                    launcher_binds_psx_name_is_custom(guid));
    }
}

bool cmd_vpad(const std::vector<std::string>& w) {
    // The conditional yields a temporary string, which this const reference keeps alive until the
    // function returns; a bare "vpad" gives an empty word that matches no branch.
    const std::string& what = w.size() > 1 ? w[1] : std::string();
    bool ok = false;
    if (what == "attach" && w.size() == 3) {
        const int id = probe_vpad_attach(w[2].c_str());
        ok = id >= 0;
        // The first number is the new pad's index, taken as the last one: with two pads it prints
        // 1. The id is what the attach returned.
        if (ok) std::printf("vpad %d id=%d\n", probe_vpad_count() - 1, id);
    } else if (what == "button" && w.size() == 5) {
        ok = probe_vpad_button(number(w[2]), number(w[3]), number(w[4]) != 0);
    } else if (what == "axis" && w.size() == 5) {
        ok = probe_vpad_axis(number(w[2]), number(w[3]), number(w[4]));
    } else if (what == "detach" && w.size() == 3) {
        ok = probe_vpad_detach(number(w[2]));
    }
    if (!ok) std::printf("vpad: failed or wrong arguments\n");
    // True even after a failure: it means the command was recognised, and the printed line alone
    // reports the error.
    return true;
}

} // namespace

void binds_probe_set_paths(const char* config_ini_path, const char* keybinds_path) {
    s_config_ini = config_ini_path;
    s_keybinds = keybinds_path;
}

void binds_probe_hydrate_snes(LauncherModel* m) {
    launcher_binds_hydrate_snes_pad_names(m, s_pads, s_pad_count);
}

void binds_probe_pump() {
    SDL_PumpEvents();
}

// Needs at least one word, as w[0] is read unchecked. False means that no command matched, by name
// or by word count, so "sync now" is refused like an unknown name; vpad checks its own arguments.
bool binds_probe_run(LauncherModel* m, const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    if (cmd == "binds-load" && w.size() == 1)
        launcher_binds_load(m, s_config_ini, s_keybinds);
    else if (cmd == "pads" && (w.size() == 1 || (w.size() == 2 && w[1] == "gyro")))
        cmd_pads(w.size() == 2);
    else if (cmd == "sync" && w.size() == 1)
        launcher_binds_sync_psx_pad_sources(m, s_pads, s_pad_count);
    else if (cmd == "prepare" && w.size() == 1)
        launcher_binds_prepare_psx_launch(m, s_pads, s_pad_count);
    else if (cmd == "labels" && w.size() == 2)
        cmd_labels(m, number(w[1]));
    else if (cmd == "hotkeys" && w.size() == 1)
        cmd_hotkeys(m);
    else if (cmd == "known" && w.size() == 1)
        cmd_known();
    else if (cmd == "vpad")
        return cmd_vpad(w);
    else
        return false;
    return true;
}
