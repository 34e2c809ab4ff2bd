// Render passes, stereo pairs, OpenXR and the frame trace: render_pass_stats, openxr_stats,
// openxr_views, openxr_control, openxr_input, openxr_hands, stereo_stats, frame_trace,
// stereo_dump, render_pass_dump and render_pass_refuse. The statistics commands read records kept
// elsewhere and always answer; the dumps take a bare folder name in the diagnostics folder.
#include "debug/debug_commands.h"
#include "debug/debug_pictures.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "gl/gl_openxr.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_stereo.h"
#include "host/host_pad_ext.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/trace/debug_report_text.h"
#include "psx/trace/host_frame_trace.h"
#include "psx_mod_plugin.h"
#include "renderpass/api/render_pass.h"
#include "vr/host_openxr.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

// Reports on render passes, stereo pairs, OpenXR and the frame trace, and arms picture dumps. The
// statistics handlers copy a snapshot from the owning module, turn it into JSON members in a
// string and wrap that string in one reply. The append helpers leave a trailing comma, so they
// must be followed by another member, and their order matters. The control and dump handlers check
// their arguments first and pass them on only when they hold. No state is kept here between
// requests.
constexpr unsigned kPathChars = 400;
constexpr unsigned kFormatChars = 16;
constexpr size_t kAbortDetailOut = 1152;
constexpr size_t kShortTextOut = 256;
constexpr size_t kCapturesBytes = 32768;
constexpr int kTraceDefaultMax = 240;
constexpr int kDumpMaxCount = 100;
constexpr int kPlayerOne = 0;
// The largest 32-bit number, sent as the age when the snapshot's age is negative.
constexpr uint32_t kNoHandAge = 4294967295u;

// A text as the inside of a JSON string, at most `max_out` bytes of output.
std::string escaped(const char* text, size_t max_out) {
    // One byte more than the output limit, for the terminator.
    std::string buffer(max_out + 1, '\0');
    ReportText r(buffer.data(), buffer.size());
    r.escaped(text != nullptr ? text : "", max_out);
    // Copies only the length that was written, so the unused zero bytes of the buffer don't end up
    // in the string.
    return std::string(r.data(), r.length());
}

// uint64_t is unsigned long on some platforms, and %llu needs unsigned long long there too.
unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

void append_counters(std::string& out, const RenderPassStats& s) {
    // The members end with a comma, here and in the pieces below, so this text can't be the last
    // in an object.
    text_appendf(out,
                 "\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,\"passes\":%llu,"
                 "\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,"
                 "\"nesting_repairs\":%llu,\"device_reads\":%llu,\"last_device_read\":\"0x%08X\","
                 "\"last_device_read_width\":%u,\"verify_checks\":%llu,\"verify_mismatch\":%llu,",
                 ull(s.plans), ull(s.planned), ull(s.wanted), ull(s.refused), ull(s.passes),
                 ull(s.aborted), ull(s.discarded), ull(s.watchdog), ull(s.vram_leaks),
                 ull(s.nesting_repairs), ull(s.device_reads), s.last_device_read,
                 s.last_device_read_width, ull(s.verify_checks), ull(s.verify_mismatch));
    // The drop counters sit in one array, and the kStore constants pick the entry for each name,
    // so the output doesn't depend on their order.
    text_appendf(out,
                 "\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,"
                 "\"other\":%llu},",
                 ull(s.dropped[kStoreSpu]), ull(s.dropped[kStoreCd]), ull(s.dropped[kStoreTimer]),
                 ull(s.dropped[kStoreDma]), ull(s.dropped[kStoreGpu]), ull(s.dropped[kStoreOther]));
    text_appendf(out,
                 "\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,"
                 "\"avg_guest_ms\":%.3f,\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,"
                 "\"guest_cycles_last\":%llu,",
                 s.last_pass_ms, s.avg_pass_ms, s.avg_begin_ms, s.avg_guest_ms, s.avg_end_ms,
                 s.avg_restore_ms, ull(s.guest_cycles_last));
}

