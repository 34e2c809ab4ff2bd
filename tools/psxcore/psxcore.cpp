/*
 * Boots a PlayStation machine from a BIOS image, runs it until something asks it to stop, then
 * prints or writes the state that the command line asked for. The options are gathered in one
 * record, partly by the parsers of the neighbouring modules, and the main function takes that
 * record through set-up, the scheduler run and the finishing steps in a fixed order. Memory and
 * the BIOS back end come before the devices and the CPU context, and dumps that need the renderer
 * come before it is shut down. Per-frame work hangs on a callback without arguments, so the frame
 * limit and the recording choice are kept in file-level variables. A usage error ends with status
 * 2, a failed step with 1.
 */
#include "psxcore.h"
#include "psxcore_boot.h"
#include "psxcore_game.h"
#include "psxcore_host.h"
#include "psxcore_overlay.h"
#include "psxcore_pgxp.h"
#include "psxcore_savestate.h"
#include "psxcore_sites.h"
#include "psxcore_watchdog.h"

#include "debug/debug_frame_records.h"
#include "debug/debug_server.h"
#include "gl/gl_renderer.h"
#include "gl/gl_window.h"
#include "psx/core/psx_mod_debug_request.h"
#include "psx/trace/debug_crash.h"
#include "psx/trace/debug_parity_trace.h"
#include "startup/startup_bios_choice.h"
#include "startup/startup_bios_match.h"
#include "startup/startup_exit.h"
#include "startup/startup_guest_setup.h"
#include "startup/startup_layers.h"
#include "startup/startup_paths.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_fs.h"
#include "psx/core/psx_bios_hle.h"
#include "psx/core/psx_bios_module.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_hle_poll_skip.h"
#include "psx/core/psx_idle_skip.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_precise_slice.h"
#include "psx/core/psx_scheduler.h"
#include "psx/core/psx_timers.h"
#include "psx/core/psx_wait_loop.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gr_backend.h"
#include "psx_bios_backend.h"
#include "psx_cpu_state.h"
#include "savestate/api/netplay_digest.h"
#include "savestate/api/psx_selfcheck.h"
#include "util/psx_hash.h"
#include "util/util_heap_table.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// The MIPS reset address, in the uncached segment through which the BIOS ROM is seen, so the run
// starts with the BIOS's own first instruction.
constexpr uint32_t kResetVector = 0xBFC00000;
// Bit 22 of the status register. While it is set, exceptions go to the vectors in ROM, as those in
// RAM hold no handlers yet. All other bits are 0, so interrupts start disabled.
constexpr uint32_t kBootStatus = 0x00400000; // boot exception vectors
constexpr int kGlWindowW = 640, kGlWindowH = 480;

