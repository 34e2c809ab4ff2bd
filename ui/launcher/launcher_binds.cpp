/*
 * Carries binding changes from the launcher's screens to the files that hold them, then reads the
 * result back into the model's label fields. launcher_binds_load comes first: it stores the two
 * paths every later call resolves its files from, and without it the default file names apply. PSX
 * work is done here against keybinds.ini and the input.ini beside it, while a non-null model of
 * another console is passed to the lm_binds_other functions. A player's gamepad GUID is the key to
 * its profile. Hotkeys take a separate route, with their own reader and launcher_ini_kv_write on
 * config.ini. The paths are process-wide state without a lock.
 */
#include "launcher/launcher_binds.h"

#include "config/config_atomic_write.h"
#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_file_read.h"
#include "launcher/launcher_ini_text.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_keybinds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_binds.h"
#include "platform/platform_key_names.h"
#include "platform/platform_sdl3.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The position in this table is the hotkey index; kHotkeyDefault and the model's hotkey_label use
// the same order. An entry added or moved here must move in kHotkeyDefault too: index 4 is "Turbo"
// here and "Tab" there.
constexpr const char* kHotkeyKey[kLauncherHotkeyLabels] = {
    "Fullscreen",     "Reset",         "Pause",       "PauseDimmed", "Turbo",
    "WindowBigger",   "WindowSmaller", "VolumeUp",    "VolumeDown",  "DisplayPerf",
    "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",   "Rewind",
    "SaveStateMenu",  "OpenLauncher",  "TurboToggle", "QuickSave",   "QuickLoad",
};

// Labels for hotkeys that [KeyMap] does not set. They are copied as they stand, so an empty
// default shows as an empty label.
constexpr const char* kHotkeyDefault[kLauncherHotkeyLabels] = {
    "Alt+Return", "Ctrl+R",   "Shift+P", "P",  "Tab", "",         "",
    "Keypad +",   "Keypad -", "F",       "R",  "",    "",         "",
    "F8",         "F7",       "Ctrl+L",  "F9", "F5",  "Shift+F5",
};

constexpr char kPsx[] = "psx";
constexpr char kDefaultConfig[] = "config.ini";
constexpr char kDefaultKeybinds[] = "keybinds.ini";
constexpr char kInputIni[] = "input.ini";
constexpr char kUnbound[] = "(unbound)";
constexpr char kPlaceholderName[] = "Gamepad";
constexpr char kKeyMapSection[] = "KeyMap";
constexpr int32_t kSourceKeyboard = 1;
constexpr int32_t kSourceGamepad = 2;
constexpr int32_t kNoDevice = -1;
constexpr int kPlayers = static_cast<int>(kLauncherPlayers);
constexpr int kInputs = static_cast<int>(kLauncherButtons);
constexpr int kMaxDeadzone = 100;
constexpr int kHotkeys = static_cast<int>(kLauncherHotkeyLabels);
constexpr size_t kInputIniBytes = 1024;
constexpr size_t kGuidTailChars = 8;
constexpr size_t kHotkeyValueChars = 63;
// Each mask joins SDL's left and right bit of one modifier, for Ctrl 0x0040 and 0x0080, so either
// key of the pair counts.
constexpr int kModCtrl = 0x00C0;
constexpr int kModAlt = 0x0300;
constexpr int kModShift = 0x0003;

// Borrowed pointers: launcher_binds_load stores what the caller passes and copies no text, so both
// strings must outlive every later call into this file.
const char* g_launcher_config_path = nullptr;
const char* g_launcher_keybinds_path = nullptr;
// Shared result buffer of input_ini(), refilled on each call. A pointer kept across a load with
// another keybinds path would show the new path.
char psx_input_ini_path[kInputIniBytes];

bool empty(const char* s) {
    return s == nullptr || s[0] == '\0';
}

// Tests every pointer on the way, so a null model or a missing profile counts as not PSX. Once an
// entry point has forwarded `m && !is_psx(m)`, its second !is_psx(m) test can only catch a null
// model.
bool is_psx(const LauncherModel* m) {
    return m && m->profile && m->profile->short_id && std::strcmp(m->profile->short_id, kPsx) == 0;
}

