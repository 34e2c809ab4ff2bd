// Depth reprojection on the render thread: each real frame presented keeps a copy of its finished
// picture; a generated frame rasterises a depth map of the newer real frame (and of the older
// one) from their triangle records and moves the pictures, one cell per display pixel, along each
// view's camera motion to the generated frame's moment. Screen-space elements stay where they
// are; holes the leading picture leaves are filled from the other one.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "gl/framegen/fg_reproject.h"
#include "gl/gl_fg.h"
#include "gl/gl_fg_reproject_shaders.h"
#include "gl/gl_internal.h"
#include "gl/gl_wide.h"
#include "platform/platform_env.h"
#include "platform/platform_switch_read.h"

// Composes a generated frame by warping stored pictures of the two real frames around it.
// rp_last_scene_copy must have stored the newer frame's picture before fg_reproject can use that
// list; otherwise fg_reproject restores the state and returns 0. fg_reproject rebuilds a depth map
// only when its key or size changes, warps the picture nearer in time, lets the other fill the
// gaps through the stencil, and ends with a resolve pass. The record here holds programs, picture
// slots, maps and keys, while the motion comes from the shared fit s_fg_fit and the capture's
// vertex states, which must belong to the newer list.
GlFgReprojectRecord g_gl_fg_reproject;

namespace {

constexpr int kSlots = GlFgReprojectRecord::kSlots;
constexpr int kVramRows = 512;
constexpr double kNsPerMs = 1e6;
// The newer map's key is flips * 4096 + list * 1024 + width, so list 2, width 320 and 5 flips give
// 20480 + 2048 + 320 = 22848. The parts stay apart only while the width is below 1024 and the list
// index below 4.
constexpr uint64_t kKeyListStride = 1024;
constexpr uint64_t kKeyFlipStride = 4096;
constexpr uint64_t kOlderKeyStride = 8;
constexpr float kHudTolerancePx = 24.0f;
constexpr float kSmallViewShare = 0.15f;
// Up to this phase, with a usable older map, neither warp runs and the target keeps the older
// picture blitted into it at the start.
constexpr double kFirstPhase = 0.001;
// From this phase on the older frame's map is neither built nor warped, since the moment is
// practically the newer frame's own.
constexpr double kLastOlderPhase = 0.999;
constexpr double kLeadSwitch = 0.5;
constexpr int32_t kColdPrograms = 4;
constexpr int32_t kColdTargets = 3;
// Two triangles per display pixel, so a 320 x 240 picture is warped with 460800 vertices.
constexpr int kCellVertices = 6;
// Each view takes three rows of four floats: a row of its 3 x 3 matrix followed by one translation
// component.
constexpr int kMotionRows = 3 * static_cast<int>(FG_MAX_VIEWS);
constexpr GLsizei kVertexStride = kRpVertexFloats * sizeof(float);
// A vertex is x, y, depth value and class in the first four floats, then the view. This offset
// must follow the argument order of rp_push_vertex, and draw_map reads the class at index 3 of the
// same layout.
constexpr uintptr_t kViewAttribOffset = 4 * sizeof(float);
constexpr uint32_t kEntryHeaderBytes = 8;
constexpr double kDefaultMaxUnplaced = 0.02;

using DepthMap = GlFgReprojectRecord::DepthMap;

// Zeroes the name, so a second call does nothing; rp_resources relies on this when only some of
// its programs were built.
void delete_program(GLuint& prog) {
    if (prog != 0 && g_gl_api.p_glDeleteProgram) g_gl_api.p_glDeleteProgram(prog);
    prog = 0;
}

// The whole record goes back to its defaults, key included, so a map that was re-created cannot
// pass for one already drawn. Callers set the key only after a successful build.
void delete_map(DepthMap& m) {
    if (m.fbo != 0) g_gl_api.p_glDeleteFramebuffers(1, &m.fbo);
    if (m.tex != 0) g_gl_api.p_glDeleteTextures(1, &m.tex);
    if (m.rb != 0) g_gl_api.p_glDeleteRenderbuffers(1, &m.rb);
    m = DepthMap{};
}

// Re-creates a map's targets at zw x zh; false (names and size zero) when incomplete.
bool make_map(DepthMap& m, int zw, int zh) {
    delete_map(m);
    m.tex = gl_make_texture(GL_RGBA32F, zw, zh, GL_RGBA, GL_FLOAT);
    gl_make_depth_stencil_fbo(m.tex, zw, zh, &m.rb, &m.fbo);
    const bool complete = fbo_complete(m.fbo);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        // The next call tries again.
        m.fbo = 0;
        m.w = m.h = 0;
        return false;
    }
    m.w = zw;
    m.h = zh;
    return true;
}

// Matches by address: only a list that lives in the capture array has an index. Null or a copy
// held elsewhere gives -1.
int list_index(const FgFrameList* l) {
    if (l == nullptr) return -1;
    for (int i = 0; i < kFgLists; ++i)
        if (l == &g_gl_fg_capture.s_fg_l[i]) return i;
    return -1;
}

// Finds the slot whose picture belongs to list index li. A negative index is refused first because
// -1 also marks an empty slot and would otherwise match one.
int slot_of(int li) {
    if (li < 0) return -1;
    for (int j = 0; j < kSlots; ++j)
        if (g_gl_fg_reproject.s_rp_ls_li[j] == li) return j;
    return -1;
}

// One recorded command of a list.
struct Entry {
    uint16_t op;
    uint32_t bytes;
    const uint8_t* payload;
};

// An entry holds a 16-bit opcode at byte 0, a 32-bit payload size at byte 4 and the payload from
// byte 8. The header is read with memcpy, so the entry needs no alignment. The returned payload
// points into the list's stream and is valid only as long as that stream is.
Entry entry_of(const FgFrameList& l, uint32_t i) {
    const uint8_t* e = l.stream + l.offsets[i];
    Entry out{};
    std::memcpy(&out.op, e, sizeof out.op);
    std::memcpy(&out.bytes, e + sizeof(uint32_t), sizeof out.bytes);
    out.payload = e + kEntryHeaderBytes;
    return out;
}