void append_presentation(std::string& out, const RenderPassStats& s) {
    GlPassDiag d{};
    gl_renderer_pass_diag(&d);
    uint64_t image_bytes = 0;
    // Called ahead of the formatting because it also fills image_bytes. As an argument of the same
    // call its order against the read of image_bytes would not be fixed.
    const int textures = gl_renderer_pass_image_textures(&image_bytes);
    // Mixes three sources: the renderer's diagnostics, the pass statistics handed in, and calls
    // that read the current value at this moment.
    text_appendf(
        out,
        "\"disabled\":%d,\"promotions\":%llu,\"pass_presents\":%llu,"
        "\"blended_presents\":%llu,\"expired\":%llu,\"late_presents\":%llu,"
        "\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,"
        "\"cost_rewarms\":%llu,\"frame_images\":%llu,\"journaled\":%llu,"
        "\"image_textures\":%u,\"image_bytes\":%llu,\"status\":%u,\"backups_reused\":%llu,",
        s.disabled, ull(d.promotions), ull(d.pass_presents), ull(d.blended_presents),
        ull(d.expired), ull(d.late_presents), ull(d.unmatched_flips), ull(d.early_presents),
        ull(d.cost_us), ull(d.cost_rewarms), ull(d.frame_images), ull(gl_renderer_pass_journaled()),
        static_cast<unsigned>(textures), ull(image_bytes),
        static_cast<unsigned>(psx_mod_render_pass_status()),
        ull(gl_renderer_pass_backups_reused()));
    // These counters come from the pass statistics again, apart from the local view status, which
    // is asked for now.
    text_appendf(out,
                 "\"pass_attempts\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,"
                 "\"begin_refused\":%llu,\"checkpoint_refused\":%llu,\"spans\":%llu,"
                 "\"span_failures\":%llu,\"local_views\":%llu,\"local_attempts\":%llu,"
                 "\"local_status\":%u,",
                 ull(s.pass_attempts), ull(s.argument_refused), ull(s.status_refused),
                 ull(s.begin_refused), ull(s.checkpoint_refused), ull(s.spans),
                 ull(s.span_failures), ull(s.local_views), ull(s.local_attempts),
                 static_cast<unsigned>(psx_mod_render_local_view_status()));
    // The admission figures have a structure of their own and become a nested object, so names
    // such as "plans" and "wanted" don't collide with the outer counters.
    GlPassPlanDiag p{};
    gl_renderer_pass_plan_diag(&p);
    text_appendf(out,
                 "\"admission\":{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,"
                 "\"idle_ms\":%.3f,\"present_ms\":%.3f,\"prior_pass_ms\":%.3f,"
                 "\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,\"frame_ms\":%.3f,"
                 "\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u},",
                 ull(p.plans), ull(p.frame), ull(p.zero_credit_refusals), p.idle_ms, p.present_ms,
                 p.prior_pass_ms, p.present_reserve_ms, p.spare_ms, p.frame_ms, p.cost_ms,
                 p.budget_ms, p.wanted, p.planned);
}

void append_last_failure(std::string& out, const RenderPassAttempt& f) {
    // A null reason means that no failure is recorded. The key is still written, with null, so a
    // client finds it in each reply.
    if (f.reason == nullptr) {
        out += "\"last_failure\":null,";
        return;
    }
    const GlPassBeginDiag& g = f.gl;
    // Leaves the last_failure object open; the next piece adds "gl" and closes both. The escaped
    // strings are temporaries that live until this call ends, so their pointers stay valid while
    // it formats.
    text_appendf(out,
                 "\"last_failure\":{\"reason\":\"%s\",\"attempt\":%llu,\"plan\":%llu,"
                 "\"guest_cycle\":%llu,\"status\":%u,\"alpha_q16\":%u,\"struct_size\":%u,"
                 "\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},",
                 escaped(f.reason, kShortTextOut).c_str(), ull(f.attempt), ull(f.plan),
                 ull(f.guest_cycle), f.status, f.alpha_q16, f.struct_size, f.x, f.y, f.w, f.h);
    text_appendf(out,
                 "\"gl\":{\"reason\":\"%s\",\"resource\":\"%s\",\"status\":%u,\"active\":%d,"
                 "\"open_gen\":%d,\"generation\":%d,\"valid\":%d,\"promoted\":%d,\"hr_scale\":%d,"
                 "\"out_scale\":%d,\"source_path\":%d,\"wide\":%d,\"requested_w\":%d,"
                 "\"requested_h\":%d,\"capture_w\":%d,\"capture_h\":%d,"
                 "\"generation_rect\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d},\"fbo_status\":%u,"
                 "\"gl_error_before\":%u,\"gl_error\":%u}},",
                 escaped(g.reason, kShortTextOut).c_str(),
                 escaped(g.resource, kShortTextOut).c_str(), g.status, g.active, g.open_gen,
                 g.generation, g.valid, g.promoted, g.hr_scale, g.out_scale, g.source_path, g.wide,
                 g.requested_w, g.requested_h, g.capture_w, g.capture_h, g.generation_rect[0],
                 g.generation_rect[1], g.generation_rect[2], g.generation_rect[3], g.fbo_status,
                 g.gl_error_before, g.gl_error);
}

