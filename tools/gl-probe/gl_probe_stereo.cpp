// gl-probe's commands for the OpenGL side of stereo and local pairs, and the OpenXR hooks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_openxr.h"
#include "gl/gl_stereo.h"
#include "gl_probe_commands.h"
#include "psx_cycles.h"

namespace {

constexpr int kRgbaBytes = 4;
// Sizes the array in cmd_records and caps the count that command may ask for, so the two can't
// drift apart.
constexpr int kMaxRecords = 100;

// Base 0 lets an argument be decimal, hex or octal: "16", "0x10" and "020" all give 16. A missing
// argument or text with no leading number gives 0, which is what makes trailing arguments
// optional; values beyond the long long range are pinned to its ends.
long long number(const GlProbeArgs& a, size_t i) {
    return i < a.size() ? std::strtoll(a[i].c_str(), nullptr, 0) : 0;
}

int int_arg(const GlProbeArgs& a, size_t i) {
    return static_cast<int>(number(a, i));
}

// Packs one RGBA pixel as 0xRRGGBB and drops alpha: bytes 12 34 56 FF (hex) print as 123456.
// `pixel` counts pixels, not bytes, and the caller must make sure it lies inside `px`.
unsigned rgb_at(const std::vector<uint8_t>& px, size_t pixel) {
    const uint8_t* p = &px[pixel * kRgbaBytes];
    return static_cast<unsigned>(p[0]) << 16 | static_cast<unsigned>(p[1]) << 8 | p[2];
}

// The buffer holds two w x h images back to back, left first. For 4 x 2 that is 4 * 2 * 2 * 4 = 64
// bytes, with the right image starting at pixel 8. A size of zero or less leaves the buffer empty
// and passes null with the size unchanged. Only the first pixel of each image is printed, and only
// on a nonzero result.
void cmd_readback(const GlProbeArgs& a) {
    const int w = int_arg(a, 1), h = int_arg(a, 2);
    std::vector<uint8_t> px;
    if (w > 0 && h > 0) px.resize(static_cast<size_t>(w) * 2 * h * kRgbaBytes);
    const int r = gl_renderer_stereo_stage_readback_pair(w, h, px.empty() ? nullptr : px.data());
    std::printf("readback=%d", r);
    if (r)
        std::printf(" left=%06X right=%06X", rgb_at(px, 0), rgb_at(px, static_cast<size_t>(w) * h));
    std::printf("\n");
}

// Arguments 3 to 8 fill the offsets eye by eye: eye 1, component 2 comes from 3 + 1 * 3 + 2 = 8.
// That last index is why the dispatcher asks for nine entries, the command name included.
void cmd_publish(const GlProbeArgs& a) {
    int32_t view[2][3];
    for (int eye = 0; eye < 2; ++eye)
        for (int k = 0; k < 3; ++k)
            view[eye][k] = int_arg(a, 3 + static_cast<size_t>(eye * 3 + k));
    std::printf("publish=%d\n",
                gl_renderer_stereo_publish(static_cast<uint64_t>(number(a, 1)),
                                           static_cast<uint64_t>(number(a, 2)), view));
}

void cmd_diag() {
    // Zeroed first, so a field the call leaves untouched prints as 0.
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    std::printf("pair_id=%llu guest_cycle=%llu presents=%llu valid=%d staged_mask=%d mode=%d "
                "width=%d height=%d\n",
                static_cast<unsigned long long>(d.pair_id),
                static_cast<unsigned long long>(d.guest_cycle),
                static_cast<unsigned long long>(d.presents), d.valid, d.staged_mask, d.mode,
                d.width, d.height);
}

void cmd_records(const GlProbeArgs& a) {
    StereoCaptureRecord records[kMaxRecords];
    // Kept as long long until it has been clamped: -1 becomes 0 instead of wrapping to a huge
    // unsigned count, and 500 becomes 100. With no argument the maximum is 0.
    const long long max = number(a, 1);
    const uint32_t n = gl_renderer_stereo_capture_records(
        records, static_cast<uint32_t>(max < 0             ? 0
                                       : max > kMaxRecords ? kMaxRecords
                                                           : max));
    std::printf("records=%u\n", n);
    for (uint32_t i = 0; i < n; ++i) {
        const StereoCaptureRecord& r = records[i];
        std::printf(
            "record pair_id=%llu guest_cycle=%llu width=%u height=%u view=%d,%d,%d,%d,%d,%d\n",
            static_cast<unsigned long long>(r.pair_id),
            static_cast<unsigned long long>(r.guest_cycle), r.width, r.height, r.view_offset[0][0],
            r.view_offset[0][1], r.view_offset[0][2], r.view_offset[1][0], r.view_offset[1][1],
            r.view_offset[1][2]);
    }
}

void cmd_xr_enable(const GlProbeArgs& a) {
    const int r = psx_mod_openxr_enable(int_arg(a, 1));
    // Read after the enable call, so the printed stage reflects its effect.
    PsxOpenXrStats st{};
    psx_openxr_stats(&st);
    std::printf("enable=%d stage=%s\n", r, st.stage != nullptr ? st.stage : "off");
}

// A W x H RGBA8 target filled by a copy routine (eye or native surface); prints its result and
// the target's centre pixel.
void copy_into_target(PsxOpenXrCopyFn copy, int eye, int w, int h) {
    // An empty target prints the same line as a failed copy to black, without creating GL objects
    // or calling the copy routine.
    if (w <= 0 || h <= 0) {
        std::printf("copy=0 pixel=000000\n");
        return;
    }
    const GLuint tex = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    const int r = copy(eye, tex, w, h);
    // glReadPixels reads from a framebuffer, so the texture is attached to a temporary one.
    // Binding it after the copy means that bindings changed by the copy routine don't matter.
    GLuint fbo = 0;
    g_gl_api.p_glGenFramebuffers(1, &fbo);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex,
                                      0);
    std::vector<uint8_t> px(kRgbaBytes);
    // Halving keeps the position inside any accepted size: 64 x 48 reads (32, 24) and 1 x 1 reads
    // (0, 0). The pixel is read even when the copy returned 0.
    g_gl_api.p_glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_gl_api.p_glDeleteFramebuffers(1, &fbo);
    g_gl_api.p_glDeleteTextures(1, &tex);
    std::printf("copy=%d pixel=%06X\n", r, rgb_at(px, 0));
}