bool is_rect(uint16_t op) {
    return op == kRtFlatRect || op == kRtTexturedRect || op == kRtTexturedRectScaled;
}

// The range test accepts each opcode numbered between the flat and the shaded textured triangle,
// so a new opcode placed between them would be taken for a triangle here.
bool is_triangle(uint16_t op) {
    return (op >= kRtFlatTriangle && op <= kRtShadedTexturedTriangle) || op == kRtProjectedTriangle;
}

// x, y, width and height of a rectangle command; false when the payload is too short.
bool rect_of(const Entry& e, int32_t r[4]) {
    if (e.bytes < 4 * sizeof(int32_t)) return false;
    std::memcpy(r, e.payload, 4 * sizeof(int32_t));
    return true;
}

// Converts VRAM coordinates to map pixels: relative to the displayed rectangle, shifted by xo
// display pixels, then doubled because the map has two pixels per display pixel. With l.x 320 and
// xo 0, a rectangle at x 340 that is 16 wide spans 40 to 72.
bool push_rect(uint64_t* n, const FgFrameList& l, const int32_t r[4], float xo) {
    const auto fx = [&](int32_t v) { return 2.0f * (static_cast<float>(v - l.x) + xo); };
    const auto fy = [&](int32_t v) { return 2.0f * static_cast<float>(v - l.y); };
    return rp_push_quad(n, fx(r[0]), fy(r[1]), fx(r[0] + r[2]), fy(r[1] + r[3])) != 0;
}

// Primitive positions are already relative to the displayed rectangle, so unlike push_rect nothing
// is subtracted. All three vertices get the same class and view, which lets draw_map judge a
// triangle by its first vertex.
bool push_tri(uint64_t* n, const FgPrim& p, const RpTri& t, float xo) {
    for (int k = 0; k < 3; ++k)
        if (!rp_push_vertex(n, 2.0f * (p.sx[k] + xo), 2.0f * p.sy[k], t.iz[k],
                            static_cast<float>(t.cls), static_cast<float>(t.view)))
            return false;
    return true;
}

// A list without a primitive table gives -1 for each command, so its triangles are skipped while
// its rectangles still count.
int32_t prim_index(const FgFrameList& l, uint32_t i) {
    return l.prim_of != nullptr ? l.prim_of[i] : -1;
}

// Draws the vertex array into a map, placed-in-depth runs with the depth test, the rest over them.
void draw_map(const DepthMap& m, uint64_t n) {
    // Expects scissor, blend and stencil tests to be off, as fg_reproject leaves them before any
    // build; a scissor left on would also cut off the clear below.
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, m.fbo);
    g_gl_api.p_glViewport(0, 0, m.w, m.h);
    g_gl_api.p_glClearColor(0, 0, 0, 0);
    g_gl_api.p_glClearDepth(1.0);
    // The clear obeys the depth mask, so writing must be on before it.
    g_gl_api.p_glDepthMask(GL_TRUE);
    g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // With no vertices the map is still valid: cleared to zero everywhere.
    if (n > 0) {
        g_gl_api.p_glUseProgram(g_gl_fg_reproject.s_rp_zprog);
        g_gl_api.p_glUniform2f(g_gl_fg_reproject.s_zu.size, static_cast<float>(m.w),
                               static_cast<float>(m.h));
        g_gl_api.p_glBindVertexArray(g_gl_fg_reproject.s_rp_vao);
        g_gl_api.p_glBindBuffer(GL_ARRAY_BUFFER, g_gl_fg_reproject.s_rp_vbo);
        const auto bytes = static_cast<GLsizeiptr>(n * kVertexStride);
        // Giving the buffer fresh storage first lets the driver keep the old block for draws still
        // in flight, so the upload need not wait for them.
        g_gl_api.p_glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
        g_gl_api.p_glBufferData(GL_ARRAY_BUFFER, bytes, s_rp_v, GL_STREAM_DRAW);
        g_gl_api.p_glEnable(GL_DEPTH_TEST);
        const auto deep = [](uint64_t v) {
            const float cls = s_rp_v[v * kRpVertexFloats + 3];
            return cls == static_cast<float>(RP_PLACED) || cls == static_cast<float>(RP_FAR);
        };
        // Splits the array into runs of equal kind and draws them in recorded order. Triangles
        // classed placed, placed, screen, far become three draws: vertices 0 to 5, 6 to 8 and 9 to
        // 11. Sorting by kind would use fewer draws but change what covers what.
        for (uint64_t start = 0; start + 3 <= n;) {
            const bool kind = deep(start);
            uint64_t end = start + 3;
            while (end + 3 <= n && deep(end) == kind)
                end += 3;
            // Placed and far triangles compete by depth and record it. The others overwrite
            // whatever is there without touching the depth buffer, so a later placed triangle is
            // tested against placed and far geometry only.
            g_gl_api.p_glDepthFunc(kind ? GL_LESS : GL_ALWAYS);
            g_gl_api.p_glDepthMask(kind ? GL_TRUE : GL_FALSE);
            g_gl_api.p_glDrawArrays(GL_TRIANGLES, static_cast<GLint>(start),
                                    static_cast<GLsizei>(end - start));
            start = end;
        }
        // Later depth clears need the mask on, and the last run may have left it off.
        g_gl_api.p_glDepthMask(GL_TRUE);
        g_gl_api.p_glDepthFunc(GL_LESS);
        g_gl_api.p_glDisable(GL_DEPTH_TEST);
    }
}

