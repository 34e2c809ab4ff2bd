// gl-probe end to end: context creation and refusal, the choice of the internal scale, uploads
// and the mask stencil, readback bounds, the 24-bit band, native-wide surfaces, the PNG writer
// and the fixture table, each as the tool prints it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/png_pixels.h"
#include "support/test_support_files.h"

namespace {

using fenwarp_test::png_pixel;
using fenwarp_test::TempDir;

struct ProbeRun {
    int rc = -1;
    std::vector<std::string> lines;
};

std::string probe_path() {
    const char* dir = std::getenv("FENWARP_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bin/gl-probe";
}

// Runs gl-probe with extra environment settings, from `dir` when one is given.
ProbeRun run_probe(const std::string& env, const std::string& args, const std::string& dir = "") {
    const std::string cmd = (dir.empty() ? "" : "cd '" + dir + "' && ") + "env " + env + " '" +
                            probe_path() + "' " + args + " 2>&1";
    ProbeRun r;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    std::string line;
    for (int c; (c = std::fgetc(p)) != EOF;) {
        if (c == '\n') {
            r.lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!line.empty()) r.lines.push_back(line);
    const int status = pclose(p);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string joined(const ProbeRun& r) {
    std::string out;
    for (const std::string& l : r.lines)
        out += l + "\n";
    return out;
}

// Each expected text must begin a line, in this order.
void expect_in_order(const ProbeRun& r, const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& e : expected) {
        while (at < r.lines.size() && r.lines[at].rfind(e, 0) != 0)
            ++at;
        ASSERT_LT(at, r.lines.size()) << "missing \"" << e << "\" in order in:\n" << joined(r);
        ++at;
    }
}

struct ProbeCase {
    const char* name;
    const char* env;
    const char* args;
    std::vector<std::string> script; // when not empty, run as --script
    int rc;
    std::vector<std::string> expected;
    std::vector<std::string> forbidden;
};

const std::vector<ProbeCase>& cases() {
    static const std::vector<ProbeCase> c = {
        {"ContextAndPipelineReady",
         "",
         "",
         {},
         0,
         {"fenwarp: renderer = opengl (opengl)", "fenwarp: OpenGL context created (",
          "fenwarp: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture window, "
          "GPU copy/upload)",
          "fenwarp: GL textured batching = HLE"},
         {}},
        // FNV-1a of an all-zero VRAM, then a fill that changes it.
        {"VramHashOfBlankAndFilledVram",
         "",
         "",
         {"vram-hash", "gp0 E3000000 E407FFFF", "gp0 02001F00 00000000 01000100", "vram-hash"},
         0,
         {"a96777069d622325"},
         {"a96777069d622325\na96777069d622325"}},
        // The high-resolution window at 4x under a 2,048-pixel limit: 512 native columns.
        {"WideAspectFitsTheSurfaceLimit",
         "PSX_GL_MAX_DIM=2048",
         "--scale 4",
         {"fit-aspect 320 16 9", "fit-aspect 320 32 9", "fit-aspect 320 4 3", "fit-aspect 320 3 4"},
         0,
         {"fit=0 16:9", "fit=1 511:240", "fit=0 4:3", "fit=0 3:4"},
         {}},
        {"ContextRefusedBelow33",
         "MESA_GL_VERSION_OVERRIDE=3.1",
         "",
         {},
         1,
         {"fenwarp: GL context creation failed ("},
         {"fenwarp: GL GPU pipeline ready"}},
        {"DualRasterReadyLine",
         "",
         "--dual",
         {},
         0,
         {"fenwarp: GL GPU pipeline ready (dual-raster, internal scale 1x, SW@1x authority, no FBO "
          "readback)"},
         {}},
        {"ScaleClampedByTextureLimit",
         "PSX_GL_MAX_DIM=4096 PSX_GL_HIRES_WINDOW=0",
         "--scale 8",
         {},
         0,
         {"fenwarp: GL internal scale 8x clamped to 4x (texture limit ; GPU max texture 4096, "
          "budget 2048 MiB)",
          "fenwarp: GL GPU pipeline ready (internal scale 4x,"},
         {"high-resolution window"}},
        {"ScaleTakesTheHighResolutionWindow",
         "PSX_GL_MAX_DIM=4096",
         "--scale 8",
         {},
         0,
         {"fenwarp: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU max texture "
          "4096, budget 2048 MiB); keeping VRAM at 1x and the displayed area at 8x "
          "(high-resolution window)",
          "fenwarp: GL GPU pipeline ready (internal scale 8x windowed,"},
         {"clamped"}},
        {"ScaleClampedByBudget",
         "PSX_GL_MAX_DIM=8192 PSX_GL_VRAM_BUDGET_MB=64 PSX_GL_HIRES_WINDOW=0",
         "--scale 6",
         {},
         0,
         {"fenwarp: GL internal scale 6x clamped to 4x (memory budget ; GPU max texture 8192, "
          "budget 64 MiB)"},
         {}},
        {"BudgetWithTrailingLetterIsIgnored",
         "PSX_GL_MAX_DIM=4096 PSX_GL_VRAM_BUDGET_MB=12x PSX_GL_HIRES_WINDOW=0",
         "--scale 8",
         {},
         0,
         {"fenwarp: GL internal scale 8x clamped to 4x (texture limit ; GPU max texture 4096, "
          "budget 2048 MiB)"},
         {}},
        {"UploadsWrapAndTheMaskStencilProtects",
         "",
         "",
         {"transfer 1000 500 48 20 1234", "diag", "transfer 0 0 2 1 801F 7FFF", "readback 0 0 2 1",
          "gp0 E3000000 E407FFFF", "gp0 E6000002", "gp0 600000FF 00000000 00010002",
          "peek 0 0 2 1"},
         0,
         {"readback_pending=0 uploads=4 union=0,0,1023,511", "FFF80000 FFF8F8F8", "801F 001F"},
         {}},
        {"PeekAndReadbackBounds",
         "",
         "",
         {"peek 1020 0 4 1", "peek 1020 0 5 1", "peek -1 0 1 1", "readback 1000 0 24 1",
          "readback 1000 0 25 1"},
         0,
         {"0000 0000 0000 0000", "refused", "refused",
          "FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 "
          "FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 "
          "FF000000 FF000000 FF000000 FF000000 FF000000 FF000000",
          "refused"},
         {}},
        // A movie frame shown in 24-bit mode stays in VRAM when the display returns to 15 bits.
        {"MovieBandSurvivesLeaving24Bit",
         "",
         "",
         {"gp1 08000011", "gp1 05000000", "transfer 0 0 480 240 1234 4321", "gp1 08000001",
          "gp0 02000000 01000200 00010001", "peek 0 0 2 1", "diag"},
         0,
         {"1234 4321", "readback_pending=1 uploads=0"},
         {}},
        {"NativeWideSurfaces",
         "",
         "",
         {"wide 426 53", "wide-target 0", "wide-target 320", "wide-target 640", "wide-target 960",
          "wide-target 1280", "wide-dump 1280", "wide-dump 960", "wide-clear 0 0 512 8000",
          "wide-dump 0", "wide-clear 0 0 512 0000", "wide-dump 0"},
         0,
         {"wide-dump 1280 pixels=0", "wide-dump 960 pixels=218112 size=426x512 top=00",
          "wide-dump 0 pixels=218112 size=426x512 top=FF",
          "wide-dump 0 pixels=218112 size=426x512 top=00"},
         {}},
        // The picture box: 4:3 centred in the window, pillarboxed or letterboxed.
        {"VramPictureFitsAWideWindow",
         "",
         "--window 1920x1080",
         {"transfer 0 0 320 240 7C1F", "present 0 0 320 240", "pres"},
         0,
         {"kind=0 src=0,0,320,240 dst=240,0,1440,1080"},
         {}},
        {"VramPictureFitsATallWindow",
         "",
         "--window 800x900",
         {"present 0 0 320 240", "pres"},
         0,
         {"kind=0 src=0,0,320,240 dst=0,150,800,600"},
         {}},
        // CPU pictures: 4:3, short pictures at their share of 240 lines, blank and held ones.
        {"CpuPictureBlankAndHold",
         "",
         "--window 1280x720",
         {"hold", "present-cpu 320 224", "pres", "present-cpu 320 120", "pres", "blank", "pres",
          "hold", "probe-take"},
         0,
         {"hold=0", "kind=2 src=0,0,320,224 dst=160,0,960,720",
          "kind=2 src=0,0,320,120 dst=160,180,960,360", "kind=3 src=0,0,0,0 dst=0,0,1280,720",
          "hold=1", "skipped=0 swapped=4"},
         {}},
        // An unchanged frame is skipped; invalidation forces the next 8 presents to draw; a
        // transfer into the shown area, or a different area, draws again.
        {"SkipAndForcedPresents",
         "",
         "",
         {"present 0 0 320 240", "present 0 0 320 240",
          "present 0 0 320 240", "probe-take",
          "invalidate",          "present 0 0 320 240",
          "present 0 0 320 240", "present 0 0 320 240",
          "present 0 0 320 240", "present 0 0 320 240",
          "present 0 0 320 240", "present 0 0 320 240",
          "present 0 0 320 240", "present 0 0 320 240",
          "probe-take",          "transfer 300 200 4 4 1234",
          "present 0 0 320 240", "transfer 400 0 4 4 1234",
          "present 0 0 320 240", "present 0 0 256 240",
          "probe-take"},
         0,
         {"skipped=2 swapped=1", "skipped=1 swapped=8 marks=0 forced=0",
          "skipped=1 swapped=2 marks=2 forced=0"},
         {}},
        // The render thread starts once; its statistics begin with the ring's and end with the
        // present thread's member; presents travel through the ring and draw on the thread.
        {"RenderThreadStartsOnce",
         "",
         "",
         {"render-thread 20", "rt-json", "render-thread 20", "transfer 0 0 320 240 7C1F", "frame",
          "present 0 0 320 240", "frame", "peek 0 0 2 1", "pres", "stop", "peek 0 0 2 1"},
         0,
         {"1", "\"active\":1,\"held\":0,\"max_frames\":8,\"records\":", "1", "7C1F 7C1F",
          "kind=0 src=0,0,320,240 dst=0,0,640,480", "7C1F 7C1F"},
         {}},
        {"InterpolationLogsAndKeepsTheRenderThreadOff",
         "",
         "",
         {"interp 1 144 0 59.94 0", "render-thread 20", "interp 1 144 0 1200 0", "interp-diag"},
         0,
         {"fenwarp: GL temporal frame blending enabled: 144.0 presents/s from 59.940 guest "
          "frames/s on the render thread (linear blend; no motion vectors)",
          "0", "fenwarp: GL temporal frame blending disabled (host 144.0 Hz)",
          "enabled=0 suspended=0"},
         {}},
        // At 60 presents/s from 20 guest frames/s a new frame is shown as three blends.
        {"InterpolationBlendsEachGuestFrame",
         "",
         "",
         {"interp 1 60 60 20 0", "interp-diag", "transfer 0 0 320 240 7C1F", "present 0 0 320 240",
          "interp-diag", "pres", "blank", "interp-diag"},
         0,
         {"enabled=1 suspended=0 history=0 swaps=0", "enabled=1 suspended=0 history=1 swaps=3",
          "kind=4 src=0,0,320,240 dst=0,0,640,480", "enabled=1 suspended=0 history=0 swaps=3"},
         {}},
        // An OpenXR session (the probe's stand-in) drops the interpolation history and declines
        // every frame, which the present then draws itself, and keeps the render thread off.
        {"OpenXrSessionDeclinesInterpolationAndTheRenderThread",
         "",
         "",
         {"interp 1 60 60 20 0", "transfer 0 0 320 240 7C1F", "present 0 0 320 240", "interp-diag",
          "xr-session 0x8058", "transfer 0 0 320 240 03E0", "present 0 0 320 240", "interp-diag",
          "pres", "interp 1 144 0 1200 0", "render-thread 20", "xr-session off", "render-thread 20",
          "stop"},
         0,
         {"enabled=1 suspended=0 history=1 swaps=3", "enabled=1 suspended=0 history=0 swaps=3",
          "kind=0 src=0,0,320,240 dst=0,0,640,480", "0", "1"},
         {}},
        // A native-wide surface is presented with its 4:3 middle taken from VRAM; a key that no
        // surface carries is refused so that the host can fall back.
        {"NativeWidePresent",
         "",
         "",
         {"wide 426 53", "wide-target 0", "wide-clear 0 0 512 001F", "transfer 0 0 320 240 7C00",
          "present-wide 0 0 240 0", "pres", "present-wide 0 0 240 0", "present-wide 999 0 240 0",
          "probe-take"},
         0,
         {"present-wide=1", "kind=1 src=0,0,426,240 dst=0,0,640,480", "present-wide=1",
          "present-wide=0", "skipped=1 swapped=1"},
         {}},
        // Through the render thread: a key the recorded targets never gave a surface is refused
        // on the emulation thread, so the host can fall back at once.
        {"NativeWidePresentThroughTheRenderThread",
         "",
         "",
         {"render-thread 2", "wide 426 53", "wide-target 0", "wide-clear 0 0 512 001F",
          "transfer 0 0 320 240 7C00", "frame", "present-wide 0 0 240 0",
          "present-wide 999 0 240 0", "frame", "pres", "stop"},
         0,
         {"1", "present-wide=1", "present-wide=0", "kind=1 src=0,0,426,240 dst=0,0,640,480"},
         {}},
        {"NativeWideSurfacesAtScale2",
         "",
         "--scale 2",
         {"wide 426 53", "wide-target 0", "wide-clear 0 0 512 8000", "wide-dump 0"},
         0,
         {"wide-dump 0 pixels=872448 size=852x1024 top=FF"},
         {}},
        // A fill, a texture with mask bits and a textured rectangle; every step keeps VRAM, and
        // the mask-bit stencil still protects afterwards.
        {"DynamicResolutionStepsKeepVram",
         "PSX_DYNRES_TIMING=0",
         "--scale 4 --dynres",
         {"gp0 E3000000 E407FFFF",
          "gp0 02FF0000 00000000 01000400",
          "gp0 0200701F 00100010 00300040",
          "transfer 640 0 16 16 83E0",
          "gp0 E100010A",
          "gp0 65808080 00200020 00000000 00100010",
          "vram-hash",
          "dynres-step 2",
          "vram-hash",
          "dynres-step 3",
          "vram-hash",
          "dynres-step 1",
          "vram-hash",
          "dynres-step 4",
          "vram-hash",
          "dynres-stats",
          "dynres-step 9",
          "dynres-stats",
          "gp0 E6000002",
          "gp0 60FFFFFF 00000280 00100010",
          "vram-hash"},
         0,
         {"fenwarp: GL dynamic resolution: levels 1x..4x (surfaces allocated at the level, "
          "ceiling 4x)",
          "9ad36a1456e7b725", "1", "9ad36a1456e7b725", "1", "9ad36a1456e7b725", "1",
          "9ad36a1456e7b725", "1", "9ad36a1456e7b725",
          "scale=4 ceiling=4 pending=0 applied=4 deferred=0 refused=0 prev=1 new=4 rects=1", "1",
          "scale=4 ceiling=4 pending=0 applied=4 deferred=0 refused=0 prev=1 new=4 rects=1",
          "9ad36a1456e7b725"},
         {"fenwarp: dynamic resolution 4x"}},
        // The same VRAM drawn at 1x: the hash the steps must keep.
        {"DynamicResolutionReferenceAt1x",
         "",
         "",
         {"gp0 E3000000 E407FFFF", "gp0 02FF0000 00000000 01000400",
          "gp0 0200701F 00100010 00300040", "transfer 640 0 16 16 83E0", "gp0 E100010A",
          "gp0 65808080 00200020 00000000 00100010", "vram-hash"},
         0,
         {"9ad36a1456e7b725"},
         {}},
        {"DynamicResolutionStepThroughTheRenderThread",
         "",
         "--scale 4 --dynres",
         {"gp0 E3000000 E407FFFF", "gp0 02FF0000 00000000 01000200", "vram-hash",
          "render-thread 20", "dynres-step 2", "dynres-stats", "frame", "vram-hash", "stop",
          "dynres-stats"},
         0,
         {"350cbcea04322325", "1", "1", "scale=2 ceiling=4 pending=0", "350cbcea04322325",
          "scale=2 ceiling=4 pending=0 applied=1 deferred=0 refused=0 prev=4 new=2"},
         {}},
        // Which areas a step keeps at full detail: a drawing area reaching outside the display
        // and the display, only the display around a drawing area inside it, only the drawing
        // area of a disabled display.
        {"DynamicResolutionKeepsDisplayAndDrawingArea",
         "",
         "--scale 4 --dynres",
         {"gp0 E3000000 E407FFFF", "gp1 03000000", "dynres-step 2", "dynres-stats",
          "gp0 E3000000 E403BCFF", "dynres-step 3", "dynres-stats", "gp1 03000001", "dynres-step 1",
          "dynres-stats"},
         0,
         {"scale=2 ceiling=4 pending=0 applied=1 deferred=0 refused=0 prev=4 new=2 rects=2",
          "scale=3 ceiling=4 pending=0 applied=2 deferred=0 refused=0 prev=2 new=3 rects=1",
          "scale=1 ceiling=4 pending=0 applied=3 deferred=0 refused=0 prev=3 new=1 rects=1"},
         {}},
        // A step during a render pass waits for the next present.
        {"DynamicResolutionStepWaitsForTheRenderPass",
         "",
         "--scale 4 --dynres",
         {"interp 1 144 0 59.94 2", "interp-source 1", "gp0 02808080 00000000 00F00140",
          "present 0 0 320 240", "pass-begin 0 0 320 240 1 1 0", "dynres-step 2", "dynres-stats",
          "pass-end 30000 1", "present 0 0 320 240 0 0", "dynres-stats"},
         0,
         {"pass-begin -> 1", "0", "scale=4 ceiling=4 pending=2 applied=0 deferred=1",
          "scale=2 ceiling=4 pending=0 applied=1 deferred=1"},
         {}},
        // A step down whose surface cannot be made keeps the larger one; a live change up
        // whose surface cannot be made is refused and keeps the ceiling.
        {"DynamicResolutionAllocationFailures",
         "",
         "--scale 4 --dynres",
         {"dynres-fail-alloc", "dynres-step 2", "dynres-stats", "dynres-fail-alloc", "scale-live 8",
          "dynres-stats"},
         0,
         {"1", "scale=2 ceiling=4 pending=0 applied=1 deferred=0 refused=0",
          "fenwarp: dynamic resolution 2x -> 8x refused (the surface could not be allocated)", "0",
          "scale=2 ceiling=4 pending=0 applied=1 deferred=0 refused=1"},
         {}},
        // The native-wide surfaces follow each step with their whole picture while their middle
        // is drawn wide (the fast path off).
        {"DynamicResolutionRescalesNativeWideSurfaces",
         "",
         "--scale 4 --dynres",
         {"wide-fast 0", "wide 426 53", "wide-target 0", "wide-clear 0 0 512 8000", "wide-dump 0",
          "dynres-step 2", "wide-dump 0", "dynres-step 3", "wide-dump 0"},
         0,
         {"wide-dump 0 pixels=3489792 size=1704x2048 top=FF", "1",
          "wide-dump 0 pixels=872448 size=852x1024 top=FF", "1",
          "wide-dump 0 pixels=1963008 size=1278x1536 top=FF"},
         {}},
        // A native-wide surface that cannot be made anew is rescaled within its allocation:
        // shrinking and then growing again, its rows keep their colours and the dump its size at
        // the new scale.
        {"DynamicResolutionRescalesWideSurfacesInPlace",
         "",
         "--scale 4 --dynres",
         {"gp0 E3000000 E407FFFF",
          "wide 426 53",
          "wide-target 0",
          "wide-clear 0 0 100 001F",
          "wide-clear 0 100 412 03E0",
          "dynres-fail-alloc wide",
          "dynres-step 2",
          "wide-dump 0",
          "wide-pixel 0 -10 50",
          "wide-pixel 0 -10 300",
          "wide-pixel 0 330 50",
          "wide-pixel 0 330 300",
          "dynres-fail-alloc wide",
          "dynres-step 3",
          "wide-dump 0",
          "wide-pixel 0 -10 99",
          "wide-pixel 0 -10 100",
          "wide-pixel 0 -10 130",
          "wide-pixel 0 -10 200",
          "wide-pixel 0 -10 511",
          "wide-pixel 0 330 0",
          "projected-supported"},
         0,
         {"1", "wide-dump 0 pixels=872448 size=852x1024", "wide-pixel F8 00 00",
          "wide-pixel 00 F8 00", "wide-pixel F8 00 00", "wide-pixel 00 F8 00", "1",
          "wide-dump 0 pixels=1963008 size=1278x1536", "wide-pixel F8 00 00", "wide-pixel 00 F8 00",
          "wide-pixel 00 F8 00", "wide-pixel 00 F8 00", "wide-pixel 00 F8 00",
          "wide-pixel F8 00 00", "1"},
         {}},
        // A step the render thread applies carries the surfaces as well.
        {"DynamicResolutionWideSurfacesThroughTheRenderThread",
         "",
         "--scale 4 --dynres",
         {"wide 426 53", "wide-target 0", "wide-clear 0 0 512 001F", "render-thread 20",
          "dynres-step 2", "frame", "stop", "wide-dump 0", "wide-pixel 0 -10 300"},
         0,
         {"1", "1", "wide-dump 0 pixels=872448 size=852x1024", "wide-pixel F8 00 00"},
         {}},
        // Allocated below the new scale and not made anew, the surface is dropped, and with it the
        // current target.
        {"DynamicResolutionDropsAWideSurfaceItCannotGrow",
         "",
         "--scale 4 --dynres",
         {"wide 426 53", "wide-target 0", "wide-clear 0 0 512 001F", "dynres-step 2", "wide-dump 0",
          "dynres-fail-alloc wide", "dynres-step 3", "wide-dump 0", "projected-supported"},
         0,
         {"1", "wide-dump 0 pixels=872448", "1", "wide-dump 0 pixels=0", "0"},
         {}},
        // The mask bit of the wide pixels keeps protecting them after a step, made anew (4x -> 2x)
        // or in place (2x -> 1x); with the check off the rectangle draws.
        {"DynamicResolutionKeepsTheWideMaskStencil",
         "",
         "--scale 4 --dynres",
         {"gp0 E3000000 E407FFFF", "wide 426 53", "wide-target 0", "wide-clear 0 0 512 8000",
          "dynres-step 2", "gp0 E6000002", "gp0 600000FF 001407D8 00320064", "wide-pixel 0 -20 30",
          "dynres-fail-alloc wide", "dynres-step 1", "gp0 600000FF 001407D8 00320064",
          "wide-pixel 0 -20 30", "gp0 E6000000", "gp0 600000FF 001407D8 00320064",
          "wide-pixel 0 -20 30"},
         0,
         {"1", "wide-pixel 00 00 00", "1", "wide-pixel 00 00 00", "wide-pixel F8 00 00"},
         {}},
        // Once presented, only the presented rows of a surface are carried over; its 4:3 middle
        // comes from VRAM.
        {"DynamicResolutionCarriesThePresentedRows",
         "",
         "--scale 4 --dynres",
         {"gp0 E3000000 E407FFFF", "wide 426 53", "wide-target 0", "wide-clear 0 0 512 001F",
          "gp0 02FC0000 00000000 00F00140", "present-wide 0 0 240 0", "dynres-step 2",
          "wide-pixel 0 -10 50", "wide-pixel 0 330 239", "wide-pixel 0 -10 300",
          "wide-pixel 0 100 50"},
         0,
         {"present-wide=1", "1", "wide-pixel F8 00 00", "wide-pixel F8 00 00",
          "wide-pixel 00 00 00", "wide-pixel 00 00 F8"},
         {}},
        // The scratch that keeps the rectangles cannot grow: the step happens without them, and
        // the refusal is said once.
        {"DynamicResolutionWithoutScratchKeepsNoRectangles",
         "",
         "--scale 4 --dynres",
         {"gp0 E3000000 E407FFFF", "gp0 02FF0000 00000000 01000200", "vram-hash",
          "dynres-fail-alloc scratch", "dynres-step 2", "dynres-stats", "vram-hash",
          "dynres-step 4", "dynres-fail-alloc scratch", "dynres-step 3", "dynres-stats"},
         0,
         {"350cbcea04322325",
          "fenwarp: GL copy/stencil scratch 4096x2048 refused (GPU limit 16384); kept at "
          "2048x2048",
          "1", "scale=2 ceiling=4 pending=0 applied=1 deferred=0 refused=0 prev=4 new=2 rects=0",
          "350cbcea04322325", "1", "1",
          "scale=3 ceiling=4 pending=0 applied=3 deferred=0 refused=0 prev=4 new=3 rects=0"},
         {"kept at 2048x1024"}},
        // The scale record: limits from the environment, and what a live change allocated.
        {"ScaleInfoUnderA8192Limit",
         "PSX_GL_MAX_DIM=8192",
         "scale-info",
         {},
         0,
         {"requested=1",          "output=1",           "gl_max_scale=16",
          "gl_max_dim=8192",      "gl_clamp_reason=0",  "gl_alloc_retries=0",
          "gl_budget_mib=2048",   "fbo_w=1024",         "fbo_h=512",
          "window_w=640",         "window_h=480",       "hr_scale=1",
          "windowed=0",           "hires_window_x=0",   "hires_window_w=0",
          "hires_fbo_w=0",        "hires_fbo_h=0",      "hires_window_grows=0",
          "hires_window_tiles=0", "hires_window_mib=0", "alloc_scale=0"},
         {}},
        {"ScaleInfoUnderA16384Limit",
         "PSX_GL_MAX_DIM=16384",
         "scale-info",
         {},
         0,
         {"gl_max_scale=32"},
         {}},
        {"ScaleInfoAfterALiveChange",
         "PSX_GL_MAX_DIM=4096",
         "--scale 2",
         {"scale-live 40", "scale-info"},
         0,
         {"4", "requested=4", "output=4", "fbo_w=4096", "fbo_h=2048", "hr_scale=4",
          "alloc_scale=4"},
         {}},
        // A projected triangle with one vertex at W = 0.5 is cut at W = 1 (y = 43.3): the
        // quadrilateral is drawn, the rest of the triangle is not. All three at W = 0.5 draw
        // nothing.
        {"ProjectedTriangleClippedAtTheNearPlane",
         "",
         "",
         {"gp0 E3000000 E407FFFF", "wide 426 53", "wide-target 0", "wide-clear 0 0 512 0000",
          "transfer 640 0 64 64 001F", "projected-supported",
          "projected 10 10 2 0 0 110 10 2 63 0 10 110 0.5 0 63 266 0 0 1 -1 1",
          "wide-pixel 0 20 30", "wide-pixel 0 20 60", "wide-pixel 0 15 42", "wide-pixel 0 15 45",
          "projected 10 10 0.5 0 0 110 10 0.5 63 0 10 110 0.5 0 63 266 0 0 1 -1 1",
          "wide-pixel 0 100 11", "wide-off", "projected-supported"},
         0,
         {"1", "wide-pixel F8 00 00", "wide-pixel 00 00 00", "wide-pixel F8 00 00",
          "wide-pixel 00 00 00", "wide-pixel F8 00 00", "0"},
         {}},
        {"ProjectedTriangleBehindTheNearPlaneDrawsNothing",
         "",
         "",
         {"gp0 E3000000 E407FFFF", "wide 426 53", "wide-target 0", "wide-clear 0 0 512 0000",
          "transfer 640 0 64 64 001F",
          "projected 10 10 0.5 0 0 110 10 0.5 63 0 10 110 0.5 0 63 266 0 0 1 -1 1",
          "wide-pixel 0 20 30", "wide-pixel 0 12 12"},
         0,
         {"wide-pixel 00 00 00", "wide-pixel 00 00 00"},
         {"F8"}},
        // Recorded for the render thread and drawn when it replays the frame.
        {"ProjectedTriangleThroughTheRenderThread",
         "",
         "",
         {"gp0 E3000000 E407FFFF", "wide 426 53", "wide-target 0", "wide-clear 0 0 512 0000",
          "transfer 640 0 64 64 001F", "render-thread 20",
          "projected 10 10 2 0 0 110 10 2 63 0 10 110 0.5 0 63 266 0 0 1 -1 1", "frame", "stop",
          "peek 20 30 1 1", "peek 20 60 1 1"},
         0,
         {"1", "001F", "0000"},
         {}},
        // While calls are recorded the answer follows the recorded target, before the render
        // thread has run them: set, disabled, set again.
        {"ProjectedSupportFollowsTheRecordedTarget",
         "",
         "",
         {"wide 426 53", "render-thread 20", "wide-target 0", "projected-supported", "wide-off",
          "projected-supported", "wide-target 320", "projected-supported", "frame",
          "projected-supported", "stop", "projected-supported"},
         0,
         {"1", "1", "0", "1", "1", "1"},
         {}},
        // A surface wider than the GPU allows is never made, and the recording side predicts so.
        {"WideSurfaceBeyondTheLimitStays43",
         "PSX_GL_MAX_DIM=1024",
         "",
         {"wide 1100 53", "wide-target 0", "projected-supported", "wide-target 320",
          "render-thread 20", "wide-target 0", "projected-supported", "frame",
          "projected-supported", "wide 426 53", "wide-target 0", "projected-supported", "frame",
          "projected-supported", "stop"},
         0,
         {"fenwarp: GL native-wide surface 1100x512 at 1x exceeds the GPU limit 1024; presenting "
          "4:3",
          "0", "1", "0", "0", "1", "1"},
         {}},
        {"ProjectedTrianglesNotInDualRaster", "", "--dual", {"projected-supported"}, 0, {"0"}, {}},
        // Dynamic resolution cannot run at 1x nor in dual raster.
        {"DynamicResolutionOffAtScale1",
         "",
         "--scale 1 --dynres",
         {"dynres 1", "dynres-stats", "dynres-step 1"},
         0,
         {"0", "scale=1 ceiling=0", "0"},
         {"GL dynamic resolution"}},
        {"DynamicResolutionOffInDualRaster",
         "",
         "--scale 4 --dual",
         {"dynres 1", "dynres-stats"},
         0,
         {"0", "scale=4 ceiling=0"},
         {"GL dynamic resolution"}},
        // A live change to 40 fits the 4,096-pixel limit at 4x and keeps VRAM.
        {"LiveScaleFitsTheLimits",
         "PSX_GL_MAX_DIM=4096",
         "--scale 2",
         {"gp0 E3000000 E407FFFF", "gp0 02FF0000 00000000 01000200", "vram-hash", "scale-live 40",
          "vram-hash", "dynres-stats", "scale-live 1", "dynres-stats"},
         0,
         {"350cbcea04322325", "4", "350cbcea04322325", "scale=4 ceiling=0", "1",
          "scale=1 ceiling=0 pending=0 applied=2"},
         {}},
        // The windowed pipeline draws the displayed area at 2x once a present made its tile:
        // a 2x1 rectangle reads back as 4x2 pixels, while VRAM keeps the native words.
        {"WindowedPipelineReadsTheDisplayAtItsScale",
         "PSX_GL_HIRES_WINDOW=1",
         "--scale 2",
         {"readback 0 0 2 1", "present 0 0 320 240 0 0", "gp0 E3000000 E407FFFF",
          "gp0 600000FF 00000000 00010002", "readback 0 0 2 1", "peek 0 0 3 1"},
         0,
         {"fenwarp: GL GPU pipeline ready (internal scale 2x windowed,", "refused",
          "fenwarp: GL high-resolution window x=[0,320) at 2x: 640x1024 (5 MiB; 1 tile)",
          "FFF80000 FFF80000 FFF80000 FFF80000 FFF80000 FFF80000 FFF80000 FFF80000",
          "001F 001F 0000"},
         {}},
    };
    return c;
}

class GlProbe : public ::testing::TestWithParam<size_t> {};

TEST_P(GlProbe, PrintsWhatTheRendererDid) {
    const ProbeCase& c = cases()[GetParam()];
    TempDir dir("gl-probe");
    std::string args = c.args;
    if (!c.script.empty()) {
        std::string text;
        for (const std::string& l : c.script)
            text += l + "\n";
        fenwarp_test::write_file(dir / "script.txt", text);
        args += " --script '" + (dir / "script.txt").string() + "'";
    }
    const ProbeRun r = run_probe(c.env, args);
    EXPECT_EQ(r.rc, c.rc) << joined(r);
    expect_in_order(r, c.expected);
    for (const std::string& f : c.forbidden)
        EXPECT_EQ(joined(r).find(f), std::string::npos) << f << " in:\n" << joined(r);
}

INSTANTIATE_TEST_SUITE_P(Gl, GlProbe, ::testing::Range(size_t{0}, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(cases()[info.param].name);
                         });

TEST(GlProbePng, WritesStoredDeflateWithoutAWindow) {
    TempDir dir("gl-probe-png");
    const std::string out = (dir / "out.png").string();
    // No video driver at all: the PNG command must not need one.
    const ProbeRun r = run_probe("SDL_VIDEODRIVER=none", "png '" + out + "' 97 98 99");
    ASSERT_EQ(r.rc, 0) << joined(r);
    const std::vector<uint8_t> bytes = fenwarp_test::read_bytes(out);
    const std::vector<uint8_t> idat = {0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00,
                                       0x61, 0x62, 0x63, 0x02, 0x4E, 0x01, 0x27};
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("IDAT");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(
        std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + idat.size())),
        idat);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()),
              (std::vector<uint8_t>{0xAE, 0x42, 0x60, 0x82}));
}