// The index is the MIPS register number, which dump_regs uses for both the name and the value, so
// the order must not change.
constexpr const char* kRegNames[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
    "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
    "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};

struct Options {
    std::string bios;
    // Optional because 0 is a valid request: "--frames 0" stops at the first VBlank, while an
    // absent option sets no limit.
    std::optional<uint64_t> frames;
    bool fast_boot = false;
    PsxcoreBootOptions boot;
    PsxcoreHostOptions host;
    PsxcorePgxpOptions pgxp;
    PsxcoreOverlayOptions overlay;
    PsxcoreSiteOptions sites;
    PsxcoreSavestateOptions savestate;
    PsxcoreWatchdogOptions watchdog;
    bool dump_regs = false;
    bool dump_stats = false;
    bool dump_interp_insns = false;
    bool dump_heap_tables = false;
    bool dump_code_stats = false;
    bool dump_digests = false;
    // For this and the other dump paths, an empty string means that the dump was not asked for.
    std::string dump_ram;
    std::string dump_vram;
    std::string dump_display;
    // Optional for the same reason as frames, since port 0 is accepted and must differ from no
    // debug server.
    std::optional<uint16_t> debug_port;
    bool record_frames = false;
    bool opengl = false;
    bool gl_dual = false;
    bool no_dither = false;
    bool gl_vram_diff = false;
    std::string dump_vram_words;
};

// Returns the exit code for a bad command line, so callers can report and leave in one statement;
// in parse the int converts to the optional result.
int usage(const char* message) {
    std::fprintf(stderr, "psxcore: %s\n", message);
    std::fprintf(
        stderr,
        "usage: psxcore --bios FILE [--disc IMAGE] [--frames N] [--fast-boot] [--bios-hle]\n"
        "               [--pad-script FILE] [--memcard-dir DIR] [--dump-hle-ring]\n"
        "               [--dump-state-digest]\n"
        "               [--mods ROOT --game-id ID [--exe PATH] [--mods-report]]\n"
        "               [--game-options TOML --options-file PATH]\n"
        "               [--host [--headless] [--dump-latency FILE] [--screenshot F NAME]\n"
        "                [--log-osd] [--thumbs] [--fast-forward] [--pad DEVICE] [--pad-mode 1|2]\n"
        "                [--pad-lock] [--events FILE] [--trace-pad] [--fullscreen 0|1|2]\n"
        "                [--trace-window] [--gcp-csv NAME]\n"
        "                [--notify-loaded-at F]]\n"
        "               [--dump-regs] [--dump-stats] [--dump-code-stats] [--dump-interp-insns]\n"
        "               [--dump-heap-tables]\n"
        "               [--dump-ram FILE] [--dump-vram FILE.png] [--dump-display FILE.png]\n"
        "               [--dump-digests]\n"
        "               [--debug-port N] [--record-frames] [--pgxp] [--dump-pgxp]\n"
        "               [--watchdog] [--stall F:MS[:N]]\n"
        "               [--game-config FILE] [--immediate-selector GROUP=N ...]\n"
        "               [--renderer software|opengl] [--gl-dual] [--no-dither]\n"
        "               [--gl-vram-diff] [--dump-vram-words FILE]\n"
        "               [--overlay-cache DIR [--overlay-game ID] [--overlay-config-hash HEX]]\n"
        "               [--overlay-publish PATH] [--dump-overlay-stats] [--dump-overlay WHAT]\n"
        "               [--overlay-fp-file FILE] [--overlay-capture FILE [--overlay-history DIR]]\n"
        "               [--overlay-autocompile CMD [--overlay-autocompile-cwd DIR]]\n"
        "               [--savestate-dir DIR] [--dump-overlay save_states:SLOT:FILE|rewind:FILE]\n"
        "       psxcore exe-check FILE\n"
        "       psxcore shard-manifest FILE\n");
    return 2;
}

// Parses the command line; returns an exit code (2) on error.
std::optional<int> parse(int argc, char** argv, Options& o) {
    // Each module's parser gets the first look at an argument. A negative answer is an error, a
    // positive one means the argument was taken, and 0 passes it to the next parser. The loop
    // steps over values only for the options in the chain at its end, and an argument that reaches
    // that chain's last branch is unknown.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        const int boot = psxcore_boot_option(argc, argv, i, o.boot);
        if (boot < 0) return usage(("missing value for " + a).c_str());
        if (boot > 0) continue;
        const int host = psxcore_host_option(argc, argv, i, o.host);
        if (host < 0) return usage(("missing or bad value for " + a).c_str());
        if (host > 0) continue;
        // This parser gets the argument alone, so its options take no value, and no error answer
        // is looked for.
        if (psxcore_pgxp_option(argv[i], o.pgxp) > 0) continue;
        // Before the loader's options: --dump-overlay save_states:... and rewind:... are ours.
        const int savestate = psxcore_savestate_option(argc, argv, i, o.savestate);
        if (savestate < 0) return usage(("missing or bad value for " + a).c_str());
        if (savestate > 0) continue;
        const int overlay = psxcore_overlay_option(argc, argv, i, o.overlay);
        if (overlay < 0) return usage(("missing value for " + a).c_str());
        if (overlay > 0) continue;
        const int watchdog = psxcore_watchdog_option(argc, argv, i, o.watchdog);
        if (watchdog < 0) return usage(("missing or bad value for " + a).c_str());
        if (watchdog > 0) continue;
        const int sites = psxcore_sites_option(argc, argv, i, o.sites);
        if (sites < 0) return usage(("missing or bad value for " + a).c_str());
        if (sites > 0) continue;
        // has_value is part of the condition so that an option standing last on the line falls
        // through to the "missing value" branch. A new option with a value therefore has to be
        // added in both places.
        if (a == "--bios" && has_value) {
            o.bios = argv[++i];
        } else if (a == "--frames" && has_value) {
            const char* s = argv[++i];
            uint64_t n = 0;
            // from_chars accepts neither a sign nor leading blanks for an unsigned type, so "-1"
            // and "" fail. "12x" stops at the x and is caught by the end test, and a number beyond
            // 64 bits is reported through ec.
            auto [end, ec] = std::from_chars(s, s + std::strlen(s), n);
            if (ec != std::errc() || *end != '\0' || end == s)
                return usage("--frames needs a non-negative whole number");
            o.frames = n;
        } else if (a == "--debug-port" && has_value) {
            const char* s = argv[++i];
            uint16_t port = 0;
            // The 16-bit type does the range check: 65535 passes, 65536 comes back as out of
            // range.
            auto [end, ec] = std::from_chars(s, s + std::strlen(s), port);
            if (ec != std::errc() || *end != '\0' || end == s)
                return usage("--debug-port needs a port number from 0 to 65535");
            o.debug_port = port;
        } else if (a == "--record-frames") {
            o.record_frames = true;
        } else if (a == "--fast-boot") {
            o.fast_boot = true;
        } else if (a == "--dump-regs") {
            o.dump_regs = true;
        } else if (a == "--dump-stats") {
            o.dump_stats = true;
        } else if (a == "--dump-interp-insns") {
            o.dump_interp_insns = true;
        } else if (a == "--dump-heap-tables") {
            o.dump_heap_tables = true;
        } else if (a == "--dump-code-stats") {
            o.dump_code_stats = true;
        } else if (a == "--dump-digests") {
            o.dump_digests = true;
        } else if (a == "--dump-ram" && has_value) {
            o.dump_ram = argv[++i];
        } else if (a == "--dump-vram" && has_value) {
            o.dump_vram = argv[++i];
        } else if (a == "--dump-display" && has_value) {
            o.dump_display = argv[++i];
        } else if (a == "--renderer" && has_value) {
            const std::string r = argv[++i];
            if (r != "software" && r != "opengl")
                return usage("--renderer needs software or opengl");
            // Assigned rather than only set, so the last --renderer on the line wins.
            o.opengl = r == "opengl";
        } else if (a == "--gl-dual") {
            o.gl_dual = true;
        } else if (a == "--no-dither") {
            o.no_dither = true;
        } else if (a == "--gl-vram-diff") {
            o.gl_vram_diff = true;
        } else if (a == "--dump-vram-words" && has_value) {
            o.dump_vram_words = argv[++i];
        } else if (a == "--bios" || a == "--frames" || a == "--dump-ram" || a == "--dump-vram" ||
                   a == "--dump-display" || a == "--debug-port" || a == "--renderer" ||
                   a == "--dump-vram-words") {
            return usage(("missing value for " + a).c_str());
        } else {
            return usage(("unknown argument " + a).c_str());
        }
    }
    // The checks on combinations wait until the whole line has been read, so the order of the
    // options makes no difference.
    if (o.bios.empty()) return usage("--bios FILE is required");
    const PsxcoreHostOptions& h = o.host;
    if (!h.host && psxcore_host_options_given(h))
        return usage(
            "--headless, --dump-latency, --screenshot, --log-osd, --thumbs, --fast-forward, --pad, "
            "--pad-mode, --pad-lock, --events, --trace-pad, --fullscreen, "
            "--trace-window, --gcp-csv and --notify-loaded-at need --host");
    // With --host the host frame owns the frame counter.
    if (h.host && o.record_frames) return usage("--record-frames cannot be used with --host");
    // An empty result means that the run may go on; psxcore_main returns any value it finds as the
    // exit status.
    return std::nullopt;
}