// The second pass: small screen-space things of list l drawn flat over the first pass.
bool push_overlays(uint64_t* n, const FgFrameList& l, float xo, float small_area, bool newer) {
    // The zero depth values and the screen class make draw_map draw these triangles without a
    // depth test. Pushed after the first pass, they win over the scene geometry beneath them.
    const RpTri screen{{0.0f, 0.0f, 0.0f}, RP_SCREEN, 0};
    for (uint32_t i = 0; i < l.count; ++i) {
        const Entry e = entry_of(l, i);
        int32_t r[4];
        if (is_rect(e.op) && rect_of(e, r)) {
            if (rp_overlay_rect(r[2], r[3]) && !push_rect(n, l, r, xo)) return false;
            continue;
        }
        const int32_t prim = prim_index(l, i);
        if (!is_triangle(e.op) || prim < 0) continue;
        const FgPrim& p = l.prims.items[prim];
        // The needle flags are indexed by the newer list's primitives, so looking them up with an
        // older list's index would read an unrelated triangle's flag.
        const bool needle = newer && rp_is_needle(static_cast<uint32_t>(prim));
        if (rp_overlay_triangle(&p, small_area, needle) && !push_tri(n, p, screen, xo))
            return false;
    }
    return true;
}

// The newer frame's depth map; false when its targets or arrays fail.
bool build_newer(const FgFrameList& s, const FgFrameList* o, int zw, int zh, float xo,
                 const RpViews views, float small_area) {
    // Targets are re-created only on a size change; otherwise draw_map clears and reuses them.
    if (zw != g_gl_fg_reproject.s_rp_z.w || zh != g_gl_fg_reproject.s_rp_z.h) {
        fg_cost_cold(fg_cost_ready(g_gl_fg_settings.s_fg_reproject), kColdTargets);
        if (!make_map(g_gl_fg_reproject.s_rp_z, zw, zh)) return false;
    }
    const uint32_t count = s.prims.count;
    // The fit's vertex states belong to s's triangles.
    if (g_gl_fg_capture.s_fg_verts == nullptr ||
        g_gl_fg_capture.s_fg_verts_cap < uint64_t{3} * count)
        return false;
    // One byte per primitive. The array only grows, and the record takes the new pointer and
    // capacity only once the allocation has succeeded.
    if (count > g_gl_fg_reproject.s_rp_needle_cap) {
        void* grown = fg_realloc(g_gl_fg_reproject.s_rp_needle, count);
        if (grown == nullptr) return false;
        g_gl_fg_reproject.s_rp_needle = static_cast<uint8_t*>(grown);
        g_gl_fg_reproject.s_rp_needle_cap = count;
    }
    // Must run before the loop below: rp_classify_newer gets these flags through its inputs, and
    // push_overlays reads them through rp_is_needle, which also needs the count set on the next
    // statement.
    fg_hud_match(&s.prims, o != nullptr ? &o->prims : nullptr, kHudTolerancePx,
                 g_gl_fg_reproject.s_rp_needle);
    g_gl_fg_reproject.s_rp_needle_n = count;
    const float pz = rp_pz_scale(&s.prims);
    s_rp_pzs_last.store(pz);
    const RpNewerInputs in{&s.prims, g_gl_fg_capture.s_fg_verts,   &s_fg_fit, views, small_area,
                           pz,       g_gl_fg_reproject.s_rp_needle};
    // First pass, in recorded order: rectangles go in as they are and triangles with the class,
    // view and depth values the classifier gives them. Other commands and triangles without a
    // primitive are skipped.
    uint64_t n = 0;
    for (uint32_t i = 0; i < s.count; ++i) {
        const Entry e = entry_of(s, i);
        int32_t r[4];
        if (is_rect(e.op) && rect_of(e, r)) {
            if (!push_rect(&n, s, r, xo)) return false;
            continue;
        }
        const int32_t prim = prim_index(s, i);
        if (!is_triangle(e.op) || prim < 0) continue;
        if (!push_tri(&n, s.prims.items[prim], rp_classify_newer(&in, static_cast<uint32_t>(prim)),
                      xo))
            return false;
    }
    if (!push_overlays(&n, s, xo, small_area, true)) return false;
    // The older frame's overlays are marked in this map too, so places they covered are also
    // known. Its wide offset may differ, and the shift lines both frames up: with offsets 53 for
    // the older and 40 for the newer, its overlays move 13 display pixels right.
    if (o != nullptr && o->valid &&
        !push_overlays(&n, *o, xo + static_cast<float>(o->wide_off - s.wide_off), small_area,
                       false))
        return false;
    draw_map(g_gl_fg_reproject.s_rp_z, n);
    s_rp_zn.store(static_cast<uint32_t>(n));
    return true;
}

// What the reprojection changes of the OpenGL state, restored before it returns.
struct GlSaved {
    GLint viewport[4];
    GLboolean scissor, blend, stencil;
    GLint unit1, unit2;
};

// Vertex array, program and framebuffer go back to zero, not to earlier bindings. Scissor is set
// either way because the warp turns it on, whereas blend and stencil are off by the time this runs
// and only need turning back on. The two texture units are not handled here.
void restore(const GlSaved& g) {
    g_gl_api.p_glBindVertexArray(0);
    g_gl_api.p_glUseProgram(0);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl_api.p_glViewport(g.viewport[0], g.viewport[1], g.viewport[2], g.viewport[3]);
    (g.scissor ? g_gl_api.p_glEnable : g_gl_api.p_glDisable)(GL_SCISSOR_TEST);
    if (g.blend) g_gl_api.p_glEnable(GL_BLEND);
    if (g.stencil) g_gl_api.p_glEnable(GL_STENCIL_TEST);
}

// Leaves the given unit active, as bind_at does, so fg_reproject has to select unit 0 again at its
// end.
GLint bound_at(GLenum unit) {
    GLint t = 0;
    g_gl_api.p_glActiveTexture(unit);
    g_gl_api.p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &t);
    return t;
}

void bind_at(GLenum unit, GLuint tex) {
    g_gl_api.p_glActiveTexture(unit);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, tex);
}

// Fills the matrix rows that the warp reads for each view at this phase. Row i of view v lands in
// rows[3 * v + i]: for view 1, rows[5] is r[6], r[7], r[8], t[2].
void motion_rows(bool older, double phase, float rows[kMotionRows][4]) {
    // Views that the fit lacks, or for which no motion can be computed, keep zero rows instead of
    // stack contents.
    std::memset(rows, 0, sizeof(float) * kMotionRows * 4);
    const uint32_t views = std::min(s_fg_fit.views, FG_MAX_VIEWS);
    for (uint32_t v = 0; v < views; ++v) {
        float r[9], t[3];
        const int ok = older ? fg_view_affine_older(&s_fg_fit, static_cast<int>(v), phase, r, t)
                             : fg_view_affine(&s_fg_fit, static_cast<int>(v), phase, r, t);
        if (!ok) continue;
        for (int i = 0; i < 3; ++i) {
            float* row = rows[3 * v + i];
            row[0] = r[3 * i];
            row[1] = r[3 * i + 1];
            row[2] = r[3 * i + 2];
            row[3] = t[i];
        }
    }
}

} // namespace