// Returns the members without braces and without a trailing comma, so the caller can wrap them as
// a complete object.
std::string openxr_stats_keys() {
    PsxOpenXrStats s{};
    psx_openxr_stats(&s);
    std::string out;
    // A missing stage reads "off". The other texts need no such test, because escaped turns a null
    // pointer into an empty string.
    text_appendf(out,
                 "\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,"
                 "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":\"%s\","
                 "\"runtime\":\"%s\",\"last_failure\":\"%s\",\"last_failure_result\":%d,",
                 s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open,
                 s.result, escaped(s.stage != nullptr ? s.stage : "off", kShortTextOut).c_str(),
                 escaped(s.runtime, kShortTextOut).c_str(),
                 escaped(s.last_failure, kShortTextOut).c_str(), s.last_failure_result);
    text_appendf(out,
                 "\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%llu,"
                 "\"failures\":%llu,\"session_generation\":%llu,"
                 "\"submitted_session_generation\":%llu,\"predicted_time\":%llu,"
                 "\"ipd_m\":%.6f,\"origin_up_dot\":%.6f,\"origin_inversion_streak\":%u,"
                 "\"origin_ambiguous\":%u,\"units_per_meter\":%.6f,",
                 ull(s.view_flags), ull(s.waits), ull(s.submitted), ull(s.empty), ull(s.failures),
                 ull(s.session_generation), ull(s.submitted_session_generation),
                 ull(s.predicted_time), static_cast<double>(s.ipd_m),
                 static_cast<double>(s.origin_up_dot),
                 static_cast<unsigned>(s.origin_inversion_streak),
                 static_cast<unsigned>(s.origin_ambiguous), s.units_per_meter);
    // The swapchain format is printed as a signed number, unlike the 64-bit counters around it.
    // The last member has no comma, which ends the set.
    text_appendf(out,
                 "\"gl_version\":%llu,\"min_gl_version\":%llu,\"max_gl_version\":%llu,"
                 "\"swapchain_format\":%lld,\"submitted_layer\":%u,\"quad_submitted\":%llu,"
                 "\"submitted_source\":%u,\"native_submitted\":%llu,"
                 "\"submitted_native_frame\":%llu,\"quad_distance_m\":%.6f,"
                 "\"quad_width_m\":%.6f,\"quad_height_m\":%.6f,\"losses\":%llu,"
                 "\"submitted_surfaces\":%u,\"surface_uploads\":%llu,\"surface_failures\":%llu",
                 ull(s.gl_version), ull(s.min_gl_version), ull(s.max_gl_version),
                 static_cast<long long>(s.swapchain_format),
                 static_cast<unsigned>(s.submitted_layer), ull(s.quad_submitted),
                 static_cast<unsigned>(s.submitted_source), ull(s.native_submitted),
                 ull(s.submitted_native_frame), s.quad_distance_m, s.quad_width_m, s.quad_height_m,
                 ull(s.losses), static_cast<unsigned>(s.submitted_surfaces), ull(s.surface_uploads),
                 ull(s.surface_failures));
    return out;
}

