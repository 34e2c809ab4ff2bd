/*
 * Runs the emulator core under an SDL host frame: it parses the host options, opens audio and a
 * window or a headless session, does the per-frame work and writes the end reports.
 * psxcore_host_start stores the options pointer, the pad hook and the frame limit in file statics,
 * then installs callbacks that read them. From there control arrives through the VBlank callback,
 * the mid-frame pump and the frame hook. psxcore_host_finish removes the VBlank callback, prints
 * the reports and takes SDL down. The window, renderer and texture live in g_host_session.
 */
#include "psxcore_host.h"

#include "startup/startup_sw_present.h"

#include "host/host_cadence.h"
#include "host/host_disc_tray.h"
#include "host/host_frame.h"
#include "host/host_latency.h"
#include "host/host_osd.h"
#include "host/host_present.h"
#include "host/host_runtime_menu.h"
#include "host/host_savestate_notice.h"
#include "host/host_turbo.h"
#include "host/host_window.h"
#include "host_base/host_services.h"
#include "host_base/host_session.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_scheduler.h"
#include "psx/gpu/gpu.h"
#include "psx/ports/host_shot.h"
#include "psx/ports/psx_netplay.h"
#include "psx/spu/audio_trace.h"
#include "psx/spu/sdl_audio.h"
#include "psx/trace/host_cycle_profile.h"
#include "psx/trace/host_present_image_ring.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kAspectNum = 4;
constexpr int kAspectDen = 3;
constexpr int kDiscInsertedMs = 2500;
constexpr int kTextureHeight = 576;
// Size of the one buffer that holds first the latency summary and then the dump.
constexpr int kLatencyBufferBytes = 1 << 20;
constexpr int kMaxLatencyFrames = static_cast<int>(kLatencyRingCapacity);

// May be null, in which case frame_hook skips it.
void (*s_pad_hook)() = nullptr;
uint64_t s_frame_limit = 0;
// Points at the caller's options without copying them, so they must outlive the run. It is null
// until psxcore_host_start sets it, and frame_hook and trace_window read it without a test.
const PsxcoreHostOptions* s_options = nullptr;

void log_osd(const char* text, int ms) {
    std::printf("osd frame=%llu ms=%d: %s\n", static_cast<unsigned long long>(s_frame_count), ms,
                text);
    std::fflush(stdout);
}

// "window x=.. y=.. w=.. h=.. mode=.." after the window opens and after every mode change.
void trace_window() {
    // Starts at -1, which is no window mode, so the first call with an open window prints. Later
    // calls print when the mode differs from the last one traced; without a window nothing is
    // printed or remembered.
    static int traced_mode = -1;
    if (!s_options->trace_window || g_host_session.sdl_window == nullptr ||
        traced_mode == host_window_fullscreen_mode())
        return;
    traced_mode = host_window_fullscreen_mode();
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(g_host_session.sdl_window, &x, &y);
    SDL_GetWindowSize(g_host_session.sdl_window, &w, &h);
    std::printf("window x=%d y=%d w=%d h=%d mode=%d\n", x, y, w, h, traced_mode);
    std::fflush(stdout);
}

// The tray's notice for a swapped disc, as start-up shows it.
void disc_inserted(void*, int disc, const char*) {
    char text[32];
    std::snprintf(text, sizeof text, "Disc %d inserted", disc);
    host_osd_push(text, kDiscInsertedMs);
}

// Host pauses are refused while a netplay session runs.
int refuse_pause_in_netplay() {
    return psx_netplay_active() ? 1 : 0;
}

// --thumbs: the visible display of this frame into the presented-image ring, tagged with the
// frame counter, so the ring's debug commands have images to show.
void push_thumbnail() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // A blanked or empty display pushes no image for this frame; the test also keeps negative
    // sizes out of the allocation below.
    if (info.disabled || info.width <= 0 || info.visible_height <= 0) return;
    // The cast makes the product size_t before multiplying; 640 by 480 gives 307200 pixels, stored
    // row by row without gaps.
    std::vector<uint32_t> pixels(static_cast<size_t>(info.width) * info.visible_height);
    for (int y = 0; y < info.visible_height; ++y)
        for (int x = 0; x < info.width; ++x)
            pixels[static_cast<size_t>(y) * info.width + x] = gpu_display_pixel_argb(&info, x, y);
    // The tag is the low 32 bits of the frame counter.
    present_image_ring_push_argb(static_cast<int32_t>(static_cast<uint32_t>(s_frame_count)),
                                 pixels.data(), info.width, info.visible_height, info.width);
}

// Registered as the host frame hook. Scripted input is applied before the pad hook runs, and the
// screenshot request and load notice follow.
void frame_hook() {
    trace_window();
    if (s_options->thumbs) push_thumbnail();
    psxcore_input_frame(s_options->input);
    if (s_pad_hook != nullptr) s_pad_hook();
    // The frame is compared for equality, so the request is made in that frame and not made up for
    // later.
    if (!s_options->screenshot_name.empty() && s_frame_count == s_options->screenshot_frame)
        present_shot_request(s_options->screenshot_name.c_str());
    // As the save-state service does after a load, before this frame presents.
    if (s_options->notify_loaded_at != 0 && s_frame_count == s_options->notify_loaded_at)
        psx_frontend_on_savestate_loaded();
}