// Player numbers start at 1 while the model's arrays and the bind calls start at 0, hence the
// `player - 1` after this check. Player 0 would index in front of the arrays.
bool valid_player(int player) {
    return player >= 1 && player <= kPlayers;
}

// "Gamepad" is the placeholder of a nameless device and counts as no name, so it can't displace a
// better label.
bool real_name(const char* name) {
    return !empty(name) && std::strcmp(name, kPlaceholderName) != 0;
}

// Resolved on every call and not cached, so a new load takes effect at once. A null and an empty
// path both give the default.
const char* config_path() {
    return empty(g_launcher_config_path) ? kDefaultConfig : g_launcher_config_path;
}

const char* keybinds_path() {
    return empty(g_launcher_keybinds_path) ? kDefaultKeybinds : g_launcher_keybinds_path;
}

// input.ini beside keybinds.ini; null when that path does not fit the buffer.
const char* input_ini() {
    return lm_binds_sibling_ini(keybinds_path(), psx_input_ini_path, sizeof psx_input_ini_path);
}

// Despite its name, settings.gamepad_name holds the GUID; the name on screen is in gamepad_label.
// The result points into the model, so it changes when the player's source is set again.
const char* guid_of(const LauncherModel* m, int index) {
    return m->settings.gamepad_name[index];
}

bool on_gamepad(const LauncherModel* m, int index) {
    return m->settings.input_source[index] == kSourceGamepad;
}

// Makes a name from the GUID so that nameless pads can still be told apart. "0123456789abcdef"
// gives "Controller …89abcdef"; a GUID under 8 characters is shown whole, without the ellipsis.
std::string fallback_pad_name(const char* guid) {
    if (empty(guid)) return "Controller";
    const size_t len = std::strlen(guid);
    if (len < kGuidTailChars) return std::string("Controller ") + guid;
    return std::string("Controller \xE2\x80\xA6") + (guid + len - kGuidTailChars);
}

// The buffer starts zeroed, so the result is an empty string when input.ini has no usable path.
// Callers test for that before they use the name.
std::string stored_name(const char* guid) {
    char name[kLauncherGamepadLabelBytes] = {};
    if (const char* ini = input_ini()) rui_psx_pad_binds_name(ini, guid, name, sizeof name);
    return name;
}

const RuiPadSpec* psx_spec() {
    return &kPsxPadSpec;
}

void set_display_name(LauncherModel* m, int index, const std::string& name) {
    launcher_ini_copy(m->gamepad_label[index], sizeof m->gamepad_label[index], name);
}

int clamped_deadzone(const LauncherModel* m, int index) {
    return std::clamp(m->settings.deadzone_pct[index], 0, kMaxDeadzone);
}

// Pads without a GUID are skipped, so an empty GUID matches nothing. The result points into the
// caller's array.
const LauncherPadInfo* pad_with_guid(const LauncherPadInfo* pads, int count, const char* guid) {
    for (int i = 0; pads && i < count; ++i)
        if (pads[i].guid[0] && std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
    return nullptr;
}

// scancode_label returns one static buffer, so each label is copied into the model before the next
// one is asked for.
void refresh_key_labels(LauncherModel* m, int player) {
    for (int i = 0; i < kInputs; ++i) {
        launcher_ini_copy(
            m->key_label[player - 1][i], kLauncherLabelBytes,
            scancode_label(rui_psx_binds_get_slot(keybinds_path(), player - 1, i, 0)));
        launcher_ini_copy(
            m->key_label_alt[player - 1][i], kLauncherLabelBytes,
            scancode_label(rui_psx_binds_get_slot(keybinds_path(), player - 1, i, 1)));
    }
}

// "(unbound)" goes in first, so the label has a defined text even when there is no input.ini path
// to look in.
void refresh_pad_label(LauncherModel* m, int player, int input) {
    char* label = m->pad_label[player - 1][input];
    launcher_ini_copy(label, kLauncherLabelBytes, kUnbound);
    if (const char* ini = input_ini())
        rui_psx_pad_binds_label(ini, guid_of(m, player - 1), input, label, kLauncherLabelBytes);
}

// Accepts both spellings in use, in either letter case: "None", which hotkey_value writes to the
// file, and "(unbound)", which the labels show.
bool is_unbound_value(const std::string& v) {
    const std::string l = launcher_ini_lower(v);
    return l.empty() || l == "none" || l == kUnbound;
}

std::string trim_blanks_left(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b);
}

