// Geometry replay: a generated frame is the recorded commands of one real frame run again, with
// every triangle moved to where the camera placement puts it at the generated frame's moment.
// State commands are applied again, rectangles and lines drawn unchanged, copies, transfers and
// presents left out.
#include <cmath>
#include <cstring>

#include "gl/gl_depth.h"
#include "gl/gl_fg.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "psx/gpu/sw_renderer.h"

FgEdgeGaps s_fg_margin = {};

namespace {

constexpr uint32_t kEntryHeaderBytes = 8;
constexpr uint32_t kMaxTriangleBytes = 256;
constexpr float kFixedOne = 65536.0f;
constexpr int kModShift = 3;
// Placed positions of a keyless overlay follow its own motion within this many pixels.
constexpr float kHudTolerancePx = 24.0f;
// The projected triangle's three vertex records: doubles, x and y first.
constexpr uint32_t kProjectedVertexBytes = 64;

// Where a triangle command keeps its vertex positions: the word of x0, and the words from one
// vertex to the next (y follows x).
struct Layout {
    uint32_t first;
    uint32_t stride;
};

bool layout_of(uint16_t op, Layout* out) {
    switch (op) {
    case kRtFlatTriangle:
        *out = {0, 2};
        return true;
    case kRtGouraudTriangle:
        *out = {0, 3};
        return true;
    case kRtTexturedTriangle:
        *out = {0, 4};
        return true;
    case kRtShadedTexturedTriangle:
        *out = {0, 5};
        return true;
    default:
        return false;
    }
}

void clear_notes() {
    g_gl_backend.s_precise_on = 0;
    g_gl_backend.s_persp_on = 0;
    g_gl_depth.s_pz_on = 0;
}

// The current drawing area reaches into the displayed rectangle.
bool area_in_view(const FgFrameList& l) {
    return g_gl_draw.s_area_x2 >= l.x && g_gl_draw.s_area_x1 < l.x + l.w &&
           g_gl_draw.s_area_y2 >= l.y && g_gl_draw.s_area_y1 < l.y + l.h;
}

bool fill_in_view(const FgFrameList& l, const uint8_t* p, uint32_t bytes) {
    int32_t r[4] = {};
    if (bytes < sizeof r) return false;
    std::memcpy(r, p, sizeof r);
    return r[0] < l.x + l.w && r[0] + r[2] > l.x && r[1] < l.y + l.h && r[1] + r[3] > l.y;
}

void dispatch(uint16_t op, const uint8_t* payload, uint32_t bytes) {
    RtCmdHeader h{};
    h.opcode = op;
    h.payload = bytes;
    rth_dispatch(&h, payload);
}

// Where a replayed triangle's vertices go, relative to the displayed rectangle.
struct Placement {
    float x[3], y[3];
};

// One replay: the list, its mode and what the set-up made usable.
struct Replay {
    const FgFrameList& b;
    double f;
    bool wide;
    bool objects_only;
    bool placed;
};

// Where primitive `prim` (the triangle of command `op`) is drawn; false when it is left out.
// Over a reprojected picture only the independently moving objects are placed.
bool place(const Replay& r, uint16_t op, uint32_t prim, Placement* out) {
    if (r.objects_only) return rp_object_positions(op, r.b, prim, out->x, out->y);
    const FgPrim& p = r.b.prims.items[prim];
    for (uint32_t k = 0; k < 3; ++k) {
        out->x[k] = r.placed ? g_gl_fg_capture.s_fg_px[3 * prim + k] : p.sx[k];
        out->y[k] = r.placed ? g_gl_fg_capture.s_fg_py[3 * prim + k] : p.sy[k];
        if (std::isnan(out->x[k])) return false;
    }
    return true;
}

// Draws triangle command `op` of primitive `prim` at its placement; false when it is left out.
bool replay_triangle(const Replay& r, uint16_t op, const uint8_t* payload, uint32_t bytes,
                     uint32_t prim) {
    Placement at{};
    if (!place(r, op, prim, &at) || bytes > kMaxTriangleBytes) return false;
    float x[3], y[3];
    for (uint32_t k = 0; k < 3; ++k) {
        x[k] = at.x[k] + static_cast<float>(r.b.x);
        y[k] = at.y[k] + static_cast<float>(r.b.y);
    }
    uint8_t copy[kMaxTriangleBytes];
    std::memcpy(copy, payload, bytes);
    if (op == kRtProjectedTriangle) {
        if (bytes < 3 * kProjectedVertexBytes) return false;
        for (uint32_t k = 0; k < 3; ++k) {
            const double xy[2] = {x[k], y[k]};
            std::memcpy(copy + k * kProjectedVertexBytes, xy, sizeof xy);
        }
        dispatch(op, copy, bytes);
        return true;
    }
    Layout layout{};
    if (!layout_of(op, &layout)) return false;
    bool fractional = false;
    int32_t xy[6];
    for (uint32_t k = 0; k < 3; ++k) {
        const float rx = std::floor(x[k] + 0.5f), ry = std::floor(y[k] + 0.5f);
        fractional = fractional || rx != x[k] || ry != y[k];
        xy[2 * k] = static_cast<int32_t>(rx);
        xy[2 * k + 1] = static_cast<int32_t>(ry);
        const uint32_t off = (layout.first + k * layout.stride) * sizeof(int32_t);
        if (off + 2 * sizeof(int32_t) > bytes) return false;
        std::memcpy(copy + off, &xy[2 * k], 2 * sizeof(int32_t));
    }
    if (fractional || g_gl_depth.s_pz_on) {
        int32_t fixed[6];
        for (uint32_t k = 0; k < 3; ++k) {
            fixed[2 * k] = static_cast<int32_t>(std::lrintf(x[k] * kFixedOne));
            fixed[2 * k + 1] = static_cast<int32_t>(std::lrintf(y[k] * kFixedOne));
        }
        GL_BACKEND.set_precise_triangle(1, fixed[0], fixed[1], fixed[2], fixed[3], fixed[4],
                                        fixed[5]);
    }
    dispatch(op, copy, bytes);
    return true;
}

// A perspective or depth note is usable when its flag is set and its three values are positive.
int note_valid(const uint8_t* p, uint32_t bytes) {
    uint32_t on = 0;
    float v[3] = {};
    if (bytes < sizeof on + sizeof v) return 0;
    std::memcpy(&on, p, sizeof on);
    std::memcpy(v, p + sizeof on, sizeof v);
    return on != 0 && v[0] > 0.0f && v[1] > 0.0f && v[2] > 0.0f ? 1 : 0;
}

float note_value(const uint8_t* p, uint32_t bytes, uint32_t i) {
    float v = 0;
    if ((i + 2) * sizeof v <= bytes) std::memcpy(&v, p + (i + 1) * sizeof v, sizeof v);
    return v;
}

int32_t payload_word(const uint8_t* p, uint32_t bytes, uint32_t i) {
    int32_t v = 0;
    if ((i + 1) * sizeof v <= bytes) std::memcpy(&v, p + i * sizeof v, sizeof v);
    return v;
}

// The wide target a replay takes for base `base`: the display's surface when the frame is drawn
// wide and the base is the display's, else none.
int32_t wide_slot_for(const Replay& r, int32_t base) {
    return r.wide && base == r.b.x ? gl_wide_slot_of(base) : -1;
}

void set_wide_target(int32_t slot, int32_t base) {
    GlWideState w = gl_wide_state_now();
    w.slot = slot;
    w.base = base;
    gl_wide_state_apply(w);
}

// The command loop's one step.
void replay_command(const Replay& r, uint32_t i, bool* drawn) {
    const FgFrameList& b = r.b;
    const uint8_t* entry = b.stream + b.offsets[i];
    uint16_t op = 0;
    uint32_t bytes = 0;
    std::memcpy(&op, entry, sizeof op);
    std::memcpy(&bytes, entry + sizeof(uint32_t), sizeof bytes);
    const uint8_t* payload = entry + kEntryHeaderBytes;
    const auto word = [&](uint32_t k) { return payload_word(payload, bytes, k); };
    switch (op) {
    case kRtSetSemi:
    case kRtSetMaskBits:
    case kRtSetTextureWindow:
    case kRtSetColorModulation:
    case kRtSetDrawArea:
    case kRtSetDrawOffset:
    case kRtWideComposite:
    case kRtSetDither:
        dispatch(op, payload, bytes);
        break;
    case kRtSetPerspectiveTriangle:
        GL_BACKEND.set_perspective_triangle(
            note_valid(payload, bytes), note_value(payload, bytes, 0),
            note_value(payload, bytes, 1), note_value(payload, bytes, 2));
        break;
    case kRtSetDepthTriangle:
        GL_BACKEND.set_depth_triangle(note_valid(payload, bytes), note_value(payload, bytes, 0),
                                      note_value(payload, bytes, 1), note_value(payload, bytes, 2));
        break;
    case kRtFillRect:
        if (!r.objects_only && *drawn && fill_in_view(b, payload, bytes))
            dispatch(op, payload, bytes);
        break;
    case kRtFlatTriangle:
    case kRtGouraudTriangle:
    case kRtTexturedTriangle:
    case kRtShadedTexturedTriangle:
    case kRtProjectedTriangle: {
        const int32_t prim = b.prim_of != nullptr ? b.prim_of[i] : -1;
        if (prim >= 0 && replay_triangle(r, op, payload, bytes, static_cast<uint32_t>(prim)))
            *drawn = true;
        clear_notes();
        break;
    }
    case kRtFlatRect:
    case kRtTexturedRect:
    case kRtTexturedRectScaled:
    case kRtLine:
    case kRtShadedLine:
        if (!r.objects_only && area_in_view(b)) {
            dispatch(op, payload, bytes);
            *drawn = true;
        }
        break;
    case kRtWideSetView: {
        // Only the renderer's view: the software rasteriser keeps the real frame's.
        GlWideState w = gl_wide_state_now();
        w.view_on = word(0) != 0 ? 1 : 0;
        w.view_shift = w.view_on ? word(1) : 0;
        w.view_pad_left = w.view_on ? word(2) : 0;
        w.view_pad_right = w.view_on ? word(3) : 0;
        gl_wide_state_apply(w);
        break;
    }
    case kRtWideSetTarget:
        flush_flat_batch_impl();
        flush_tex_batch_impl();
        set_wide_target(wide_slot_for(r, word(0)), word(0));
        break;
    case kRtWideDisableTarget:
        flush_flat_batch_impl();
        flush_tex_batch_impl();
        set_wide_target(-1, gl_wide_state_now().base);
        break;
    case kRtWideClear:
    case kRtWideClearMargins:
        if (!r.objects_only && r.wide && word(0) == b.x) dispatch(op, payload, bytes);
        break;
    default:
        // Precise notes come from the placement; copies, transfers, presents and notes are left
        // out.
        break;
    }
}

} // namespace

