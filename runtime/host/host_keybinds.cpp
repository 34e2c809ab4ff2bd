/*
 * Keeps the keyboard and mouse binds of each player, reads and writes them as keybinds.ini, and
 * turns a key-state array into pad bits and stick bytes. Those conversions share one path: an
 * input finds its control in the session row, or else in the main and alternate rows, and the
 * control counts when it is down and not suppressed. They also change state, because seeing a
 * suppressed control released ends its suppression. The tables live in one global without a lock,
 * so calls from different threads must not overlap.
 */
#include "host/host_keybinds.h"

#include "host/host_input_map.h"
#include "platform/platform_fs.h"
#include "platform/platform_key_names.h"
#include "platform/platform_sdl3.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

struct KeybindInput {
    const char* name;
    const char* label;
    uint16_t mask;
};

// The index is the input's number throughout: it selects the column in the bind tables and the
// entry in s_default_binds, and the first 16 are the pad buttons. Stick rows have mask 0, as they
// act through psx_keybinds_sticks.
constexpr KeybindInput s_buttons[kKeybindInputs] = {
    {"up", "Up", 0x0010},           {"down", "Down", 0x0040},
    {"left", "Left", 0x0080},       {"right", "Right", 0x0020},
    {"cross", "Cross (X)", 0x4000}, {"circle", "Circle (O)", 0x2000},
    {"square", "Square", 0x8000},   {"triangle", "Triangle", 0x1000},
    {"l1", "L1", 0x0400},           {"r1", "R1", 0x0800},
    {"l2", "L2", 0x0100},           {"r2", "R2", 0x0200},
    {"l3", "L3 (stick)", 0x0002},   {"r3", "R3 (stick)", 0x0004},
    {"start", "Start", 0x0008},     {"select", "Select", 0x0001},
    {"ls_up", "L-Stick Up", 0},     {"ls_down", "L-Stick Down", 0},
    {"ls_left", "L-Stick Left", 0}, {"ls_right", "L-Stick Right", 0},
    {"rs_up", "R-Stick Up", 0},     {"rs_down", "R-Stick Down", 0},
    {"rs_left", "R-Stick Left", 0}, {"rs_right", "R-Stick Right", 0},
};

// SDL scancodes in s_buttons order, with 0 for unbound. The left-stick entries repeat the d-pad's
// arrow keys 82, 81, 80 and 79, so one key answers for both, and the right stick starts unbound.
constexpr int32_t s_default_binds[kKeybindInputs] = {82, 81, 80, 79,  27, 22, 29, 4,  20, 26, 8, 21,
                                                     23, 28, 40, 229, 82, 81, 80, 79, 0,  0,  0, 0};

constexpr int kPadButtons = 16;
constexpr int kMaxControl = kControlMouseX2;
// Controls 1 to 511 are scancodes; mouse buttons have numbers of their own, ending at kMaxControl.
constexpr int kMaxScancode = 511;
constexpr size_t kMaxPath = 1023;
constexpr size_t kMaxLine = 255;
constexpr uint8_t kStickMin = 0;
constexpr uint8_t kStickMax = 255;
// Positions of the stick rows in s_buttons; a change of order there must be made here too.
constexpr int kLsUp = 16, kLsDown = 17, kLsLeft = 18, kLsRight = 19;
constexpr int kRsUp = 20, kRsDown = 21, kRsLeft = 22, kRsRight = 23;

// The key bindings per player (main, alternate, the session's own), the suppressed controls and
// the input.ini they come from.
struct HostKeybinds {
    // In the bind tables the row is the player number minus 1, and 0 means unbound.
    int32_t binds[kKeybindPlayers][kKeybindInputs];
    int32_t alt_binds[kKeybindPlayers][kKeybindInputs];
    int32_t session_binds[kKeybindPlayers][kKeybindInputs];
    bool session_active[kKeybindPlayers];
    // Indexed by the player number itself, unlike the tables above, so row 0 stays empty.
    uint8_t suppressed[kKeybindPlayers + 1][kMaxControl + 1];
    std::string ini_path;
};
HostKeybinds g_host_keybinds{};