bool equals_nocase(const std::string& a, const char* b) {
    return launcher_ini_lower(a) == launcher_ini_lower(b);
}

// The name of a header line ("[" after leading blanks), up to "]"; false for other lines.
bool header_name(const std::string& line, std::string* name) {
    const std::string lead = trim_blanks_left(line);
    if (lead.empty() || lead[0] != '[') return false;
    // A header without its closing bracket still counts: "[KeyMap" and "[KeyMap] text" both give
    // "KeyMap".
    const size_t close = lead.find(']');
    *name = close == std::string::npos ? lead.substr(1) : lead.substr(1, close - 1);
    return true;
}

// Fills every label with its default first, so a file that can't be read or lacks a key leaves a
// complete set. Keys match in any letter case, and of two lines for one key the later one wins.
void read_hotkeys(LauncherModel* m) {
    for (int i = 0; i < kHotkeys; ++i)
        launcher_ini_copy(m->hotkey_label[i], kLauncherLabelBytes, kHotkeyDefault[i]);
    std::string text;
    if (launcher_file_read(config_path(), &text) != LauncherRead::kOk) return;
    bool in_keymap = false;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without a newline runs to the end of the text. pos then becomes size + 1,
        // which ends the loop.
        if (nl == std::string::npos) nl = text.size();
        const std::string line =
            launcher_ini_trim_right(trim_blanks_left(text.substr(pos, nl - pos)));
        pos = nl + 1;
        if (line.empty() || line[0] == '#') continue;
        std::string section;
        if (header_name(line, &section)) {
            // Any other header switches this off again, so a "Turbo" line under another section is
            // not taken for a hotkey.
            in_keymap = equals_nocase(section, kKeyMapSection);
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        // For a key of blanks only, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
        // whole key is erased. The same holds for the value below.
        key.erase(key.find_last_not_of(' ') + 1);
        std::string value = line.substr(eq + 1);
        value.erase(0, value.find_first_not_of(' '));
        // Drops a trailing comment. "Turbo = Ctrl+T # fast" leaves "Ctrl+T " at this point, and
        // the next line removes the blank.
        value = value.substr(0, value.find('#'));
        value.erase(value.find_last_not_of(' ') + 1);
        for (int i = 0; i < kHotkeys; ++i)
            if (equals_nocase(key, kHotkeyKey[i]))
                launcher_ini_copy(m->hotkey_label[i], kLauncherLabelBytes,
                                  is_unbound_value(value) ? std::string(kUnbound) : value);
    }
}

// The value a hotkey is written with: modifier prefixes in a fixed order and SDL's key name.
std::string hotkey_value(int32_t scancode, int modifiers) {
    if (scancode == 0) return "None";
    const char* key = SDL_GetKeyName(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode)));
    if (empty(key)) return "None";
    std::string v;
    // The masks are tested one by one, so modifiers combine: 0x0041 (left Ctrl and left Shift)
    // with F5 gives "Ctrl+Shift+F5".
    if (modifiers & kModCtrl) v += "Ctrl+";
    if (modifiers & kModAlt) v += "Alt+";
    if (modifiers & kModShift) v += "Shift+";
    v += key;
    return v.substr(0, kHotkeyValueChars);
}

// A line of the key in a section: "key", optional blanks or tabs, "="; `line` starts after the
// leading blanks (and after "#" and its blanks for a commented-out form).
bool line_sets_key(const std::string& line, const char* key) {
    const size_t n = std::strlen(key);
    if (line.size() < n || !equals_nocase(line.substr(0, n), key)) return false;
    // The "=" must be the next non-blank after the name, which keeps a key from matching a longer
    // one. "Turbo" fails on "TurboToggle = F9" because "T" follows, while "Turbo = Tab" matches.
    const size_t after = line.find_first_not_of(" \t", n);
    return after != std::string::npos && line[after] == '=';
}

} // namespace