// A stand-in OpenXR session: it runs with the chosen swapchain format, begins every frame,
// places or refuses the quad as told, and ends a submitted frame by handing the copy routine a
// 64 x 48 target.
constexpr int kSessionImageW = 64, kSessionImageH = 48;
// Set by xr-session and read by the callbacks below, which take no context argument and so need it
// at file scope.
struct ProbeSession {
    int64_t format = 0;
    int quad = 1;
};
ProbeSession s_session;

// The real statistics are fetched first and then partly overwritten; in the reverse order the
// overrides would be lost.
void session_stats(PsxOpenXrStats* out) {
    psx_openxr_stats(out);
    out->compiled = out->enabled = out->initialized = out->running = 1;
    out->swapchain_format = s_session.format;
}

int session_begin(uint32_t w, uint32_t h, double) {
    std::printf("xr-frame-begin %ux%u\n", w, h);
    return 1;
}

int session_quad() {
    return s_session.quad;
}

// The copy line follows the frame-end line in the output. With `submit` zero or no copy routine,
// nothing is drawn and only the first line appears.
int session_end(int submit, PsxOpenXrCopyFn copy) {
    std::printf("xr-frame-end submit=%d\n", submit);
    if (submit && copy != nullptr) copy_into_target(copy, 0, kSessionImageW, kSessionImageH);
    return submit;
}

// The entries are positional, so they must follow the member order of GlXrBridge. Static storage
// keeps the installed pointer valid for the whole run.
const GlXrBridge kProbeSession = {session_stats, session_begin, session_quad, session_end};

// xr-session FORMAT QUAD installs the stand-in session; xr-session off restores the store.
void cmd_xr_session(const GlProbeArgs& a) {
    if (a[1] == "off") {
        gl_openxr_set_bridge(nullptr);
        return;
    }
    // Both values are stored before the bridge is installed, so its callbacks find them in place.
    s_session.format = number(a, 1);
    // The default is spelled out because int_arg would turn a missing argument into 0. "xr-session
    // 5 0" gives quad 0, and a later "xr-session 5" puts it back to 1.
    s_session.quad = a.size() >= 3 ? int_arg(a, 2) : 1;
    gl_openxr_set_bridge(&kProbeSession);
}

