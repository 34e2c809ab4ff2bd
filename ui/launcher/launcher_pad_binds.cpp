/*
 * Keeps gamepad bindings as text tables in memory, one store per spec, and mirrors each store to
 * an INI file. Calls that take a spec reach their store through ensure_init, which parses the file
 * when the store is not loaded yet or the path has changed. Lookups then answer from memory, while
 * changes edit one device map and hand the store to write_ini, which merges it with the sections
 * other code keeps in the file. The stores are statics shared by the whole process and no lock
 * guards them, so calls must not overlap across threads.
 */
#include "launcher/launcher_pad_binds.h"

#include "config/config_atomic_write.h"
#include "launcher/launcher_file_read.h"
#include "launcher/launcher_ini_text.h"
#include "platform/platform_sdl3.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The position in this table is the input number that callers pass, and it must match the position
// in kPsxPadDefaults. Keys have to be lowercase, because parse_mapping_line lowercases the file's
// key before an exact comparison.
constexpr const char* kPsxPadKeyName[] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right",
};

// These strings are lowercase for the same reason: values from the file are lowercased and
// heal_cardinals compares them with these entries exactly. The four d-pad entries must stay first,
// since kPsxPadSpec marks inputs 0 to 3 as the cardinals. The trailing sign picks one half of a
// stick axis.
constexpr const char* kPsxPadDefaults[] = {
    "dpup",
    "dpdown",
    "dpleft",
    "dpright",
    "y",
    "b",
    "a",
    "x",
    "leftshoulder",
    "lefttrigger",
    "rightshoulder",
    "righttrigger",
    "leftstick",
    "rightstick",
    "start",
    "back",
    "lefty-",
    "lefty+",
    "leftx-",
    "leftx+",
    "righty-",
    "righty+",
    "rightx-",
    "rightx+",
};

// write_ini starts from this text when the old file leaves nothing to keep, and later writes carry
// [controller] over like any foreign section. load ignores the keys of that section, so this
// deadzone is unrelated to the percentage in a device map. The text must end in a newline because
// the next section header is appended directly to it.
constexpr const char kPsxSeed[] =
    "; Fenwarp input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// A file with no line starting with either prefix is rewritten by load, which adds the missing
// stick keys with their defaults. Since write_ini puts out a line for each input, the next load
// finds the prefix and leaves the file alone.
constexpr const char* kPsxLegacyProbe[] = {"ls_", "rs_", nullptr};

constexpr int kPsxDefaultDeadzone = 20;
constexpr int kPsxKeyWidth = 9;
constexpr int kPsxCardinals = 4;

constexpr size_t kGuidBytes = 40;
constexpr size_t kNameBytes = 64;
constexpr size_t kSourceBytes = 48;
constexpr size_t kPathBytes = 1024;
constexpr size_t kMaxPiece = 255;
constexpr size_t kMaxSectionChars = 95;
// A spec key longer than this could not be matched, because the file's key is cut to this length
// before the comparison.
constexpr size_t kMaxKeyChars = 31;
constexpr int kMinKeyWidth = 11;
constexpr int kMaxDeadzone = 100;
constexpr int kGuidTailChars = 8;
constexpr int kKindButton = 1;
constexpr int kKindAxis = 2;
constexpr char kDefaultPath[] = "input.ini";
constexpr char kPlaceholderName[] = "Gamepad";
constexpr char kUnbound[] = "(unbound)";
constexpr char kDevicePrefix[] = "mapping.";
// Leaves out the terminating zero, giving 8, so adding it to the section name "mapping.03ab"
// points at "03ab".
constexpr size_t kDevicePrefixChars = sizeof kDevicePrefix - 1;

// One device's slot in a store. A zeroed slot is a free one, so deleting a device means assigning
// an empty RuiPadMap.
struct RuiPadMap {
    char guid[kGuidBytes];
    char name[kNameBytes];
    // While this is set, rui_pad_binds_remember does not replace a nonempty name with the one the
    // device reports.
    int name_custom;
    int deadzone;
    // An empty string means no source and is written to the file as "none". Entries past
    // inputs(spec) are not used.
    char sources[kRuiPadMaxInputs][kSourceBytes];
    int used;
};