// Takes the core's mid-frame slot. Audio is pumped first, so the frame that ends the run still
// gets its sound. The test is greater-than: a limit of 10 asks for the end once the VBlank count
// reaches 11.
void pump_then_check_limit() {
    sdl_audio_pump_midframe();
    if (s_frame_limit != 0 && g_irq_check.process.g_vblank_raise_count > s_frame_limit)
        psx_request_return_to_lobby();
}

// Accepts plain decimal digits up to the end of the string. "12x", "-1", an empty string and a
// number too large for 64 bits fail. On "12x" the value 12 has already been stored in out, so
// callers must go by the result.
bool parse_count(const char* s, uint64_t* out) {
    auto [end, ec] = std::from_chars(s, s + std::strlen(s), *out);
    return ec == std::errc() && *end == '\0' && end != s;
}

bool open_window() {
    // Both hints have to be set before SDL starts. The first lets pads report while the window
    // lacks focus; the second keeps SDL from catching SIGINT and SIGTERM, so Ctrl+C ends the
    // process as usual.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    sdl_audio_startup(false, 0);
    // Zeros go in, and the call fills in a 4:3 size for the window.
    int width = 0, height = 0;
    clamp_window_aspect(&width, &height, kAspectNum, kAspectDen);
    g_host_session.sdl_window = SDL_CreateWindow("psxcore", width, height, SDL_WINDOW_RESIZABLE);
    if (g_host_session.sdl_window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_SetWindowPosition(g_host_session.sdl_window, SDL_WINDOWPOS_CENTERED,
                          SDL_WINDOWPOS_CENTERED);
    // The mode state starts fresh before the first trace, so the opening line describes the window
    // before --fullscreen is applied.
    s_window_fullscreen = PsxWindowFullscreen{};
    trace_window();
    // Both -1 (not given) and 0 (windowed) skip the switch. A failed switch is reported but does
    // not stop the start.
    if (s_options->fullscreen > 0) {
        g_host_session.fullscreen = s_options->fullscreen;
        if (psx_window_fullscreen_set(g_host_session.sdl_window, &s_window_fullscreen,
                                      g_host_session.fullscreen) != 0)
            std::fprintf(stderr, "Fullscreen setup failed: %s\n", SDL_GetError());
        trace_window();
    }
    refresh_host_display_cadence(1, 1);
    g_host_session.video_scale = 1;
    g_host_session.video_aa = 0;
    return open_software_presentation(g_host_session.sdl_window, width);
}

bool write_latency(const std::string& path) {
    // Covers the frames recorded so far, up to the ring's capacity. With none recorded, the full
    // capacity is used as the window instead of 0.
    const int frames = static_cast<int>(std::min<uint64_t>(latency_ring_head(), kMaxLatencyFrames));
    const int window = frames > 0 ? frames : kMaxLatencyFrames;
    std::vector<char> buffer(kLatencyBufferBytes);
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    latency_ring_summary_json(buffer.data(), kLatencyBufferBytes, window);
    std::fprintf(f, "%s\n", buffer.data());
    latency_ring_dump_json(buffer.data(), kLatencyBufferBytes, window);
    std::fprintf(f, "%s\n", buffer.data());
    // Closing writes out what stdio still buffers, so a failure of that last write also gives
    // false.
    return std::fclose(f) == 0;
}

} // namespace

// --host itself is left out, since this asks about options that depend on it. Fullscreen 0 counts
// as given because the unset value is -1.
bool psxcore_host_options_given(const PsxcoreHostOptions& o) {
    return o.headless || o.log_osd || o.thumbs || o.fast_forward || o.trace_window ||
           o.fullscreen >= 0 || !o.dump_latency.empty() || !o.screenshot_name.empty() ||
           !o.gcp_csv.empty() || o.notify_loaded_at != 0 || psxcore_input_options_given(o.input);
}

