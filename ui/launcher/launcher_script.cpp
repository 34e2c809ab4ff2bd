/*
 * Splits the text of ZOV_SCRIPT into commands and runs them step by step, with all progress kept
 * in the one g_state. launcher_debug_init has to come first; launcher_debug_step and
 * launcher_debug_step_pending then share step, which counts down waits, picks the next command and
 * hands it to run_model_command or, without a model, to run_window_command. Input commands end in
 * the synth functions, which push SDL events, so they take effect once the queue is next read. A
 * dump is only noted here for launcher_debug_take_dump to hand out, whereas a shot is read from
 * the framebuffer at once.
 */
#include "launcher/launcher_script.h"

#include "host_base/host_png.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_text.h"
#include "platform/platform_sdl3.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr size_t kScriptBytes = 2048;
constexpr int kMaxCommands = 64;
constexpr size_t kTextBytes = 256;
// SDL2's text-input event carries at most this many bytes of text.
constexpr size_t kTextEventBytes = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;
constexpr size_t kResourceKeyBytes = 96;
// No real device has this joystick id.
constexpr SDL_JoystickID kSyntheticPad = 42;
constexpr int kPadButtons = 32;
constexpr int kPadAxes = 6;
constexpr int kEscapeKey = 27;
// Stored in launch_result when the script ends; being non-zero, it also stops step from running
// anything more with that model.
constexpr int kClosed = 2;
constexpr int kMaxPlayerTab = 7;

struct ViewName {
    const char* name;
    int32_t view;
};
constexpr std::array<ViewName, 9> kViewNames{{{"dashboard", kViewDashboard},
                                              {"settings", kViewSettings},
                                              {"controller", kViewController},
                                              {"netplay", kViewNetplay},
                                              {"mods", kViewMods},
                                              {"assist_tools", kViewAssistTools},
                                              {"credits", kViewCredits},
                                              {"lobby", kViewLobby},
                                              {"netplay_mode", kViewNetplayJoin}}};

// Commands that act on the window alone and so also run while a job owns the screen.
constexpr std::array<const char*, 9> kWindowPrefixes{
    "size:", "click:", "wheel:", "key:", "text:", "wait:", "shot:", "dump:", "texts:"};

// The entries of `cmds` and `dump_path` point into `script` of the same object, so a copy of this
// struct would still refer to the first one's buffer, and clearing g_state ends the life of every
// path handed out.
struct ScriptState {
    char script[kScriptBytes];
    char* cmds[kMaxCommands];
    int cmd_count;
    int cmd_index;
    int wait_frames;
    bool active;
    bool records;            // some command dumps what the screens draw
    LauncherScriptDump dump; // the dump the last command asked for
    const char* dump_path;
};