// Builds programs, uniform locations and vertex arrays on first use and returns 1 at once
// afterwards. rp_free clears the built flag, so the next call builds them again.
int rp_resources() {
    if (g_gl_fg_reproject.s_rp_built) return 1;
    FgCostAverage* cost = fg_cost_ready(g_gl_fg_settings.s_fg_reproject);
    fg_cost_cold(cost, kColdPrograms);
    g_gl_fg_reproject.s_rp_rprog = build_program_ex(kRpFullTriangleVs, kRpResolveFs, 0);
    g_gl_fg_reproject.s_rp_zprog = build_program_ex(kRpDepthVs, kRpDepthFs, 0);
    g_gl_fg_reproject.s_rp_wprog = build_program_ex(kRpWarpVs, kRpWarpFs, 0);
    // One missing program makes the method unusable, so the partial set is released and the
    // setting falls back to replay. That also stops rp_last_scene_copy from storing pictures and
    // makes rp_can_run refuse.
    if (g_gl_fg_reproject.s_rp_rprog == 0 || g_gl_fg_reproject.s_rp_zprog == 0 ||
        g_gl_fg_reproject.s_rp_wprog == 0 || !g_gl_api.p_glGetUniformLocation) {
        delete_program(g_gl_fg_reproject.s_rp_rprog);
        delete_program(g_gl_fg_reproject.s_rp_zprog);
        delete_program(g_gl_fg_reproject.s_rp_wprog);
        g_gl_fg_settings.s_fg_reproject = FG_METHOD_REPLAY;
        return 0;
    }
    const auto at = [](GLuint prog, const char* name) {
        return g_gl_api.p_glGetUniformLocation(prog, name);
    };
    g_gl_fg_reproject.s_zu.size = at(g_gl_fg_reproject.s_rp_zprog, "u_size");
    const GLuint w = g_gl_fg_reproject.s_rp_wprog;
    // The locations are assigned by position, so the names must stay in the order of the record's
    // members; the resolve set below follows the same rule.
    g_gl_fg_reproject.s_wu = {
        at(w, "u_z"),      at(w, "u_zsize"), at(w, "u_zs"), at(w, "u_grid"),  at(w, "u_size"),
        at(w, "u_ox"),     at(w, "u_view"),  at(w, "u_M"),  at(w, "u_dbias"), at(w, "u_src"),
        at(w, "u_srcorg"), at(w, "u_S"),     at(w, "u_dbg")};
    const GLuint r = g_gl_fg_reproject.s_rp_rprog;
    g_gl_fg_reproject.s_ru = {at(r, "u_src"),      at(r, "u_z"),     at(r, "u_prev"),
                              at(r, "u_has_prev"), at(r, "u_zsize"), at(r, "u_org"),
                              at(r, "u_srcorg"),   at(r, "u_S"),     at(r, "u_dbg")};
    // Both debug switches are read only while the resources are built, so a later change has no
    // effect until rp_free and a new build.
    const std::optional<std::string> dbg = fenwarp_switch::PSX_RP_DEBUG();
    g_gl_fg_reproject.s_rp_dbg = rp_debug_from(dbg ? dbg->c_str() : nullptr);
    const std::optional<std::string> noprev = fenwarp_switch::PSX_RP_NOPREV();
    g_gl_fg_reproject.s_rp_noprev = rp_noprev_from(noprev ? noprev->c_str() : nullptr);
    g_gl_api.p_glGenVertexArrays(1, &g_gl_fg_reproject.s_rp_vao);
    g_gl_api.p_glGenBuffers(1, &g_gl_fg_reproject.s_rp_vbo);
    g_gl_api.p_glBindVertexArray(g_gl_fg_reproject.s_rp_vao);
    // The buffer must be bound before the attribute pointers are set, since the vertex array
    // records the buffer bound at that moment.
    g_gl_api.p_glBindBuffer(GL_ARRAY_BUFFER, g_gl_fg_reproject.s_rp_vbo);
    g_gl_api.p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, kVertexStride, nullptr);
    g_gl_api.p_glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, kVertexStride,
                                     reinterpret_cast<const void*>(kViewAttribOffset));
    g_gl_api.p_glEnableVertexAttribArray(0);
    g_gl_api.p_glEnableVertexAttribArray(1);
    // A vertex array with no attributes enabled, used by the warp and resolve draws, which take no
    // vertex data but still need a vertex array bound.
    g_gl_api.p_glGenVertexArrays(1, &g_gl_fg_reproject.s_rp_evao);
    g_gl_api.p_glBindVertexArray(0);
    g_gl_api.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    g_gl_fg_reproject.s_rp_built = 1;
    return 1;
}

