// Host input, pause, window and display settings: the commands post ordinary SDL events and use
// the host frame's services, so injected input takes the same road as a player's.
#include "debug/debug_commands.h"
#include "debug/debug_pictures.h"
#include "debug/debug_requests.h"

#include "host/host_jogcon.h"
#include "host/host_keymap.h"
#include "host/host_look.h"
#include "host/host_mod_present.h"
#include "host/host_osd.h"
#include "host_base/host_menu_host.h"
#include "host_base/host_services.h"
#include "psx/ports/host_shot.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned kNameArgMax = 64;
constexpr unsigned kPathArgMax = 512;
constexpr int kToggleStateMax = 256;
constexpr size_t kMenuHostMax = 768;
constexpr int kDigitKeys = 10;
// Key numbers 110 to 112 map onto character codes 98 to 100. The two ranges must stay the same
// length as long as the mapping is a plain offset.
constexpr int kLetterKeyFirst = 110;
constexpr int kLetterKeyLast = 112;
constexpr int kLetterCodeFirst = 98;
constexpr int kPercent = 100;
constexpr uint32_t kModifierMask = 0xFFFF;

} // namespace

// A "down" of 0 or more posts that one event. Without it, or with a negative value, the command
// posts a press and then a release, and the release is posted only if the press was accepted.
void debug_cmd_host_key(int id, const char* line) {
    char name[kNameArgMax] = {};
    json_get_str(line, "name", name, sizeof name);
    const int down = json_get_int(line, "down", -1);
    // The mask keeps the low 16 bits before the value is narrowed, so a "mod" of -1 becomes
    // 0xFFFF.
    const auto mod =
        static_cast<uint16_t>(static_cast<uint32_t>(json_get_int(line, "mod", 0)) & kModifierMask);
    int ok = 0;
    if (down >= 0)
        ok = psx_debug_push_host_key(name, down, mod);
    else
        ok = psx_debug_push_host_key(name, 1, mod) && psx_debug_push_host_key(name, 0, mod);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, ok ? "true" : "false");
}

// Works like debug_cmd_host_key but without modifiers, and any positive "down" is passed on as 1.
void debug_cmd_host_button(int id, const char* line) {
    char name[kNameArgMax] = {};
    json_get_str(line, "name", name, sizeof name);
    const int down = json_get_int(line, "down", -1);
    int ok = 0;
    if (down >= 0)
        ok = psx_debug_push_host_button(name, down != 0);
    else
        ok = psx_debug_push_host_button(name, 1) && psx_debug_push_host_button(name, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, ok ? "true" : "false");
}

// Members left out count as 0, so a request with only "wheel" still sends x 0 and y 0 along with
// it.
void debug_cmd_host_mouse(int id, const char* line) {
    const int ok = psx_debug_push_host_mouse(json_get_int(line, "x", 0), json_get_int(line, "y", 0),
                                             json_get_int(line, "wheel", 0));
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, ok ? "true" : "false");
}

// An "on" of 1 pushes a pause under the name "debug" and 0 pops one. Any other value, or none,
// changes nothing, which lets a client read the depth alone.
void debug_cmd_host_pause(int id, const char* line) {
    int on = 0;
    int ok = 1;
    if (json_int_present(line, "on", &on)) {
        if (on == 1)
            ok = psx_host_pause_push("debug");
        else if (on == 0)
            psx_host_pause_pop();
    }
    // The depth is read after the push or pop, so the reply shows its effect. Only a push can turn
    // "ok" false.
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, ok ? "true" : "false",
                          psx_host_pause_depth());
}

// Digits 0 to 9 become their character codes, and 110 to 112 are shifted: key 111 gives 98 + (111
// - 110) = 99. Any other key leaves the code at -1, so no toggle is called and the reply says
// false.
void debug_cmd_debug_key(int id, const char* line) {
    const int key = json_get_int(line, "key", -1);
    int code = -1;
    if (key >= 0 && key < kDigitKeys)
        code = '0' + key;
    else if (key >= kLetterKeyFirst && key <= kLetterKeyLast)
        code = kLetterCodeFirst + (key - kLetterKeyFirst);
    // Zero-filled so that the reply still holds a valid empty string when no toggle is called.
    char state[kToggleStateMax] = {};
    const int ok = code >= 0 ? psx_debug_toggle_key(code, state, sizeof state) : 0;
    // The state text keeps its own rule: quote and backslash become an apostrophe.
    for (char& c : state)
        if (c == '"' || c == '\\') c = '\'';
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", id, ok ? "true" : "false",
                          state);
}