// --frames N: the run stops at the (N+1)-th VBlank event, so a handler counting VBlanks has
// seen N of them. psxcore has no audio; the pump slot runs once after each VBlank event's work.
uint64_t s_frame_limit = 0;

// A separate flag, because a limit of 0 is meaningful and cannot stand for "no limit".
bool s_frame_limited = false;
// --record-frames: each VBlank records the frame, which also advances the counter.
bool s_record_frames = false;

// Without --host, body steps 2 and 3 of the host frame, which psxcore stands in for: the debug
// server's safe point (the exit request first), then the frame counter.
void after_vblank() {
    debug_server_poll();
    if (s_record_frames)
        debug_server_record_frame();
    else
        ++s_frame_count;
    psxcore_boot_after_vblank();
    psxcore_stall_after_vblank();
    // With --frames 2 the counts 1 and 2 pass and the third VBlank makes 3 > 2 true. The test
    // comes last, so that frame's polling, counting and pad and stall work is still done.
    if (s_frame_limited && g_irq_check.process.g_vblank_raise_count > s_frame_limit)
        psx_request_return_to_lobby();
}

// With --host, the host frame's per-frame hook: the pad script's word, then the stall.
void host_frame_hook() {
    // The hook is installed when either the pad script or a stall wants it, so the pad part has to
    // ask again here. The frame limit is not tested on this path, as psxcore_host_start receives
    // it.
    if (psxcore_boot_wants_vblank_hook()) psxcore_boot_host_pad_hook();
    psxcore_stall_after_vblank();
}

