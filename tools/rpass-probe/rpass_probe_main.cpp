// rpass-probe: drives the render transaction from a script, one command per line, over a fresh
// console without a BIOS (2 MiB of zeroed RAM, a CPU context, the GPU core) and the scripted
// OpenGL side, or with --gl the OpenGL renderer in a hidden window (--dual: dual raster, --scale:
// the internal scale) and every gl-probe command. Numbers are decimal, or hexadecimal with 0x;
// addresses and words are hexadecimal.
//   rpass-probe [--gl [--dual] [--scale N]] [--script FILE | COMMAND ARGS...]
// Scripted OpenGL side (without --gl):
//   gl-avail KIND CODE      availability of an OpenGL-side kind (0 pass .. 3 local-pair eye)
//   gl-refuse REASON STATUS the next begin fails with that diagnostic
//   gl-leaks N              the next pass reports N new refused writes
//   gl-verify 0|1           the VRAM verification answer
//   gl-plan N WANTED        the next plans write N phases k x 65536 / (N + 1) and want WANTED
//   gl-log 0|1              print each call as "gl <entry> <arguments>"
// Guest and transaction:
//   word ADDR HEX...        guest words into RAM
//   ram ADDR N              N bytes in hex
//   pass X Y W H ALPHA START STOP [discard]   a pass running the guest span START..STOP
//   req-size N              the next request's struct_size
//   nest X Y W H ALPHA [START STOP]           a pass whose callback first starts another one
//   local X Y W H START STOP                  a local view
//   plan PERIOD OFFSET CAP  the planned phases
//   frame-req SIZE PERIOD OFFSET X Y W H START STOP
//   view-offset X Y Z, status, stats, state-hash, reset
//   stereo X Y W H PERIOD S0 E0 [S1 E1] [discard1], local-pair X Y W H PERIOD S0 E0 [S1 E1]
//                           a pair whose eyes set the view offset -32 / 32 and run their span
//   capture X Y W H CAPACITY S0 E0 S1 E1      both eyes read back as RGBA
//   stereo-budget MS, stereo-budget-reset, stereo-present MODE, local-present ON, stereo-stats
//   gl-publish 0|1          the pair publish's answer (scripted side)
//   dbg LINE                one debug request served in process; its reply
// Motion matrices (one set at a time; values comma-separated):
//   matrix ADDR R11,...,R33 TX,TY,TZ, halves ADDR V..., read-matrix ADDR, read-halves ADDR N
//   mset CAP, mbegin FRAME, track TYPE ADDR TAG, mprepare [L0 L1], mapply T, identity A B C
// Projection capture and replay (one history at a time):
//   proj-create CAP, proj-capture-begin, proj-capture-end FRAMES LIMIT, proj-replay-begin ALPHA,
//   proj-replay-end, proj-stats, proj-reset-session, inpass 0|1
//   gte rtps|rtpt RA TX,TY,TZ [R11,...,R33]   a projection of zero input vectors; prints SZ3
// OpenGL side (with --gl, beside every gl-probe command):
//   pass-avail              "pass=<code> local=<code>"
//   pass-begin X Y W H GEN SPAN REUSE, pass-end ALPHA KEEP, lv-begin X Y W H, lv-end COMMIT
//   gen                     the generation slot being filled
//   pass-stats, pass-diag   the back end's counters
//   hr-peek X Y, raw-peek X Y, vram-peek X Y   a pixel of the high-resolution, raw and CPU image
//   interp-source N, pass-idle MS, pass-dump FOLDER COUNT
#include "debug/debug_host_register.h"
#include "debug/debug_requests.h"
#include "gl/gl_openxr.h"
#include "gl_probe_commands.h"
#include "probe_script.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_cycle_scale.h"
#include "psx/core/psx_memory.h"
#include "psx/gpu/gpu.h"
#include "psx_cpu_state.h"
#include "psx_gte.h"
#include "psx_mod_plugin.h"
#include "renderpass/api/render_pass.h"
#include "renderpass/render_pass_checkpoint.h"
#include "rpass_gl_double.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kTool = "rpass-probe";
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kPlanCapacity = 64;
constexpr int kGlKinds = 4;
constexpr uint16_t kNestXY = 8, kNestWH = 16;