// Deleting names needs a live context; without one the function returns before touching anything,
// the CPU arrays included. Otherwise all names, sizes and list marks are reset, so a second call
// finds nothing to delete.
void rp_free() {
    if (g_gl_context.s_ctx == nullptr) return;
    for (int j = 0; j < kSlots; ++j) {
        if (g_gl_fg_reproject.s_rp_ls_fbo[j] != 0)
            g_gl_api.p_glDeleteFramebuffers(1, &g_gl_fg_reproject.s_rp_ls_fbo[j]);
        if (g_gl_fg_reproject.s_rp_ls_tex[j] != 0)
            g_gl_api.p_glDeleteTextures(1, &g_gl_fg_reproject.s_rp_ls_tex[j]);
        g_gl_fg_reproject.s_rp_ls_fbo[j] = g_gl_fg_reproject.s_rp_ls_tex[j] = 0;
        g_gl_fg_reproject.s_rp_ls_w[j] = g_gl_fg_reproject.s_rp_ls_h[j] =
            g_gl_fg_reproject.s_rp_ls_S[j] = 0;
        g_gl_fg_reproject.s_rp_ls_li[j] = -1;
    }
    delete_map(g_gl_fg_reproject.s_rp_z);
    delete_map(g_gl_fg_reproject.s_rp_z2);
    if (g_gl_fg_reproject.s_rp_vbo != 0) g_gl_api.p_glDeleteBuffers(1, &g_gl_fg_reproject.s_rp_vbo);
    if (g_gl_fg_reproject.s_rp_vao != 0)
        g_gl_api.p_glDeleteVertexArrays(1, &g_gl_fg_reproject.s_rp_vao);
    if (g_gl_fg_reproject.s_rp_evao != 0)
        g_gl_api.p_glDeleteVertexArrays(1, &g_gl_fg_reproject.s_rp_evao);
    g_gl_fg_reproject.s_rp_vbo = g_gl_fg_reproject.s_rp_vao = g_gl_fg_reproject.s_rp_evao = 0;
    delete_program(g_gl_fg_reproject.s_rp_zprog);
    delete_program(g_gl_fg_reproject.s_rp_wprog);
    delete_program(g_gl_fg_reproject.s_rp_rprog);
    g_gl_fg_reproject.s_rp_built = 0;
    rp_arrays_free();
    fg_free(g_gl_fg_reproject.s_rp_needle);
    g_gl_fg_reproject.s_rp_needle = nullptr;
    g_gl_fg_reproject.s_rp_needle_n = g_gl_fg_reproject.s_rp_needle_cap = 0;
}

// Answers for the list most recently given to build_newer. Before the first build, or for an index
// past that list, the result is false.
bool rp_is_needle(uint32_t prim) {
    return g_gl_fg_reproject.s_rp_needle != nullptr && prim < g_gl_fg_reproject.s_rp_needle_n &&
           g_gl_fg_reproject.s_rp_needle[prim] != 0;
}

bool rp_has_last_scene(int list) {
    return slot_of(list) >= 0;
}

// Only the list mark is dropped. The texture and framebuffer stay, so the next copy of the same
// size needs no new allocation.
void rp_forget_list(int list) {
    for (int j = 0; j < kSlots; ++j)
        if (g_gl_fg_reproject.s_rp_ls_li[j] == list) g_gl_fg_reproject.s_rp_ls_li[j] = -1;
}

void rp_last_scene_copy(int list) {
    if (!g_gl_fg_settings.s_fg_on || g_gl_fg_settings.s_fg_reproject != FG_METHOD_REPROJECT ||
        !g_gl_context.s_raster_ok || list < 0 || list >= kFgLists)
        return;
    const FgFrameList& nl = g_gl_fg_capture.s_fg_l[list];
    // There are two slots, and the one not written last is overwritten, so the previous real
    // frame's picture survives beside the new one. With s_rp_ls_new 1 this picks slot 0.
    const int j = 1 - g_gl_fg_reproject.s_rp_ls_new;
    // Marked empty before any work, so an early return never leaves an old picture under a valid
    // list index. s_rp_ls_new moves only on success, which keeps the newest good picture and makes
    // the next call use this slot again.
    g_gl_fg_reproject.s_rp_ls_li[j] = -1;
    GLuint src = g_gl_context.process.s_hr_fbo;
    int width = nl.w;
    bool wide = false;
    int wide_w = 0, wide_off = 0;
    gl_wide_dims(&wide_w, &wide_off);
    GLuint wtex = 0, wfbo = 0;
    int wscale = 0;
    // When the display has a wide surface, that surface is the source and its full width sets the
    // slot's width.
    if (wide_w > 0 && gl_wide_surface(nl.x, &wtex, &wfbo, &wscale) && wfbo != 0) {
        src = wfbo;
        width = wide_w;
        wide = true;
    }
    // Rows outside VRAM are cut: a display at y 300 with 240 lines keeps 300 to 511, or 212 rows.
    // fg_reproject then accepts the slot only if asked for a height of 212.
    const int y0 = std::max(nl.y, 0), y1 = std::min(nl.y + nl.h, kVramRows);
    if (width <= 0 || y1 - y0 <= 0) return;
    const int sc = g_gl_context.s_hr_scale;
    const int W = width * sc, H = (y1 - y0) * sc;
    if (g_gl_fg_reproject.s_rp_ls_w[j] != W || g_gl_fg_reproject.s_rp_ls_h[j] != H ||
        g_gl_fg_reproject.s_rp_ls_fbo[j] == 0) {
        if (g_gl_fg_reproject.s_rp_ls_fbo[j] != 0)
            g_gl_api.p_glDeleteFramebuffers(1, &g_gl_fg_reproject.s_rp_ls_fbo[j]);
        if (g_gl_fg_reproject.s_rp_ls_tex[j] != 0)
            g_gl_api.p_glDeleteTextures(1, &g_gl_fg_reproject.s_rp_ls_tex[j]);
        g_gl_fg_reproject.s_rp_ls_fbo[j] = g_gl_fg_reproject.s_rp_ls_tex[j] = 0;
        g_gl_fg_reproject.s_rp_ls_w[j] = g_gl_fg_reproject.s_rp_ls_h[j] = 0;
        fg_cost_cold(fg_cost_ready(g_gl_fg_settings.s_fg_reproject), kColdTargets);
        g_gl_fg_reproject.s_rp_ls_tex[j] =
            gl_make_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
        g_gl_api.p_glGenFramebuffers(1, &g_gl_fg_reproject.s_rp_ls_fbo[j]);
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_fg_reproject.s_rp_ls_fbo[j]);
        g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                          g_gl_fg_reproject.s_rp_ls_tex[j], 0);
        const bool complete = fbo_complete(g_gl_fg_reproject.s_rp_ls_fbo[j]);
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The zeroed framebuffer name makes the next call allocate again, and the slot remains
        // marked empty.
        if (!complete) {
            g_gl_api.p_glDeleteFramebuffers(1, &g_gl_fg_reproject.s_rp_ls_fbo[j]);
            g_gl_api.p_glDeleteTextures(1, &g_gl_fg_reproject.s_rp_ls_tex[j]);
            g_gl_fg_reproject.s_rp_ls_fbo[j] = g_gl_fg_reproject.s_rp_ls_tex[j] = 0;
            return;
        }
        g_gl_fg_reproject.s_rp_ls_w[j] = W;
        g_gl_fg_reproject.s_rp_ls_h[j] = H;
    }
    // Queued triangles have not reached the surface yet; without these flushes the copy would lack
    // the last things drawn.
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    gl_wide_queue_flush();
    // The wide surface holds only the display, so it is read from column 0, while VRAM is read
    // from the display's own column times the scale.
    fg_blit2(src, g_gl_fg_reproject.s_rp_ls_fbo[j], wide ? 0 : nl.x * sc, y0 * sc, 0, 0, W, H);
    if (wide && centre_is_vram()) {
        // In the fast native-wide mode the surface's 4:3 middle lives in VRAM only.
        if (g_gl_context.s_hiw) return;
        // Puts the VRAM middle between the wide margins. With wide_w 426, wide_off 53 and scale 4,
        // 320 columns are copied to x 212 with a width of 1280.
        if (wide_w - 2 * wide_off > 0)
            fg_blit2(g_gl_context.process.s_hr_fbo, g_gl_fg_reproject.s_rp_ls_fbo[j], nl.x * sc,
                     y0 * sc, wide_off * sc, 0, (wide_w - 2 * wide_off) * sc, H);
    }
    // The slot becomes visible to slot_of only now, after the picture is complete.
    g_gl_fg_reproject.s_rp_ls_S[j] = sc;
    g_gl_fg_reproject.s_rp_ls_li[j] = list;
    g_gl_fg_reproject.s_rp_ls_new = j;
}

