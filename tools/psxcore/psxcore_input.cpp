/*
 * Feeds player one from a configured pad and from a script of timed host events.
 * psxcore_input_load parses the script into s_events, psxcore_input_start sets up the player and
 * applies the events due by frame 1, and psxcore_input_frame then applies those for the coming
 * frame. Script lines can send keys, buttons, mouse input or a quit, and can attach virtual SDL
 * joysticks, which s_vpads tracks until they are detached or psxcore_input_finish runs.
 */
#include "psxcore_input.h"

#include "host/host_input_map.h"
#include "host/host_jogcon.h"
#include "host/host_keymap.h"
#include "host/host_pad_ext.h"
#include "host/host_pad_mode.h"
#include "host/host_pad_sample.h"
#include "host/host_players.h"
#include "host_base/host_frame_count.h"
#include "platform/platform_sdl3.h"
#include "psx/sio/sio_pad.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

// Valid axis indexes on a virtual pad run from 0 to 5, button indexes from 0 to 20.
constexpr int kVpadAxes = 6;
constexpr int kVpadButtons = 21;
constexpr uint64_t kFirstFrame = 1;
// Each mask joins SDL's left and right modifier bits; ctrl is 0x40 with 0x80.
constexpr uint16_t kModCtrl = 0xC0;
constexpr uint16_t kModAlt = 0x300;
constexpr uint16_t kModShift = 0x3;

// Sorted by frame. A multimap keeps equal keys in insertion order, so events for the same frame
// run in file order. The value is the line's words without the frame number.
std::multimap<uint64_t, std::vector<std::string>> s_events;

// The instance id is kept beside the handle because a device index can shift when other devices
// come or go.
struct Vpad {
    SDL_Joystick* joystick;
    SDL_JoystickID instance;
};
// Used as a stack: detach, button and axis events act on the pad attached last.
std::vector<Vpad> s_vpads;

int vpad_rumble(void*, Uint16 low, Uint16 high) {
    std::printf("vpad rumble %u %u\n", low, high);
    std::fflush(stdout);
    return 0;
}

// Joins the words from from up to, but not including, to with single spaces. This restores names
// that the loader split at spaces.
std::string join(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i)
        text += (i > from ? " " : "") + words[i];
    return text;
}

// The whole string has to be a number: "-5" passes, while "5x" and an empty string fail.
bool parse_int(const std::string& s, long& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// "ctrl+shift" gives 0xC0 | 0x3 = 0xC3. Unknown words add no bits.
uint16_t parse_mods(const std::string& text) {
    uint16_t mods = 0;
    std::stringstream in(text);
    std::string word;
    while (std::getline(in, word, '+')) {
        if (word == "ctrl") mods |= kModCtrl;
        if (word == "alt") mods |= kModAlt;
        if (word == "shift") mods |= kModShift;
    }
    return mods;
}

void vpad_attach(const std::string& name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = kVpadAxes;
    desc.nbuttons = kVpadButtons;
    // Points into name, which the caller keeps alive throughout the attach call.
    desc.name = name.c_str();
    desc.Rumble = vpad_rumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    // A failed attach is reported and the script carries on; the pad list stays as it was.
    if (index < 0) {
        std::fprintf(stderr, "psxcore: vpad attach failed: %s\n", SDL_GetError());
        return;
    }
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (joystick == nullptr) return;
    s_vpads.push_back(Vpad{joystick, SDL_JoystickInstanceID(joystick)});
    // Lets the player assignment take notice of the new pad.
    refresh_player_devices();
}

// Closes the handle, then finds the pad's present index by its instance id. The loop stops at the
// match because detaching changes the device list being walked. Without pads it does nothing.
void vpad_detach(bool refresh) {
    if (s_vpads.empty()) return;
    const Vpad pad = s_vpads.back();
    s_vpads.pop_back();
    SDL_JoystickClose(pad.joystick);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == pad.instance) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    if (refresh) refresh_player_devices();
}

// w is never empty, since the loader demands a word after the frame number. A line that fits no
// form below is ignored without a message.
void apply_event(const std::vector<std::string>& w) {
    const std::string& action = w[0];
    long a = 0, b = 0, c = 0;
    if (action == "quit") {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    } else if (action == "key" && w.size() >= 3) {
        size_t end = w.size();
        uint16_t mods = 0;
        // A last word other than down or up is taken as modifiers. For "key Page Up down ctrl" end
        // drops from 5 to 4, w[3] is the state and words 1 to 2 form the name "Page Up".
        if (w[end - 1] != "down" && w[end - 1] != "up") mods = parse_mods(w[--end]);
        psx_debug_push_host_key(join(w, 1, end - 1).c_str(), w[end - 1] == "down", mods);
    } else if (action == "button" && w.size() == 3) {
        psx_debug_push_host_button(w[1].c_str(), w[2] == "down");
    } else if (action == "mouse" && w.size() == 4 && parse_int(w[1], a) && parse_int(w[2], b) &&
               parse_int(w[3], c)) {
        psx_debug_push_host_mouse(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c));
    } else if (action == "vpad" && w.size() >= 3 && w[1] == "attach") {
        // Tested before the button and axis form, so a two-word name, which also makes four words
        // in total, still attaches a pad.
        vpad_attach(join(w, 2, w.size()));
    } else if (action == "vpad" && w.size() == 2 && w[1] == "detach") {
        vpad_detach(true);
    } else if (action == "vpad" && w.size() == 4 && !s_vpads.empty() && parse_int(w[2], a) &&
               parse_int(w[3], b)) {
        // "vpad axis 0 -32768" sets axis 0 to its lowest value; for a button, 1 presses and 0
        // releases.
        if (w[1] == "button")
            SDL_JoystickSetVirtualButton(s_vpads.back().joystick, static_cast<int>(a),
                                         static_cast<Uint8>(b));
        else if (w[1] == "axis")
            SDL_JoystickSetVirtualAxis(s_vpads.back().joystick, static_cast<int>(a),
                                       static_cast<Sint16>(b));
    }
}

