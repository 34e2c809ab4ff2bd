/*
 * Keeps the scancodes of the eight actions, with the path they belong to, in the single table
 * s_gb. The public getters and setters go through ensure, which loads the file when
 * launcher_ini_lazy_path asks for it. A change is made in the table first; gb_write_prefs then
 * reads the file again and puts the key lines into the text it finds, so the game's own lines
 * survive.
 */
#include "launcher/launcher_gb_binds.h"

#include "config/config_atomic_write.h"
#include "launcher/launcher_file_read.h"
#include "launcher/launcher_ini_text.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kDefaultPath[] = "runtime_prefs.ini";
constexpr size_t kPathBytes = 1024;
// The end is exclusive: 511 is the last scancode taken from the file or from a caller.
constexpr int32_t kScancodeEnd = 512;
constexpr char kKeyField[] = "key:";
constexpr char kNoneField[] = "none";
constexpr std::array<const char*, kGbActions> kGbActionName = {"up", "down", "left",  "right",
                                                               "a",  "b",    "start", "select"};
using Slots = std::array<std::array<int32_t, kGbSlots>, kGbActions>;
// The rows follow kGbActionName, and 0 marks an empty slot: start has 40 in slot 0 and nothing in
// slot 1.
constexpr Slots kGbDefaults = {{
    {82, 26},
    {81, 22},
    {80, 4},
    {79, 7},
    {29, 13},
    {27, 14},
    {40, 0},
    {42, 229},
}};

struct GbBinds {
    Slots slots;
    bool loaded;
    // The file exists but its last load could not read it: it is not written over.
    bool unread;
    char path[kPathBytes];
};

GbBinds s_gb;

std::string slot_key(size_t action, size_t slot) {
    return std::string("keyboard.") + kGbActionName[action] + "." + std::to_string(slot);
}

// With the defaults, action 0 and slot 0 give "keyboard.up.0=key:82"; an empty slot gives "=none"
// after the key.
std::string slot_line(size_t action, size_t slot) {
    const int32_t code = s_gb.slots[action][slot];
    return slot_key(action, slot) + "=" +
           (code > 0 ? std::string(kKeyField) + std::to_string(code) : kNoneField);
}

// The action and slot a line's key names; false for other lines.
bool find_slot(const std::string& key, size_t* action, size_t* slot) {
    for (size_t a = 0; a < kGbActions; ++a)
        for (size_t s = 0; s < kGbSlots; ++s)
            if (key == slot_key(a, s)) {
                *action = a;
                *slot = s;
                return true;
            }
    return false;
}

// Changes only the slots whose line can be understood. A value such as "key:512" is out of range
// and leaves the slot as it was, and of two lines for one slot the later valid one wins.
void read_text(const std::string& text) {
    for (const std::string& raw : launcher_ini_lines(text)) {
        const std::string line = launcher_ini_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const size_t eq = line.find('=');
        size_t a = 0, s = 0;
        if (eq == std::string::npos || !find_slot(launcher_ini_trim(line.substr(0, eq)), &a, &s))
            continue;
        const std::string value = launcher_ini_trim(line.substr(eq + 1));
        int code = 0;
        if (value == kNoneField)
            s_gb.slots[a][s] = 0;
        else if (value.starts_with(kKeyField) &&
                 launcher_ini_decimal(std::string_view(value).substr(sizeof kKeyField - 1),
                                      &code) &&
                 code < kScancodeEnd)
            s_gb.slots[a][s] = code;
    }
}

void load(const char* path) {
    launcher_ini_copy(s_gb.path, sizeof s_gb.path, path);
    // The defaults go in before the text is read, so a missing file or a missing line leaves
    // usable keys.
    s_gb.slots = kGbDefaults;
    s_gb.loaded = true;
    std::string text;
    // Only a failed read sets the flag. A missing file leaves it clear, so the first change may
    // create the file.
    s_gb.unread = launcher_file_read(path, &text) == LauncherRead::kFailed;
    read_text(text);
}