// The result lives in a static buffer that the next call overwrites, so copy it before asking for
// a second label.
const char* scancode_label(int32_t code) {
    static char label[kLauncherLabelBytes];
    const char* name = psx_kb_scancode_to_name(code);
    launcher_ini_copy(label, sizeof label, std::strcmp(name, "None") == 0 ? kUnbound : name);
    return label;
}

// The count is cleared before anything can fail, so both null results, a failed read and a failed
// allocation, leave it at 0. An empty file gives a non-null buffer that holds just the terminator.
char* read_whole(const char* path, size_t* out_count) {
    if (out_count) *out_count = 0;
    std::string text;
    if (launcher_file_read(path, &text) != LauncherRead::kOk) return nullptr;
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    if (out_count) *out_count = text.size();
    return buffer;
}

// The paths are stored before anything else because every step below resolves its file through
// them. For PSX the bind files are initialised before pad names are looked up in them, and the
// labels are refreshed last. A null model returns early and keeps the earlier paths.
void launcher_binds_load(LauncherModel* m, const char* config_path_in, const char* keybinds) {
    if (m == nullptr) return;
    g_launcher_config_path = config_path_in;
    g_launcher_keybinds_path = keybinds;
    if (is_psx(m)) {
        rui_psx_binds_init(keybinds_path());
        if (const char* ini = input_ini()) rui_psx_pad_binds_init(ini);
        launcher_binds_hydrate_psx_pad_names(m);
    }
    lm_binds_other_load(m);
    launcher_binds_refresh(m);
    launcher_binds_refresh_camera(m);
    read_hotkeys(m);
}

// Rebuilds all labels of one player from the bindings. For other consoles the player number is
// passed on unchecked, so the range test belongs to that branch.
void reload_player_display(LauncherModel* m, int player) {
    if (m && !is_psx(m)) return lm_binds_other_labels(m, player);
    if (!is_psx(m) || !valid_player(player)) return;
    refresh_key_labels(m, player);
    for (int i = 0; i < kInputs; ++i)
        refresh_pad_label(m, player, i);
}

void launcher_binds_refresh(LauncherModel* m) {
    for (int p = 1; p <= kPlayers; ++p)
        reload_player_display(m, p);
}

// Changes one key slot, then rereads the player's keyboard labels, so the screen shows what the
// binding owner now reports and not the requested code. Pad labels are untouched by this.
void launcher_binds_set_button_slot(LauncherModel* m, int player, int input, int slot,
                                    int32_t code) {
    if (m && !is_psx(m)) return lm_binds_other_set_button_slot(m, player, input, slot, code);
    if (!is_psx(m) || !valid_player(player) || input < 0 || input >= kInputs) return;
    rui_psx_binds_set_slot(keybinds_path(), player - 1, input, slot, code);
    refresh_key_labels(m, player);
}

// Shorthand for slot 0 on PSX. A null model falls through to launcher_binds_set_button_slot, which
// ignores it.
void launcher_binds_set_button(LauncherModel* m, int player, int input, int32_t code) {
    if (m && !is_psx(m)) return lm_binds_other_set_button(m, player, input, code);
    launcher_binds_set_button_slot(m, player, input, 0, code);
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, int player) {
    if (!is_psx(m) || !valid_player(player)) return;
    rui_psx_binds_save(keybinds_path());
    reload_player_display(m, player);
}

// The bind belongs to the GUID and not to the player, so nothing is set for a player without one.
// The current label is passed to the remember call with the same GUID, and just the one changed
// label is refreshed.
void launcher_binds_set_pad_button(LauncherModel* m, int player, int input, int kind, int which,
                                   int direction) {
    if (m && !is_psx(m))
        return lm_binds_other_set_pad_button(m, player, input, kind, which, direction);
    if (!is_psx(m) || !valid_player(player) || input < 0 || input >= kInputs) return;
    const char* guid = guid_of(m, player - 1);
    const char* ini = input_ini();
    if (empty(guid) || ini == nullptr) return;
    rui_psx_pad_binds_set(ini, guid, input, kind, which, direction);
    rui_psx_pad_binds_remember(ini, guid, m->gamepad_label[player - 1], -1);
    refresh_pad_label(m, player, input);
}