CPUState s_cpu{};
bool s_gl_mode = false;
uint32_t s_req_size = 16;

struct Span {
    uint32_t start = 0, stop = 0;
    int keep = 1;
    bool nest = false;
};

int run_span(CPUState* cpu, void* user, uint32_t) {
    const Span& s = *static_cast<const Span*>(user);
    if (s.nest) {
        const RenderPassRequest inner{16, 16384, kNestXY, kNestXY, kNestWH, kNestWH};
        const int r = psx_mod_render_pass(
            cpu, &inner, [](CPUState*, void*, uint32_t) { return 1; }, nullptr);
        std::printf("inner -> %d status=%d\n", r, psx_mod_render_pass_status());
    }
    if (s.start != 0) psx_mod_run_guest_span(cpu, s.start, s.stop);
    return s.keep;
}

constexpr int32_t kEyeOffset = 32;
constexpr size_t kRgbaBytes = 4;

// A pair's eyes: eye 1 runs its own span when one is given and may discard.
struct PairSpans {
    Span eye[2];
};

// The first eye of the run shows what the OpenXR hooks answer inside a pass.
bool s_in_pass_shown = false;

int run_pair_eye(CPUState* cpu, void* user, uint32_t eye) {
    const PairSpans& p = *static_cast<const PairSpans*>(user);
    if (!s_in_pass_shown) {
        s_in_pass_shown = true;
        const int enable = psx_mod_openxr_enable(0);
        std::printf("in-pass openxr_enable=%d native_surface=%d\n", enable,
                    psx_mod_openxr_native_surface(0, 0, 0));
    }
    psx_mod_render_view_offset(eye ? kEyeOffset : -kEyeOffset, 0, 0);
    const Span& s = p.eye[eye & 1];
    psx_mod_run_guest_span(cpu, s.start, s.stop);
    return s.keep;
}

PairSpans pair_spans(ProbeArgs& a, size_t first) {
    PairSpans p;
    p.eye[0] = Span{a.hex(first), a.hex(first + 1)};
    p.eye[1] = p.eye[0];
    size_t next = first + 2;
    if (a.words.size() > next + 1) {
        p.eye[1] = Span{a.hex(next), a.hex(next + 1)};
        next += 2;
    }
    if (a.words.size() > next && a.word(next) == "discard1") p.eye[1].keep = 0;
    return p;
}

std::string rgb_hex(const uint8_t* px) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", px[0], px[1], px[2]);
    return text;
}

// One debug request served in process, as the emulation thread serves it; the reply printed.
void serve_debug_line(const ProbeArgs& a) {
    std::string line;
    for (size_t i = 1; i < a.words.size(); ++i)
        line += (i > 1 ? " " : "") + a.words[i];
    debug_reply_buffer_init();
    debug_reply_clear();
    debug_reply_set_open(true);
    int id = 0;
    debug_request_process(line.c_str(), &id);
    debug_reply_set_open(false);
    std::fwrite(debug_reply_data(), 1, debug_reply_length(), stdout);
}

