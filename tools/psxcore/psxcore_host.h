// psxcore's host-frame options (a test driver until the program's own start-up exists):
//
//   --host              run the host frame at every VBlank: SDL with a 640 x 480 window titled
//                       "psxcore", the audio stream, the software presentation path and pacing
//   --headless          with --host: no window and no audio device (the host frame presents
//                       nothing and never paces)
//   --dump-latency FILE at the end, the latency summary over all opened frames (line 1) and
//                       the dump of the same frames (line 2)
//   --screenshot F NAME ask for a screenshot named NAME (a bare name in the working folder) in
//                       host frame F; at the end "screenshot seq=<n> ok=<0|1>"
//   --log-osd           echo every on-screen notice as "osd frame=<n> ms=<ms>: <text>"
//   --thumbs            after every host frame's own work, the visible display into the
//                       presented-image ring (the presentation paths push nothing there)
//   --fast-forward      lock fast-forward on before the first frame ("TurboToggle")
//   --fullscreen MODE   the window's mode once it opens: 0 windowed, 1 borderless, 2 exclusive
//                       (also the mode the "Fullscreen" key switches to)
//   --trace-window      "window x=<x> y=<y> w=<w> h=<h> mode=<m>" when the window opens (sized
//                       for 4:3 on the display and centred) and after every mode change
//   --notify-loaded-at F  in host frame F (from 1), before it presents, the notice the save-state
//                       service gives after a load
//   --gcp-csv NAME      at the end, the guest cycle profile (installed with the debug server's
//                       CPU context) as CSV into the bare file name NAME, then "gcp csv=<result>
//                       rows=<rows> weight=<weight> period=<period>"
//
// The input options (--pad, --pad-mode, --pad-lock, --events, --trace-pad) are psxcore_input.h's.
//
// With --host the core's mid-frame slot belongs to the audio pump, so the per-VBlank work of the
// other options (the pad script, the screenshot request) runs as a host frame hook, and the frame
// limit of --frames is checked right after each host frame's pump.
#pragma once

#include "psxcore_input.h"

#include <cstdint>
#include <string>

struct PsxcoreHostOptions {
    bool host = false;
    bool headless = false;
    bool log_osd = false;
    bool thumbs = false;
    bool fast_forward = false;
    bool trace_window = false;
    int fullscreen = -1; // -1: not given
    std::string dump_latency;
    uint64_t screenshot_frame = 0;
    std::string screenshot_name;
    std::string gcp_csv;
    uint64_t notify_loaded_at = 0; // 0: never
    PsxcoreInputOptions input;
};

// When argv[i] is one of these options, consumes it (and its values) and returns 1; 0 for any
// other argument, -1 for a missing or malformed value.
int psxcore_host_option(int argc, char** argv, int& i, PsxcoreHostOptions& o);
// Whether an option that needs --host was given.
bool psxcore_host_options_given(const PsxcoreHostOptions& o);
// Brings up SDL, audio, the window and the renderer, the player's input (from `argv0`'s folder),
// and registers the host frame; `pad_hook`
// runs once per host frame and `frame_limit` (0 for none) ends the run after host frame N + 1.
// False after a message.
bool psxcore_host_start(const PsxcoreHostOptions& o, const char* argv0, void (*pad_hook)(),
                        uint64_t frame_limit);
// Prints and writes what the options ask for, then shuts SDL down; false when a file cannot be
// written.
bool psxcore_host_finish(const PsxcoreHostOptions& o);