// Writes the values as a JSON array; a count of 0 gives "[]". The compiler can't check a format
// that arrives as a parameter, so the caller must match it to the element type: "%d" for integers
// and a form such as "%.6f" for floating point.
template <typename T> void append_array(std::string& out, const T* v, int n, const char* form) {
    out += '[';
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        text_appendf(out, form, v[i]);
    }
    out += ']';
}

std::string eye_view(int eye, const PsxOpenXrEyeView& v) {
    std::string out;
    text_appendf(out, "{\"eye\":%d,\"position_m\":", eye);
    // The components are copied into double arrays, so the same element type goes with the
    // floating-point format.
    const double position[3] = {v.position_m[0], v.position_m[1], v.position_m[2]};
    const double orientation[4] = {v.orientation_xyzw[0], v.orientation_xyzw[1],
                                   v.orientation_xyzw[2], v.orientation_xyzw[3]};
    const double fov[4] = {v.fov_lrud[0], v.fov_lrud[1], v.fov_lrud[2], v.fov_lrud[3]};
    append_array(out, position, 3, "%.6f");
    out += ",\"orientation_xyzw\":";
    append_array(out, orientation, 4, "%.6f");
    out += ",\"fov_lrud\":";
    append_array(out, fov, 4, "%.6f");
    out += ",\"rotation_q12\":";
    // This array and the two after it are printed as the stored integers, with no conversion to
    // fractions.
    append_array(out, v.rotation_q12, 9, "%d");
    out += ",\"translation\":";
    append_array(out, v.translation, 3, "%d");
    out += ",\"projection_q16\":";
    append_array(out, v.projection_q16, 4, "%d");
    out += '}';
    return out;
}

std::string hand_pose(const PsxOpenXrHandPose& p) {
    std::string out;
    // The object opened here is closed at the end of the function, after the two arrays. An
    // inactive pose is written out as well, so a reader has to look at "active" first.
    text_appendf(out, "{\"active\":%u,\"flags\":%u,\"position_m\":", p.active, p.flags);
    const double position[3] = {p.position[0], p.position[1], p.position[2]};
    const double orientation[4] = {p.orientation[0], p.orientation[1], p.orientation[2],
                                   p.orientation[3]};
    // Nine decimals, against six for the eye views.
    append_array(out, position, 3, "%.9f");
    out += ",\"orientation_xyzw\":";
    append_array(out, orientation, 4, "%.9f");
    out += '}';
    return out;
}

// The "count" and "path" of a dump request; false (answered) when the path is missing or not a
// bare name.
bool dump_path(int id, const char* line, char (&path)[kPathChars]) {
    // The test for a missing argument comes first, then the one for an empty text, and only then
    // is the name checked. The parameter is a reference to the array, so sizeof gives its 400
    // bytes and not the size of a pointer.
    if (json_get_str(line, "path", path, sizeof path) == nullptr || path[0] == '\0' ||
        !debug_path_accept(path)) {
        // The error is sent here, so a caller that gets false must return without replying again.
        send_error(id, "missing path");
        return false;
    }
    return true;
}

} // namespace

void debug_cmd_render_pass_stats(int id, const char*) {
    RenderPassStats s{};
    render_pass_get_stats(&s);
    std::string out;
    // The three pieces end in commas and the abort detail does too; "span_fail" comes last and
    // closes the list without one.
    append_counters(out, s);
    append_presentation(out, s);
    append_last_failure(out, s.last_failure);
    text_appendf(out, "\"last_abort_detail\":\"%s\",",
                 escaped(s.last_abort_detail, kAbortDetailOut).c_str());
    // The failed span is recorded by another module than the pass statistics, so it is fetched
    // separately and may belong to a different moment.
    DirtySpanFailure f{};
    dirty_ram_span_last_failure(&f);
    text_appendf(out,
                 "\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\","
                 "\"stop\":\"0x%08X\",\"ra\":\"0x%08X\",\"after\":\"0x%08X\",\"insns\":%llu}",
                 f.reason, f.pc, f.span_start, f.span_end, f.ra, f.escaped_pc, ull(f.insns));
    // The collected text is passed as an argument and not as the format, so a percent sign in a
    // failure text does no harm.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, out.c_str());
}