// Every player starts with the default primaries.
struct DefaultBindsInit {
    // Has to come after g_host_keybinds, since the globals of one source file are constructed in
    // order. It makes the main binds usable even when psx_keybinds_init finds no readable file.
    DefaultBindsInit() {
        for (auto& row : g_host_keybinds.binds)
            std::memcpy(row, s_default_binds, sizeof s_default_binds);
    }
} s_default_binds_init;

bool valid_player(int p) {
    return p >= 1 && p <= kKeybindPlayers;
}
bool valid_control(int32_t c) {
    return c >= 1 && c <= kMaxControl;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Folder of the program path: the path itself when it ends in "/" or names a folder, else the
// part up to its last "/". On Linux "\" is an ordinary name character.
std::string keybinds_path(const char* argv0) {
    if (argv0 == nullptr || argv0[0] == '\0') return "keybinds.ini";
    std::string arg = argv0;
    std::string folder;
    struct stat st;
    // "/opt/game/run" gives "/opt/game/keybinds.ini", and so does "/opt/game" when that is a
    // folder. A bare "run" leaves the folder empty, which means the current directory.
    if (arg.back() == '/')
        folder = arg;
    else if (::stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        folder = arg + "/";
    else if (const size_t slash = arg.rfind('/'); slash != std::string::npos)
        folder = arg.substr(0, slash + 1);
    if (folder.size() > kMaxPath) folder.resize(kMaxPath);
    return folder + "keybinds.ini";
}

bool control_down(const uint8_t* keys, int32_t c) {
    // `keys` must hold at least 512 entries, one per scancode.
    if (c >= 1 && c <= kMaxScancode) return keys[c] != 0;
    if (c >= kControlMouseLeft && c <= kMaxControl) {
        // Mouse buttons come from SDL at the time of the call, not from `keys`. SDL's mask has the
        // left button at bit 0, so the control two above kControlMouseLeft tests 0x4.
        const uint32_t mouse = SDL_GetMouseState(nullptr, nullptr);
        return (mouse & (1u << (c - kControlMouseLeft))) != 0;
    }
    return false;
}

// A suppressed control never counts; seeing it up ends the suppression.
bool control_counts(const uint8_t* keys, int player, int32_t c) {
    if (!valid_control(c)) return false;
    const bool down = control_down(keys, c);
    uint8_t& suppressed = g_host_keybinds.suppressed[player][c];
    if (suppressed) {
        // The sample that sees the release still returns false. A control held over samples 1 to
        // 3, up at 4 and down again at 5 first counts at 5.
        if (!down) suppressed = 0;
        return false;
    }
    return down;
}

bool held(const uint8_t* keys, int player, int input) {
    const int row = player - 1;
    // A session row replaces both saved rows, so an input that is 0 there is unbound and does not
    // fall back to the player's own binds.
    if (g_host_keybinds.session_active[row])
        return control_counts(keys, player, g_host_keybinds.session_binds[row][input]);
    if (control_counts(keys, player, g_host_keybinds.binds[row][input])) return true;
    return control_counts(keys, player, g_host_keybinds.alt_binds[row][input]);
}

void write_table(std::FILE* f) {
    static const char* const kHeader[] = {
        "# Fenwarp Keyboard Keybinds (keyboard -> DualShock).",
        "# Edit values and restart, or rebind live in the launcher's Controls page.",
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
        "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
        "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
        "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
        "# Each input accepts an optional SECOND binding after a comma - both",
        "# assert the input:  cross = X, Mouse1",
        "#",
        "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
        "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
        "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
        "#",
        "# Every player slot defaults to the same keyboard map. Rebind per slot",
        "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
        "",
    };
    for (const char* line : kHeader)
        std::fprintf(f, "%s\n", line);
    // Main and alternate binds are written; session binds are not.
    for (int p = 0; p < kKeybindPlayers; ++p) {
        std::fprintf(f, "[player%d]\n", p + 1);
        for (int i = 0; i < kKeybindInputs; ++i) {
            // Two calls: the control-name buffer is shared.
            std::fprintf(f, "%-9s = %s", s_buttons[i].name,
                         psx_kb_scancode_to_name(g_host_keybinds.binds[p][i]));
            // Left out when unset, which read_table reads back as no alternate.
            if (g_host_keybinds.alt_binds[p][i] != 0)
                std::fprintf(f, ", %s", psx_kb_scancode_to_name(g_host_keybinds.alt_binds[p][i]));
            std::fprintf(f, "\n");
        }
        std::fprintf(f, "\n");
    }
}

int finish_write(std::FILE* f) {
    write_table(f);
    // fclose writes out what is still buffered, so a full disk may show up here first.
    const bool ok = std::fclose(f) == 0;
    std::printf("[Keybinds] Wrote %s\n", g_host_keybinds.ini_path.c_str());
    return ok ? 1 : 0;
}

void read_table(std::FILE* f) {
    int player = 0;
    // Room for 255 characters, the newline and the terminator, so a line of exactly 255 still
    // arrives complete. Of a 300-character line, 256 are read here, 255 are kept and the rest is
    // skipped.
    char buffer[kMaxLine + 2];
    while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
        // Lines longer than the limit keep their first characters; the rest is skipped.
        const size_t len = std::strlen(buffer);
        const bool complete = len > 0 && buffer[len - 1] == '\n';
        if (!complete && !std::feof(f)) {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        std::string line = trim_copy(std::string(buffer, std::min(len, kMaxLine)));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // "[player2]" gives "player2", from which the number 2 is read. The section name must
            // be lower case, while the keys below it may use either case.
            const std::string inner = line.substr(1, line.find(']') - 1);
            // An unknown section or a number out of range leaves 0 here, so its keys are skipped
            // until the next valid section.
            player = 0;
            if (inner.starts_with("player")) {
                const int32_t n = saturating_atoi(inner.c_str() + std::strlen("player"));
                if (valid_player(n)) player = n;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || player == 0) continue;
        const std::string key = lower(trim_copy(line.substr(0, eq)));
        const std::string value = trim_copy(line.substr(eq + 1));
        for (int i = 0; i < kKeybindInputs; ++i) {
            if (key != s_buttons[i].name) continue;
            // "X, Mouse1" splits into main X and alternate Mouse1. A value without a comma clears
            // the alternate, and an input with no line keeps what the tables held.
            const size_t comma = value.find(',');
            const std::string primary = trim_copy(value.substr(0, comma));
            g_host_keybinds.binds[player - 1][i] = psx_kb_name_to_scancode(primary.c_str());
            g_host_keybinds.alt_binds[player - 1][i] =
                comma == std::string::npos
                    ? 0
                    : psx_kb_name_to_scancode(trim_copy(value.substr(comma + 1)).c_str());
            break;
        }
    }
    // A player with no main bind at all gets the default row back. One nonzero entry is enough to
    // keep the row as read, and alternates are not considered.
    for (auto& row : g_host_keybinds.binds) {
        bool any = false;
        for (int32_t c : row)
            any |= c != 0;
        if (!any) std::memcpy(row, s_default_binds, sizeof s_default_binds);
    }
}

} // namespace

// Returns 1 when the file was loaded or newly written. A new file gets the binds now in memory,
// which are the defaults if nothing has changed them.
int psx_keybinds_init(const char* argv0) {
    g_host_keybinds.ini_path = keybinds_path(argv0);
    std::FILE* f = std::fopen(g_host_keybinds.ini_path.c_str(), "r");
    // errno still belongs to the failed fopen here, so no other library call may come between the
    // two.
    if (f == nullptr) {
        // Only a file that does not exist is written; any other failure keeps the player's file
        // and the tables as they are.
        if (errno != ENOENT) return 0;
        std::FILE* out = platform_fs_create_exclusive(g_host_keybinds.ini_path);
        return out == nullptr ? 0 : finish_write(out);
    }
    read_table(f);
    std::fclose(f);
    std::printf("[Keybinds] Loaded %s\n", g_host_keybinds.ini_path.c_str());
    return 1;
}

int psx_keybinds_save() {
    // Saving before psx_keybinds_init uses the current directory, and that path stays set for
    // later saves.
    if (g_host_keybinds.ini_path.empty()) g_host_keybinds.ini_path = "keybinds.ini";
    std::FILE* f = std::fopen(g_host_keybinds.ini_path.c_str(), "w");
    return f == nullptr ? 0 : finish_write(f);
}

uint16_t psx_keybinds_pad_word(const uint8_t* keys, int player_number) {
    // Pad bits are active low, so a word with nothing held is 0xFFFF and a held input clears its
    // bit: up and cross together give 0xBFEF. Bad arguments give the same word as no input.
    uint16_t word = 0xFFFF;
    if (keys == nullptr || !valid_player(player_number)) return word;
    for (int i = 0; i < kPadButtons; ++i)
        if (held(keys, player_number, i)) word = static_cast<uint16_t>(word & ~s_buttons[i].mask);
    return word;
}

void psx_keybinds_sticks(const uint8_t* keys, int player_number, uint8_t sticks[4]) {
    if (keys == nullptr || sticks == nullptr || !valid_player(player_number)) return;
    // A byte is written just when a direction is held, so the caller must fill in the rest
    // position first. The order is left x, left y, right x, right y. With both directions held,
    // plus is written last and wins: left and right together give 255.
    const auto axis = [&](int minus, int plus, uint8_t& byte) {
        if (held(keys, player_number, minus)) byte = kStickMin;
        if (held(keys, player_number, plus)) byte = kStickMax;
    };
    axis(kLsLeft, kLsRight, sticks[0]);
    axis(kLsUp, kLsDown, sticks[1]);
    axis(kRsLeft, kRsRight, sticks[2]);
    axis(kRsUp, kRsDown, sticks[3]);
}

bool psx_keybinds_dpad_active(const uint8_t* keys, int player_number) {
    if (keys == nullptr || !valid_player(player_number)) return false;
    constexpr int kDpad[] = {0, 1, 2, 3};
    bool any = false;
    // There is no early exit: `|=` samples all four directions, so the release of a suppressed one
    // is noticed even while another is held.
    for (int i : kDpad)
        any |= held(keys, player_number, i);
    return any;
}

void psx_keybinds_host_keys(const uint8_t* keys, uint8_t out[kKeyboardStateSize]) {
    if (out == nullptr) return;
    if (keys == nullptr) {
        std::memset(out, 0, kKeyboardStateSize);
        return;
    }
    std::memcpy(out, keys, kKeyboardStateSize);
    // Applies player 1's suppressions. Hiding a key here does not end its suppression, even when
    // the key is up; that is left to control_counts or an explicit release.
    for (int sc = 1; sc < kKeyboardStateSize; ++sc)
        if (g_host_keybinds.suppressed[1][sc]) out[sc] = 0;
}

// Hides the control from this player's inputs until a query sees it up. If it is already up, the
// next query that reads it ends the suppression again.
int psx_keybinds_suppress_control(int p, int32_t c) {
    if (!valid_player(p) || !valid_control(c)) return 0;
    g_host_keybinds.suppressed[p][c] = 1;
    return 1;
}

int psx_keybinds_release_control(int p, int32_t c) {
    if (!valid_player(p) || !valid_control(c)) return 0;
    g_host_keybinds.suppressed[p][c] = 0;
    return 1;
}

int psx_keybinds_control_suppressed(int p, int32_t c) {
    if (!valid_player(p) || !valid_control(c)) return 0;
    return g_host_keybinds.suppressed[p][c];
}

int psx_keybinds_button_count() {
    return kKeybindInputs;
}

// An index out of range gives an empty string, not null, so the result can be used as text
// directly.
const char* psx_keybinds_button_name(int index) {
    return index >= 0 && index < kKeybindInputs ? s_buttons[index].name : "";
}

const char* psx_keybinds_button_label(int index) {
    return index >= 0 && index < kKeybindInputs ? s_buttons[index].label : "";
}

int32_t psx_keybinds_get_button(int p, int index) {
    // 0 stands for an unbound input as well as for a bad player or index.
    if (!valid_player(p) || index < 0 || index >= kKeybindInputs) return 0;
    return g_host_keybinds.binds[p - 1][index];
}

int psx_keybinds_set_button(int p, int index, int32_t control) {
    if (!valid_player(p) || index < 0 || index >= kKeybindInputs) return 0;
    // Keeps a control on one input per player. With cross on 27, binding 27 to circle unbinds
    // cross, and an alternate holding 27 is cleared too, circle's own included. Binding 0 skips
    // this, as unbound inputs share that value.
    if (control != 0)
        for (int i = 0; i < kKeybindInputs; ++i) {
            if (i != index && g_host_keybinds.binds[p - 1][i] == control)
                g_host_keybinds.binds[p - 1][i] = 0;
            if (g_host_keybinds.alt_binds[p - 1][i] == control)
                g_host_keybinds.alt_binds[p - 1][i] = 0;
        }
    g_host_keybinds.binds[p - 1][index] = control;
    return 1;
}

int32_t psx_keybinds_get_button_alt(int p, int index) {
    if (index < 0 || index >= kKeybindInputs) return 0;
    // A number that is no player reads player 1's row, unlike psx_keybinds_get_button, which gives
    // 0.
    return g_host_keybinds.alt_binds[valid_player(p) ? p - 1 : 0][index];
}

int psx_keybinds_set_button_alt(int p, int index, int32_t control) {
    if (index < 0 || index >= kKeybindInputs) return 0;
    // A number that is no player writes player 1's row, as the getter reads it, and does not go
    // through the duplicate pass below.
    if (!valid_player(p)) {
        g_host_keybinds.alt_binds[0][index] = control;
        return 1;
    }
    if (control != 0)
        for (int i = 0; i < kKeybindInputs; ++i) {
            // The main table is cleared without exception, so giving an input's main control to
            // its own alternate leaves the main unbound.
            if (g_host_keybinds.binds[p - 1][i] == control) g_host_keybinds.binds[p - 1][i] = 0;
            if (i != index && g_host_keybinds.alt_binds[p - 1][i] == control)
                g_host_keybinds.alt_binds[p - 1][i] = 0;
        }
    g_host_keybinds.alt_binds[p - 1][index] = control;
    return 1;
}

int psx_keybinds_reset_player(int p) {
    if (!valid_player(p)) return 0;
    // Session binds and the file on disk stay as they are; psx_keybinds_save has to be called to
    // store the reset.
    std::memcpy(g_host_keybinds.binds[p - 1], s_default_binds, sizeof s_default_binds);
    std::memset(g_host_keybinds.alt_binds[p - 1], 0, sizeof g_host_keybinds.alt_binds[p - 1]);
    return 1;
}

// Points at the live main table, with row 0 for player 1, so later changes show through it.
// Alternates and session binds are not part of it.
const int32_t (*psx_keybinds_get())[kKeybindInputs] {
    return g_host_keybinds.binds;
}

// `binds` must hold kKeybindInputs entries in s_buttons order. They are copied, so the caller's
// array need not outlive the call.
int psx_keybinds_set_session_player(int p, const int32_t* binds) {
    if (binds == nullptr || !valid_player(p)) return 0;
    std::memcpy(g_host_keybinds.session_binds[p - 1], binds,
                sizeof g_host_keybinds.session_binds[p - 1]);
    g_host_keybinds.session_active[p - 1] = true;
    return 1;
}

// Clearing the flags is enough: held goes back to the saved rows, and the old session rows are not
// read until a new one is set.
void psx_keybinds_clear_session_players() {
    for (bool& a : g_host_keybinds.session_active)
        a = false;
}