FgRenderState fg_state_take() {
    FgRenderState s{};
    s.semi_on = g_gl_draw.s_semi_on;
    s.semi_mode = g_gl_draw.s_semi_mode;
    s.mask_set = g_gl_draw.s_mask_set;
    s.mask_check = g_gl_draw.s_mask_check;
    s.tex_window = g_gl_draw.s_tex_window;
    s.mod_r = g_gl_draw.s_mod_r;
    s.mod_g = g_gl_draw.s_mod_g;
    s.mod_b = g_gl_draw.s_mod_b;
    s.mod_raw = g_gl_draw.s_mod_raw;
    s.area[0] = g_gl_draw.s_area_x1;
    s.area[1] = g_gl_draw.s_area_y1;
    s.area[2] = g_gl_draw.s_area_x2;
    s.area[3] = g_gl_draw.s_area_y2;
    s.off_x = g_gl_backend.s_draw_off_x;
    s.off_y = g_gl_backend.s_draw_off_y;
    s.dither = g_gl_backend.s_dither_bit;
    const GlWideState w = gl_wide_state_now();
    s.wide_cur = w.slot >= 0 ? 1 : 0;
    s.wide_base = w.base;
    s.view_on = w.view_on;
    s.view_shift = w.view_shift;
    s.view_pad_left = w.view_pad_left;
    s.view_pad_right = w.view_pad_right;
    s.flat_bd = g_gl_rth.s_rths_flat_bd;
    s.vp_w = g_gl_rth.s_rths_vp_w;
    s.bg_full = g_gl_rth.s_rths_bg_full;
    return s;
}