// A player with a GUID gets that pad's profile reset; one without gets the keyboard keys reset.
// The labels are reread either way.
void launcher_binds_reset_player(LauncherModel* m, int player) {
    if (m && !is_psx(m)) return lm_binds_other_reset_player(m, player);
    if (!is_psx(m) || !valid_player(player)) return;
    const char* guid = guid_of(m, player - 1);
    if (!empty(guid)) {
        if (const char* ini = input_ini()) rui_psx_pad_binds_reset(ini, guid);
    } else {
        rui_psx_binds_reset(keybinds_path(), player - 1);
    }
    reload_player_display(m, player);
}

// Brings a pad's stored profile into the model. It takes an index from 0, unlike its neighbours,
// hence the `i + 1` at the end. A stored name replaces the label only if it is a real one, while
// the deadzone is always taken over.
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index) {
    if (!is_psx(m)) return;
    const int i = std::clamp(player_index, 0, kPlayers - 1);
    const char* guid = guid_of(m, i);
    const char* ini = input_ini();
    if (!on_gamepad(m, i) || empty(guid) || ini == nullptr) return;
    const std::string name = stored_name(guid);
    if (real_name(name.c_str())) set_display_name(m, i, name);
    m->settings.deadzone_pct[i] = rui_psx_pad_binds_deadzone(ini, guid);
    reload_player_display(m, i + 1);
}

// Shared by the consoles, which differ in `spec` and `ini`. The model must not be null; callers
// here ensure that with their console test. False means nothing was written, and callers then skip
// the refresh.
bool lm_pad_profile_save(LauncherModel* m, int player, const RuiPadSpec* spec, const char* ini) {
    if (!valid_player(player)) return false;
    const int i = player - 1;
    const char* guid = guid_of(m, i);
    if (!on_gamepad(m, i) || empty(guid) || ini == nullptr) return false;
    const std::string name =
        real_name(m->gamepad_label[i]) ? std::string(m->gamepad_label[i]) : fallback_pad_name(guid);
    // The custom flag is read from the file and written back unchanged, so saving alone does not
    // turn an automatic name into a custom one. The deadzone is limited to 0..100, so 130 is
    // stored as 100.
    rui_pad_binds_save_profile(spec, ini, guid, name.c_str(),
                               rui_pad_binds_name_is_custom(spec, ini, guid),
                               clamped_deadzone(m, i));
    set_display_name(m, i, name);
    return true;
}

// Sets the label directly, so callers need no refresh. An empty name is ignored, which leaves the
// old one in place.
void lm_pad_profile_rename(LauncherModel* m, int player, const RuiPadSpec* spec, const char* ini,
                           const char* name) {
    if (!valid_player(player) || empty(name)) return;
    const char* guid = guid_of(m, player - 1);
    if (empty(guid) || ini == nullptr) return;
    rui_pad_binds_rename(spec, ini, guid, name);
    set_display_name(m, player - 1, name);
}

