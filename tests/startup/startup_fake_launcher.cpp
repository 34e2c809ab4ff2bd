// A scripted launcher window for fw-fixture. FW_FAKE_LAUNCHER names a script of lines:
//   call bios_verify|disc_verify|memcard_inspect|disc_prepare <path>   ("" for an empty path)
//   set <field> <value>      out <path>      result <N>
//   call persist_setup <disc|-> <bios|-|"">      call persist_setup_discs <bios|-> <disc>...
//   call generate|rebuild <disc>    call ensure_toolchain <mode> [<zip>]   call
//   toolchain_ready|toolchain_update| toolchain_repair_note                  ("-" is null, "" the
//   empty text)
// Before the script runs it prints "in <field>=<value>" for the settings the host filled, for
// the game description's shortcut pad defaults, direct shortcut and BIOS row, and for its
// code-generation block. Without a script the window cannot be shown (2).
#include "config/config_launcher_records.h"
#include "launcher/launcher_entry.h"
#include "startup_fake_codegen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Returned when the script cannot be opened, and also the starting result of a script that has no
// result line.
constexpr int kNoWindow = 2;

// Pairs a script name with a function that returns a reference to the setting, so one table serves
// both printing the value and changing it.
struct IntField {
    const char* name;
    std::function<int32_t&(RecompLauncherCSettings&)> at;
};

// The function returns a bare pointer, which no longer carries the array's length, so size has to
// repeat the length of that same buffer; writes are bounded by it.
struct TextField {
    const char* name;
    std::function<char*(RecompLauncherCSettings&)> at;
    size_t size;
};

// The order of the table is the order of the printed lines. Settings held per player are reached
// only at the indices given here: input_source, for instance, stands for entry 0 alone.
const std::vector<IntField>& int_fields() {
    using S = RecompLauncherCSettings;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The casts view np_ready, np_mask and np_session as 32-bit signed integers, so a mask
    // with its top bit set prints as a negative number.
    static const std::vector<IntField> fields = {
        {"output_method", [](S& s) -> int32_t& { return s.output_method; }},
        {"window_scale", [](S& s) -> int32_t& { return s.window_scale; }},
        {"fullscreen", [](S& s) -> int32_t& { return s.fullscreen; }},
        {"widescreen", [](S& s) -> int32_t& { return s.widescreen; }},
        {"enable_audio", [](S& s) -> int32_t& { return s.enable_audio; }},
        {"sample_rate", [](S& s) -> int32_t& { return s.sample_rate; }},
        {"volume", [](S& s) -> int32_t& { return s.volume; }},
        {"input_source", [](S& s) -> int32_t& { return s.input_source[0]; }},
        {"deadzone_pct", [](S& s) -> int32_t& { return s.deadzone_pct[0]; }},
        {"pad_mode", [](S& s) -> int32_t& { return s.pad_mode[0]; }},
        {"skip_launcher", [](S& s) -> int32_t& { return s.skip_launcher; }},
        {"aspect", [](S& s) -> int32_t& { return s.aspect; }},
        {"window_width", [](S& s) -> int32_t& { return s.window_width; }},
        {"vsync", [](S& s) -> int32_t& { return s.vsync; }},
        {"frame_interpolation", [](S& s) -> int32_t& { return s.frame_interpolation; }},
        {"interpolation_fps", [](S& s) -> int32_t& { return s.interpolation_fps; }},
        {"ff_speed", [](S& s) -> int32_t& { return s.ff_speed; }},
        {"ff_toggle", [](S& s) -> int32_t& { return s.ff_toggle; }},
        {"skip_fmv", [](S& s) -> int32_t& { return s.skip_fmv; }},
        {"language", [](S& s) -> int32_t& { return s.language; }},
        {"memcard_enabled1", [](S& s) -> int32_t& { return s.memcard_enabled[0]; }},
        {"memcard_enabled2", [](S& s) -> int32_t& { return s.memcard_enabled[1]; }},
        {"disc_index", [](S& s) -> int32_t& { return s.disc_index; }},
        {"multitap", [](S& s) -> int32_t& { return s.multitap; }},
        {"multitap_analog", [](S& s) -> int32_t& { return s.multitap_analog; }},
        {"render_thread", [](S& s) -> int32_t& { return s.render_thread; }},
        {"present_thread", [](S& s) -> int32_t& { return s.present_thread; }},
        {"frame_generation", [](S& s) -> int32_t& { return s.frame_generation; }},
        {"turbo_loads", [](S& s) -> int32_t& { return s.turbo_loads; }},
        {"shortcut_pad0", [](S& s) -> int32_t& { return s.shortcut_pad[0]; }},
        {"shortcut_pad3", [](S& s) -> int32_t& { return s.shortcut_pad[3]; }},
        {"rewind_depth", [](S& s) -> int32_t& { return s.rewind_depth; }},
        {"np_ready",
         [](S& s) -> int32_t& { return reinterpret_cast<int32_t&>(s.netplay_launch.ready); }},
        {"np_slot", [](S& s) -> int32_t& { return s.netplay_launch.player_slot; }},
        {"np_slots", [](S& s) -> int32_t& { return s.netplay_launch.slot_count; }},
        {"np_mask",
         [](S& s) -> int32_t& { return reinterpret_cast<int32_t&>(s.netplay_launch.mask); }},
        {"np_session",
         [](S& s) -> int32_t& { return reinterpret_cast<int32_t&>(s.netplay_launch.session); }},
    };
    return fields;
}