// Draws the older frame's depth map and returns 1, or 0 when the list, the vertex match, the
// targets or the vertex array fail. Unlike build_newer it has no overlay pass, and the caller sets
// the map's key.
int rp_build_older(const FgFrameList* s, const FgFrameList* o, float xo, int zw, int zh,
                   float largest) {
    if (o == nullptr || !o->valid || o->prim_of == nullptr) return 0;
    if (!rp_vm_build(&s->prims, g_gl_fg_capture.s_fg_verts)) return 0;
    if ((zw != g_gl_fg_reproject.s_rp_z2.w || zh != g_gl_fg_reproject.s_rp_z2.h) &&
        !make_map(g_gl_fg_reproject.s_rp_z2, zw, zh))
        return 0;
    const float pz = rp_pz_scale(&o->prims);
    // Restarts the vertex array that build_newer also fills, so the newer map has to be drawn
    // before this point.
    uint64_t n = 0;
    for (uint32_t i = 0; i < o->count; ++i) {
        const Entry e = entry_of(*o, i);
        int32_t r[4];
        if (is_rect(e.op) && rect_of(e, r)) {
            if (!push_rect(&n, *o, r, xo)) return 0;
            continue;
        }
        const int32_t prim = o->prim_of[i];
        if (!is_triangle(e.op) || prim < 0) continue;
        const FgPrim& p = o->prims.items[prim];
        if (!push_tri(&n, p, rp_classify_older(&p, &s_fg_fit, pz, kSmallViewShare * largest), xo))
            return 0;
    }
    draw_map(g_gl_fg_reproject.s_rp_z2, n);
    return 1;
}