// The statistics' last member is the present thread's object.
// Every applied step prints its phases with two decimals when timing is on.
TEST(GlProbeDynamicResolution, TimingLinePerStep) {
    const ProbeRun r = run_probe("PSX_DYNRES_TIMING=1", "--scale 4 --dynres dynres-step 2");
    ASSERT_EQ(r.rc, 0) << joined(r);
    const std::regex line("fenwarp: dynamic resolution 4x -> 2x in [0-9]+\\.[0-9]{2} ms \\(drain "
                          "[0-9]+\\.[0-9]{2}, 1x\\+rects [0-9]+\\.[0-9]{2}, reseed "
                          "[0-9]+\\.[0-9]{2}, rects back [0-9]+\\.[0-9]{2}, wide "
                          "[0-9]+\\.[0-9]{2}\\)");
    int matches = 0;
    for (const std::string& l : r.lines)
        matches += std::regex_match(l, line) ? 1 : 0;
    EXPECT_EQ(matches, 1) << joined(r);
}

TEST(GlProbeRenderThread, StatisticsEndWithThePresentThread) {
    TempDir dir("gl-probe-rt");
    fenwarp_test::write_file(dir / "script.txt", "render-thread 20\nrt-json\n");
    const ProbeRun j = run_probe("", "--script '" + (dir / "script.txt").string() + "'");
    ASSERT_EQ(j.rc, 0) << joined(j);
    const std::string last = j.lines.empty() ? "" : j.lines.back();
    const size_t at =
        last.rfind("\"recent_acquires\":[],\"present_thread\":{\"active\":0,\"slots\":3,");
    ASSERT_NE(at, std::string::npos) << last;
    EXPECT_EQ(last.back(), '}');
    EXPECT_EQ(last.find('}', at), last.size() - 1) << last;
}