void print_stereo_stats() {
    RenderStereoStats st{};
    render_stereo_get_stats(&st);
    auto u = [](const char* name, uint64_t v) { std::printf("%s=%" PRIu64 "\n", name, v); };
    auto i = [](const char* name, int64_t v) { std::printf("%s=%" PRId64 "\n", name, v); };
    auto d = [](const char* name, double v) { std::printf("%s=%.3f\n", name, v); };
    auto s = [](const char* name, const char* v) {
        if (v == nullptr)
            std::printf("%s=null\n", name);
        else
            std::printf("%s=\"%s\"\n", name, v);
    };
    u("attempts", st.attempts);
    u("pairs", st.pairs);
    u("refused", st.refused);
    u("failed", st.failed);
    u("shed", st.shed);
    u("last_pair_id", st.last_pair_id);
    u("last_guest_cycle", st.last_guest_cycle);
    std::printf("eye_cycles=%" PRIu64 ",%" PRIu64 "\n", st.eye_cycles[0], st.eye_cycles[1]);
    std::printf("eye_hashes=%016" PRIX64 ",%016" PRIX64 "\n", st.eye_hashes[0], st.eye_hashes[1]);
    std::printf("eye_view=%d,%d,%d,%d,%d,%d\n", st.eye_view[0][0], st.eye_view[0][1],
                st.eye_view[0][2], st.eye_view[1][0], st.eye_view[1][1], st.eye_view[1][2]);
    d("last_pair_ms", st.last_pair_ms);
    d("avg_pair_ms", st.avg_pair_ms);
    i("last_eye", st.last_eye);
    s("last_failure", st.last_failure);
    u("last_failed_attempt", st.last_failed_attempt);
    u("retained_pair_id", st.retained_pair_id);
    i("last_failed_eye", st.last_failed_eye);
    s("last_failed_reason", st.last_failed_reason);
    u("shed_streak", st.shed_streak);
    u("shed_streak_max", st.shed_streak_max);
    u("shed_streak_ms", st.shed_streak_ms);
    u("stale_frames", st.stale_frames);
    u("budget_resets", st.budget_resets);
    d("budget_ms", st.budget_ms);
    u("budget_source", st.budget_source);
    u("last_pair_age_ms", st.last_pair_age_ms);
    i("shedding", st.shedding);
    u("checkpoint_saves", st.checkpoint_saves);
    u("checkpoint_reuses", st.checkpoint_reuses);
    u("checkpoint_ram_bytes", st.checkpoint_ram_bytes);
}

PSXMotionSet* s_motion = nullptr;

// A comma-separated list of exactly `n` decimal numbers.
bool numbers(const std::string& text, int64_t* out, size_t n) {
    std::istringstream in(text);
    std::string item;
    size_t i = 0;
    while (std::getline(in, item, ',')) {
        if (i >= n || !ProbeArgs::number(item, &out[i], 10)) return false;
        ++i;
    }
    return i == n;
}

PSXProjectionHistory* s_projection = nullptr;
constexpr uint32_t kRtpsWord = 0x00180001, kRtptWord = 0x00180030;
constexpr int kSz3 = 19, kTranslationFirst = 5, kRotationWords = 5, kInputWords = 6;
constexpr int64_t kIdentity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};

bool run_gte(ProbeArgs& a) {
    const std::string& kind = a.word(1);
    if (kind != "rtps" && kind != "rtpt") return false;
    int64_t tr[3], r[9];
    std::memcpy(r, kIdentity, sizeof r);
    if (!numbers(a.word(3), tr, 3) || (a.words.size() > 4 && !numbers(a.word(4), r, 9)))
        return false;
    s_cpu.gpr[31] = a.hex(2);
    for (int i = 0; i < kInputWords; ++i)
        s_cpu.gte_data[i] = 0;
    for (int w = 0; w < kRotationWords; ++w) {
        const uint32_t low = static_cast<uint16_t>(r[2 * w]);
        const uint32_t high = 2 * w + 1 < 9 ? static_cast<uint16_t>(r[2 * w + 1]) : 0;
        s_cpu.gte_ctrl[w] = low | high << 16;
    }
    for (int i = 0; i < 3; ++i)
        s_cpu.gte_ctrl[kTranslationFirst + i] = static_cast<uint32_t>(tr[i]);
    gte_execute(&s_cpu, kind == "rtps" ? kRtpsWord : kRtptWord);
    std::printf("sz3=%u\n", s_cpu.gte_data[kSz3]);
    return a.ok;
}