bool ensure(const char* path) {
    bool reload = false;
    if (!launcher_ini_lazy_path(&path, kDefaultPath, s_gb.path, s_gb.loaded, kPathBytes, &reload))
        return false;
    if (reload) load(path);
    return true;
}

// Replaces the key lines where they are and appends the missing ones, in action order and slot
// 0 before slot 1; the file's other lines stay.
void gb_write_prefs() {
    // After a failed load the table holds defaults and not the user's keys; writing it would
    // replace binds that were never seen.
    if (s_gb.unread) return;
    std::string text;
    // The file is read afresh, so lines that changed since the load are kept. A missing file gives
    // an empty text, and the loop below then appends all 8 * 2 = 16 lines.
    if (launcher_file_read(s_gb.path, &text) == LauncherRead::kFailed) return;
    std::vector<std::string> lines = launcher_ini_lines(text);
    std::array<std::array<bool, kGbSlots>, kGbActions> written = {};
    for (std::string& line : lines) {
        const std::string lead = launcher_ini_trim(line);
        const size_t eq = lead.find('=');
        size_t a = 0, s = 0;
        if (lead.empty() || lead[0] == '#' || lead[0] == ';' || eq == std::string::npos ||
            !find_slot(launcher_ini_trim(lead.substr(0, eq)), &a, &s))
            continue;
        // Repeated lines for one slot are each replaced with the same text, so a later load gets
        // the same key whichever it reads last.
        line = slot_line(a, s);
        written[a][s] = true;
    }
    for (size_t a = 0; a < kGbActions; ++a)
        for (size_t s = 0; s < kGbSlots; ++s)
            if (!written[a][s]) lines.push_back(slot_line(a, s));
    psx::atomic_write_file(s_gb.path, launcher_ini_join_lines(lines), nullptr);
}

// A key is held by one slot only: it leaves every slot that has it.
void gb_take_key(int32_t code) {
    for (auto& action : s_gb.slots)
        for (int32_t& slot : action)
            if (slot == code) slot = 0;
}

} // namespace

void rui_gb_binds_init(const char* path) {
    // With the flag cleared, the path helper sees a table that still has to be loaded, even when
    // the path is the same as before.
    s_gb.loaded = false;
    ensure(path);
}

int32_t rui_gb_binds_get(const char* path, int action) {
    return rui_gb_binds_get_slot(path, action, 0);
}

int32_t rui_gb_binds_get_slot(const char* path, int action, int slot) {
    // The ranges are tested before ensure, so a call outside them loads nothing and the casts
    // below never see a negative number.
    if (action < 0 || action >= kGbActions || slot < 0 || slot >= kGbSlots || !ensure(path))
        return 0;
    return s_gb.slots[static_cast<size_t>(action)][static_cast<size_t>(slot)];
}

void rui_gb_binds_set(const char* path, int action, int32_t scancode) {
    rui_gb_binds_set_slot(path, action, 0, scancode);
}

void rui_gb_binds_set_slot(const char* path, int action, int slot, int32_t scancode) {
    if (action < 0 || action >= kGbActions || slot < 0 || slot >= kGbSlots || scancode < 0 ||
        scancode >= kScancodeEnd || !ensure(path))
        return;
    // The key is taken away before it is stored; the other way round, the new slot would be
    // emptied as well. With the defaults, giving 4 to slot 0 of up empties slot 1 of left, which
    // held it.
    if (scancode != 0) gb_take_key(scancode);
    s_gb.slots[static_cast<size_t>(action)][static_cast<size_t>(slot)] = scancode;
    gb_write_prefs();
}

void rui_gb_binds_reset(const char* path) {
    if (!ensure(path)) return;
    // Every slot is replaced at once, so no key has to be taken from another slot first.
    s_gb.slots = kGbDefaults;
    gb_write_prefs();
}

void rui_gb_binds_forget_for_test() {
    s_gb = GbBinds{};
}