// Refused while interpolating, the start prints its result and nothing else: no render-thread or
// present-thread line.
TEST(GlProbeRenderThread, RefusedStartPrintsOnlyItsResult) {
    TempDir dir("gl-probe-rt-refused");
    fenwarp_test::write_file(dir / "script.txt", "interp 1 144 0 59.94 0\nrender-thread 20\n");
    const ProbeRun r = run_probe("", "--script '" + (dir / "script.txt").string() + "'");
    ASSERT_EQ(r.rc, 0) << joined(r);
    ASSERT_GE(r.lines.size(), 2u) << joined(r);
    EXPECT_EQ(r.lines[r.lines.size() - 2].rfind("fenwarp: GL temporal frame blending enabled:", 0),
              0u)
        << joined(r);
    EXPECT_EQ(r.lines.back(), "0") << joined(r);
}

// Post-effect presets as the user sets them: each parse error on its own line, a valid chain
// announced, and a pass that does not compile turned off at the next present, which still shows
// the frame.
TEST(GlProbePostEffects, PresetsLoadOrSayWhyNot) {
    TempDir dir("gl-probe-pfx");
    const struct {
        const char* name;
        const char* text;
    } files[] = {
        {"bad.pfx", "pfx 2\n"},
        {"empty.pfx", "# only\n\n# comments\n"},
        {"header.pfx", "pfx 1\n"},
        {"scale.pfx", "pfx 1\npass a\nscale 4.5\n"},
        {"good.pfx", "pfx 1\r\npass p0\nshader builtin:fxaa\ninput u_tex source\nuniform "
                     "u_quality 0\npass p1\nshader p1.glsl\ninput u_tex previous\n"},
        {"p1.glsl", "void main() { o = texture(u_tex, v_uv).bgra; }\n"},
        {"broken.pfx", "pfx 1\npass p1\nshader broken.glsl\n"},
        {"broken.glsl", "void main() { o = nonsense; }\n"},
    };
    for (const auto& f : files)
        fenwarp_test::write_file(dir / f.name, f.text);
    fenwarp_test::write_file(dir / "script.txt",
                             "post bad.pfx\npost empty.pfx\npost header.pfx\npost scale.pfx\n"
                             "post good.pfx\npresent 0 0 320 240\npost broken.pfx\n"
                             "invalidate\npresent 0 0 320 240\npres\n");
    const ProbeRun r = run_probe("", "--script script.txt", dir.path().string());
    ASSERT_EQ(r.rc, 0) << joined(r);
    expect_in_order(r, {"fenwarp: post effect 'bad.pfx' not loaded: line 1: expected 'pfx 1' first",
                        "fenwarp: post effect 'empty.pfx' not loaded: line 3: empty preset",
                        "fenwarp: post effect 'header.pfx' not loaded: line 1: no passes",
                        "fenwarp: post effect 'scale.pfx' not loaded: line 3: scale must be in "
                        "(0, 4]",
                        "fenwarp: post shader 'good.pfx' (2 passes)",
                        "fenwarp: post shader 'broken.pfx' (1 passes)",
                        "fenwarp: post effect 'broken.pfx' pass 'p1' did not compile; effect off",
                        "kind=0 src=0,0,320,240 dst=0,0,640,480"});
}