// A new entry needs the size constant its buffer is declared with: a larger one would let a set
// line write past the end, a smaller one would cut texts short.
const std::vector<TextField>& text_fields() {
    using S = RecompLauncherCSettings;
    static const std::vector<TextField> fields = {
        {"bios_path", [](S& s) { return s.bios_path; }, kLauncherPathBytes},
        {"memcard_path1", [](S& s) { return s.memcard_path[0]; }, kLauncherPathBytes},
        {"memcard_path2", [](S& s) { return s.memcard_path[1]; }, kLauncherPathBytes},
        {"gamepad_name", [](S& s) { return s.gamepad_name[0]; }, kGamepadNameBytes},
        {"player_name", [](S& s) { return s.player_name; }, kLauncherNameBytes},
        {"np_bind", [](S& s) { return s.netplay_launch.bind; }, kNetplayLaunchAddressBytes},
        {"np_peer", [](S& s) { return s.netplay_launch.peer; }, kNetplayLaunchAddressBytes},
    };
    return fields;
}

// Takes the settings as non-const only because the table's functions return writable references;
// nothing is changed here.
void print_inputs(RecompLauncherCSettings& s, const RecompLauncherCGameInfo& info) {
    for (const IntField& f : int_fields())
        std::printf("in %s=%d\n", f.name, f.at(s));
    for (const TextField& f : text_fields())
        std::printf("in %s=%s\n", f.name, f.at(s));
    // The four values share one line, such as "1,0,0,2", with a comma before all but the first. A
    // null array prints as 0,0,0,0, the same as four zeros. The line break comes at the start of
    // the next printf.
    std::printf("in shortcut_default_pad=");
    for (int i = 0; i < 4; ++i)
        std::printf("%s%d", i ? "," : "",
                    info.shortcut_default_pad ? info.shortcut_default_pad[i] : 0);
    std::printf("\nin direct_shortcut=%d\nin bios_selectable=%d\n", info.direct_shortcut,
                info.bios_selectable);
    // Version 0 stands for a description without a card interface.
    std::printf("in card_api=%u\n", info.card_api ? info.card_api->version : 0u);
    fake_codegen_print_inputs(info);
}

// Unlike the code-generation progress line, this one prints a negative fraction as it is and a
// null text as "(null)".
void print_progress(void*, float fraction, const char* text) {
    std::printf("progress %.2f %s\n", static_cast<double>(fraction), text ? text : "(null)");
}

// Handles the names fake_codegen_call did not claim; an unknown one prints nothing. The
// description must supply bios_verify, disc_verify and memcard_inspect if a script calls them,
// while disc_prepare may be null.
void call(const std::string& what, const std::string& path, const RecompLauncherCGameInfo& info) {
    if (what == "bios_verify") {
        // Initialised so that a field the callback leaves alone prints a defined value and not
        // leftover stack contents.
        RecompLauncherCBiosVerify v{};
        const int r = info.bios_verify(path.c_str(), &v);
        std::printf("bios_verify result=%d usable=%d recognised=%d needs_prepare=%d message=%s\n",
                    r, v.usable, v.recognised, v.needs_prepare, v.message);
    } else if (what == "disc_verify") {
        RecompLauncherCDiscVerify v{};
        const int r = info.disc_verify(path.c_str(), &v);
        std::printf("disc_verify result=%d verdict=%d serial=%s region=%s identified=%d "
                    "content_ok=%d handoff=%d message=%s\n",
                    r, v.verdict, v.serial, v.region, v.identified, v.content_ok,
                    v.regional_handoff, v.message);
    } else if (what == "disc_prepare") {
        // A null callback is a valid state and gets its own line, so a test can tell "not offered"
        // from a preparation that failed.
        if (info.disc_prepare == nullptr) {
            std::printf("disc_prepare offered=0\n");
            return;
        }
        // Both start empty because the line below prints them whatever the result, even when the
        // callback wrote to neither.
        char out[kLauncherPathBytes] = {}, error[kLauncherPathBytes] = {};
        const int r = info.disc_prepare(path.c_str(), out, sizeof out, error, sizeof error,
                                        print_progress, nullptr);
        std::printf("disc_prepare result=%d out=%s error=%s\n", r, out, error);
    } else if (what == "memcard_inspect") {
        RecompLauncherCMemcard v{};
        const int r = info.memcard_inspect(path.c_str(), &v);
        std::printf("memcard_inspect result=%d formatted=%d used_blocks=%d\n", r, v.formatted,
                    v.used_blocks);
    }
}