void fg_state_apply(const FgRenderState& s, int32_t wide_slot) {
    g_gl_draw.s_semi_on = s.semi_on;
    g_gl_draw.s_semi_mode = s.semi_mode;
    g_gl_draw.s_mask_set = s.mask_set;
    g_gl_draw.s_mask_check = s.mask_check;
    g_gl_draw.s_tex_window = s.tex_window;
    g_gl_draw.s_mod_r = s.mod_r;
    g_gl_draw.s_mod_g = s.mod_g;
    g_gl_draw.s_mod_b = s.mod_b;
    g_gl_draw.s_mod_raw = s.mod_raw;
    g_gl_draw.s_area_x1 = s.area[0];
    g_gl_draw.s_area_y1 = s.area[1];
    g_gl_draw.s_area_x2 = s.area[2];
    g_gl_draw.s_area_y2 = s.area[3];
    g_gl_backend.s_draw_off_x = s.off_x;
    g_gl_backend.s_draw_off_y = s.off_y;
    g_gl_backend.s_dither_bit = s.dither;
    gl_wide_state_apply(
        {wide_slot, s.wide_base, s.view_on, s.view_shift, s.view_pad_left, s.view_pad_right});
    g_gl_rth.s_rths_flat_bd = s.flat_bd;
    g_gl_rth.s_rths_vp_w = s.vp_w;
    g_gl_rth.s_rths_bg_full = s.bg_full;
    clear_notes();
}