bool run_projection(const std::string& cmd, ProbeArgs& a) {
    if (cmd == "proj-create") {
        psx_projection_destroy(s_projection);
        s_projection = psx_projection_create(a.u(1));
        std::printf("history=%d\n", s_projection != nullptr ? 1 : 0);
    } else if (cmd == "proj-capture-begin") {
        psx_projection_capture_begin(s_projection);
    } else if (cmd == "proj-capture-end") {
        psx_projection_capture_end(s_projection, a.u(1), a.real(2));
    } else if (cmd == "proj-replay-begin") {
        psx_projection_replay_begin(s_projection, a.u(1));
    } else if (cmd == "proj-replay-end") {
        psx_projection_replay_end(s_projection);
    } else if (cmd == "proj-stats") {
        uint32_t st[7] = {};
        psx_projection_stats(s_projection, st);
        std::printf("captured=%u blended=%u changed=%u unmatched=%u rejected=%u overflow=%u "
                    "replayed=%u\n",
                    st[0], st[1], st[2], st[3], st[4], st[5], st[6]);
    } else if (cmd == "proj-reset-session") {
        psx_projection_reset_session();
    } else if (cmd == "inpass") {
        g_cycle_accounting.g_psx_render_pass_active = a.n(1);
    } else if (cmd == "gte") {
        return run_gte(a);
    } else {
        return false;
    }
    return a.ok;
}

bool run_motion(const std::string& cmd, ProbeArgs& a) {
    if (cmd == "matrix") {
        int64_t r[9], tr[3];
        if (!numbers(a.word(2), r, 9) || !numbers(a.word(3), tr, 3)) return false;
        PSXMotionMatrix m{};
        for (int i = 0; i < 9; ++i)
            m.rotation[i] = static_cast<int16_t>(r[i]);
        for (int i = 0; i < 3; ++i)
            m.translation[i] = static_cast<int32_t>(tr[i]);
        psx_motion_write_matrix(a.hex(1), &m, 1);
    } else if (cmd == "halves") {
        const uint32_t address = a.hex(1);
        for (size_t i = 2; i < a.words.size(); ++i)
            psx_mod_write_half(address + 2 * static_cast<uint32_t>(i - 2),
                               static_cast<uint32_t>(a.n(i)));
    } else if (cmd == "read-matrix") {
        PSXMotionMatrix m{};
        psx_motion_read_matrix(a.hex(1), &m);
        std::printf("rot=");
        for (int i = 0; i < 9; ++i)
            std::printf("%s%d", i ? "," : "", m.rotation[i]);
        std::printf(" tr=%d,%d,%d\n", m.translation[0], m.translation[1], m.translation[2]);
    } else if (cmd == "read-halves") {
        const uint32_t address = a.hex(1);
        const uint32_t n = a.u(2);
        for (uint32_t i = 0; a.ok && i < n; ++i)
            std::printf("%s%u", i ? " " : "", psx_mod_read_half(address + 2 * i));
        std::printf("\n");
    } else if (cmd == "mset") {
        psx_motion_set_destroy(s_motion);
        s_motion = psx_motion_set_create(a.u(1));
        std::printf("mset=%d\n", s_motion != nullptr ? 1 : 0);
    } else if (cmd == "mbegin") {
        psx_motion_begin(s_motion, a.n(1));
    } else if (cmd == "track") {
        std::printf("track=%d\n", psx_motion_track(s_motion, a.u(1), a.hex(2), a.u(3)));
    } else if (cmd == "mprepare") {
        uint32_t st[5] = {};
        double limits[2] = {};
        const bool limited = a.words.size() > 2;
        if (limited) {
            limits[0] = a.real(1);
            limits[1] = a.real(2);
        }
        psx_motion_prepare(s_motion, limited ? limits : nullptr, st);
        std::printf("entries=%u pairs=%u rejected=%u unmatched=%u delta=%u\n", st[0], st[1], st[2],
                    st[3], st[4]);
    } else if (cmd == "mapply") {
        psx_motion_apply(s_motion, a.real(1));
    } else if (cmd == "identity") {
        std::printf("%08X\n", psx_motion_identity(a.u(1), a.u(2), a.u(3)));
    } else {
        return false;
    }
    return a.ok;
}