// All state for one spec: the base mapping, the device slots and the file they came from.
struct RuiPadStore {
    // Null marks a free store. Specs are told apart by address, not by content, so a spec must
    // outlive its store.
    const RuiPadSpec* spec;
    // The [mapping] section. It seeds new device maps and serves as the fallback for labels.
    char base[kRuiPadMaxInputs][kSourceBytes];
    RuiPadMap maps[kRuiPadMaxDevices];
    // Set even when the read fails, so an unreadable file is not tried again on each call;
    // rui_pad_binds_init or another path causes the next attempt.
    int loaded;
    char path[kPathBytes];
    // The file exists but could not be read: it is not written until a load reads it.
    bool unread;
};

RuiPadStore s_stores[RUI_PAD_MAX_STORES];

// Keeps loops and index checks inside the fixed arrays: a count of 30 gives 24 and a count of -1
// gives 0.
int inputs(const RuiPadSpec* spec) {
    return std::clamp(spec->count, 0, kRuiPadMaxInputs);
}

// Turns a missing table or entry into an empty string, so callers can pass the result to strcmp.
// The input must already be below inputs(spec).
const char* default_of(const RuiPadSpec* spec, int input) {
    const char* d = spec->defaults ? spec->defaults[input] : nullptr;
    return d ? d : "";
}

// Device names and GUIDs are stored with their control bytes as blanks.
void copy_clean(char* dst, size_t size, const char* src) {
    launcher_ini_copy(dst, size, launcher_ini_blank_controls(src ? src : ""));
}

bool empty(const char* s) {
    return s == nullptr || s[0] == '\0';
}

// The guid goes through the same cleaning and buffer size as in alloc_map, so one that is too long
// or holds control bytes still matches its stored form. The comparison is case sensitive and load
// lowercases the guids it reads, so callers should pass lowercase ones.
RuiPadMap* find_map(RuiPadStore* s, const char* guid) {
    if (empty(guid)) return nullptr;
    char clean[kGuidBytes];
    copy_clean(clean, sizeof clean, guid);
    for (RuiPadMap& m : s->maps)
        if (m.used && std::strcmp(m.guid, clean) == 0) return &m;
    return nullptr;
}

// Returns the device's existing map or claims the first free slot. Null means that all the slots
// are taken, and the callers then drop the request.
RuiPadMap* alloc_map(RuiPadStore* s, const char* guid) {
    if (RuiPadMap* m = find_map(s, guid)) return m;
    for (RuiPadMap& m : s->maps) {
        if (m.used) continue;
        m = RuiPadMap{};
        m.used = 1;
        m.deadzone = s->spec->default_deadzone;
        copy_clean(m.guid, sizeof m.guid, guid);
        for (int i = 0; i < inputs(s->spec); ++i) {
            // The default goes in first and a nonempty base source replaces it, so an input that
            // is empty in the base starts with the spec's default on a new device.
            launcher_ini_copy(m.sources[i], kSourceBytes, default_of(s->spec, i));
            if (s->base[i][0]) launcher_ini_copy(m.sources[i], kSourceBytes, s->base[i]);
        }
        return &m;
    }
    return nullptr;
}

// Resets a d-pad input that holds another direction's default while that direction still holds it
// too. With up = dpdown and down = dpdown, up goes back to dpup. A full swap, up = dpdown and down
// = dpup, is left as it is, because neither direction still has its own default. The result tells
// load whether the file needs a rewrite.
bool heal_cardinals(const RuiPadSpec* spec, char (*sources)[kSourceBytes]) {
    const int first = std::max(spec->cardinal_first, 0);
    // Cuts the range to the inputs in use; a start beyond them gives an empty range and the loop
    // does not run.
    const int end = std::min(first + std::max(spec->cardinal_count, 0), inputs(spec));
    bool changed = false;
    for (int i = first; i < end; ++i) {
        if (sources[i][0] == '\0' || std::strcmp(sources[i], default_of(spec, i)) == 0) continue;
        for (int j = first; j < end; ++j) {
            if (j == i || std::strcmp(sources[i], default_of(spec, j)) != 0) continue;
            if (std::strcmp(sources[j], default_of(spec, j)) != 0) continue;
            launcher_ini_copy(sources[i], kSourceBytes, default_of(spec, i));
            changed = true;
            break;
        }
    }
    return changed;
}

