/*
 * Describes the SNES and N64 pads to the shared pad-profile engine as two constant tables of
 * inputs, default sources and file header text. One macro then generates the same set of thin
 * functions for each console, every one passing its console's spec and its own arguments straight
 * to the engine. No state is kept here; the caller names the profile file on each call. Three
 * small helpers translate old source names, controller-page rows and the N64 file's path.
 */
#include "launcher/launcher_console_pads.h"

#include "launcher/launcher_ini_text.h"

#include <array>
#include <cstring>
#include <string>

namespace {

// The position in this table is the input number used by the forwarders, and kSnesDefaults is read
// in parallel with it. Inserting or moving a key means changing the defaults and kUiToStore in the
// same way.
constexpr const char* kSnesKeys[] = {"up", "down", "left", "right", "select", "start",
                                     "a",  "b",    "x",    "y",     "l",      "r"};
// One entry per key, in the same order. The face buttons are crossed: input 6, "a", defaults to
// the pad's "b", and input 8, "x", to the pad's "y".
constexpr const char* kSnesDefaults[] = {
    "dpup", "dpdown", "dpleft", "dpright", "back",         "start",
    "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
constexpr const char kSnesSeed[] =
    "; Gamepad input mapping of the SNES port. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

// The four d-pad entries must stay together in the order up, down, left, right, starting at index
// 4, because kN64FirstCardinal states that position.
constexpr const char* kN64Keys[] = {"a",          "b",          "z",          "start",   "dpad_up",
                                    "dpad_down",  "dpad_left",  "dpad_right", "l",       "r",
                                    "c_up",       "c_down",     "c_left",     "c_right", "stick_up",
                                    "stick_down", "stick_left", "stick_right"};
// Parallel to kN64Keys. A trailing sign picks one half of an axis, so a single stick axis serves
// two inputs: input 10, "c_up", is "righty-" and input 11, "c_down", is "righty+". SDL's vertical
// axes grow downwards, which is why up is the minus half.
constexpr const char* kN64Defaults[] = {
    "a",       "b",       "lefttrigger+", "start",         "dpup",    "dpdown",
    "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
    "rightx-", "rightx+", "lefty-",       "lefty+",        "leftx-",  "leftx+"};
constexpr const char kN64Seed[] =
    "; Gamepad input mapping of the N64 port. An N64 input is active when any listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// Both consoles have four direction inputs in a row; they begin at index 0 in the SNES table and
// at index 4 in the N64 one.
constexpr int kCardinals = 4;
constexpr int kSnesDeadzone = 10;
constexpr int kN64Deadzone = 15;
constexpr int kN64FirstCardinal = 4;
// Tokens of this length or longer are turned away, so the longest one looked up has 23 characters.
constexpr size_t kLegacyTokenChars = 24;
constexpr char kPadFile[] = "input.ini";

// Takes the table by reference so that its length is deduced at compile time; a plain pointer
// would not compile. Only the key tables are counted, so a defaults table of another length would
// go unnoticed here.
template <size_t N> constexpr int count(const char* const (&)[N]) {
    return static_cast<int>(N);
}

// One old source name and the gamepad name that replaces it.
struct Legacy {
    const char* token;
    const char* name;
};
// Tokens have to be lower case, since the lookup lowers its input and then compares exactly.
// Several tokens may share a name, as "l1" and "lb" do.
constexpr std::array kLegacyToken = {
    Legacy{"dpadup", "dpup"},
    Legacy{"dpaddown", "dpdown"},
    Legacy{"dpadleft", "dpleft"},
    Legacy{"dpadright", "dpright"},
    Legacy{"a", "a"},
    Legacy{"b", "b"},
    Legacy{"x", "x"},
    Legacy{"y", "y"},
    Legacy{"back", "back"},
    Legacy{"start", "start"},
    Legacy{"guide", "guide"},
    Legacy{"l1", "leftshoulder"},
    Legacy{"lb", "leftshoulder"},
    Legacy{"r1", "rightshoulder"},
    Legacy{"rb", "rightshoulder"},
    Legacy{"l2", "lefttrigger"},
    Legacy{"r2", "righttrigger"},
    Legacy{"l3", "leftstick"},
    Legacy{"r3", "rightstick"},
};

// The SNES controller page's rows (up, down, left, right, A, B, X, Y, L, R, start, select) as
// spec inputs.
constexpr std::array<int, 12> kUiToStore = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

} // namespace

// The values are positional and must follow the member order of RuiPadSpec. The extern declaration
// in the header gives this constant external linkage, which a const at namespace scope would not
// have by itself. The spec holds pointers to the tables above, which last as long as the program.
const RuiPadSpec kSnesPadSpec = {kSnesKeys,  kSnesDefaults, count(kSnesKeys),
                                 kCardinals, kSnesDeadzone, 0,
                                 kSnesSeed,  nullptr,       0};
// Differs in shape from the SNES spec by its last value: the directions start at 4 because a, b, z
// and start come before them.
const RuiPadSpec kN64PadSpec = {kN64Keys,   kN64Defaults, count(kN64Keys),
                                kCardinals, kN64Deadzone, 0,
                                kN64Seed,   nullptr,      kN64FirstCardinal};

// Both consoles' forwarders are the engine's operations with the console's spec.
#define RUI_PAD_FORWARDERS(prefix, label_name, spec)                                               \
    void prefix##_init(const char* path) {                                                         \
        rui_pad_binds_init(&spec, path);                                                           \
    }                                                                                              \
    void label_name(const char* path, const char* guid, int input, char* buffer, size_t size) {    \
        rui_pad_binds_label(&spec, path, guid, input, buffer, size);                               \
    }                                                                                              \
    void prefix##_set(const char* path, const char* guid, int input, int kind, int which,          \
                      int direction) {                                                             \
        rui_pad_binds_set(&spec, path, guid, input, kind, which, direction);                       \
    }                                                                                              \
    void prefix##_reset(const char* path, const char* guid) {                                      \
        rui_pad_binds_reset(&spec, path, guid);                                                    \
    }                                                                                              \
    void prefix##_remember(const char* path, const char* guid, const char* device_name,            \
                           int deadzone) {                                                         \
        rui_pad_binds_remember(&spec, path, guid, device_name, deadzone);                          \
    }                                                                                              \
    void prefix##_save_profile(const char* path, const char* guid, const char* name,               \
                               int name_custom, int deadzone) {                                    \
        rui_pad_binds_save_profile(&spec, path, guid, name, name_custom, deadzone);                \
    }                                                                                              \
    void prefix##_rename(const char* path, const char* guid, const char* name) {                   \
        rui_pad_binds_rename(&spec, path, guid, name);                                             \
    }                                                                                              \
    void prefix##_delete(const char* path, const char* guid) {                                     \
        rui_pad_binds_delete(&spec, path, guid);                                                   \
    }                                                                                              \
    int prefix##_known_count(const char* path) {                                                   \
        return rui_pad_binds_known_count(&spec, path);                                             \
    }                                                                                              \
    int prefix##_known_at(const char* path, int n, char* guid_buffer, size_t guid_size,            \
                          char* label_buffer, size_t label_size) {                                 \
        return rui_pad_binds_known_at(&spec, path, n, guid_buffer, guid_size, label_buffer,        \
                                      label_size);                                                 \
    }                                                                                              \
    void prefix##_name(const char* path, const char* guid, char* buffer, size_t size) {            \
        rui_pad_binds_name(&spec, path, guid, buffer, size);                                       \
    }                                                                                              \
    int prefix##_name_is_custom(const char* path, const char* guid) {                              \
        return rui_pad_binds_name_is_custom(&spec, path, guid);                                    \
    }                                                                                              \
    int prefix##_deadzone(const char* path, const char* guid) {                                    \
        return rui_pad_binds_deadzone(&spec, path, guid);                                          \
    }