// The request of a command, taking the size set by req-size once.
RenderPassRequest request(ProbeArgs& a, size_t first, uint32_t alpha) {
    RenderPassRequest req{s_req_size,
                          alpha,
                          static_cast<uint16_t>(a.u(first)),
                          static_cast<uint16_t>(a.u(first + 1)),
                          static_cast<uint16_t>(a.u(first + 2)),
                          static_cast<uint16_t>(a.u(first + 3))};
    s_req_size = 16;
    return req;
}

void print_gl_log() {
    ScriptedGl& gl = scripted_gl();
    for (const std::string& line : gl.calls)
        std::printf("%s\n", line.c_str());
    gl.calls.clear();
}

void print_stats() {
    RenderPassStats st{};
    render_pass_get_stats(&st);
    auto u = [](const char* name, uint64_t v) { std::printf("%s=%" PRIu64 "\n", name, v); };
    u("plans", st.plans);
    u("planned", st.planned);
    u("wanted", st.wanted);
    u("refused", st.refused);
    u("pass_attempts", st.pass_attempts);
    u("argument_refused", st.argument_refused);
    u("status_refused", st.status_refused);
    u("begin_refused", st.begin_refused);
    u("checkpoint_refused", st.checkpoint_refused);
    const RenderPassAttempt& f = st.last_failure;
    std::printf("last_failure.reason=%s\n", f.reason ? f.reason : "");
    u("last_failure.attempt", f.attempt);
    u("last_failure.plan", f.plan);
    u("last_failure.guest_cycle", f.guest_cycle);
    u("last_failure.status", f.status);
    u("last_failure.alpha_q16", f.alpha_q16);
    u("last_failure.struct_size", f.struct_size);
    u("last_failure.x", f.x);
    u("last_failure.y", f.y);
    u("last_failure.w", f.w);
    u("last_failure.h", f.h);
    u("passes", st.passes);
    u("local_views", st.local_views);
    u("local_attempts", st.local_attempts);
    u("aborted", st.aborted);
    u("discarded", st.discarded);
    u("watchdog", st.watchdog);
    u("vram_leaks", st.vram_leaks);
    u("device_reads", st.device_reads);
    std::printf("last_device_read=0x%08X\n", st.last_device_read);
    u("last_device_read_width", st.last_device_read_width);
    u("nesting_repairs", st.nesting_repairs);
    std::printf("last_abort_detail=%s\n", st.last_abort_detail);
    u("verify_checks", st.verify_checks);
    u("verify_mismatch", st.verify_mismatch);
    u("spans", st.spans);
    u("span_failures", st.span_failures);
    std::printf("dropped=%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n",
                st.dropped[0], st.dropped[1], st.dropped[2], st.dropped[3], st.dropped[4],
                st.dropped[5]);
    u("guest_cycles_last", st.guest_cycles_last);
    u("disabled", static_cast<uint64_t>(st.disabled));
}

bool run_gl(const std::string& cmd, ProbeArgs& a) {
    ScriptedGl& gl = scripted_gl();
    if (cmd == "gl-avail") {
        const int kind = a.n(1);
        if (kind < 0 || kind >= kGlKinds) return false;
        gl.avail[kind] = a.n(2);
    } else if (cmd == "gl-refuse") {
        gl.refuse = true;
        gl.refuse_reason = a.word(1);
        gl.refuse_status = a.u(2);
    } else if (cmd == "gl-leaks") {
        gl.next_leaks = a.u(1);
    } else if (cmd == "gl-verify") {
        gl.verify = a.n(1);
    } else if (cmd == "gl-plan") {
        gl.plan_n = a.u(1);
        gl.plan_wanted = a.u(2);
    } else if (cmd == "gl-publish") {
        gl.publish = a.n(1);
    } else if (cmd == "gl-log") {
        gl.log = a.n(1);
    } else {
        return false;
    }
    return a.ok;
}