// Stores one key's source in the given table. Unknown keys are ignored, inputs without a line keep
// what the table already held, and the later of two lines for one key wins.
void parse_mapping_line(const RuiPadSpec* spec, char (*sources)[kSourceBytes],
                        const std::string& key, const std::string& value) {
    const std::string k = launcher_ini_lower(key.substr(0, kMaxKeyChars));
    for (int i = 0; i < inputs(spec); ++i) {
        if (k != spec->keys[i]) continue;
        std::string v = value.substr(0, kSourceBytes - 1);
        // Only the first entry of a comma list is kept, so "A , B" becomes "a". Without a comma,
        // find returns npos and substr takes the whole value.
        v = launcher_ini_lower(launcher_ini_trim(v.substr(0, v.find(','))));
        if (v == "none" || v == "disabled") v.clear();
        launcher_ini_copy(sources[i], kSourceBytes, v);
        return;
    }
}

int key_width(const RuiPadSpec* spec) {
    if (spec->key_width > 0) return spec->key_width;
    int w = kMinKeyWidth;
    for (int i = 0; i < inputs(spec); ++i)
        w = std::max(w, static_cast<int>(std::strlen(spec->keys[i])));
    return w;
}

// Pads short keys to the column and writes longer ones whole: at width 9, "up" gets seven blanks
// while the 11 characters of "name_custom" run past the column.
void append_kv(std::string* out, int width, const char* key, const std::string& value) {
    std::string line = key;
    if (static_cast<int>(line.size()) < width) line.resize(width, ' ');
    out->append(line).append(" = ").append(value).append("\n");
}

// Names the sections that write_ini regenerates from memory. It must cover each header written
// there, or the old copy would be kept beside the new one. Expects a lowercase name, as
// section_name returns.
bool owned_section(const std::string& name) {
    return name == "mapping" || name == "gamepads" || name.starts_with(kDevicePrefix);
}

// The line must start with '['. Text after the first ']' is dropped, so "[Mapping.03AB] x" gives
// "mapping.03ab"; without a ']' the rest of the line is the name.
std::string section_name(const std::string& line) {
    const std::string inner = line.substr(1);
    return launcher_ini_lower(inner.substr(0, inner.find(']')));
}

// Builds the new file from two parts: the foreign lines of the file as it is on disk now, then the
// store's own sections. Mapping edits made on disk since the last load are therefore replaced by
// what is in memory.
void write_ini(RuiPadStore* s) {
    if (s->unread) return;
    std::string old;
    // A missing file is no obstacle: the old text stays empty and the seed is used. A failed read
    // stops the write, since the foreign sections could not be carried over.
    if (launcher_file_read(s->path, &old) == LauncherRead::kFailed) return;
    const RuiPadSpec* spec = s->spec;
    std::string out;
    bool owned = false;
    size_t pos = 0;
    while (pos < old.size()) {
        size_t nl = old.find('\n', pos);
        if (nl == std::string::npos) nl = old.size();
        std::string line = old.substr(pos, nl - pos);
        pos = nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines are dropped throughout; the generated sections add their own separators
        // below.
        if (line.empty()) continue;
        const std::string lead = launcher_ini_trim_left(line);
        // The flag holds until the next header, so comments inside an owned section go with it,
        // while lines ahead of the first header are kept.
        if (!lead.empty() && lead[0] == '[') owned = owned_section(section_name(lead));
        if (!owned) out.append(line).append("\n");
    }
    if (out.empty()) out = spec->seed ? spec->seed : "";
    const int width = key_width(spec);
    bool any_name = false;
    for (const RuiPadMap& m : s->maps)
        any_name |= m.used && m.name[0];
    if (any_name) {
        out.append("[gamepads]\n");
        for (const RuiPadMap& m : s->maps)
            if (m.used && m.name[0]) out.append(m.guid).append(" = ").append(m.name).append("\n");
        out.append("\n");
    }
    out.append("[mapping]\n");
    // "none" stands for an empty source, and parse_mapping_line turns it back into one on the next
    // load.
    for (int i = 0; i < inputs(spec); ++i)
        append_kv(&out, width, spec->keys[i], s->base[i][0] ? s->base[i] : "none");
    out.append("\n");
    for (const RuiPadMap& m : s->maps) {
        if (!m.used) continue;
        out.append("[mapping.").append(m.guid).append("]\n");
        append_kv(&out, width, "deadzone", std::to_string(std::clamp(m.deadzone, 0, kMaxDeadzone)));
        append_kv(&out, width, "name_custom", m.name_custom ? "1" : "0");
        for (int i = 0; i < inputs(spec); ++i)
            append_kv(&out, width, spec->keys[i], m.sources[i][0] ? m.sources[i] : "none");
        out.append("\n");
    }
    psx::atomic_write_file(s->path, out, nullptr);
}