// The start-up plan: the boot skip requested by --fast-boot with the game's entry known, the
// kernel-call tier by --bios-hle.
void apply_hle_plan(const PsxBiosBackend* backend, bool fast_boot, bool bios_hle) {
    // Value-initialised, so any field not set below is zero. The two options stay independent:
    // either can be requested without the other.
    PsxBiosHleRequest request{};
    request.fast_boot = fast_boot ? 1 : 0;
    request.bios_hle = bios_hle ? 1 : 0;
    request.game_entry_known = 1;
    apply_bios_hle_plan(backend, request);
}

void dump_regs(const CPUState& cpu) {
    for (int i = 0; i < 32; ++i)
        std::printf("%s=0x%08X\n", kRegNames[i], cpu.gpr[i]);
    std::printf("pc=0x%08X\nhi=0x%08X\nlo=0x%08X\n", cpu.pc, cpu.hi, cpu.lo);
    std::fflush(stdout);
}

// Idle-skip, poll-skip (event polls and wait loops) and precise-slice counters as name=value
// lines.
void dump_stats() {
    const PsxIdleSkipStats idle = psx_idle_skip_stats();
    const PsxHlePollStats poll = psx_hle_poll_stats();
    const PsxWaitLoopStats wait = psx_wait_loop_stats();
    std::printf(
        "g_idle_skip_count=%llu\ng_idle_skip_cycles=%llu\ng_slice_fired=%llu\n"
        "g_slice_irq_taken=%llu\npoll_skip_steps=%llu\npoll_skip_passes=%llu\n"
        "poll_skip_wait_steps=%llu\npoll_skip_wait_passes=%llu\n",
        static_cast<unsigned long long>(idle.count), static_cast<unsigned long long>(idle.cycles),
        static_cast<unsigned long long>(g_precise_slices.stats.g_slice_fired),
        static_cast<unsigned long long>(g_precise_slices.stats.g_slice_irq_taken),
        static_cast<unsigned long long>(poll.steps), static_cast<unsigned long long>(poll.passes),
        static_cast<unsigned long long>(wait.steps), static_cast<unsigned long long>(wait.passes));
    std::fflush(stdout);
}

// The state digests as a self-check row takes them: over a copy of the context whose pc is 0.
void dump_digests(const CPUState& cpu) {
    // Work on a copy leaves the caller's pc as it was. Just the core digest takes the context; the
    // other digest calls are given none.
    CPUState copy = cpu;
    copy.pc = 0;
    NetplayCoreDigestParts core{};
    netplay_core_digest_parts(&copy, &core);
    NetplaySioDigestParts sio{};
    netplay_sio_digest_parts(&sio);
    const uint32_t av = netplay_av_digest(), aux = netplay_aux_digest();
    const uint32_t cd = netplay_cdrom_digest(), spad = netplay_spad_digest();
    const uint32_t dma = netplay_dma_digest();
    std::printf("cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x av=%08x aux=%08x cd=%08x "
                "spad=%08x dma=%08x sioR=%08x sioP=%08x sioM=%08x sioT=%08x core=%08x\n",
                core.word[NETPLAY_CORE_CPU], core.word[NETPLAY_CORE_CLK],
                core.word[NETPLAY_CORE_TIM], core.word[NETPLAY_CORE_RAM],
                core.word[NETPLAY_CORE_DIRTY], av, aux, cd, spad, dma, sio.word[0], sio.word[1],
                sio.word[2], sio.word[3], core.word[NETPLAY_CORE_CORE]);
    std::fflush(stdout);
}