ScriptState g_state;

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A decimal number: leading blanks and a sign, up to the first non-digit; saturated to the int
// range. `digits` tells whether any digit was read; `end` points after the number.
int read_int(const char* text, bool* digits = nullptr, const char** end = nullptr) {
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    const char* first = p;
    // Capping at INT_MAX + 1 on each digit keeps value * 10 far from overflow however long the
    // number is, and still lets -2147483648 through. "99999999999" stops at 2147483648 and the
    // final clamp makes it 2147483647.
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        value = std::min<long long>(value * 10 + (*p - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative) value = -value;
    if (digits) *digits = p != first;
    if (end) *end = p;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// "A<sep>B" as two numbers that both have digits.
bool read_pair(const char* text, char sep, int* a, int* b) {
    bool digits_a = false;
    bool digits_b = false;
    const char* end = nullptr;
    *a = read_int(text, &digits_a, &end);
    // The separator must follow the first number directly: "1280x720" gives 1280 and 720, "1280
    // x720" fails. Text after the second number is ignored, and *a is already written when the
    // call fails.
    if (!digits_a || *end != sep) return false;
    *b = read_int(end + 1, &digits_b);
    return digits_b;
}

// strtof leaves `end` at its start when it reads no number, which is how a missing x or y is told
// from a real 0. Whatever follows y is ignored, so "100,200,-3" still gives 100 and 200.
bool read_float_pair(const char* text, float* x, float* y) {
    char* end = nullptr;
    *x = std::strtof(text, &end);
    if (end == text || *end != ',') return false;
    const char* second = end + 1;
    *y = std::strtof(second, &end);
    return end != second;
}

uint32_t window_id(const LauncherPlatform* p) {
    return p && p->window ? SDL_GetWindowID(p->window) : 0;
}

// Pushes the text as text-input events of at most kTextEventBytes each, cut only between UTF-8
// characters.
void push_text(const LauncherPlatform* p, const char* text) {
    const size_t length = std::strlen(text);
    for (size_t start = 0; start < length;) {
        size_t cut = std::min(length, start + kTextEventBytes);
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to that
        // character's first byte. With a two-byte character at offsets 30 and 31, the first event
        // takes 30 bytes and the next one starts with the whole character.
        while (cut < length && cut > start &&
               (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        // A run of continuation bytes alone offers no place to cut; taking the full length anyway
        // keeps `start` moving, or the loop would not end.
        if (cut == start) cut = std::min(length, start + kTextEventBytes);
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = window_id(p);
        // The piece is at most one byte shorter than the field and the event starts zeroed, so the
        // text stays terminated.
        std::memcpy(event.text.text, text + start, cut - start);
        SDL_PushEvent(&event);
        start = cut;
    }
}

void run_view(LauncherModel* m, const char* name) {
    for (const ViewName& v : kViewNames)
        if (std::strcmp(name, v.name) == 0) {
            // Cleared before the switch, so the view opens with its lobby list marked as not yet
            // fetched. A name that is not in the table changes nothing.
            if (v.view == kViewNetplay) m->lobby_list_fetched = 0;
            launcher_model_set_view(m, v.view);
            return;
        }
}

// The argument is KEY:PATH, split at the first colon only, so "rom:C:/a.bin" gives the key "rom"
// and the path "C:/a.bin". It applies to the feature in selected_feature, so a script puts
// "mod-select:" before it. A missing provider, colon or feature, or a key of 96 bytes or more,
// ends it silently.
void run_resource_import(LauncherModel* m, const char* argument) {
    const auto* provider = static_cast<const RecompLauncherCModProvider*>(m->mod_provider);
    const char* colon = std::strchr(argument, ':');
    if (!provider || !provider->feature_get || !colon) return;
    const size_t key_length = static_cast<size_t>(colon - argument);
    if (key_length >= kResourceKeyBytes) return;
    const std::string key(argument, key_length);
    const auto get = reinterpret_cast<int32_t (*)(void*, int32_t, RecompLauncherCModFeature*)>(
        provider->feature_get);
    auto feature = std::make_unique<RecompLauncherCModFeature>();
    if (!get(provider->context, m->selected_feature, feature.get())) return;
    launcher_model_import_mod_resource(m, feature->package_id, feature->id, key.c_str(), colon + 1);
}

void run_key(LauncherPlatform* p, const char* name) {
    if (std::strcmp(name, "escape") == 0) {
        synth_key(p, kEscapeKey);
        return;
    }
    // Other names are SDL's own key names, such as "Return" or "Left".
    const SDL_Keycode key = SDL_GetKeyFromName(name);
    if (key == SDLK_UNKNOWN) {
        std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        return;
    }
    synth_key(p, key);
}

// Window-level commands; false when `cmd` is not one.
bool run_window_command(LauncherPlatform* p, const char* cmd) {
    int a = 0;
    int b = 0;
    float x = 0.0f;
    float y = 0.0f;
    if (starts_with(cmd, "size:")) {
        if (read_pair(cmd + 5, 'x', &a, &b) && a > 0 && b > 0 && p && p->window) {
            SDL_SetWindowSize(p->window, a, b);
            launcher_platform_refresh_metrics(p);
        }
    } else if (starts_with(cmd, "click:")) {
        if (read_float_pair(cmd + 6, &x, &y)) synth_click(p, x, y);
    } else if (starts_with(cmd, "wheel:")) {
        // The notches come after the last comma, while x and y are read from the front:
        // "wheel:100,200,-3" turns by -3 at (100, 200).
        const char* notches = std::strrchr(cmd, ',');
        if (notches && read_float_pair(cmd + 6, &x, &y))
            synth_wheel(p, x, y, read_int(notches + 1));
    } else if (starts_with(cmd, "key:")) {
        run_key(p, cmd + 4);
    } else if (starts_with(cmd, "text:")) {
        char text[kTextBytes];
        lm_copy_text(text, sizeof(text), cmd + 5);
        push_text(p, text);
    } else if (starts_with(cmd, "wait:")) {
        g_state.wait_frames = std::max(read_int(cmd + 5), 0);
    } else if (starts_with(cmd, "shot:")) {
        if (p) launcher_capture_png(cmd + 5, p->pixel_width, p->pixel_height);
    } else if (starts_with(cmd, "dump:")) {
        // Only a request: the caller collects it through launcher_debug_take_dump. A second dump
        // command before that replaces the first. The path is not copied and stays valid until the
        // next launcher_debug_init.
        g_state.dump = LauncherScriptDump::windows;
        g_state.dump_path = cmd + 5;
    } else if (starts_with(cmd, "texts:")) {
        g_state.dump = LauncherScriptDump::texts;
        g_state.dump_path = cmd + 6;
    } else {
        return false;
    }
    return true;
}

// Tells step whether a command may run without a model. It has to agree with run_window_command: a
// command handled there but absent from kWindowPrefixes would hold the script until a model is
// present.
bool window_level(const char* cmd) {
    if (std::strcmp(cmd, "quit") == 0) return true;
    return std::any_of(kWindowPrefixes.begin(), kWindowPrefixes.end(),
                       [cmd](const char* prefix) { return starts_with(cmd, prefix); });
}

// Each number added to `cmd` is the length of the prefix just matched, so the two change together.
// Window commands are tried last, and a command that neither group knows is reported and skipped,
// and the script goes on.
void run_model_command(LauncherPlatform* p, LauncherModel* m, const char* cmd) {
    int a = 0;
    int b = 0;
    if (starts_with(cmd, "view:"))
        run_view(m, cmd + 5);
    else if (starts_with(cmd, "mod-select:"))
        m->selected_feature = read_int(cmd + 11);
    else if (starts_with(cmd, "resource-import:"))
        run_resource_import(m, cmd + 16);
    else if (starts_with(cmd, "player:"))
        m->settings_tab = std::clamp(read_int(cmd + 7), 0, kMaxPlayerTab);
    else if (starts_with(cmd, "capbtn:"))
        launcher_model_begin_capture(m, read_int(cmd + 7));
    else if (starts_with(cmd, "cappad:"))
        launcher_model_begin_pad_capture(m, read_int(cmd + 7));
    else if (starts_with(cmd, "padbutton:"))
        synth_pad_button(read_int(cmd + 10));
    else if (starts_with(cmd, "padaxis:")) {
        if (read_pair(cmd + 8, ',', &a, &b)) synth_pad_axis(a, b);
    } else if (starts_with(cmd, "caphk:"))
        launcher_model_begin_hk_capture(m, read_int(cmd + 6));
    else if (!run_window_command(p, cmd))
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
}

bool step(LauncherPlatform* p, LauncherModel* m) {
    if (!g_state.active || (m && m->launch_result != 0)) return false;
    // "wait:3" uses up its own step and then three more; the following command runs on the one
    // after those. Waits also count down while there is no model.
    if (g_state.wait_frames > 0) {
        --g_state.wait_frames;
        return false;
    }
    // The end is reported one step after the last command ran, so that command's events or dump
    // request can still be handled before the launcher closes.
    if (g_state.cmd_index >= g_state.cmd_count) return true;
    const char* cmd = g_state.cmds[g_state.cmd_index];
    // Checked before the index moves, so a model command stays next in line and runs once a model
    // is passed again. "wait-ready" is held back here too, which is why the code below can use `m`
    // for it.
    if (!m && !window_level(cmd)) return false;
    ++g_state.cmd_index;
    if (std::strcmp(cmd, "quit") == 0) return true;
    if (std::strcmp(cmd, "wait-ready") == 0) {
        // Stepping the index back makes the same command come up again on the next step, until no
        // job is running.
        if (m->job_running) --g_state.cmd_index;
        return false;
    }
    if (m)
        run_model_command(p, m, cmd);
    else
        run_window_command(p, cmd);
    return false;
}

} // namespace

void launcher_debug_init() {
    // Clearing everything first drops an earlier script, its waits and any dump not yet taken.
    g_state = ScriptState{};
    const char* value = SDL_getenv("ZOV_SCRIPT");
    if (!lm_given(value)) return;
    lm_copy_text(g_state.script, sizeof(g_state.script), value);
    char* save = nullptr;
    // strtok_r writes into the text, hence the copy of the environment value. It skips empty
    // pieces, so "a;;b" is two commands, and a ";" cannot be part of an argument. Only leading
    // blanks are removed: "quit " with a trailing blank does not match "quit". Commands past the
    // 64th are dropped.
    for (char* piece = strtok_r(g_state.script, ";", &save);
         piece && g_state.cmd_count < kMaxCommands; piece = strtok_r(nullptr, ";", &save)) {
        while (*piece == ' ' || *piece == '\t')
            ++piece;
        if (!*piece) continue;
        g_state.cmds[g_state.cmd_count++] = piece;
        g_state.records =
            g_state.records || starts_with(piece, "dump:") || starts_with(piece, "texts:");
    }
    g_state.active = g_state.cmd_count > 0;
    if (g_state.active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_state.cmd_count);
}

bool launcher_debug_active() {
    return g_state.active;
}

bool launcher_debug_records() {
    return g_state.records;
}

// Resets the request but not the path, so *path means something only when the result is not
// `none`.
LauncherScriptDump launcher_debug_take_dump(const char** path) {
    const LauncherScriptDump dump = g_state.dump;
    *path = g_state.dump_path;
    g_state.dump = LauncherScriptDump::none;
    return dump;
}

bool launcher_debug_step(LauncherPlatform* p, LauncherModel* m) {
    if (!m || !step(p, m)) return false;
    m->launch_result = kClosed;
    return true;
}

bool launcher_debug_step_pending(LauncherPlatform* p) {
    return step(p, nullptr);
}

bool launcher_capture_png(const char* path, int width, int height) {
    // A height of 0 would also make `h - 1` below wrap around.
    if (width <= 0 || height <= 0) return false;
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[w * h * 4]);
    if (!pixels) return false;
    bool ok = launcher_gl_read_rgba(width, height, pixels.get());
    // The packed pixels overlap their sources, as pixel 1 moves from bytes 4-6 to bytes 3-5, so
    // this needs memmove and ascending order.
    if (ok) {
        // RGBA to RGB in place, then the rows top first.
        for (size_t i = 0; i < w * h; ++i)
            std::memmove(&pixels[i * 3], &pixels[i * 4], 3);
        // OpenGL reads the bottom row first. Swapping rows from both ends inwards turns the
        // picture over without a second buffer; with an odd height the middle row stays.
        const size_t stride = w * 3;
        for (size_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(&pixels[top * stride], &pixels[top * stride] + stride,
                             &pixels[bottom * stride]);
        // The picture is written under a temporary name and renamed only after writing and closing
        // both worked, so a failed shot does not leave half a file at `path`.
        const std::string tmp = std::string(path) + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "wb");
        ok = f != nullptr;
        if (f) {
            ok = png_write_rgb(f, pixels.get(), width, height);
            // fclose stands first so that the file is closed even when writing failed; its result
            // also reveals errors in flushing the last bytes.
            ok = std::fclose(f) == 0 && ok;
            ok = ok && std::rename(tmp.c_str(), path) == 0;
            if (!ok) std::remove(tmp.c_str());
        }
    }
    if (!ok) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return false;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return true;
}

// Pushes press and release together. SDL_PushEvent copies the event, so one struct serves for
// both.
void synth_pad_button(int button) {
    if (button < 0 || button >= kPadButtons) return;
    SDL_Event event{};
    event.cbutton.which = kSyntheticPad;
    event.cbutton.button = static_cast<Uint8>(button);
    event.type = SDL_CONTROLLERBUTTONDOWN;
    event.cbutton.state = SDL_PRESSED;
    SDL_PushEvent(&event);
    event.type = SDL_CONTROLLERBUTTONUP;
    event.cbutton.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}

void synth_pad_axis(int axis, int value) {
    // Values outside 16 bits are refused, not clamped; the cast alone would turn 40000 into
    // -25536.
    if (axis < 0 || axis >= kPadAxes || value < INT16_MIN || value > INT16_MAX) return;
    SDL_Event event{};
    event.type = SDL_CONTROLLERAXISMOTION;
    event.caxis.which = kSyntheticPad;
    event.caxis.axis = static_cast<Uint8>(axis);
    event.caxis.value = static_cast<Sint16>(value);
    SDL_PushEvent(&event);
}

namespace {

// Moves the pointer to (x, y) of the window as a real mouse would.
void synth_pointer(LauncherPlatform* p, int x, int y) {
    // The warp moves SDL's own cursor for code that asks for the mouse position, while the pushed
    // motion puts the position in the queue ahead of the button or wheel event that follows.
    if (p && p->window) SDL_WarpMouseInWindow(p->window, x, y);
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = window_id(p);
    event.motion.x = x;
    event.motion.y = y;
    SDL_PushEvent(&event);
}

} // namespace

void synth_wheel(LauncherPlatform* p, float x, float y, int notches) {
    synth_pointer(p, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = window_id(p);
    event.wheel.y = notches;
    // SDL2 carries the turn both as whole notches and as a float; both are filled so that a reader
    // of either sees the same amount.
    event.wheel.preciseY = static_cast<float>(notches);
    SDL_PushEvent(&event);
}

void synth_click(LauncherPlatform* p, float x, float y) {
    const int ix = static_cast<int>(std::lround(x));
    const int iy = static_cast<int>(std::lround(y));
    synth_pointer(p, ix, iy);
    const uint32_t id = window_id(p);
    SDL_Event event{};
    event.button.windowID = id;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.clicks = 1;
    event.button.x = ix;
    event.button.y = iy;
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.state = SDL_PRESSED;
    SDL_PushEvent(&event);
    event.type = SDL_MOUSEBUTTONUP;
    event.button.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}

// SDL makes no text input from a pushed key event, so typing into a field needs "text:" instead.
void synth_key(LauncherPlatform* p, int keycode) {
    SDL_Event event{};
    event.key.windowID = window_id(p);
    event.key.keysym.sym = keycode;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(keycode);
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    SDL_PushEvent(&event);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}