void debug_cmd_openxr_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, openxr_stats_keys().c_str());
}

void debug_cmd_openxr_views(int id, const char*) {
    // One snapshot supplies the times, the pair id and both eyes, so the values in a reply belong
    // together.
    PsxOpenXrStats s{};
    psx_openxr_stats(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,"
        "\"submitted_guest_cycle\":%llu,\"submitted_predicted_time\":%llu,"
        "\"eyes\":[%s,%s]}",
        id, ull(s.predicted_time), ull(s.submitted_pair_id), ull(s.submitted_guest_cycle),
        ull(s.submitted_predicted_time), eye_view(0, s.eyes[0]).c_str(),
        eye_view(1, s.eyes[1]).c_str());
}

void debug_cmd_openxr_control(int id, const char* line) {
    // Handled before the switch, so a request with both keys has recentered even if the enable is
    // then refused.
    if (json_get_int(line, "recenter", 0) != 0) {
        psx_mod_openxr_recenter();
        psx_openxr_pose_clear();
    }
    const int enable = json_get_int(line, "enable", -1);
    // A missing or negative value leaves the state alone, 0 switches off, and any positive number
    // counts as 1.
    if (enable >= 0 && !psx_mod_openxr_enable(enable != 0 ? 1 : 0)) {
        send_error(id, "OpenXR enable refused (not compiled or rendering)");
        return;
    }
    // A successful request is answered with the full statistics, read after the change. The
    // refusal above has returned by then, so there is one reply either way.
    debug_cmd_openxr_stats(id, line);
}

void debug_cmd_openxr_input(int id, const char*) {
    PsxOpenXrInput in{};
    psx_openxr_input_snapshot(&in);
    std::string out;
    // Paired values are written as arrays in index order, 0 then 1. "p1_source" is not part of the
    // snapshot; it is asked for while the reply is formatted.
    text_appendf(out,
                 "\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
                 "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],\"trigger\":[%.6f,%.6f],"
                 "\"squeeze\":[%.6f,%.6f],\"trigger_active\":[%u,%u],\"squeeze_active\":[%u,%u],"
                 "\"buttons\":[%u,%u],\"buttons_active\":[%u,%u],\"p1_source\":%d",
                 ull(in.sequence), in.synthetic, in.focused, in.active[0], in.active[1],
                 static_cast<double>(in.stick[0][0]), static_cast<double>(in.stick[0][1]),
                 static_cast<double>(in.stick[1][0]), static_cast<double>(in.stick[1][1]),
                 static_cast<double>(in.trigger[0]), static_cast<double>(in.trigger[1]),
                 static_cast<double>(in.squeeze[0]), static_cast<double>(in.squeeze[1]),
                 in.trigger_active[0], in.trigger_active[1], in.squeeze_active[0],
                 in.squeeze_active[1], in.buttons[0], in.buttons[1], in.buttons_active[0],
                 in.buttons_active[1], mod_controller_source_present(kPlayerOne) ? 1 : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, out.c_str());
}

void debug_cmd_openxr_hands(int id, const char*) {
    PsxOpenXrHands h{};
    // The size has to be in place before the call, since the structure is handed over with it
    // already filled.
    h.size = kPsxOpenXrHandsSize;
    // Unlike the input snapshot this call can fail, and then no hand data is sent at all.
    if (!psx_openxr_hands(&h)) {
        send_error(id, "hand snapshot unavailable");
        return;
    }
    std::string out;
    // The age is signed in the snapshot and unsigned in the reply: 12 stays 12, while -1 becomes
    // 4294967295.
    text_appendf(out,
                 "\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
                 "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":",
                 ull(h.sequence), h.synthetic, h.focused, h.origin_valid, ull(h.predicted_time),
                 h.age_ms < 0 ? kNoHandAge : static_cast<uint32_t>(h.age_ms));
    append_array(out, h.origin_position, 3, "%.9f");
    out += ",\"origin_orientation_xyzw\":";
    append_array(out, h.origin_orientation, 4, "%.9f");
    // The four poses are grouped in twos: entries 0 and 1 form the first inner array, 2 and 3 the
    // second.
    text_appendf(out, ",\"pose\":[[%s,%s],[%s,%s]]", hand_pose(h.poses[0]).c_str(),
                 hand_pose(h.poses[1]).c_str(), hand_pose(h.poses[2]).c_str(),
                 hand_pose(h.poses[3]).c_str());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, out.c_str());
}