// Deletes the profile, moves every player on that gamepad back to the keyboard, and refreshes all
// players, since several can share one GUID.
void lm_pad_profile_delete(LauncherModel* m, int player, const RuiPadSpec* spec, const char* ini) {
    if (!valid_player(player)) return;
    // A copy and not the model's pointer: setting a player's source in the loop can change the
    // GUID text in the model while later players are still compared with it.
    const std::string guid = guid_of(m, player - 1);
    if (guid.empty() || ini == nullptr) return;
    rui_pad_binds_delete(spec, ini, guid.c_str());
    for (int i = 0; i < kPlayers; ++i)
        if (on_gamepad(m, i) && guid == guid_of(m, i))
            launcher_model_set_source(m, i, kSourceKeyboard, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int player) {
    if (is_psx(m) && lm_pad_profile_save(m, player, psx_spec(), input_ini()))
        reload_player_display(m, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name) {
    if (is_psx(m)) lm_pad_profile_rename(m, player, psx_spec(), input_ini(), name);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player) {
    if (is_psx(m)) lm_pad_profile_delete(m, player, psx_spec(), input_ini());
}

// Fills in missing names only: a label that already holds a real name is kept. The stored name is
// preferred, then one made from the GUID.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
    if (!is_psx(m)) return;
    for (int i = 0; i < kPlayers; ++i) {
        const char* guid = guid_of(m, i);
        if (!on_gamepad(m, i) || empty(guid) || real_name(m->gamepad_label[i])) continue;
        const std::string name = stored_name(guid);
        set_display_name(m, i, real_name(name.c_str()) ? name : fallback_pad_name(guid));
    }
}

// Players on the keyboard don't count, even if a GUID is still in their settings. An empty GUID is
// never claimed.
int psx_guid_claimed_by_other(const LauncherModel* m, int player_index, const char* guid) {
    if (m == nullptr || empty(guid)) return 0;
    for (int i = 0; i < kPlayers; ++i)
        if (i != player_index && on_gamepad(m, i) && std::strcmp(guid_of(m, i), guid) == 0)
            return 1;
    return 0;
}

// Works in two stages per player: one without a GUID is first given a pad, then the label and
// instance are matched against the connected pads. Players are handled in order, so an assignment
// made for one is seen as claimed by the next.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadInfo* pads,
                                         int pad_count) {
    if (!is_psx(m)) return;
    // Without a list the count must be 0, or the loops below would index a null pointer.
    if (pads == nullptr) pad_count = 0;
    const char* ini = input_ini();
    const int visible = std::min(launcher_model_visible_player_count(m), kPlayers);
    for (int i = 0; i < visible; ++i) {
        if (!on_gamepad(m, i)) continue;
        if (empty(guid_of(m, i))) {
            if (pad_count > 0) {
                // The first pad is the fallback when none is free. With pads A and B and A claimed
                // by another player, B is picked; with A alone, A is picked and shared.
                const LauncherPadInfo* pick = &pads[0];
                for (int k = 0; k < pad_count; ++k)
                    if (pads[k].guid[0] && !psx_guid_claimed_by_other(m, i, pads[k].guid)) {
                        pick = &pads[k];
                        break;
                    }
                launcher_model_set_source(m, i, kSourceGamepad, static_cast<int32_t>(pick->id),
                                          pick->name, pick->guid);
            } else if (ini != nullptr) {
                char guid[kLauncherPadGuidBytes];
                char label[kLauncherGamepadLabelBytes];
                // The lookup returns 0 past the last known pad, which ends the loop. With nothing
                // connected, the player gets the first unclaimed known pad and no device instance.
                for (int k = 0;
                     rui_psx_pad_binds_known_at(ini, k, guid, sizeof guid, label, sizeof label);
                     ++k) {
                    if (psx_guid_claimed_by_other(m, i, guid)) continue;
                    const std::string name =
                        real_name(label) ? std::string(label) : fallback_pad_name(guid);
                    launcher_model_set_source(m, i, kSourceGamepad, kNoDevice, name.c_str(), guid);
                    break;
                }
            }
            // No pad was found, or the picked one has no GUID, so there is nothing to look up for
            // this player.
            if (empty(guid_of(m, i))) continue;
        }
        const char* guid = guid_of(m, i);
        const LauncherPadInfo* pad = pad_with_guid(pads, pad_count, guid);
        // The pad is not connected. The player keeps its GUID, the instance is cleared, and the
        // label comes from the stored name, then the current label, then the GUID.
        if (pad == nullptr) {
            const std::string name = stored_name(guid);
            if (real_name(name.c_str()))
                set_display_name(m, i, name);
            else if (!real_name(m->gamepad_label[i]))
                set_display_name(m, i, fallback_pad_name(guid));
            m->gamepad_instance[i] = kNoDevice;
            continue;
        }
        m->gamepad_instance[i] = static_cast<int32_t>(pad->id);
        // A custom name wins over what the device reports. Here only an empty name is refused, so
        // a custom name of "Gamepad" is kept.
        if (ini != nullptr && rui_psx_pad_binds_name_is_custom(ini, guid)) {
            const std::string name = stored_name(guid);
            if (!name.empty()) set_display_name(m, i, name);
        } else if (real_name(pad->name) && std::strcmp(pad->name, m->gamepad_label[i]) != 0) {
            // Reached only when the device's name differs from the label, so a steady state makes
            // no remember call on each pass.
            set_display_name(m, i, pad->name);
            if (ini != nullptr) rui_psx_pad_binds_remember(ini, guid, pad->name, -1);
        }
    }
}