// Draws the moment phase into target, where 0 is the older frame's time and 1 the newer's.
// Position and size are in display pixels and sc scales them to target pixels. Returns 1 when
// drawn, 0 when it could not be.
int fg_reproject(const FgFrameList* s, const FgFrameList* o, double phase, GLuint target, int x,
                 int y, int w, int h, float xo, int sc) {
    if (!rp_resources() || w < 1 || h < 1) return 0;
    RpViews views;
    rp_intrinsics(&s->prims, g_gl_fg_capture.s_fg_verts, views);
    const float largest = rp_largest_area(&s_fg_fit);
    const float small_area = kSmallViewShare * largest;
    GlSaved saved{};
    g_gl_api.p_glGetIntegerv(GL_VIEWPORT, saved.viewport);
    saved.scissor = g_gl_api.p_glIsEnabled(GL_SCISSOR_TEST);
    saved.blend = g_gl_api.p_glIsEnabled(GL_BLEND);
    saved.stencil = g_gl_api.p_glIsEnabled(GL_STENCIL_TEST);
    g_gl_api.p_glDisable(GL_SCISSOR_TEST);
    g_gl_api.p_glDisable(GL_BLEND);
    g_gl_api.p_glDisable(GL_STENCIL_TEST);
    // Each failure after the state was saved must leave through here, so that the state is
    // restored and the fallback counted.
    const auto fail = [&]() {
        restore(saved);
        s_rp_fallback.fetch_add(1, std::memory_order_relaxed);
        return 0;
    };
    const int si = list_index(s);
    const int slot = slot_of(si);
    // The stored picture must match the requested size and scale exactly, because the warp and
    // resolve passes address it with this sc and a zero origin. A resolution change therefore
    // fails until a new picture is stored.
    if (slot < 0 || g_gl_fg_reproject.s_rp_ls_S[slot] != sc ||
        g_gl_fg_reproject.s_rp_ls_w[slot] != w * sc || g_gl_fg_reproject.s_rp_ls_h[slot] != h * sc)
        return fail();
    const int zw = 2 * w, zh = 2 * h;
    // Phase is not part of the key, so several generated frames between the same two real frames
    // share one map, and a flip forces a new one.
    const uint64_t key = static_cast<uint64_t>(si) * kKeyListStride + static_cast<uint64_t>(w) +
                         s_fg_flips.load(std::memory_order_relaxed) * kKeyFlipStride;
    const int oi = list_index(o);
    int older = slot_of(oi);
    // A picture of another size cannot stand in for this one, so the older frame is treated as
    // absent.
    if (older >= 0 && (g_gl_fg_reproject.s_rp_ls_w[older] != g_gl_fg_reproject.s_rp_ls_w[slot] ||
                       g_gl_fg_reproject.s_rp_ls_h[older] != g_gl_fg_reproject.s_rp_ls_h[slot]))
        older = -1;
    const int W = w * sc, H = h * sc;
    // Gives the target a whole picture first. The colour is not cleared later, so cells that
    // neither warp covers keep this picture through the warp stage.
    fg_blit2(older >= 0 && phase < kLeadSwitch ? g_gl_fg_reproject.s_rp_ls_fbo[older]
                                               : g_gl_fg_reproject.s_rp_ls_fbo[slot],
             target, 0, 0, x * sc, y * sc, W, H);
    const uint64_t tz0 = rt_now_ns();
    // The height is not in the key, so the size is compared separately.
    if (zw != g_gl_fg_reproject.s_rp_z.w || zh != g_gl_fg_reproject.s_rp_z.h ||
        key != g_gl_fg_reproject.s_rp_z.key) {
        if (!build_newer(*s, o, zw, zh, xo, views, small_area)) return fail();
        g_gl_fg_reproject.s_rp_z.key = key;
        s_rp_t_z.store(static_cast<double>(rt_now_ns() - tz0) / kNsPerMs);
    }
    // Both maps are built with the same xo, which is only right when the two frames share a wide
    // offset. If this fails, the older picture can still serve the blit above and the resolve
    // pass.
    bool has_older = o != nullptr && phase < kLastOlderPhase && older >= 0 && o->valid &&
                     o->wide_off == s->wide_off;
    if (has_older) {
        // Contains the newer key because the older map also depends on the newer frame's
        // triangles. List 1 with key 22848 gives 1 + 182784 + 1 = 182786; the added 1 keeps list 0
        // with key 0 apart from the 0 that marks a failed build.
        const uint64_t key2 = static_cast<uint64_t>(oi) + kOlderKeyStride * key + 1;
        if (key2 != g_gl_fg_reproject.s_rp_z2.key || zw != g_gl_fg_reproject.s_rp_z2.w ||
            zh != g_gl_fg_reproject.s_rp_z2.h) {
            if (rp_build_older(s, o, xo, zw, zh, largest)) {
                g_gl_fg_reproject.s_rp_z2.key = key2;
            } else {
                // Losing the older map is not fatal: the frame is made from the newer picture
                // alone, and the zero key makes the next call try again.
                g_gl_fg_reproject.s_rp_z2.key = 0;
                has_older = false;
            }
        }
    }
    const uint64_t tw0 = rt_now_ns();
    float newer_rows[kMotionRows][4], older_rows[kMotionRows][4];
    motion_rows(false, phase, newer_rows);
    if (has_older) {
        motion_rows(true, phase, older_rows);
        s_rp_older_frames.fetch_add(1, std::memory_order_relaxed);
    }
    // The picture nearer in time leads, as it has to move less: phase 0.25 starts from the older
    // one, phase 0.5 already from the newer.
    const bool older_leads = has_older && phase < kLeadSwitch;
    // The leading picture and its map, then the other.
    struct Image {
        GLuint copy, map;
        const float (*rows)[4];
    };
    const Image newer_img{g_gl_fg_reproject.s_rp_ls_tex[slot], g_gl_fg_reproject.s_rp_z.tex,
                          newer_rows};
    const Image older_img{has_older ? g_gl_fg_reproject.s_rp_ls_tex[older] : 0,
                          g_gl_fg_reproject.s_rp_z2.tex, older_rows};
    const Image& lead = older_leads ? older_img : newer_img;
    const Image& other = older_leads ? newer_img : older_img;

    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, target);
    g_gl_api.p_glViewport(x * sc, y * sc, W, H);
    g_gl_api.p_glScissor(x * sc, y * sc, W, H);
    g_gl_api.p_glEnable(GL_SCISSOR_TEST);
    g_gl_api.p_glClearDepth(1.0);
    g_gl_api.p_glDepthMask(GL_TRUE);
    g_gl_api.p_glClear(GL_DEPTH_BUFFER_BIT);
    g_gl_api.p_glEnable(GL_DEPTH_TEST);
    g_gl_api.p_glDepthFunc(GL_LESS);
    g_gl_api.p_glUseProgram(g_gl_fg_reproject.s_rp_wprog);
    g_gl_api.p_glUniform1i(g_gl_fg_reproject.s_wu.src, 0);
    g_gl_api.p_glUniform1i(g_gl_fg_reproject.s_wu.z, 1);
    g_gl_api.p_glUniform2i(g_gl_fg_reproject.s_wu.zsize, zw, zh);
    g_gl_api.p_glUniform1f(g_gl_fg_reproject.s_wu.zs, 2.0f);
    // A row of w cells has w + 1 corners, hence the extra one in both directions.
    g_gl_api.p_glUniform2i(g_gl_fg_reproject.s_wu.grid, w + 1, h + 1);
    g_gl_api.p_glUniform2f(g_gl_fg_reproject.s_wu.size, static_cast<float>(w),
                           static_cast<float>(h));
    g_gl_api.p_glUniform2f(g_gl_fg_reproject.s_wu.ox, xo, 0.0f);
    g_gl_api.p_glUniform4fv(g_gl_fg_reproject.s_wu.view, FG_MAX_VIEWS, &views[0][0]);
    g_gl_api.p_glUniform2f(g_gl_fg_reproject.s_wu.srcorg, 0.0f, 0.0f);
    g_gl_api.p_glUniform1f(g_gl_fg_reproject.s_wu.S, static_cast<float>(sc));
    g_gl_api.p_glUniform1i(g_gl_fg_reproject.s_wu.dbg, g_gl_fg_reproject.s_rp_dbg);
    g_gl_api.p_glUniform1f(g_gl_fg_reproject.s_wu.dbias, 0.0f);
    // Saved only here because units 1 and 2 are first bound below and no failure exit follows; the
    // saved textures are put back by hand at the end.
    saved.unit1 = bound_at(GL_TEXTURE1);
    saved.unit2 = bound_at(GL_TEXTURE2);
    g_gl_api.p_glBindVertexArray(g_gl_fg_reproject.s_rp_evao);
    // Starts each pixel of the scissored rectangle at 0, meaning not yet covered by a warp.
    g_gl_api.p_glClearStencil(0);
    g_gl_api.p_glStencilMask(0xFF);
    g_gl_api.p_glClear(GL_STENCIL_BUFFER_BIT);
    g_gl_api.p_glEnable(GL_STENCIL_TEST);
    const auto cells = static_cast<GLsizei>(kCellVertices * w * h);
    const auto warp = [&](const Image& img) {
        bind_at(GL_TEXTURE1, img.map);
        bind_at(GL_TEXTURE0, img.copy);
        g_gl_api.p_glUniform4fv(g_gl_fg_reproject.s_wu.m, kMotionRows, &img.rows[0][0]);
        g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, cells);
    };
    if (!(phase <= kFirstPhase && has_older)) {
        // Each pixel the leading picture draws is set to 1, but only when it passes the depth
        // test.
        g_gl_api.p_glStencilFunc(GL_ALWAYS, 1, 0xFF);
        g_gl_api.p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        warp(lead);
    }
    if (phase > kFirstPhase && has_older) {
        // Only what the first warp left empty.
        g_gl_api.p_glClear(GL_DEPTH_BUFFER_BIT);
        g_gl_api.p_glStencilFunc(GL_EQUAL, 0, 0xFF);
        g_gl_api.p_glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        warp(other);
    }
    g_gl_api.p_glStencilFunc(GL_ALWAYS, 0, 0xFF);
    g_gl_api.p_glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    g_gl_api.p_glDisable(GL_STENCIL_TEST);
    g_gl_api.p_glDisable(GL_DEPTH_TEST);
    g_gl_api.p_glDepthFunc(GL_LEQUAL);
    g_gl_api.p_glClear(GL_DEPTH_BUFFER_BIT);
    // Unit 2 needs some texture even without an older picture, so the newer one is bound there and
    // has_prev tells the shader not to use it.
    bind_at(GL_TEXTURE2, older >= 0 ? g_gl_fg_reproject.s_rp_ls_tex[older]
                                    : g_gl_fg_reproject.s_rp_ls_tex[slot]);
    bind_at(GL_TEXTURE1, lead.map);
    bind_at(GL_TEXTURE0, lead.copy);
    g_gl_api.p_glUseProgram(g_gl_fg_reproject.s_rp_rprog);
    g_gl_api.p_glUniform1i(g_gl_fg_reproject.s_ru.src, 0);
    g_gl_api.p_glUniform1i(g_gl_fg_reproject.s_ru.z, 1);
    g_gl_api.p_glUniform1i(g_gl_fg_reproject.s_ru.prev, 2);
    // The older picture is offered only while the newer one leads. It needs no depth map, so the
    // test is on the slot and not on has_older.
    g_gl_api.p_glUniform1i(g_gl_fg_reproject.s_ru.has_prev,
                           !older_leads && older >= 0 && !g_gl_fg_reproject.s_rp_noprev ? 1 : 0);
    g_gl_api.p_glUniform2i(g_gl_fg_reproject.s_ru.zsize, zw, zh);
    g_gl_api.p_glUniform2f(g_gl_fg_reproject.s_ru.org, static_cast<float>(x * sc),
                           static_cast<float>(y * sc));
    g_gl_api.p_glUniform2f(g_gl_fg_reproject.s_ru.srcorg, 0.0f, 0.0f);
    g_gl_api.p_glUniform1f(g_gl_fg_reproject.s_ru.S, static_cast<float>(sc));
    g_gl_api.p_glUniform1i(g_gl_fg_reproject.s_ru.dbg, g_gl_fg_reproject.s_rp_dbg);
    // Three vertices from the attribute-free vertex array that is still bound; viewport and
    // scissor keep the pass inside the target rectangle.
    g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, 3);
    // Measures the time taken to issue the commands on this thread, not the time the GPU spends on
    // them.
    s_rp_t_w.store(static_cast<double>(rt_now_ns() - tw0) / kNsPerMs);
    bind_at(GL_TEXTURE2, static_cast<GLuint>(saved.unit2));
    bind_at(GL_TEXTURE1, static_cast<GLuint>(saved.unit1));
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    restore(saved);
    s_rp_frames.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