TEST(GlProbeFrameFilters, RunWithoutAWindow) {
    const struct {
        const char* args;
        const char* want;
    } cases[] = {
        {"frame-blend 00000000 FFFFFFFF", "7F7F7F7F"},
        {"flash-guard 12 0 255 255 255", "0, 11, 22, 255"},
        {"flash-guard 0 0 255", "0, 255"},
    };
    for (const auto& c : cases) {
        const ProbeRun r = run_probe("SDL_VIDEODRIVER=none", c.args);
        ASSERT_EQ(r.rc, 0) << joined(r);
        ASSERT_EQ(r.lines.size(), 1u) << joined(r);
        EXPECT_EQ(r.lines[0], c.want) << c.args;
    }
}

// A screenshot answers the request with the finished window: black bars beside the 4:3 picture,
// rows top first.
TEST(GlProbeScreenshot, HoldsThePresentedWindow) {
    TempDir dir("gl-probe-shot");
    const std::string shot = (dir / "shot.png").string();
    fenwarp_test::write_file(dir / "script.txt",
                             "transfer 0 0 320 240 7C1F\ntransfer 0 0 320 1 03E0\nscreenshot " +
                                 shot + "\npresent 0 0 320 240\n");
    const ProbeRun r =
        run_probe("", "--window 1920x1080 --script '" + (dir / "script.txt").string() + "'");
    ASSERT_EQ(r.rc, 0) << joined(r);
    const std::vector<uint8_t> png = fenwarp_test::read_bytes(shot);
    const std::vector<uint8_t> black = {0, 0, 0}, picture = {248, 0, 248}, top = {0, 248, 0};
    EXPECT_EQ(png_pixel(png, 239, 540), black);
    EXPECT_EQ(png_pixel(png, 240, 540), picture);
    EXPECT_EQ(png_pixel(png, 1679, 540), picture);
    EXPECT_EQ(png_pixel(png, 1680, 540), black);
    EXPECT_EQ(png_pixel(png, 960, 0), top);
    EXPECT_EQ(png_pixel(png, 960, 1079), picture);
    // Only the finished file is left, no temporary beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 2);
}