// The OpenXR hooks; false for any other command.
bool run_openxr(const GlProbeArgs& a) {
    // The list must hold at least the command name. A known command with too few arguments falls
    // through to the final else and is reported like an unknown one. A result of 0 from a hook is
    // only printed; the command still counts as run.
    const std::string& c = a[0];
    if (c == "xr-enable" && a.size() >= 2) {
        cmd_xr_enable(a);
    } else if (c == "xr-begin" && a.size() >= 3) {
        std::printf("xr-begin=%d\n",
                    psx_mod_openxr_begin(static_cast<uint32_t>(number(a, 1)),
                                         static_cast<uint32_t>(number(a, 2)), 0.0));
    } else if (c == "xr-native" && a.size() >= 4) {
        std::printf("xr-native=%d\n",
                    psx_mod_openxr_native_surface(std::atof(a[1].c_str()), std::atof(a[2].c_str()),
                                                  std::atof(a[3].c_str())));
    } else if (c == "xr-end" && a.size() >= 2) {
        std::printf("xr-end=%d\n", psx_mod_openxr_end(int_arg(a, 1)));
    } else if (c == "xr-copy-eye" && a.size() >= 4) {
        copy_into_target(openxr_copy_eye, int_arg(a, 1), int_arg(a, 2), int_arg(a, 3));
    } else if (c == "xr-copy-native" && a.size() >= 3) {
        // Both copy routines share one signature; the eye is fixed at 0 here.
        copy_into_target(openxr_copy_native, 0, int_arg(a, 1), int_arg(a, 2));
    } else if (c == "xr-session" && a.size() >= 2) {
        cmd_xr_session(a);
    } else if (c == "xr-mirror") {
        std::printf("mirror=%d active=%d\n", xr_mirror_mode(), xr_mirror_active());
    } else {
        return false;
    }
    return true;
}

} // namespace

bool gl_probe_run_stereo(const GlProbeArgs& a) {
    const std::string& c = a[0];
    if (c == "stereo-avail") {
        // Called in its own statement because the order in which function arguments are evaluated
        // is unspecified; this way the stereo query runs before the local-pair one.
        const int stereo = gl_renderer_stereo_unavailable();
        std::printf("stereo=%d local=%d\n", stereo, gl_renderer_local_pair_unavailable());
    } else if (c == "stereo-begin" && a.size() >= 5) {
        // Four arguments are required and the fifth is optional: with only four, int_arg(a, 5)
        // yields 0. The local-pair form works the same way.
        std::printf("begin=%d\n",
                    gl_renderer_stereo_begin(int_arg(a, 1), int_arg(a, 2), int_arg(a, 3),
                                             int_arg(a, 4), int_arg(a, 5)));
    } else if (c == "local-pair-begin" && a.size() >= 5) {
        std::printf("begin=%d\n",
                    gl_renderer_local_pair_begin(int_arg(a, 1), int_arg(a, 2), int_arg(a, 3),
                                                 int_arg(a, 4), int_arg(a, 5)));
    } else if (c == "stereo-end" && a.size() >= 3) {
        std::printf("end=%d\n", gl_renderer_stereo_end(int_arg(a, 1), int_arg(a, 2)));
    } else if (c == "stereo-stage-reset") {
        gl_renderer_stereo_stage_reset();
    } else if (c == "stereo-readback" && a.size() >= 3) {
        cmd_readback(a);
    } else if (c == "stereo-publish" && a.size() >= 9) {
        cmd_publish(a);
    } else if (c == "stereo-mode" && a.size() >= 2) {
        std::printf("mode=%d\n",
                    gl_renderer_stereo_set_presentation(static_cast<uint32_t>(number(a, 1))));
    } else if (c == "local-pair-mode" && a.size() >= 2) {
        std::printf("mode=%d\n", gl_renderer_local_pair_set_presentation(int_arg(a, 1)));
    } else if (c == "stereo-diag") {
        cmd_diag();
    } else if (c == "stereo-dump-arm" && a.size() >= 3) {
        gl_renderer_stereo_dump_arm(a[1].c_str(), int_arg(a, 2));
    } else if (c == "stereo-records") {
        cmd_records(a);
    } else if (c == "stereo-reset") {
        gl_renderer_stereo_reset();
    } else if (c == "cycle" && a.size() >= 2) {
        // Writes the global cycle counter directly and prints nothing.
        psx_cycle_count = static_cast<uint64_t>(number(a, 1));
    } else {
        // Stereo commands that came with too few arguments also arrive here, match nothing and
        // return false.
        return run_openxr(a);
    }
    return true;
}