// Needs a non-null legacy_probe; load ensures this by treating a spec without one as already
// found.
bool has_legacy_prefix(const RuiPadSpec* spec, const std::string& line) {
    for (const char* const* p = spec->legacy_probe; *p; ++p)
        if (line.starts_with(*p)) return true;
    return false;
}

// Resets the store to the spec's defaults before reading, so a failed read still leaves usable
// bindings. Then it parses the text line by line, repairs the d-pad and writes the file back if
// something was missing or repaired.
void load(RuiPadStore* s, const char* path) {
    const RuiPadSpec* spec = s->spec;
    launcher_ini_copy(s->path, sizeof s->path, path);
    // Entries past the inputs in use are emptied too, so nothing remains from the file loaded
    // before.
    for (int i = 0; i < kRuiPadMaxInputs; ++i)
        launcher_ini_copy(s->base[i], kSourceBytes, i < inputs(spec) ? default_of(spec, i) : "");
    for (RuiPadMap& m : s->maps)
        m = RuiPadMap{};
    s->loaded = 1;
    std::string text;
    const LauncherRead read = launcher_file_read(path, &text);
    s->unread = read == LauncherRead::kFailed;
    if (s->unread) return;
    bool probe_found = spec->legacy_probe == nullptr;
    std::string section;
    for (const std::string& piece : launcher_ini_pieces(text, kMaxPiece)) {
        const std::string line = launcher_ini_trim(piece);
        // Tested on each line whatever its section, so a stick key under a device section also
        // counts as found.
        if (!probe_found && has_legacy_prefix(spec, line)) probe_found = true;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            section = section_name(line).substr(0, kMaxSectionChars);
            // A new slot copies s->base as read up to this line, so a [mapping] section further
            // down does not change it. "[mapping.]" carries no guid and makes no slot.
            if (section.size() > kDevicePrefixChars && section.starts_with(kDevicePrefix))
                alloc_map(s, section.c_str() + kDevicePrefixChars);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The line is already trimmed at both ends, which leaves just the blanks around '=' to
        // remove.
        const std::string key = launcher_ini_trim_right(line.substr(0, eq));
        const std::string value = launcher_ini_trim_left(line.substr(eq + 1));
        if (section == "mapping") {
            parse_mapping_line(spec, s->base, key, value);
        } else if (section.starts_with(kDevicePrefix)) {
            RuiPadMap* m = find_map(s, section.c_str() + kDevicePrefixChars);
            // There is no map when the section had no guid or no slot was free; its lines are then
            // skipped.
            if (m == nullptr) continue;
            const std::string k = launcher_ini_lower(key.substr(0, kMaxKeyChars));
            if (k == "deadzone")
                m->deadzone = std::clamp(std::atoi(value.c_str()), 0, kMaxDeadzone);
            else if (k == "name_custom")
                m->name_custom = std::atoi(value.c_str()) != 0;
            else if (k == "name") {
                // Fills only an empty name, while [gamepads] overwrites, so a nonempty name given
                // there wins whichever section comes first.
                if (m->name[0] == '\0') copy_clean(m->name, sizeof m->name, value.c_str());
            } else
                parse_mapping_line(spec, m->sources, key, value);
        } else if (section == "gamepads") {
            // Lowercased as section_name does with headers, so both sections lead to the same
            // slot.
            const std::string guid = launcher_ini_lower(key.substr(0, kGuidBytes - 1));
            if (RuiPadMap* m = alloc_map(s, guid.c_str()))
                copy_clean(m->name, sizeof m->name, value.c_str());
        }
    }
    // Runs after the whole file is parsed, because the repair compares the d-pad inputs with one
    // another.
    bool healed = heal_cardinals(spec, s->base);
    for (RuiPadMap& m : s->maps)
        if (m.used) healed |= heal_cardinals(spec, m.sources);
    if (read == LauncherRead::kMissing || healed || !probe_found) write_ini(s);
}