bool dump_ram(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // The size is asked for at run time, so the file is as long as the RAM in use.
    const uint32_t n = memory_get_ram_bytes();
    const bool ok = std::fwrite(memory_get_ram_ptr(), 1, n, f) == n;
    // fclose stands on the left so that the file is closed even after a short write. Its result
    // counts too, because buffered bytes may reach the disk, and fail, only at that point.
    return std::fclose(f) == 0 && ok;
}

// A 5-bit VRAM channel becomes the byte (v << 3) | (v >> 2), as the display shows it.
uint8_t expand5(uint32_t v) {
    // Copying the top bits into the low ones makes the range reach both ends: 0 stays 0, 16 gives
    // 128 | 4 = 132 and 31 gives 248 | 7 = 255, where a plain shift would stop at 248.
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

// All of VRAM, 1024 x 512, as an RGB PNG.
bool dump_vram(const std::string& path) {
    const uint16_t* image = gpu_get_vram();
    std::vector<uint8_t> rgb(1024 * 512 * 3);
    for (size_t i = 0; i < 1024 * 512; ++i) {
        // Red is in bits 0-4, green in 5-9 and blue in 10-14, so 0x7C1F becomes FF 00 FF. Bit 15
        // has no place in the picture; dump_vram_words keeps it.
        rgb[i * 3] = expand5(image[i] & 0x1F);
        rgb[i * 3 + 1] = expand5((image[i] >> 5) & 0x1F);
        rgb[i * 3 + 2] = expand5((image[i] >> 10) & 0x1F);
    }
    return psxcore_write_png(path, 1024, 512, rgb.data());
}

// All of VRAM as 1024 x 512 little-endian 16-bit words, read through the active back end (under
// OpenGL the CPU copy is only current once read back, and bit 15 matters).
bool dump_vram_words(const std::string& path) {
    std::vector<uint16_t> words(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, words.data());
    std::vector<uint8_t> bytes(words.size() * 2);
    for (size_t i = 0; i < words.size(); ++i) {
        // Splitting by shifts fixes the byte order on every host: the word 0x8123 is written as 23
        // 81.
        bytes[2 * i] = static_cast<uint8_t>(words[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return platform_fs_replace_file(path, bytes.data(), bytes.size());
}

// The OpenGL back end in a hidden window; false (after its own message) when it cannot be had.
bool start_opengl(const Options& o, SDL_Window** window) {
    *window = gl_window_open_hidden("psxcore", kGlWindowW, kGlWindowH);
    if (*window == nullptr) return false;
    // The back end is selected and its switches are set before the context is created.
    gr_set_backend(1);
    if (o.gl_dual) gl_renderer_set_cpu_auth_dual(1);
    if (o.no_dither) gl_renderer_set_dithering(0);
    // The selection is read back, so a context is created only if it took effect. On failure the
    // window stays open in *window and the caller has to close it.
    return gr_backend() == 1 && gl_renderer_init_context(*window) != 0;
}

// The visible display area as the GPU reports it, through the screen colour table.
bool dump_display(const std::string& path) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int w = info.width, h = info.visible_height;
    // A display with no visible area counts as a failed dump, which makes the program exit with 1
    // instead of writing an empty picture.
    if (w <= 0 || h <= 0) return false;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are packed without padding: at width 320, the pixel x=2, y=1 starts at byte
            // (320 + 2) * 3 = 966. The cast to size_t comes before the multiplication, so the
            // product is not formed in int.
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            gpu_display_pixel_rgb(&info, x, y, &p[0], &p[1], &p[2]);
        }
    return psxcore_write_png(path, w, h, rgb.data());
}

// A player's image of a known model runs on its BIOS module, built beside the driver on first
// use, as the program does it.
const PsxBiosBackend* bios_module_backend(const std::string& bios, const char* argv0, uint32_t crc,
                                          uint64_t size) {
    // The id lookup takes a 32-bit size, so a larger file is turned away first; cut to 32 bits,
    // its size could match a known model. No message is printed here, as the caller reports the
    // mismatch.
    if (size > UINT32_MAX || !psx_bios_module_known_id(crc, static_cast<uint32_t>(size)))
        return nullptr;
    char error[256] = {};
    const std::string base = exe_dir_from_argv(argv0).string();
    const PsxBiosBackend* backend =
        psx_bios_module_acquire(bios.c_str(), base.c_str(), 1, error, sizeof error);
    // A known image whose module cannot be had gets its reason printed here, ahead of the caller's
    // general mismatch message.
    if (backend == nullptr) std::fprintf(stderr, "psxcore: BIOS module: %s\n", error);
    return backend;
}

} // namespace

bool psxcore_write_png(const std::string& path, int w, int h, const uint8_t* rgb) {
    // The last argument is the row stride, so rgb must hold h rows of exactly w * 3 bytes. stb
    // answers 0 on failure.
    return stbi_write_png(path.c_str(), w, h, 3, rgb, w * 3) != 0;
}

int psxcore_main(int argc, char** argv) {
    // The layers above the console hand it their tables before anything runs.
    startup_register_console_layers();

    // The two subcommands are recognised before parse, which would reject them as unknown
    // arguments. Their own result becomes the exit status.
    if (argc >= 2 && std::strcmp(argv[1], "exe-check") == 0) return psxcore_exe_check(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "shard-manifest") == 0)
        return psxcore_shard_manifest(argc, argv);
    Options o;
    if (auto code = parse(argc, argv, o)) return *code;
    // Before any thread starts: the soft-exit signals are blocked in every thread.
    if (o.debug_port) psx_crash_trace_install_handlers();
    psxcore_watchdog_start(o.watchdog);

    psx_core_stats_clear(); // a session's statistics start at zero
    psx_cycles_reset_for_boot();
    memory_init(o.bios.c_str()); // exits 1 with a FATAL line for missing or short files

    uint32_t crc = 0;
    uint64_t size = 0;
    // Also fills in crc and size, which the module lookup and the mismatch text below both use, so
    // this call has to come first.
    const PsxBiosBackend* backend = bios_backend_for_file(o.bios, &crc, &size);
    if (backend == nullptr) backend = bios_module_backend(o.bios, argv[0], crc, size);
    // An unknown image, a module that could not be acquired and a refused activation all end here
    // with the same message and status 1.
    if (backend == nullptr || !psx_bios_activate(backend)) {
        std::fprintf(stderr, "%s: %s\n", "BIOS Mismatch", bios_mismatch_text(size, crc).c_str());
        return 1;
    }

    // After activation, which resets the plan.
    if (o.fast_boot || o.boot.bios_hle) apply_hle_plan(backend, o.fast_boot, o.boot.bios_hle);
    // Any nonzero result ends the program with that value as its exit status.
    if (const int code = psxcore_boot_prepare(o.boot)) return code;
    // A booted disc decides itself whether its program is the compiled game (psxcore_boot.h).
    if (o.boot.disc.empty()) psxcore_game_register();

    psx_event_step_conservative_env_init();
    dma_init();
    timers_init();
    interrupts_init();
    // Start-up's idle-skip and precise-slice steps.
    connect_idle_skip_to_bus();
    psx_precise_slice_init_from_env();

    // Static, because pointers to it and into its cop0 array are handed out below; they stay valid
    // until the process ends, even after this function returns.
    static CPUState cpu;
    psx_cpu_state_init(&cpu);
    // pc and the status register are set after the general initialisation, so that it cannot
    // overwrite them.
    cpu.pc = kResetVector;
    cpu.cop0[PSX_COP0_SR] = kBootStatus;
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    debug_server_set_cpu(&cpu);
    if (o.debug_port) {
        debug_server_request(1); // as the debug-server plugin would
        debug_server_apply_request(*o.debug_port);
    }
    // Start-up's arming of the parity and device traces.
    parity_trace_arm_from_env();
    s_record_frames = o.record_frames;

    // Both variables are set before a hook is installed, so the first VBlank already sees the
    // limit.
    if (o.frames) {
        s_frame_limited = true;
        s_frame_limit = *o.frames;
    }
    if (o.host.host) {
        // The pad script's words reach the pad as the debug server's port-1 override.
        void (*pad_hook)() =
            psxcore_boot_wants_vblank_hook() || psxcore_stall_wanted() ? host_frame_hook : nullptr;
        if (!psxcore_host_start(o.host, argv[0], pad_hook, o.frames.value_or(0))) return 1;
    } else if (o.frames || o.debug_port || o.record_frames || psxcore_boot_wants_vblank_hook() ||
               psxcore_stall_wanted()) {
        // Installed only when an option needs per-frame work. Otherwise after_vblank never runs,
        // and nothing in this file advances s_frame_count.
        psx_set_midframe_audio_pump(after_vblank);
    }
    // Stays null with the software renderer, where no window is opened here.
    SDL_Window* gl_window = nullptr;
    if (o.opengl && !start_opengl(o, &gl_window)) {
        // start_opengl can fail after opening the window, so it is closed here before leaving.
        gl_window_close(gl_window);
        return 1;
    }
    gpu_init();
    psxcore_pgxp_start(o.pgxp);
    if (!psxcore_sites_start(o.sites)) return 1;
    if (!psxcore_overlay_start(o.overlay)) return 1;
    psxcore_savestate_start(o.savestate, backend, psxcore_boot_exe_entry());
    // Start-up's binding step: the determinism self-check, after save states and idle skip.
    psx_selfcheck_init(&cpu, memory_get_bios_checksum(), psxcore_boot_exe_entry());
    // Returns when the run is over, and everything below reads the machine as it stood then.
    // Without --frames, nothing in this file asks for the stop.
    psx_scheduler_run(&cpu);
    // From here on a failing step returns 1 at once, so the dumps that come after it are not made.
    if (o.host.host && !psxcore_host_finish(o.host)) return 1;
    if (!psxcore_boot_finish(o.boot)) return 1;
    if (!psxcore_savestate_finish(o.savestate)) return 1;
    // The comparison needs the live renderer, so it has to come before the shutdown below. A
    // refusal is only printed and does not change the exit status.
    if (o.gl_vram_diff) {
        GlVramDiff d{};
        if (gl_renderer_vram_diff(&d) > 0)
            std::printf("vram_diff mismatches=%u box=%d,%d,%d,%d\n", d.mismatches, d.box[0],
                        d.box[1], d.box[2], d.box[3]);
        else
            std::printf("vram_diff refused\n");
    }
    // Reads through the active back end, so under OpenGL this too must happen while the context
    // exists.
    if (!o.dump_vram_words.empty() && !dump_vram_words(o.dump_vram_words)) {
        std::fprintf(stderr, "psxcore: cannot write VRAM words %s\n", o.dump_vram_words.c_str());
        return 1;
    }
    // The renderer goes first, as its context was created on this window. Nothing after this block
    // may use OpenGL.
    if (o.opengl) {
        gl_renderer_shutdown();
        gl_window_close(gl_window);
    }

    // The order of the reports is fixed here and does not follow the command line, so scripts can
    // rely on it.
    if (o.dump_regs) dump_regs(cpu);
    if (o.dump_stats) dump_stats();
    if (o.dump_digests) dump_digests(cpu);
    // Counts the instructions run by the dirty-RAM path, as a process-wide total.
    if (o.dump_interp_insns)
        std::printf("interp_insns=%llu\n",
                    static_cast<unsigned long long>(g_dirty_ram.process.g_dirty_ram_insns_run));
    if (o.dump_heap_tables)
        std::printf("heap_tables always=%llu debug=%llu on_use=%llu\n",
                    static_cast<unsigned long long>(heap_table_bytes(HeapTableKind::always)),
                    static_cast<unsigned long long>(heap_table_bytes(HeapTableKind::debug)),
                    static_cast<unsigned long long>(heap_table_bytes(HeapTableKind::on_use)));
    psxcore_pgxp_finish(o.pgxp);
    if (o.dump_code_stats) psxcore_dump_code_stats();
    // Comes before the image dumps, so a failure here leaves the RAM, VRAM and display files
    // unwritten.
    if (!psxcore_overlay_finish(o.overlay)) return 1;
    // The empty-path test stands first, so the dump function runs only when a file was named.
    if (!o.dump_ram.empty() && !dump_ram(o.dump_ram)) {
        std::fprintf(stderr, "psxcore: cannot write RAM dump %s\n", o.dump_ram.c_str());
        return 1;
    }
    if (!o.dump_vram.empty() && !dump_vram(o.dump_vram)) {
        std::fprintf(stderr, "psxcore: cannot write VRAM dump %s\n", o.dump_vram.c_str());
        return 1;
    }
    if (!o.dump_display.empty() && !dump_display(o.dump_display)) {
        std::fprintf(stderr, "psxcore: cannot write display dump %s\n", o.dump_display.c_str());
        return 1;
    }
    // Reached only if no step above returned early, so 0 means that each requested dump file was
    // written.
    return 0;
}