void debug_cmd_stereo_stats(int id, const char*) {
    RenderStereoStats s{};
    render_stereo_get_stats(&s);
    std::string out;
    // The hashes are sent as strings of 16 hex digits, because many JSON readers hold numbers as
    // doubles and would lose the low bits of a 64-bit value.
    text_appendf(out,
                 "\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,\"shed\":%llu,"
                 "\"status\":%u,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,"
                 "\"eye_cycles\":[%llu,%llu],\"eye_hashes\":[\"%016llx\",\"%016llx\"],"
                 "\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_eye\":%d,",
                 ull(s.attempts), ull(s.pairs), ull(s.refused), ull(s.failed), ull(s.shed),
                 static_cast<unsigned>(psx_mod_render_stereo_status()), ull(s.last_pair_id),
                 ull(s.last_guest_cycle), ull(s.eye_cycles[0]), ull(s.eye_cycles[1]),
                 ull(s.eye_hashes[0]), ull(s.eye_hashes[1]), s.eye_view[0][0], s.eye_view[0][1],
                 s.eye_view[0][2], s.eye_view[1][0], s.eye_view[1][1], s.eye_view[1][2],
                 s.last_eye);
    text_appendf(out,
                 "\"last_failure\":\"%s\",\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,"
                 "\"last_failed_reason\":\"%s\",\"retained_pair_id\":%llu,\"shedding\":%d,"
                 "\"shed_streak\":%llu,\"shed_streak_ms\":%u,\"shed_streak_max\":%llu,"
                 "\"stale_frames\":%llu,\"budget_resets\":%llu,\"budget_ms\":%.3f,"
                 "\"budget_source\":%u,\"checkpoint_saves\":%llu,\"checkpoint_reuses\":%llu,"
                 "\"checkpoint_ram_bytes\":%llu,\"last_pair_age_ms\":%llu,\"last_pair_ms\":%.3f,"
                 "\"avg_pair_ms\":%.3f,",
                 escaped(s.last_failure, kShortTextOut).c_str(), ull(s.last_failed_attempt),
                 s.last_failed_eye, escaped(s.last_failed_reason, kShortTextOut).c_str(),
                 ull(s.retained_pair_id), s.shedding, ull(s.shed_streak), s.shed_streak_ms,
                 ull(s.shed_streak_max), ull(s.stale_frames), ull(s.budget_resets), s.budget_ms,
                 s.budget_source, ull(s.checkpoint_saves), ull(s.checkpoint_reuses),
                 ull(s.checkpoint_ram_bytes), ull(s.last_pair_age_ms), s.last_pair_ms,
                 s.avg_pair_ms);
    // The published pair comes from the renderer and not from the statistics above, so the two may
    // describe different pairs. The text ends by opening the captures array, which the final reply
    // closes.
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    text_appendf(out,
                 "\"published\":{\"valid\":%u,\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,"
                 "\"height\":%u,\"staged_mask\":%u,\"mode\":%u,\"presents\":%llu},\"captures\":[",
                 static_cast<unsigned>(d.valid), ull(d.pair_id), ull(d.guest_cycle),
                 static_cast<unsigned>(d.width), static_cast<unsigned>(d.height),
                 static_cast<unsigned>(d.staged_mask), static_cast<unsigned>(d.mode),
                 ull(d.presents));
    // The array's size is also passed as the limit, so the renderer knows how many records there
    // is room for.
    StereoCaptureRecord records[kStereoCaptureRecords];
    const uint32_t n = gl_renderer_stereo_capture_records(records, kStereoCaptureRecords);
    std::string captures;
    // Each record is formatted on its own first, so its length is known before it joins the list.
    for (uint32_t i = 0; i < n; ++i) {
        const StereoCaptureRecord& r = records[i];
        std::string entry;
        text_appendf(entry,
                     "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,"
                     "\"left_eye\":0,\"right_eye\":1,\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
                     i ? "," : "", ull(r.pair_id), ull(r.guest_cycle), r.width, r.height,
                     r.view_offset[0][0], r.view_offset[0][1], r.view_offset[0][2],
                     r.view_offset[1][0], r.view_offset[1][1], r.view_offset[1][2]);
        // Nothing has been sent yet, so an oversized list can still be answered with an error and
        // no cut array goes out.
        if (captures.size() + entry.size() >= kCapturesBytes) {
            send_error(id, "capture metadata response overflow");
            return;
        }
        captures += entry;
    }
    // The closing bracket in the format ends the captures array, also when it is empty.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s%s]}", id, out.c_str(), captures.c_str());
}