bool run_line(ProbeArgs& a) {
    const std::string& cmd = a.word(0);
    if (cmd.rfind("gl-", 0) == 0) return run_gl(cmd, a);
    if (cmd == "word") {
        uint32_t p = a.hex(1) & kPhysicalMask;
        for (size_t i = 2; i < a.words.size(); ++i, p += 4) {
            const uint32_t w = a.hex(i);
            if (p + 4 > g_memory_bus.g_psx_ram_size) return false;
            std::memcpy(ram + p, &w, 4);
        }
    } else if (cmd == "ram") {
        const uint32_t p = a.hex(1) & kPhysicalMask;
        const uint32_t n = a.u(2);
        if (!a.ok || p + n > g_memory_bus.g_psx_ram_size) return false;
        for (uint32_t i = 0; i < n; ++i)
            std::printf("%02X", ram[p + i]);
        std::printf("\n");
    } else if (cmd == "pass") {
        Span span{a.hex(6), a.hex(7), a.word(8) == "discard" ? 0 : 1};
        const RenderPassRequest req = request(a, 1, a.u(5));
        if (!a.ok) return false;
        const int r = psx_mod_render_pass(&s_cpu, &req, run_span, &span);
        print_gl_log();
        std::printf("pass -> %d\n", r);
    } else if (cmd == "req-size") {
        s_req_size = a.u(1);
    } else if (cmd == "nest") {
        Span span;
        span.nest = true;
        if (a.words.size() > 6) {
            span.start = a.hex(6);
            span.stop = a.hex(7);
        }
        const RenderPassRequest req = request(a, 1, a.u(5));
        if (!a.ok) return false;
        const int r = psx_mod_render_pass(&s_cpu, &req, run_span, &span);
        print_gl_log();
        std::printf("pass -> %d\n", r);
    } else if (cmd == "local") {
        Span span{a.hex(5), a.hex(6)};
        const RenderPassRequest req = request(a, 1, 0);
        if (!a.ok) return false;
        const int r = psx_mod_render_local_view(&s_cpu, &req, run_span, &span);
        print_gl_log();
        std::printf("local -> %d\n", r);
    } else if (cmd == "plan") {
        uint32_t phases[kPlanCapacity] = {};
        const uint32_t cap = a.u(3);
        if (!a.ok || cap > kPlanCapacity) return false;
        const uint32_t n = psx_mod_render_pass_plan(a.u(1), a.u(2), phases, cap);
        print_gl_log();
        std::printf("plan -> %u", n);
        for (uint32_t i = 0; i < n; ++i)
            std::printf("%s%u", i == 0 ? " phases=" : ",", phases[i]);
        std::printf("\n");
    } else if (cmd == "frame-req") {
        const RenderFrameRequest req{a.u(1),
                                     a.u(2),
                                     a.u(3),
                                     static_cast<uint16_t>(a.u(4)),
                                     static_cast<uint16_t>(a.u(5)),
                                     static_cast<uint16_t>(a.u(6)),
                                     static_cast<uint16_t>(a.u(7))};
        Span span{a.hex(8), a.hex(9)};
        if (!a.ok) return false;
        const int n = psx_mod_render_pass_frame(&s_cpu, &req, run_span, &span);
        print_gl_log();
        std::printf("frame -> %d\n", n);
    } else if (cmd == "stereo" || cmd == "local-pair") {
        PairSpans spans = pair_spans(a, 6);
        const RenderPassRequest req = request(a, 1, a.u(5));
        if (!a.ok) return false;
        const int r = cmd == "stereo"
                          ? psx_mod_render_stereo(&s_cpu, &req, run_pair_eye, &spans)
                          : psx_mod_render_local_pair(&s_cpu, &req, run_pair_eye, &spans);
        print_gl_log();
        std::printf("%s -> %d\n", cmd.c_str(), r);
    } else if (cmd == "capture") {
        Span spans[2] = {{a.hex(6), a.hex(7)}, {a.hex(8), a.hex(9)}};
        const uint32_t capacity = a.u(5);
        const RenderPassRequest req = request(a, 1, 0);
        if (!a.ok) return false;
        std::vector<uint8_t> out(capacity);
        const int r = psx_mod_render_capture_rgba_pair(&s_cpu, &req, run_span, &spans[0], &spans[1],
                                                       out.data(), capacity);
        print_gl_log();
        std::printf("capture -> %d\n", r);
        if (r)
            std::printf(
                "left=%s right=%s\n", rgb_hex(out.data()).c_str(),
                rgb_hex(out.data() + static_cast<size_t>(req.w) * req.h * kRgbaBytes).c_str());
    } else if (cmd == "stereo-budget") {
        psx_mod_stereo_set_budget_ms(a.real(1));
    } else if (cmd == "stereo-budget-reset") {
        psx_mod_stereo_reset_budget();
    } else if (cmd == "stereo-present") {
        std::printf("stereo-present -> %d\n", psx_mod_set_stereo_presentation(a.u(1)));
    } else if (cmd == "local-present") {
        std::printf("local-present -> %d\n", psx_mod_set_local_pair_presentation(a.n(1)));
    } else if (cmd == "stereo-stats") {
        print_stereo_stats();
    } else if (cmd == "dbg") {
        serve_debug_line(a);
    } else if (cmd == "view-offset") {
        const int r = psx_mod_render_view_offset(a.n(1), a.n(2), a.n(3));
        std::printf("view-offset -> %d\n", r);
    } else if (cmd == "status") {
        std::printf("status pass=%d local=%d stereo=%d\n", psx_mod_render_pass_status(),
                    psx_mod_render_local_view_status(), psx_mod_render_stereo_status());
    } else if (cmd == "stats") {
        print_stats();
    } else if (cmd == "state-hash") {
        std::printf("%016" PRIX64 "\n", state_hash(&s_cpu));
    } else if (cmd == "reset") {
        render_pass_reset_session();
        print_gl_log();
    } else if (run_motion(cmd, a) || run_projection(cmd, a)) {
        return true;
    } else {
        return s_gl_mode && gl_probe_run(a.words);
    }
    return a.ok;
}