// The label function's name is a separate argument because the N64 one ends in "_source" while the
// other names are built from the prefix. An operation added to the macro appears for both consoles
// and needs a declaration for each in the header.
RUI_PAD_FORWARDERS(rui_snes_pad_binds, rui_snes_pad_binds_label, kSnesPadSpec)
RUI_PAD_FORWARDERS(rui_n64_pad_binds, rui_n64_pad_binds_source, kN64PadSpec)
#undef RUI_PAD_FORWARDERS

const char* rui_snes_pad_binds_legacy_token(const char* token) {
    // The null test has to come before strlen.
    if (token == nullptr || std::strlen(token) >= kLegacyTokenChars) return nullptr;
    const std::string lower = launcher_ini_lower(token);
    // For example "DPadUp" is lowered to "dpadup" and gives "dpup". A current name such as "dpup"
    // is not itself a token and gives null. The result points at a string literal, so the caller
    // must not free it.
    for (const Legacy& l : kLegacyToken)
        if (lower == l.token) return l.name;
    return nullptr;
}

// The page lists start and select last while the store has them at 5 and 4. Row 4 (A) gives 6, row
// 10 (start) gives 5 and row 11 (select) gives 4.
int rui_snes_pad_binds_index_from_ui(int row) {
    return row >= 0 && row < static_cast<int>(kUiToStore.size())
               ? kUiToStore[static_cast<size_t>(row)]
               : -1;
}

// Only the N64 side has this helper; it fixes the file name and leaves the joining and the buffer
// limit to the engine.
void rui_n64_pad_binds_path(const char* path, char* out, size_t cap) {
    rui_pad_binds_sibling_path(path, kPadFile, out, cap);
}