// A negative stored value means not read yet, so the switch is normally read once. Unset or empty
// gives 0.02, and text that is not a number gives 0, which refuses any unplaced share above zero.
double fg_max_unplaced() {
    if (g_gl_fg_reproject.process.s_max_unplaced < 0.0) {
        const std::optional<std::string> v = fenwarp_switch::PSX_FG_MAX_UNPLACED();
        g_gl_fg_reproject.process.s_max_unplaced =
            v.has_value() && !v->empty() ? std::strtod(v->c_str(), nullptr) : kDefaultMaxUnplaced;
    }
    return g_gl_fg_reproject.process.s_max_unplaced;
}

// Reprojection needs the list to be replayed to be the newest one itself, a successful fit, and a
// stored picture of that list.
bool rp_can_run(const FgFrameList& s, const FgFrameList& nw) {
    return g_gl_fg_settings.s_fg_reproject == FG_METHOD_REPROJECT && &s == &nw && s_fg_fit.ok &&
           rp_has_last_scene(list_index(&nw));
}

// Refuses a frame in which the fit leaves too much geometry unplaced, and counts the refusal. The
// limit itself still passes: with 0.02, a share of 0.02 is accepted and 0.03 is not. Other methods
// and failed fits are not judged here.
bool rp_too_unplaced(const FgFrameList& nw) {
    if (g_gl_fg_settings.s_fg_reproject != FG_METHOD_REPROJECT || !s_fg_fit.ok) return false;
    if (fg_unplaced_share(&nw.prims, nw.prim_of, nw.count, &s_fg_fit) <= fg_max_unplaced())
        return false;
    s_fg_skip_unplaced.fetch_add(1, std::memory_order_relaxed);
    return true;
}