// The helper writes bare members, because the format below supplies the braces and the comma
// before them. It therefore has to deliver at least one member for the reply to parse.
void debug_cmd_menu_host(int id, const char*) {
    char members[kMenuHostMax] = {};
    psx_debug_menu_host_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}

// A missing "w" or "h" reads as -1, which lies outside the accepted range and so ends in the same
// error as a bad size. The reply repeats the requested size and does not measure the window.
void debug_cmd_window_size(int id, const char* line) {
    const int w = json_get_int(line, "w", -1);
    const int h = json_get_int(line, "h", -1);
    if (!psx_debug_window_size(w, h)) return send_error(id, "need a window and 64<=w,h<=16384");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}

// Each argument may be left out on its own. The current state is read first so that the setter,
// which takes both values, can be given the old one for whatever is missing.
void debug_cmd_scanline(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    const int pct = json_get_int(line, "pct", -1);
    float strength = 0.0f;
    const int current = psx_video_get_scanlines(&strength);
    // A "pct" outside 0 to 100 counts as missing and keeps the strength; 35 becomes 0.35.
    psx_video_set_scanlines(on >= 0 ? (on != 0) : current, pct >= 0 && pct <= kPercent
                                                               ? static_cast<float>(pct) / kPercent
                                                               : strength);
    // Reading the state back makes the reply show what the setter kept. Rounding matters here,
    // since truncation could turn a slightly low float into one percent less.
    const int now = psx_video_get_scanlines(&strength);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, now,
                          static_cast<int>(std::lround(strength * kPercent)));
}

// A missing term is -1, which becomes 4294967295 as unsigned. That is far above the limit of 99,
// so the range check refuses it without a separate test for presence.
void debug_cmd_display_aspect(int id, const char* line) {
    const int num = json_get_int(line, "num", -1);
    const int den = json_get_int(line, "den", -1);
    const int adaptive = json_get_int(line, "adaptive", 0);
    if (!psx_debug_display_aspect(static_cast<unsigned>(num), static_cast<unsigned>(den), adaptive))
        return send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num,
                          den, adaptive ? 1 : 0);
}

void debug_cmd_present_shot(int id, const char* line) {
    char buffer[kPathArgMax];
    const char* path =
        json_get_str(line, "path", buffer, sizeof buffer) ? buffer : "psx_present_shot.png";
    // The sequence number is taken before the request is staged, so a client can compare it with
    // later present_shot_seq replies to see when it has moved on.
    const uint32_t seq = present_shot_seq();
    if (!debug_path_accept(path) || !present_shot_request(path))
        return send_error(id, "present_shot unavailable (headless, or the Vulkan backend which "
                              "has no present readback)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":%s,\"staged\":true,\"seq\":%d}", id,
                          debug_reply_path(path).c_str(), static_cast<int>(seq));
}

void debug_cmd_present_shot_seq(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id,
                          static_cast<int>(present_shot_seq()), present_shot_ok());
}

// Unlike present_shot, this writes the PNG before it replies, so "ok" means the file has been
// published and nothing needs polling. The path has no default.
void debug_cmd_host_osd_shot(int id, const char* line) {
    char path[kPathArgMax];
    if (json_get_str(line, "path", path, sizeof path) == nullptr)
        return send_error(id, "need path");
    uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    // Pointer and sizes are tested besides the result, because the conversion below reads w * h
    // pixels.
    if (!host_osd_image(&pixels, &w, &h) || pixels == nullptr || w <= 0 || h <= 0)
        return send_error(id, "no host OSD text image");
    // Both factors are widened first, so the product is not computed in int.
    const auto rgb = debug_pixels_to_rgb(pixels, static_cast<size_t>(w) * static_cast<size_t>(h));
    if (!rgb) return send_error(id, "alloc failed");
    if (debug_png_publish(path, rgb.get(), w, h) != DiagPublish::ok)
        return send_error(id, "png write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}