int launcher_binds_psx_known_count() {
    const char* ini = input_ini();
    return ini ? rui_psx_pad_binds_known_count(ini) : 0;
}

// Without an input.ini path this returns 0 and leaves both buffers untouched, which a caller
// counting upwards reads as the end of the list.
int launcher_binds_psx_known_at(int n, char* guid_buffer, size_t guid_size, char* label_buffer,
                                size_t label_size) {
    const char* ini = input_ini();
    return ini ? rui_psx_pad_binds_known_at(ini, n, guid_buffer, guid_size, label_buffer,
                                            label_size)
               : 0;
}

int launcher_binds_psx_name_is_custom(const char* guid) {
    const char* ini = input_ini();
    if (empty(guid) || ini == nullptr) return 0;
    return rui_psx_pad_binds_name_is_custom(ini, guid);
}

void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadInfo* pads,
                                       int pad_count) {
    if (!is_psx(m)) return;
    if (pads == nullptr) pad_count = 0;
    const char* ini = input_ini();
    if (ini == nullptr) return;
    for (int i = 0; i < kPlayers; ++i) {
        if (!on_gamepad(m, i)) continue;
        if (empty(guid_of(m, i)) && pad_count > 0) {
            // Pads held by earlier players are passed over. If indices 0 and 1 both lack a GUID
            // and pads A and B are connected, index 0 takes A and index 1 finds A held and takes
            // B. When all are held, the first pad is shared.
            const LauncherPadInfo* pick = &pads[0];
            for (int k = 0; k < pad_count; ++k) {
                bool held = false;
                for (int j = 0; j < i; ++j)
                    held |= on_gamepad(m, j) && std::strcmp(guid_of(m, j), pads[k].guid) == 0;
                if (!held) {
                    pick = &pads[k];
                    break;
                }
            }
            launcher_model_set_source(m, i, kSourceGamepad, static_cast<int32_t>(pick->id),
                                      pick->name, pick->guid);
        }
        const char* guid = guid_of(m, i);
        if (empty(guid)) continue;
        const int custom = rui_psx_pad_binds_name_is_custom(ini, guid);
        std::string name;
        if (custom) {
            // A custom name is taken from the file and not from the label, so the save below
            // writes the same name back.
            name = stored_name(guid);
            if (name.empty()) name = fallback_pad_name(guid);
        } else {
            name = real_name(m->gamepad_label[i]) ? std::string(m->gamepad_label[i])
                                                  : fallback_pad_name(guid);
            // A device without a name of its own reports "Gamepad", which never becomes a name.
            const LauncherPadInfo* pad = pad_with_guid(pads, pad_count, guid);
            // For an automatic name the order is the connected device's own name, the label, then
            // the GUID. The device name also goes into the model, so label and file agree.
            if (pad != nullptr && real_name(pad->name)) {
                name = pad->name;
                set_display_name(m, i, name);
                m->gamepad_instance[i] = static_cast<int32_t>(pad->id);
            }
        }
        rui_psx_pad_binds_save_profile(ini, guid, name.c_str(), custom, clamped_deadzone(m, i));
    }
}

// Looks the index up by key name, so the table can be reordered without touching this function.
// With the present table slots 0 to 3 give 14, 15, 4 and 17.
int launcher_shortcut_hotkey(int slot) {
    constexpr const char* kShortcutKeys[] = {"Rewind", "SaveStateMenu", "Turbo", "TurboToggle"};
    if (slot < 0 || slot >= static_cast<int>(std::size(kShortcutKeys))) return -1;
    for (int i = 0; i < kHotkeys; ++i)
        if (std::strcmp(kHotkeyKey[i], kShortcutKeys[slot]) == 0) return i;
    return -1;
}

// `keycode` is used as a scancode. A cleared hotkey is written as "None" but shown as "(unbound)";
// read_hotkeys makes the same translation on the next load.
void launcher_binds_set_hotkey(LauncherModel* m, int index, int32_t keycode, int modifiers) {
    if (m == nullptr || index < 0 || index >= kHotkeys) return;
    const std::string value = hotkey_value(keycode, modifiers);
    launcher_ini_kv_write(config_path(), kKeyMapSection, kHotkeyKey[index], value.c_str());
    launcher_ini_copy(m->hotkey_label[index], kLauncherLabelBytes,
                      value == "None" ? std::string(kUnbound) : value);
}