// The input options are tried first, and their 1 or -1 is passed on as it is. On success i rests
// on the last word consumed, so the caller's loop still has to step past it.
int psxcore_host_option(int argc, char** argv, int& i, PsxcoreHostOptions& o) {
    if (const int input = psxcore_input_option(argc, argv, i, o.input); input != 0) return input;
    const std::string a = argv[i];
    if (a == "--host") {
        o.host = true;
    } else if (a == "--headless") {
        o.headless = true;
    } else if (a == "--log-osd") {
        o.log_osd = true;
    } else if (a == "--thumbs") {
        o.thumbs = true;
    } else if (a == "--fast-forward") {
        o.fast_forward = true;
    } else if (a == "--trace-window") {
        o.trace_window = true;
    } else if (a == "--fullscreen") {
        if (i + 1 >= argc) return -1;
        const std::string mode = argv[++i];
        // Just the one-character words 0, 1 and 2 get through, which makes the digit subtraction
        // below exact.
        if (mode != "0" && mode != "1" && mode != "2") return -1;
        o.fullscreen = mode[0] - '0';
    } else if (a == "--notify-loaded-at") {
        // 0 is refused because the field uses it for "never". The index moves after the value has
        // been accepted.
        if (i + 1 >= argc || !parse_count(argv[i + 1], &o.notify_loaded_at) ||
            o.notify_loaded_at == 0)
            return -1;
        ++i;
    } else if (a == "--gcp-csv") {
        if (i + 1 >= argc) return -1;
        o.gcp_csv = argv[++i];
    } else if (a == "--dump-latency") {
        if (i + 1 >= argc) return -1;
        o.dump_latency = argv[++i];
    } else if (a == "--screenshot") {
        // Needs two words after the option, a frame and a name.
        if (i + 2 >= argc || !parse_count(argv[i + 1], &o.screenshot_frame)) return -1;
        o.screenshot_name = argv[i + 2];
        i += 2;
    } else {
        return 0;
    }
    return 1;
}

bool psxcore_host_start(const PsxcoreHostOptions& o, const char* argv0, void (*pad_hook)(),
                        uint64_t frame_limit) {
    // The events script is read before anything is opened, so a bad one fails without a window or
    // audio device.
    if (!psxcore_input_load(o.input)) return false;
    // Must be set before open_window, which reads the options through this pointer.
    s_options = &o;
    s_pad_hook = pad_hook;
    psx_host_pause_set_refuse_probe(refuse_pause_in_netplay);
    psx_disc_tray_reset_session();
    psx_disc_tray_set_host_hook(disc_inserted, nullptr);
    psx_runtime_menu_init();
    s_frame_limit = frame_limit;
    g_host_session.headless = o.headless;
    if (o.headless) {
        sdl_audio_startup(true, 0);
        std::printf("fenwarp: headless frontend enabled\n");
    } else if (!open_window()) {
        return false;
    }
    present_session_reset();
    // The counter restarts before input and hooks are set up, because both work by frame number.
    s_frame_count = 0;
    psxcore_input_start(o.input, argv0);
    psx_set_midframe_audio_pump(pump_then_check_limit);
    mod_register_frame_hook(frame_hook);
    if (o.log_osd) host_osd_set_push_observer(log_osd);
    if (o.fast_forward) fast_forward_toggle_flip();
    psxcore_input_keymap(argv0);
    if (pad_hook != nullptr) pad_hook(); // the first frame's word
    std::fflush(stdout);
    // Installed last, so the first VBlank finds input, hooks and presentation ready. The failure
    // returns above leave it uninstalled.
    gpu_set_vblank_callback(sdl_vblank_present);
    return true;
}

bool psxcore_host_finish(const PsxcoreHostOptions& o) {
    // Presentation stops before the reports and the teardown, so no VBlank can draw with objects
    // being destroyed.
    gpu_set_vblank_callback(nullptr);
    bool ok = true;
    // A failed dump changes the result but not the flow: the other reports and the teardown still
    // run.
    if (!o.dump_latency.empty() && !write_latency(o.dump_latency)) {
        std::fprintf(stderr, "psxcore: cannot write latency dump %s\n", o.dump_latency.c_str());
        ok = false;
    }
    if (!o.screenshot_name.empty())
        std::printf("screenshot seq=%u ok=%d\n", present_shot_seq(), present_shot_ok());
    if (!o.gcp_csv.empty()) {
        uint64_t rows = 0, weight = 0;
        const int result =
            guest_cycle_profile_write_csv(o.gcp_csv.c_str(), 0, UINT32_MAX, &rows, &weight);
        std::printf("gcp csv=%d rows=%llu weight=%llu period=%u\n", result,
                    static_cast<unsigned long long>(rows), static_cast<unsigned long long>(weight),
                    guest_cycle_profile_period());
    }
    AudioTraceStats stats{};
    audio_trace_get_stats(&stats);
    std::printf("audio tap2 frames=%llu nonzero=%llu\n",
                static_cast<unsigned long long>(stats.frames[2]),
                static_cast<unsigned long long>(stats.nonzero_frames[2]));
    std::fflush(stdout);
    // Input closes its pads and joysticks through SDL, so this has to come before SDL_Quit.
    psxcore_input_finish();
    psx_sdl_audio_close();
    // Goes from texture to renderer to window. Destroying a renderer frees its textures, so the
    // opposite order would leave a dead texture handle to destroy.
    if (g_host_session.sdl_texture != nullptr) SDL_DestroyTexture(g_host_session.sdl_texture);
    if (g_host_session.sdl_renderer != nullptr) SDL_DestroyRenderer(g_host_session.sdl_renderer);
    if (g_host_session.sdl_window != nullptr) SDL_DestroyWindow(g_host_session.sdl_window);
    // Cleared so that later null tests see no window, renderer or texture.
    g_host_session.sdl_texture = nullptr;
    g_host_session.sdl_renderer = nullptr;
    g_host_session.sdl_window = nullptr;
    SDL_Quit();
    return ok;
}