void fg_state_to_software(const FgRenderState& s) {
    sw_set_semi_transparency(s.semi_on, s.semi_mode);
    sw_set_mask_bits(s.mask_set, s.mask_check);
    sw_set_draw_area(s.area[0], s.area[1], s.area[2], s.area[3]);
    sw_set_draw_offset(s.off_x, s.off_y);
    sw_set_color_modulation(s.mod_r << kModShift, s.mod_g << kModShift, s.mod_b << kModShift,
                            s.mod_raw);
    sw_set_texture_window(s.tex_window);
}

void fg_replay(const FgFrameList* other, const FgFrameList& b, double f, bool wide) {
    std::memset(s_fg_margin, 0, sizeof s_fg_margin);
    const uint64_t need = uint64_t{3} * b.prims.count;
    Replay r{b, f, wide, g_gl_fg_reproject.s_fg_replay_objects_only != 0, false};
    if (r.objects_only) {
        rp_objects_begin(other, b, f);
    } else {
        r.placed = g_gl_fg_capture.s_fg_verts != nullptr &&
                   g_gl_fg_capture.s_fg_verts_cap >= need && fg_positions_grow(need);
        if (r.placed) {
            fg_cam_place(&b.prims, &s_fg_fit, g_gl_fg_capture.s_fg_verts, f,
                         g_gl_fg_capture.s_fg_px, g_gl_fg_capture.s_fg_py, &s_fg_margin);
            if (other != nullptr)
                fg_hud_lerp(&b.prims, &other->prims, 1.0 - f, g_gl_fg_capture.s_fg_px,
                            g_gl_fg_capture.s_fg_py, kHudTolerancePx);
        }
    }
    fg_state_apply(b.state, b.state.wide_cur != 0 ? wide_slot_for(r, b.state.wide_base) : -1);
    bool drawn = false;
    for (uint32_t i = 0; i < b.count; ++i)
        replay_command(r, i, &drawn);
    flush_flat_batch_impl();
    flush_tex_batch_impl();
}