// With the OpenGL renderer the GPU core was initialised over it and its table is registered.
void setup() {
    psx_cycles_reset_for_boot();
    psx_guest_cycle_scale_set(1);
    psx_cpu_state_init(&s_cpu);
    memory_set_sr_ptr(&s_cpu.cop0[PSX_COP0_SR]);
    if (!s_gl_mode) {
        gpu_init();
        scripted_gl_install();
    }
    render_pass_reset_session();
}

int run_commands(int argc, char** argv, int first) {
    if (first < argc && std::strcmp(argv[first], "--script") == 0) {
        char* script_argv[] = {argv[0], first + 1 < argc ? argv[first + 1] : nullptr};
        return probe_run_script(kTool, argc == first + 2 ? 2 : 1, script_argv, run_line);
    }
    std::string line;
    for (int i = first; i < argc; ++i)
        line += std::string(i > first ? " " : "") + argv[i];
    std::istringstream in(line);
    return probe_run_stream(kTool, in, run_line);
}

} // namespace

int main(int argc, char** argv) {
    render_pass_register();
    // The stereo and render-pass reports it serves are the host frame's debug commands.
    debug_host_register();
    GlProbeSetup gl_setup;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string a = argv[first];
        if (a == "--gl") {
            s_gl_mode = true;
        } else if (a == "--dual") {
            gl_setup.dual = true;
        } else if (a == "--scale" && first + 1 < argc) {
            gl_setup.scale = std::atoi(argv[++first]);
        } else {
            break;
        }
    }
    if (first >= argc || (!s_gl_mode && (gl_setup.dual || gl_setup.scale != 1))) {
        std::fprintf(stderr,
                     "usage: %s [--gl [--dual] [--scale N]] [--script FILE | COMMAND ARGS...]\n",
                     kTool);
        return 2;
    }
    if (!s_gl_mode) {
        setup();
        return run_commands(argc, argv, first);
    }
    bool ready = false;
    SDL_Window* window = gl_probe_open(kTool, gl_setup, &ready);
    if (window == nullptr || !ready) {
        std::fprintf(stderr, "%s: --gl: OpenGL cannot be used\n", kTool);
        if (window != nullptr) gl_probe_close(window, ready);
        return 1;
    }
    setup();
    const int rc = run_commands(argc, argv, first);
    gl_probe_close(window, ready);
    return rc;
}
