// Geometry replay: a generated frame is the recorded commands of one real frame run again, with
// every triangle moved to where the camera placement puts it at the generated frame's moment.
// State commands are applied again, rectangles and lines drawn unchanged, copies, transfers and
// presents left out.
#include <cmath>
#include <cstring>

#include "gl/gl_fg.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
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
    s_precise_on = 0;
    s_persp_on = 0;
}

// The current drawing area reaches into the displayed rectangle.
bool area_in_view(const FgFrameList& l) {
    return s_area_x2 >= l.x && s_area_x1 < l.x + l.w && s_area_y2 >= l.y && s_area_y1 < l.y + l.h;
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

// Draws triangle command `op` of primitive `prim` at its placed (or source) positions; false
// when it is left out.
bool replay_triangle(uint16_t op, const uint8_t* payload, uint32_t bytes, const FgFrameList& b,
                     uint32_t prim, bool placed) {
    float x[3], y[3];
    const bool objects = s_fg_replay_objects_only != 0;
    if (objects && !rp_object_positions(op, b, prim, x, y)) return false;
    for (uint32_t k = 0; k < 3; ++k) {
        const FgPrim& p = b.prims.items[prim];
        if (!objects) {
            x[k] = placed ? s_fg_px[3 * prim + k] : p.sx[k];
            y[k] = placed ? s_fg_py[3 * prim + k] : p.sy[k];
        }
        x[k] += static_cast<float>(b.x);
        y[k] += static_cast<float>(b.y);
        if (std::isnan(x[k])) return false;
    }
    if (bytes > kMaxTriangleBytes) return false;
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
        const uint32_t at = (layout.first + k * layout.stride) * sizeof(int32_t);
        if (at + 2 * sizeof(int32_t) > bytes) return false;
        std::memcpy(copy + at, &xy[2 * k], 2 * sizeof(int32_t));
    }
    if (fractional) {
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

} // namespace

FgRenderState fg_state_take() {
    FgRenderState s{};
    s.semi_on = s_semi_on;
    s.semi_mode = s_semi_mode;
    s.mask_set = s_mask_set;
    s.mask_check = s_mask_check;
    s.tex_window = s_tex_window;
    s.mod_r = s_mod_r;
    s.mod_g = s_mod_g;
    s.mod_b = s_mod_b;
    s.mod_raw = s_mod_raw;
    s.area[0] = s_area_x1;
    s.area[1] = s_area_y1;
    s.area[2] = s_area_x2;
    s.area[3] = s_area_y2;
    s.off_x = s_draw_off_x;
    s.off_y = s_draw_off_y;
    s.dither = s_dither_bit;
    return s;
}

void fg_state_apply(const FgRenderState& s) {
    s_semi_on = s.semi_on;
    s_semi_mode = s.semi_mode;
    s_mask_set = s.mask_set;
    s_mask_check = s.mask_check;
    s_tex_window = s.tex_window;
    s_mod_r = s.mod_r;
    s_mod_g = s.mod_g;
    s_mod_b = s.mod_b;
    s_mod_raw = s.mod_raw;
    s_area_x1 = s.area[0];
    s_area_y1 = s.area[1];
    s_area_x2 = s.area[2];
    s_area_y2 = s.area[3];
    s_draw_off_x = s.off_x;
    s_draw_off_y = s.off_y;
    s_dither_bit = s.dither;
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

void fg_replay(const FgFrameList* other, const FgFrameList& b, double f) {
    std::memset(s_fg_margin, 0, sizeof s_fg_margin);
    const uint64_t need = uint64_t{3} * b.prims.count;
    // Over a reprojected picture only the independently moving objects are added.
    const bool objects = s_fg_replay_objects_only != 0;
    if (objects) rp_objects_begin(other, b, f);
    const bool placed =
        !objects && s_fg_verts != nullptr && s_fg_verts_cap >= need && s_fg_pos_cap >= need;
    if (placed) {
        fg_cam_place(&b.prims, &s_fg_fit, s_fg_verts, f, s_fg_px, s_fg_py, &s_fg_margin);
        if (other != nullptr)
            fg_hud_lerp(&b.prims, &other->prims, 1.0 - f, s_fg_px, s_fg_py, kHudTolerancePx);
    }
    fg_state_apply(b.state);
    bool drawn = false;
    for (uint32_t i = 0; i < b.count; ++i) {
        const uint8_t* entry = b.stream + b.offsets[i];
        uint16_t op = 0;
        uint32_t bytes = 0;
        std::memcpy(&op, entry, sizeof op);
        std::memcpy(&bytes, entry + sizeof(uint32_t), sizeof bytes);
        const uint8_t* payload = entry + kEntryHeaderBytes;
        switch (op) {
        case kRtSetPreciseTriangle:
        case kRtWideConfigure:
        case kRtWideClear:
        case kRtWideClearMargins:
            // Precise notes come from the placement; the generated frame has no wide surface.
            break;
        case kRtFillRect:
            if (drawn && !objects && fill_in_view(b, payload, bytes)) dispatch(op, payload, bytes);
            break;
        case kRtWideSetTarget:
            flush_flat_batch_impl();
            flush_tex_batch_impl();
            GL_BACKEND.wide_disable_target();
            break;
        case kRtFlatTriangle:
        case kRtGouraudTriangle:
        case kRtTexturedTriangle:
        case kRtShadedTexturedTriangle:
        case kRtProjectedTriangle: {
            const int32_t prim = b.prim_of != nullptr ? b.prim_of[i] : -1;
            if (prim >= 0 &&
                replay_triangle(op, payload, bytes, b, static_cast<uint32_t>(prim), placed))
                drawn = true;
            clear_notes();
            break;
        }
        case kRtFlatRect:
        case kRtTexturedRect:
        case kRtTexturedRectScaled:
        case kRtLine:
        case kRtShadedLine:
            if (!objects && area_in_view(b)) {
                dispatch(op, payload, bytes);
                drawn = true;
            }
            break;
        default:
            // State commands run again; every other recorded command is left out.
            if (op <= kRtSetPerspectiveTriangle || op == kRtSetDrawArea || op == kRtSetDrawOffset ||
                op == kRtWideSetView || op == kRtWideDisableTarget || op == kRtWideComposite ||
                op == kRtSetDepthTriangle || op == kRtSetDither)
                dispatch(op, payload, bytes);
            break;
        }
    }
    flush_flat_batch_impl();
    flush_tex_batch_impl();
}