// The native-wide picture: its margins from the surface, its middle from VRAM; also from a
// surface rescaled inside its larger allocation (rows 0..99 red, the rest green).
TEST(GlProbeScreenshot, WidePictureTakesItsMiddleFromVram) {
    using Rgb = std::vector<uint8_t>;
    const Rgb red = {248, 0, 0}, green = {0, 248, 0}, blue = {0, 0, 248};
    const struct {
        const char* args;
        const char* steps;
        std::vector<std::pair<std::pair<int, int>, Rgb>> pixels;
    } cases[] = {
        {"",
         "wide-clear 0 0 512 001F\n",
         {{{10, 240}, red}, {{320, 240}, blue}, {{630, 240}, red}}},
        {"--scale 4 --dynres",
         "wide-clear 0 0 100 001F\nwide-clear 0 100 412 03E0\ndynres-fail-alloc wide\n"
         "dynres-step 2\n",
         {{{10, 100}, red}, {{10, 400}, green}, {{320, 240}, blue}, {{630, 100}, red}}},
    };
    for (const auto& c : cases) {
        TempDir dir("gl-probe-wide-shot");
        const std::string shot = (dir / "wide.png").string();
        fenwarp_test::write_file(dir / "script.txt", std::string("wide 426 53\nwide-target 0\n") +
                                                         c.steps +
                                                         "transfer 0 0 320 240 7C00\nscreenshot " +
                                                         shot + "\npresent-wide 0 0 240 0\n");
        const ProbeRun r = run_probe("", std::string(c.args) + " --script '" +
                                             (dir / "script.txt").string() + "'");
        ASSERT_EQ(r.rc, 0) << joined(r);
        const std::vector<uint8_t> png = fenwarp_test::read_bytes(shot);
        for (const auto& [at, rgb] : c.pixels)
            EXPECT_EQ(png_pixel(png, at.first, at.second), rgb)
                << c.args << " at " << at.first << "," << at.second;
    }
}