// A name found in neither table changes nothing and prints nothing. The names are unique across
// both tables, so at most one setting is written although the loops run to the end.
void set(RecompLauncherCSettings& s, const std::string& name, const std::string& value) {
    // Text that does not start with a number is stored as 0.
    for (const IntField& f : int_fields())
        if (name == f.name) f.at(s) = std::atoi(value.c_str());
    // A value too long for its buffer is cut to size - 1 characters and still terminated. Going
    // through "%s" keeps percent signs in the value literal.
    for (const TextField& f : text_fields())
        if (name == f.name) std::snprintf(f.at(s), f.size, "%s", value.c_str());
}

} // namespace

// Stands in for the window: the script's lines edit the settings in place, fill out_path and
// choose the return value. The unnamed parameters are ignored.
int recomp_launcher_run_window(const char*, RecompLauncherCSettings* settings,
                               RecompLauncherCGameInfo* info, const char*, const char*,
                               char* out_path, size_t out_size) {
    const char* script = std::getenv("FW_FAKE_LAUNCHER");
    // getenv returns null for an unset variable, and a null file name must not reach the stream's
    // constructor.
    std::ifstream in(script ? script : "");
    if (!in) return kNoWindow;
    // Printed before the first script line runs, so the output shows the values the host passed in
    // and not those the script sets.
    print_inputs(*settings, *info);
    int result = kNoWindow;
    std::string line;
    // Lines run in order to the end of the file; a result line does not stop the script, and a
    // later one replaces it. Blank lines and unknown verbs are skipped.
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        // Without a space the position is npos, and npos + 1 wraps to 0, which would make the rest
        // the whole line again; hence the separate case.
        std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (verb == "call") {
            const size_t gap = rest.find(' ');
            // Keeps everything after the name as one text, so "disc_verify My Disc.cue" yields the
            // path "My Disc.cue". The args below split the same text at its spaces, so a
            // code-generation argument cannot contain one.
            std::string path = gap == std::string::npos ? std::string() : rest.substr(gap + 1);
            std::vector<std::string> args;
            // Here at is the space in front of an argument. For "generate a b" it starts at 8, the
            // next space is 10, and the text from 9 with length 1 is "a"; from 10 no space
            // follows, so "b" runs to the end and the loop stops. Two spaces in a row give an
            // empty argument.
            for (size_t at = gap; at != std::string::npos;) {
                const size_t next = rest.find(' ', at + 1);
                args.push_back(
                    rest.substr(at + 1, next == std::string::npos ? next : next - at - 1));
                at = next;
            }
            // Only the path is translated here; args keeps the two quote characters, which
            // arg_or_null needs to tell empty from null.
            if (path == "\"\"") path.clear();
            if (!fake_codegen_call(rest.substr(0, gap), args, *info))
                call(rest.substr(0, gap), path, *info);
        } else if (verb == "set") {
            // The value is all that follows the field name, spaces included. With no value, a text
            // field is emptied and a number becomes 0.
            const size_t gap = rest.find(' ');
            set(*settings, rest.substr(0, gap),
                gap == std::string::npos ? "" : rest.substr(gap + 1));
        } else if (verb == "out") {
            // Cut to the host's buffer size if needed, and still terminated.
            std::snprintf(out_path, out_size, "%s", rest.c_str());
        } else if (verb == "result") {
            result = std::atoi(rest.c_str());
        }
    }
    // Pushes the buffered lines out before control returns to the host, so they do not depend on
    // how the program ends later.
    std::fflush(stdout);
    return result;
}
