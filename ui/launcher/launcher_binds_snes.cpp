// The facade's SNES gamepad map and profiles, both in config.ini: the "GamepadMap" section lists
// each player's 12 sources ("Controls" for player 1, "ControlsP2" for player 2) in the config
// order up, down, left, right, select, start, A, B, X, Y, L, R; a "Controller.<guid>" section
// keeps a device's profile ("Controls", "Deadzone", "Name", "NameCustom").
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_file_read.h"
#include "launcher/launcher_ini_text.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_model.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kEntries = 12;
using SnesList = std::array<std::string, kEntries>;

// In config order, so the A, B, X and Y places hold "B", "A", "Y" and "X". The letters cross over
// because the SNES pad has A on the right, where SDL's button 1, written here as "B", sits.
constexpr std::array<const char*, kEntries> kDefaultList = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// The Controls page's rows (up, down, left, right, A, B, X, Y, L, R, start, select) as config
// positions.
constexpr std::array<int, kEntries> kSnesUiToGamepadConfig = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// The names written for SDL gamepad buttons 0..14.
constexpr std::array<const char*, 15> kSourceName = {
    "A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
    "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
constexpr char kMapSection[] = "GamepadMap";
// Indexed by the player index, 0 or 1; the functions that use it do not check the range again.
constexpr std::array<const char*, 2> kMapKey = {"Controls", "ControlsP2"};
constexpr char kControls[] = "Controls";
constexpr char kDeadzone[] = "Deadzone";
constexpr char kName[] = "Name";
constexpr char kNameCustom[] = "NameCustom";
constexpr size_t kEntryChars = 47;
// Twelve entries of 47 characters and eleven separators of two make 586, so a list whose entries
// were cut on reading fits without losing its end.
constexpr size_t kListChars = 767;
// "Controller." takes 11 of these characters, which leaves 84 for the GUID.
constexpr size_t kSectionChars = 95;
constexpr size_t kLabelChars = 31;
constexpr size_t kDisplayNameChars = 63;
constexpr int kDefaultDeadzone = 10;
constexpr int kMaxDeadzone = 100;
constexpr int kSourceGamepad = 2;
constexpr int kPlayers = 2;
constexpr int kKindUnbind = 0;
constexpr int kKindButton = 1;
constexpr int kKindAxis = 2;
// SDL's axis numbers for the two triggers. The stick axes, 0 to 3, are not accepted as sources.
constexpr int kLeftTriggerAxis = 4;
constexpr int kRightTriggerAxis = 5;

bool is_snes_profile(const LauncherModel* m) {
    return m && m->profile && m->profile->short_id &&
           std::string_view(m->profile->short_id) == "snes";
}

// Two texts of equal length, without regard to case.
bool token_eq(std::string_view a, std::string_view b) {
    return a.size() == b.size() && launcher_ini_lower(a) == launcher_ini_lower(b);
}

std::string trim_blanks(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t");
    // Text made up of blanks ends here; going on would call substr with npos and throw. For " Lb"
    // and a trailing tab, the first kept place is 1 and the last is 2, so two characters remain.
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

// config.ini's lines, each without its leading blanks and tabs and trailing white space; empty
// lines and comments ("#", and ";" when asked) left out.
std::vector<std::string> config_lines(bool semicolon_comments) {
    std::string text;
    std::vector<std::string> out;
    // A file that can't be read counts as an empty one, so the map falls back to its defaults and
    // profiles appear to be absent.
    if (launcher_file_read(lm_binds_config_path(), &text) != LauncherRead::kOk) return out;
    for (const std::string& raw : launcher_ini_lines(text)) {
        const size_t lead = raw.find_first_not_of(" \t");
        if (lead == std::string::npos) continue;
        const std::string line = launcher_ini_trim_right(raw.substr(lead));
        // No empty line gets past this test, which is why header can look at the first character
        // without checking the length.
        if (line.empty() || line[0] == '#' || (semicolon_comments && line[0] == ';')) continue;
        out.push_back(line);
    }
    return out;
}

// The name of a header line, up to "]"; false for other lines.
bool header(const std::string& line, std::string* name) {
    // For "[GamepadMap]" the bracket closes at place 11, so 10 characters are taken. Without a
    // closing bracket the rest of the line is the name, and text after the bracket is ignored.
    if (line[0] != '[') return false;
    *name = line.substr(1, line.find(']') == std::string::npos ? std::string::npos
                                                               : line.find(']') - 1);
    return true;
}

std::string profile_section(const char* guid) {
    // Reading and writing both build the section name here, so a GUID that had to be cut still
    // leads to the same section.
    return ("Controller." + launcher_ini_blank_controls(guid)).substr(0, kSectionChars);
}

// 1 when the key of the device's profile has a value that is not empty, copied into `out`.
int snes_profile_get(const char* guid, const char* key, std::string* out) {
    // The first line with the key decides, even when its value is empty and a later one is not.
    // `out` is left alone if the key isn't found, but is overwritten with an empty text if the
    // value is empty.
    const std::string section = profile_section(guid);
    bool in_section = false;
    for (const std::string& line : config_lines(true)) {
        std::string name;
        if (header(line, &name)) {
            in_section = launcher_ini_lower(name) == launcher_ini_lower(section);
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_section || eq == std::string::npos ||
            !token_eq(launcher_ini_trim(line.substr(0, eq)), key))
            continue;
        *out = launcher_ini_trim_right(trim_blanks(line.substr(eq + 1)));
        return out->empty() ? 0 : 1;
    }
    return 0;
}

void snes_gamepad_read_config_order(int player_index, SnesList* entries) {
    // Defaults go in first, so a missing file, section or key gives a complete list, and a short
    // list keeps the defaults for its missing tail.
    for (size_t i = 0; i < kEntries; ++i)
        (*entries)[i] = kDefaultList[i];
    bool in_map = false;
    for (const std::string& line : config_lines(false)) {
        std::string name;
        if (header(line, &name)) {
            in_map = token_eq(name, kMapSection);
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_map || eq == std::string::npos ||
            !token_eq(launcher_ini_trim(line.substr(0, eq)),
                      kMapKey[static_cast<size_t>(player_index)]))
            continue;
        std::string value = line.substr(eq + 1);
        // A comment may follow the list on the same line; it is cut off before the commas are
        // looked for.
        value = value.substr(0, value.find('#'));
        size_t at = 0;
        // "DpadUp,,Lb" sets place 0, leaves place 1 empty, which means unbound, sets place 2 and
        // keeps the defaults from place 3 on. The test allows `at` to equal the length, so a comma
        // at the very end still yields a last, empty entry.
        for (size_t i = 0; i < kEntries && at <= value.size(); ++i) {
            size_t comma = value.find(',', at);
            if (comma == std::string::npos) comma = value.size();
            (*entries)[i] = trim_blanks(value.substr(at, comma - at)).substr(0, kEntryChars);
            at = comma + 1;
        }
        // The player's first line wins; later duplicates are not read.
        return;
    }
}

// The entries joined with ", ", cut to the list's length.
std::string join(const SnesList& entries) {
    std::string value;
    // Empty entries keep their commas, because a source is known by its place alone; dropping one
    // would shift those after it.
    for (size_t i = 0; i < kEntries; ++i)
        value += (i ? ", " : "") + entries[i];
    return value.substr(0, kListChars);
}

void snes_gamepad_write_config_order(int player_index, const SnesList& entries) {
    launcher_ini_kv_write(lm_binds_config_path(), kMapSection,
                          kMapKey[static_cast<size_t>(player_index)], join(entries).c_str());
}

// The label of a source name.
std::string snes_gamepad_label(const std::string& entry) {
    // An empty entry is how an unbound place is stored, so it gets the label for that.
    if (entry.empty()) return "(unbound)";
    struct Shown {
        const char* name;
        const char* label;
    };
    // Two spellings can share a label: "L1" and "Lb" both show as "L1". The face buttons are not
    // listed, since their names already serve as labels.
    static constexpr std::array kShown = {
        Shown{"DpadUp", "D-Pad Up"},
        Shown{"DpadDown", "D-Pad Down"},
        Shown{"DpadLeft", "D-Pad Left"},
        Shown{"DpadRight", "D-Pad Right"},
        Shown{"Back", "Back"},
        Shown{"Guide", "Guide"},
        Shown{"Start", "Start"},
        Shown{"L1", "L1"},
        Shown{"Lb", "L1"},
        Shown{"R1", "R1"},
        Shown{"Rb", "R1"},
        Shown{"L2", "L2"},
        Shown{"R2", "R2"},
        Shown{"L3", "L3"},
        Shown{"R3", "R3"},
    };
    for (const Shown& s : kShown)
        if (token_eq(entry, s.name)) return s.label;
    // A name that isn't in the table, such as one typed into the file by hand, is shown as it
    // stands, up to the label length.
    return entry.substr(0, kLabelChars);
}

bool snes_player(const LauncherModel* m, int player) {
    return is_snes_profile(m) && player >= 1 && player <= kPlayers;
}

// The player's GUID, or null when the player has none.
const char* guid_for(const LauncherModel* m, int player) {
    // Takes a player from 1, while lm_binds_guid takes an index from 0. An empty GUID becomes
    // null, so callers need a single test for "no device" and "wrong player".
    const char* guid = lm_binds_guid(m, player - 1);
    return guid[0] ? guid : nullptr;
}

void write_profile(const char* guid, const char* key, const std::string& value) {
    launcher_ini_kv_write(lm_binds_config_path(), profile_section(guid).c_str(), key,
                          value.c_str());
}

void set_display_name(LauncherModel* m, int index, const std::string& name) {
    launcher_ini_copy(m->gamepad_label[index], kLauncherGamepadLabelBytes,
                      std::string_view(name).substr(0, kDisplayNameChars));
}

const LauncherPadInfo* pad_with_guid(const LauncherPadInfo* pads, int count, const char* guid) {
    // Pads without a GUID never match. If several share one, the first in the list is returned.
    for (int i = 0; pads && i < count; ++i)
        if (pads[i].guid[0] && std::string_view(pads[i].guid) == guid) return &pads[i];
    return nullptr;
}

} // namespace

void lm_binds_snes_pad_labels(LauncherModel* m, int player) {
    SnesList entries;
    // Neither the console nor the player is checked here; the caller must pass player 1 or 2.
    snes_gamepad_read_config_order(player - 1, &entries);
    for (size_t row = 0; row < kEntries; ++row)
        launcher_ini_copy(
            m->pad_label[player - 1][row], kLauncherLabelBytes,
            snes_gamepad_label(entries[static_cast<size_t>(kSnesUiToGamepadConfig[row])]));
}

void lm_binds_snes_set_pad_button(LauncherModel* m, int player, int row, int kind, int which,
                                  int direction) {
    if (!snes_player(m, player) || row < 0 || row >= kEntries) return;
    // Left empty for an unbind request, which is the stored form of an unbound place.
    std::string entry;
    if (kind == kKindButton) {
        if (which < 0 || which >= static_cast<int>(kSourceName.size())) return;
        entry = kSourceName[static_cast<size_t>(which)];
    } else if (kind == kKindAxis) {
        // A trigger counts only when pressed, in the positive direction. Sticks and negative
        // movement return before anything is written.
        if (direction < 0 || (which != kLeftTriggerAxis && which != kRightTriggerAxis)) return;
        entry = which == kLeftTriggerAxis ? "L2" : "R2";
    } else if (kind != kKindUnbind) {
        return;
    }
    SnesList entries;
    // The file holds the twelve sources as one value, so the current list is read first; writing
    // the new entry alone would lose the other eleven.
    snes_gamepad_read_config_order(player - 1, &entries);
    // The page and the file order their rows differently: row 10, Start, goes to place 5, row 11,
    // Select, to place 4, and row 4, A, to place 6.
    entries[static_cast<size_t>(kSnesUiToGamepadConfig[static_cast<size_t>(row)])] = entry;
    snes_gamepad_write_config_order(player - 1, entries);
    launcher_ini_copy(m->pad_label[player - 1][row], kLauncherLabelBytes,
                      snes_gamepad_label(entry));
}

void snes_gamepad_reset_player(int player_index) {
    if (player_index < 0 || player_index >= kPlayers) return;
    SnesList entries;
    for (size_t i = 0; i < kEntries; ++i)
        entries[i] = kDefaultList[i];
    // Writes the file and leaves the model alone; generic_reset_player rebuilds the labels
    // afterwards.
    snes_gamepad_write_config_order(player_index, entries);
}

int launcher_binds_snes_profile_exists(const LauncherModel* m, int player) {
    const char* guid = snes_player(m, player) ? guid_for(m, player) : nullptr;
    std::string value;
    // Either a list or a name is enough. A stored deadzone alone does not make a profile, and
    // emptied keys count as missing.
    return guid && (snes_profile_get(guid, kControls, &value) ||
                    snes_profile_get(guid, kName, &value))
               ? 1
               : 0;
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player) {
    const char* guid = snes_player(m, player) ? guid_for(m, player) : nullptr;
    if (guid == nullptr) return;
    const int i = player - 1;
    std::string value;
    // The list is copied over as text, without being split. A profile that has no list leaves the
    // player's current map in place.
    if (snes_profile_get(guid, kControls, &value))
        launcher_ini_kv_write(lm_binds_config_path(), kMapSection, kMapKey[static_cast<size_t>(i)],
                              value.c_str());
    // "150" becomes 100 and a text that isn't a number becomes 0, as atoi returns 0 for it; the
    // default of 10 is for a missing or empty value.
    m->settings.deadzone_pct[i] = snes_profile_get(guid, kDeadzone, &value)
                                      ? std::clamp(std::atoi(value.c_str()), 0, kMaxDeadzone)
                                      : kDefaultDeadzone;
    if (snes_profile_get(guid, kName, &value)) set_display_name(m, i, value);
    // Comes last, once the map, the deadzone and the name are in place for the display to pick up.
    reload_player_display(m, player);
}

void launcher_binds_save_snes_gamepad(LauncherModel* m, int player) {
    const char* guid = snes_player(m, player) ? guid_for(m, player) : nullptr;
    if (guid == nullptr) return;
    const int i = player - 1;
    SnesList entries;
    // The sources come from the map in the file, not from the labels in the model, because labels
    // such as "L1" are not the names the file uses.
    snes_gamepad_read_config_order(i, &entries);
    write_profile(guid, kControls, join(entries));
    write_profile(guid, kDeadzone,
                  std::to_string(std::clamp(m->settings.deadzone_pct[i], 0, kMaxDeadzone)));
    // An empty label is not written, so a name stored earlier survives.
    if (m->gamepad_label[i][0])
        write_profile(guid, kName, launcher_ini_blank_controls(m->gamepad_label[i]));
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name) {
    const char* guid = snes_player(m, player) ? guid_for(m, player) : nullptr;
    // An empty name is refused, since reading it back would look the same as having no name.
    if (guid == nullptr || name == nullptr || name[0] == '\0') return;
    const std::string shown = launcher_ini_blank_controls(name);
    write_profile(guid, kName, shown);
    write_profile(guid, kNameCustom, "1");
    // The file gets the whole name, while the label is cut to the display length.
    set_display_name(m, player - 1, shown);
}

void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player) {
    const char* guid = snes_player(m, player) ? guid_for(m, player) : nullptr;
    if (guid == nullptr) return;
    // Keys are emptied rather than removed, which snes_profile_get reports as missing. The
    // player's active map and the name on screen are not touched.
    write_profile(guid, kControls, "");
    write_profile(guid, kName, "");
    write_profile(guid, kDeadzone, "");
    write_profile(guid, kNameCustom, "0");
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherPadInfo* pads,
                                           int pad_count) {
    if (!is_snes_profile(m)) return;
    // With a count of 0 the search below is skipped, and the second pass can still show names from
    // stored profiles.
    if (pads == nullptr) pad_count = 0;
    for (int i = 0; i < kPlayers; ++i) {
        // This pass serves players who are set to a gamepad but have no device yet; an existing
        // choice is kept.
        if (!lm_binds_on_gamepad(m, i) || guid_for(m, i + 1)) continue;
        const int other = 1 - i;
        for (int k = 0; k < pad_count; ++k) {
            const char* guid = pads[k].guid;
            // A GUID the other player already holds is passed over, so one device is not handed to
            // both. A second pad with that same GUID is skipped too.
            if (guid[0] == '\0' || (lm_binds_on_gamepad(m, other) &&
                                    std::string_view(lm_binds_guid(m, other)) == guid))
                continue;
            launcher_model_set_source(m, i, kSourceGamepad, static_cast<int32_t>(pads[k].id),
                                      pads[k].name, guid);
            launcher_binds_apply_snes_pad_profile(m, i + 1);
            break;
        }
    }
    // Runs after the first pass, so players who were just given a device are covered as well.
    for (int i = 0; i < kPlayers; ++i) {
        const char* guid = guid_for(m, i + 1);
        if (!lm_binds_on_gamepad(m, i) || guid == nullptr) continue;
        std::string name;
        const LauncherPadInfo* pad = pad_with_guid(pads, pad_count, guid);
        // The name saved in the profile goes before the device's own name. With neither, the
        // present label stays.
        if (snes_profile_get(guid, kName, &name))
            set_display_name(m, i, name);
        else if (pad != nullptr)
            set_display_name(m, i, pad->name);
        // SDL gives a pad a new instance id when it is plugged in again, so the id is refreshed
        // from the connected pad with this GUID. Without such a pad the old id is kept.
        if (pad != nullptr) m->gamepad_instance[i] = static_cast<int32_t>(pad->id);
    }
}