// Takes events up to and including frame, so those for a frame number that was passed over still
// run. Each is erased after it has been applied and cannot run twice.
void apply_events_until(uint64_t frame) {
    while (!s_events.empty() && s_events.begin()->first <= frame) {
        apply_event(s_events.begin()->second);
        s_events.erase(s_events.begin());
    }
}

} // namespace

// Returns 1 when consumed, 0 for an unrelated word and -1 for a missing or bad value. The index
// advances when a value is taken.
int psxcore_input_option(int argc, char** argv, int& i, PsxcoreInputOptions& o) {
    const std::string a = argv[i];
    if (a == "--pad-lock") {
        o.pad_lock = true;
        return 1;
    }
    if (a == "--trace-pad") {
        o.trace_pad = true;
        return 1;
    }
    if (a != "--pad" && a != "--pad-mode" && a != "--events") return 0;
    if (i + 1 >= argc) return -1;
    const std::string value = argv[++i];
    if (a == "--pad") {
        o.pad = value;
    } else if (a == "--events") {
        o.events = value;
    } else {
        if (value != "1" && value != "2") return -1;
        o.pad_mode = value == "1" ? kPadModeAnalog : kPadModeDigital;
    }
    return 1;
}

// Compares with freshly built defaults, so --pad or --pad-mode with its default value counts as
// not given.
bool psxcore_input_options_given(const PsxcoreInputOptions& o) {
    const PsxcoreInputOptions defaults;
    return o.pad != defaults.pad || o.pad_mode != defaults.pad_mode || o.pad_lock || o.trace_pad ||
           !o.events.empty();
}

bool psxcore_input_load(const PsxcoreInputOptions& o) {
    // No script is a normal case and leaves the event list empty.
    if (o.events.empty()) return true;
    std::ifstream f(o.events);
    if (!f) {
        std::fprintf(stderr, "psxcore: cannot read events %s\n", o.events.c_str());
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(f, line); ++number) {
        std::stringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        // Blank lines and lines starting with # are skipped but still counted, so the number in a
        // message matches the file.
        if (words.empty() || words[0][0] == '#') continue;
        long frame = 0;
        // Frame 0 is accepted; its events run in psxcore_input_start together with those for frame
        // 1.
        if (words.size() < 2 || !parse_int(words[0], frame) || frame < 0) {
            std::fprintf(stderr, "psxcore: %s:%d: expected \"frame action ...\"\n",
                         o.events.c_str(), number);
            return false;
        }
        s_events.emplace(static_cast<uint64_t>(frame),
                         std::vector<std::string>(words.begin() + 1, words.end()));
    }
    return true;
}

void psxcore_input_start(const PsxcoreInputOptions& o, const char* argv0) {
    input_mods_state_reset();
    player_input_fill(g_players[0], o.pad, o.pad_mode, -1, kDefaultDeadzone);
    load_input_config(argv0);
    // Set after load_input_config, so both dead zones end at the default whatever was loaded.
    g_players[0].dead_zone = kDefaultDeadzone;
    controller_deadzone = kDefaultDeadzone;
    g_host_pad_mode.controller_mode_locked = o.pad_lock ? 1 : 0;
    g_local_digital_reader_enabled = 1;
    refresh_player_devices();
    // The frame hook applies events one frame ahead, so those for the first frame have to be
    // applied here.
    apply_events_until(kFirstFrame);
}

void psxcore_input_keymap(const char* argv0) {
    load_host_keymap(argv0);
}

void psxcore_input_frame(const PsxcoreInputOptions& o) {
    // Printed before the next events are applied, so the line shows the pad state without them.
    // Port 2 shows as "-" when nothing is connected there.
    if (o.trace_pad) {
        uint8_t sticks[4] = {};
        sio_get_pad_sticks(0, sticks);
        char port2[8] = "-";
        if (sio_get_pad_connected(1))
            std::snprintf(port2, sizeof port2, "%04X", sio_get_pad_buttons_slot(1));
        std::printf("pad frame=%llu buttons=%04X type=%d sticks=%02X,%02X,%02X,%02X port2=%s\n",
                    static_cast<unsigned long long>(s_frame_count), sio_get_pad_buttons_slot(0),
                    sio_get_pad_analog(0), sticks[0], sticks[1], sticks[2], sticks[3], port2);
    }
    // With the counter at 1 this applies the events for frame 2, so they are in place when that
    // frame begins.
    apply_events_until(s_frame_count + 1);
}

// Needs SDL still running. The virtual pads go last and without a refresh, so no player is
// assigned again while input is closing.
void psxcore_input_finish() {
    close_player(g_players[0]);
    dev_gamepads_close_all();
    while (!s_vpads.empty())
        vpad_detach(false);
}