// Edits the file as a list of lines: finds the section, then the key in it, and replaces or
// inserts one line. Section and key match in any letter case, and the first matching section is
// used.
void launcher_ini_kv_write(const char* path, const char* section, const char* key,
                           const char* value) {
    if (empty(path) || section == nullptr || empty(key)) return;
    std::string text;
    // A failed read stops here, because going on with empty text would replace the file's content
    // with this one entry. Other results go on, and empty text gives a new file with just the
    // header and the entry.
    if (launcher_file_read(path, &text) == LauncherRead::kFailed) return;
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        // The "\r" of a "\r\n" ending is removed so that it does not become part of the line and
        // hide an empty one.
        if (nl < text.size() && !line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = nl + 1;
    }
    const std::string entry = std::string(key) + " = " + (value ? value : "");
    // lines.size() stands for "not found" and also ends the search loop at the first match.
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size() && header == lines.size(); ++i) {
        std::string name;
        if (header_name(lines[i], &name) && equals_nocase(name, section)) header = i;
    }
    if (header == lines.size()) {
        // Separates the new section from earlier text with one blank line, unless the file is
        // empty or already ends with one.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(std::string("[") + section + "]");
        lines.push_back(entry);
    } else {
        size_t end = header + 1;
        std::string ignored;
        while (end < lines.size() && !header_name(lines[end], &ignored))
            ++end;
        // `end`, the line after the section, stands for "not found". Live lines are searched
        // before commented-out ones, so an active setting is replaced even if a commented form
        // comes first.
        size_t target = end;
        for (size_t i = header + 1; i < end && target == end; ++i) {
            const std::string lead = trim_blanks_left(lines[i]);
            if (lead.empty() || lead[0] == '#') continue;
            if (line_sets_key(lead, key)) target = i;
        }
        // Second pass, only when no live line sets the key: "# Turbo = Tab" is taken over, which
        // keeps the entry at its documented place.
        for (size_t i = header + 1; i < end && target == end; ++i) {
            const std::string lead = trim_blanks_left(lines[i]);
            if (!lead.empty() && lead[0] == '#' &&
                line_sets_key(trim_blanks_left(lead.substr(1)), key))
                target = i;
        }
        if (target != end) {
            // The whole line is replaced, so its indentation, "#" and any trailing comment go with
            // it.
            lines[target] = entry;
        } else {
            size_t after = header;
            for (size_t i = header + 1; i < end; ++i)
                if (lines[i].find_first_not_of(" \t") != std::string::npos) after = i;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), entry);
        }
    }
    // This is the only write, so every earlier return leaves the file as it was.
    psx::atomic_write_file(path, launcher_ini_join_lines(lines), nullptr);
}

const char* lm_binds_config_path() {
    return config_path();
}

// Lets a console supply its own default file name; keybinds_path() would give "keybinds.ini"
// instead.
const char* lm_binds_keybinds_path(const char* fallback) {
    return empty(g_launcher_keybinds_path) ? fallback : g_launcher_keybinds_path;
}

// Replaces the file name in `path` and keeps its folder. The result is the caller's buffer, so
// each console can keep its own.
const char* lm_binds_sibling_ini(const char* path, char* buffer, size_t size) {
    const char* slash = std::strrchr(path, '/');
    const size_t folder = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    // sizeof counts the terminator. For "a/b/keybinds.ini" the folder part is 4 and "input.ini"
    // needs 10, so the buffer must hold at least 14 bytes.
    if (folder + sizeof kInputIni > size) return nullptr;
    rui_pad_binds_sibling_path(path, kInputIni, buffer, size);
    return buffer;
}

bool lm_binds_on_gamepad(const LauncherModel* m, int index) {
    return on_gamepad(m, index);
}

const char* lm_binds_guid(const LauncherModel* m, int index) {
    return guid_of(m, index);
}

void launcher_binds_forget_for_test() {
    g_launcher_config_path = nullptr;
    g_launcher_keybinds_path = nullptr;
    psx_input_ini_path[0] = '\0';
    lm_binds_other_forget_for_test();
}