void debug_cmd_frame_trace(int id, const char* line) {
    const int requested = json_get_int(line, "max", kTraceDefaultMax);
    // A negative request is treated as 0, which keeps the conversion to unsigned from turning it
    // into a huge number.
    const int max = requested > 0 ? requested : 0;
    char format[kFormatChars] = "json";
    json_get_str(line, "format", format, sizeof format);
    // Only the exact text "chrome" picks that exporter; any other text gets the plain JSON form.
    const bool chrome = std::string(format) == "chrome";
    const auto exporter = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    // The first call has no buffer and only measures. The length doesn't include the terminator,
    // hence the added 1 below.
    const int length = exporter(nullptr, 0, static_cast<uint32_t>(max));
    if (length <= 0) {
        send_error(id, "frame trace export failed");
        return;
    }
    // The allocation reports failure as a null pointer, so a trace that is too large leads to an
    // error reply and no exception. The pointer frees the memory on each way out.
    std::unique_ptr<char[]> trace(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (!trace) {
        send_error(id, "out of memory");
        return;
    }
    // Uses the same exporter and the same maximum as the measuring call, since the buffer was
    // sized for that result.
    exporter(trace.get(), length + 1, static_cast<uint32_t>(max));
    // The trace is inserted without quotes because it is JSON itself. The format name is text from
    // the request and is escaped.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%llu,"
                          "\"dropped\":%llu,\"missing\":%llu,\"format\":\"%s\",\"max\":%d,"
                          "\"trace\":%s}",
                          id, psx_frame_trace_enabled(), psx_frame_trace_capacity(),
                          ull(psx_frame_trace_committed()), ull(psx_frame_trace_dropped()),
                          ull(psx_frame_trace_missing()), escaped(format, kShortTextOut).c_str(),
                          max, trace.get());
}

void debug_cmd_stereo_dump(int id, const char* line) {
    char path[kPathChars] = {};
    // A false result has already been answered.
    if (!dump_path(id, line, path)) return;
    const int count = json_get_int(line, "count", 1);
    // A count outside 1..100 is refused here and not clamped, so the renderer is armed only with
    // the number that the client asked for.
    if (count < 1 || count > kDumpMaxCount) {
        send_error(id, "count must be 1..100");
        return;
    }
    // Hands over the folder name and the count. The reply goes out straight afterwards, so it
    // confirms the request and says nothing about the pictures.
    gl_renderer_stereo_dump_arm(path, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void debug_cmd_render_pass_dump(int id, const char* line) {
    char path[kPathChars] = {};
    if (!dump_path(id, line, path)) return;
    const int count = json_get_int(line, "count", 1);
    // Here a count of 0 or less is passed on as 0 and not refused. The reply repeats the number as
    // requested: -5 arms with 0 and answers -5.
    gl_renderer_pass_dump_arm(path, count > 0 ? count : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void debug_cmd_render_pass_refuse(int id, const char* line) {
    // A request without "on" switches the refusal on, and any value other than 0 counts as 1.
    const int on = json_get_int(line, "on", 1) != 0 ? 1 : 0;
    gl_renderer_pass_force_refuse(on);
    // The status is read after the switch, so the reply shows what a caller would be told from now
    // on.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on,
                          static_cast<unsigned>(psx_mod_render_pass_status()));
}