// Looks for the spec's own store before claiming a free one, so a spec does not end up with two.
// Stores stay claimed, and a spec that finds none free gets null and a message on stderr.
RuiPadStore* store_for(const RuiPadSpec* spec) {
    for (RuiPadStore& s : s_stores)
        if (s.spec == spec) return &s;
    for (RuiPadStore& s : s_stores) {
        if (s.spec != nullptr) continue;
        s = RuiPadStore{};
        s.spec = spec;
        return &s;
    }
    std::fprintf(stderr,
                 "[pad_binds] no free store for spec %p \xE2\x80\x94 raise RUI_PAD_MAX_STORES\n",
                 static_cast<const void*>(spec));
    return nullptr;
}

// The spec's store, loaded from `path`; null when no store is free or the path does not fit
// (a path cut to fit would name another file).
RuiPadStore* ensure_init(const RuiPadSpec* spec, const char* path) {
    if (spec == nullptr) return nullptr;
    if (empty(path)) path = kDefaultPath;
    if (std::strlen(path) >= kPathBytes) return nullptr;
    RuiPadStore* s = store_for(spec);
    if (s == nullptr) return nullptr;
    // One store holds one file at a time. The paths are compared as text, so "input.ini" and
    // "./input.ini" count as different and switching between them reloads.
    if (!s->loaded || std::strcmp(s->path, path) != 0) load(s, path);
    return s;
}

} // namespace

// The values are positional and must follow the field order of RuiPadSpec. The count is
// kRuiPadMaxInputs, so both tables need 24 entries.
const RuiPadSpec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults,     kRuiPadMaxInputs,
                                kPsxCardinals,  kPsxDefaultDeadzone, kPsxKeyWidth,
                                kPsxSeed,       kPsxLegacyProbe,     0};

void rui_pad_binds_init(const RuiPadSpec* spec, const char* path) {
    // The null test has to come before store_for, which would otherwise match a free store, whose
    // spec is also null.
    RuiPadStore* s = spec ? store_for(spec) : nullptr;
    if (s == nullptr) return;
    // Clearing the flag makes ensure_init read the file again even when the path is the same.
    s->loaded = 0;
    ensure_init(spec, path);
}

// Records a device that was seen, creating its map if needed. The reported name is ignored when it
// is empty or the placeholder, or when the user's own name is in place. A negative deadzone keeps
// the current value.
void rui_pad_binds_remember(const RuiPadSpec* spec, const char* path, const char* guid,
                            const char* device_name, int deadzone) {
    RuiPadStore* s = ensure_init(spec, path);
    if (s == nullptr || empty(guid)) return;
    RuiPadMap* m = alloc_map(s, guid);
    if (m == nullptr) return;
    if (!empty(device_name) && std::strcmp(device_name, kPlaceholderName) != 0 &&
        (!m->name_custom || m->name[0] == '\0'))
        copy_clean(m->name, sizeof m->name, device_name);
    if (deadzone >= 0) m->deadzone = std::min(deadzone, kMaxDeadzone);
    write_ini(s);
}

// Unlike rui_pad_binds_remember, this replaces a custom name, and a negative deadzone selects the
// spec's default. An empty name keeps the old one.
void rui_pad_binds_save_profile(const RuiPadSpec* spec, const char* path, const char* guid,
                                const char* name, int name_custom, int deadzone) {
    RuiPadStore* s = ensure_init(spec, path);
    if (s == nullptr || empty(guid)) return;
    RuiPadMap* m = alloc_map(s, guid);
    if (m == nullptr) return;
    if (!empty(name)) copy_clean(m->name, sizeof m->name, name);
    m->name_custom = name_custom != 0;
    m->deadzone = std::clamp(deadzone < 0 ? spec->default_deadzone : deadzone, 0, kMaxDeadzone);
    write_ini(s);
}

void rui_pad_binds_rename(const RuiPadSpec* spec, const char* path, const char* guid,
                          const char* name) {
    RuiPadStore* s = ensure_init(spec, path);
    if (s == nullptr || empty(guid) || empty(name)) return;
    RuiPadMap* m = alloc_map(s, guid);
    if (m == nullptr) return;
    copy_clean(m->name, sizeof m->name, name);
    // Marks the name as custom so that the next rui_pad_binds_remember does not put the device's
    // own name back.
    m->name_custom = 1;
    write_ini(s);
}

// Uses find_map, so an unknown guid neither claims a slot nor causes a write. Once the slot is
// cleared, write_ini leaves out both the device's section and its name line.
void rui_pad_binds_delete(const RuiPadSpec* spec, const char* path, const char* guid) {
    RuiPadStore* s = ensure_init(spec, path);
    if (s == nullptr) return;
    RuiPadMap* m = find_map(s, guid);
    if (m == nullptr) return;
    *m = RuiPadMap{};
    write_ini(s);
}