// Acceptance of the fixture tables as the probe reports them, dual raster (the back-end table at
// scales 1 and 2, the GP0-word cases through the port): every fixture matches the software
// rasteriser except the Gouraud stepping ones the GL rule admits.
TEST(GlProbeFixtures, DualRasterReportsNoMismatchesOutsideTheSteppingRule) {
    for (const char* args :
         {"--scale 1 --dual --no-dither fixtures", "--scale 2 --dual --no-dither fixtures",
          "--dual --no-dither gp0-fixtures"}) {
        const ProbeRun r = run_probe("", args);
        ASSERT_EQ(r.rc, 0) << joined(r);
        int words = 0;
        for (const std::string& l : r.lines) {
            const bool stepping = l.rfind("gouraud_span_steps_truncate_toward_zero", 0) == 0 ||
                                  l.rfind("shaded_textured_span_truncates_value", 0) == 0;
            if (l.find(" words=") != std::string::npos) {
                ++words;
                if (!stepping) {
                    EXPECT_NE(l.find("words=ok"), std::string::npos) << l;
                }
            }
            if (l.find(" mismatches=") != std::string::npos && !stepping) {
                EXPECT_NE(l.find("mismatches=0 box=1024,512,-1,-1"), std::string::npos) << l;
            }
        }
        EXPECT_GT(words, 25) << joined(r);
    }
}

} // namespace