// Replaces the input's source with a single new one. For kind 2 on the left stick's vertical axis,
// a direction of -1 gives "lefty-", while 0 or 1 gives "lefty+".
void rui_pad_binds_set(const RuiPadSpec* spec, const char* path, const char* guid, int input,
                       int kind, int which, int direction) {
    RuiPadStore* s = ensure_init(spec, path);
    if (s == nullptr || empty(guid) || input < 0 || input >= inputs(spec)) return;
    RuiPadMap* m = alloc_map(s, guid);
    if (m == nullptr) return;
    std::string source;
    if (kind == kKindAxis) {
        const char* axis = SDL_GetGamepadStringForAxis(static_cast<SDL_GameControllerAxis>(which));
        source = axis ? axis : "axis";
        source += direction < 0 ? "-" : "+";
    } else if (kind == kKindButton) {
        const char* button =
            SDL_GetGamepadStringForButton(static_cast<SDL_GameControllerButton>(which));
        // SDL returns null for a button it does not know, and the input then becomes empty.
        source = button ? button : "";
    }
    launcher_ini_copy(m->sources[input], kSourceBytes, source);
    write_ini(s);
}

// Restores the spec's defaults, not the base mapping, and leaves the name and deadzone alone.
void rui_pad_binds_reset(const RuiPadSpec* spec, const char* path, const char* guid) {
    RuiPadStore* s = ensure_init(spec, path);
    if (s == nullptr || empty(guid)) return;
    RuiPadMap* m = alloc_map(s, guid);
    if (m == nullptr) return;
    for (int i = 0; i < inputs(spec); ++i)
        launcher_ini_copy(m->sources[i], kSourceBytes, default_of(spec, i));
    write_ini(s);
}

void rui_pad_binds_label(const RuiPadSpec* spec, const char* path, const char* guid, int input,
                         char* buffer, size_t size) {
    RuiPadStore* s = ensure_init(spec, path);
    // Written before any early return, so the caller gets a text even without a store or with a
    // bad input number. It remains only if the device, the base and the default are all empty.
    launcher_ini_copy(buffer, size, kUnbound);
    if (s == nullptr || input < 0 || input >= inputs(spec)) return;
    const RuiPadMap* m = find_map(s, guid);
    if (m && m->sources[input][0])
        launcher_ini_copy(buffer, size, m->sources[input]);
    else if (s->base[input][0])
        launcher_ini_copy(buffer, size, s->base[input]);
    else if (default_of(spec, input)[0])
        launcher_ini_copy(buffer, size, default_of(spec, input));
}

int rui_pad_binds_known_count(const RuiPadSpec* spec, const char* path) {
    RuiPadStore* s = ensure_init(spec, path);
    if (s == nullptr) return 0;
    return static_cast<int>(std::count_if(std::begin(s->maps), std::end(s->maps),
                                          [](const RuiPadMap& m) { return m.used; }));
}

// The index counts used slots in array order, so deleting a device can shift the ones after it.
// Past the last device the result is 0 and the buffers are not touched.
int rui_pad_binds_known_at(const RuiPadSpec* spec, const char* path, int n, char* guid_buffer,
                           size_t guid_size, char* label_buffer, size_t label_size) {
    RuiPadStore* s = ensure_init(spec, path);
    if (s == nullptr || n < 0) return 0;
    for (const RuiPadMap& m : s->maps) {
        // The short circuit leaves n alone on free slots. With slots 0 and 2 in use and n = 1,
        // slot 0 lowers n to 0, slot 1 is passed over and slot 2 is returned.
        if (!m.used || n-- > 0) continue;
        launcher_ini_copy(guid_buffer, guid_size, m.guid);
        const size_t len = std::strlen(m.guid);
        // The placeholder counts as no name, and the last eight characters of the guid tell such
        // devices apart.
        if (m.name[0] && std::strcmp(m.name, kPlaceholderName) != 0)
            launcher_ini_copy(label_buffer, label_size, m.name);
        else if (len >= kGuidTailChars)
            launcher_ini_copy(label_buffer, label_size,
                              std::string("Controller \xE2\x80\xA6") +
                                  (m.guid + len - kGuidTailChars));
        else
            launcher_ini_copy(label_buffer, label_size, "Controller");
        return 1;
    }
    return 0;
}

void rui_pad_binds_name(const RuiPadSpec* spec, const char* path, const char* guid, char* buffer,
                        size_t size) {
    RuiPadStore* s = ensure_init(spec, path);
    const RuiPadMap* m = s ? find_map(s, guid) : nullptr;
    launcher_ini_copy(buffer, size, m ? m->name : "");
}

int rui_pad_binds_name_is_custom(const RuiPadSpec* spec, const char* path, const char* guid) {
    RuiPadStore* s = ensure_init(spec, path);
    const RuiPadMap* m = s ? find_map(s, guid) : nullptr;
    return m && m->name_custom ? 1 : 0;
}

int rui_pad_binds_deadzone(const RuiPadSpec* spec, const char* path, const char* guid) {
    RuiPadStore* s = ensure_init(spec, path);
    const RuiPadMap* m = s ? find_map(s, guid) : nullptr;
    if (m) return std::clamp(m->deadzone, 0, kMaxDeadzone);
    // Reached for an unknown device and also when there is no store, for instance because the path
    // is too long.
    return spec ? spec->default_deadzone : 0;
}

void rui_pad_binds_sibling_path(const char* path, const char* file_name, char* buffer,
                                size_t size) {
    if (empty(file_name)) {
        launcher_ini_copy(buffer, size, "");
        return;
    }
    const std::string p = path ? path : "";
    // Only "/" separates folders here, as in the game's own reader of the file.
    const size_t slash = p.rfind('/');
    // "/roms/game.cue" with "input.ini" gives "/roms/input.ini"; a path without a slash gives the
    // file name alone.
    launcher_ini_copy(buffer, size,
                      (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) +
                          file_name);
}

// This and the forwarders below pass the same spec address, so they all work on one store.
void rui_psx_pad_binds_init(const char* path) {
    rui_pad_binds_init(&kPsxPadSpec, path);
}
void rui_psx_pad_binds_label(const char* path, const char* guid, int input, char* buffer,
                             size_t size) {
    rui_pad_binds_label(&kPsxPadSpec, path, guid, input, buffer, size);
}
void rui_psx_pad_binds_set(const char* path, const char* guid, int input, int kind, int which,
                           int direction) {
    rui_pad_binds_set(&kPsxPadSpec, path, guid, input, kind, which, direction);
}
void rui_psx_pad_binds_reset(const char* path, const char* guid) {
    rui_pad_binds_reset(&kPsxPadSpec, path, guid);
}
void rui_psx_pad_binds_remember(const char* path, const char* guid, const char* device_name,
                                int deadzone) {
    rui_pad_binds_remember(&kPsxPadSpec, path, guid, device_name, deadzone);
}
void rui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                    int name_custom, int deadzone) {
    rui_pad_binds_save_profile(&kPsxPadSpec, path, guid, name, name_custom, deadzone);
}
void rui_psx_pad_binds_rename(const char* path, const char* guid, const char* name) {
    rui_pad_binds_rename(&kPsxPadSpec, path, guid, name);
}
void rui_psx_pad_binds_delete(const char* path, const char* guid) {
    rui_pad_binds_delete(&kPsxPadSpec, path, guid);
}
int rui_psx_pad_binds_known_count(const char* path) {
    return rui_pad_binds_known_count(&kPsxPadSpec, path);
}
int rui_psx_pad_binds_known_at(const char* path, int n, char* guid_buffer, size_t guid_size,
                               char* label_buffer, size_t label_size) {
    return rui_pad_binds_known_at(&kPsxPadSpec, path, n, guid_buffer, guid_size, label_buffer,
                                  label_size);
}
void rui_psx_pad_binds_name(const char* path, const char* guid, char* buffer, size_t size) {
    rui_pad_binds_name(&kPsxPadSpec, path, guid, buffer, size);
}
int rui_psx_pad_binds_name_is_custom(const char* path, const char* guid) {
    return rui_pad_binds_name_is_custom(&kPsxPadSpec, path, guid);
}
int rui_psx_pad_binds_deadzone(const char* path, const char* guid) {
    return rui_pad_binds_deadzone(&kPsxPadSpec, path, guid);
}

// Clears memory only. The files stay, and the next call with a spec claims a store and loads
// again.
void rui_pad_binds_forget_for_test() {
    for (RuiPadStore& s : s_stores)
        s = RuiPadStore{};
}
