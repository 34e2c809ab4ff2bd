// Primitive preparation: the console refuses triangles spanning 1024 columns or 512 lines, whole
// primitives outside the draw area are dropped early, and each triangle carries its precise
// positions and perspective factors to the back end through side-band operations set just before
// it is drawn (and cleared by it).
#include "psx/gpu/gpu_prim.h"

#include "psx/gpu/gpu_commands.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gpu_ws_adapt.h"
#include "psx/gpu/gr_backend.h"

#include "host_base/host_frame_count.h"

#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/gte_precision.h"
#include "psx/geometry/pgxp.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Indexes count 32-bit words of the command, so word 3 of a packet fetched from 0x1000 gives
// 0x100C. The no-source marker is passed through untouched, because an offset added to it would
// give a number that the comparisons with kGp0NoSource no longer recognise.
uint32_t vertex_address(int index) {
    if (g_gpu.gp0_cmd_source_addr == kGp0NoSource) return kGp0NoSource;
    return g_gpu.gp0_cmd_source_addr + 4u * static_cast<uint32_t>(index);
}

// The depth of a precise vertex; a clamped depth is replaced by the unclamped one when known.
float usable_depth(uint32_t address, uint32_t word, uint16_t depth) {
    // Without a positive unclamped depth the clamped value itself is returned, as 65535.0.
    if (depth == 0xFFFF) {
        const float unclamped = pgxp_get_unclamped_depth(address, word);
        if (unclamped > 0) return unclamped;
    }
    return depth;
}

// Keeps the GTE's source capture switched exactly with frame generation, and hands frame
// generation the source records of the triangle's vertices with its final screen coordinates.
void note_fg_source(const int index[3], const int32_t* xs, const int32_t* ys) {
    // Both sides are reduced to 0 or 1, so the setter runs only when the state really changes and
    // not for each triangle.
    const int wanted = gr_opengl().frame_generation() != 0 ? 1 : 0;
    if (wanted != (gte_fg_source_enabled() != 0 ? 1 : 0)) gte_fg_source_set(wanted);
    if (!wanted) return;
    int count[3];
    GteFgSource candidates[3][2] = {};
    // The lookup goes by the packed coordinate word alone. Different points can land on the same
    // word, which is why a vertex may have two candidates to choose from.
    for (int k = 0; k < 3; ++k)
        count[k] = gte_fg_source_lookup(g_gpu.gp0_cmd_buf[index[k]], candidates[k]);
    GteFgSource chosen[3];
    gpu_resolve_fg_sources(count, candidates, chosen);
    uint32_t keys[3];
    int32_t positions[9], distances[3];
    // Flattened by vertex: vertex k fills positions[3k] to positions[3k + 2].
    for (int k = 0; k < 3; ++k) {
        keys[k] = chosen[k].hash;
        for (int c = 0; c < 3; ++c)
            positions[k * 3 + c] = chosen[k].camera[c];
        distances[k] = static_cast<int32_t>(chosen[k].h);
    }
    gr_opengl().fg_source(keys, positions, distances, xs, ys);
}

} // namespace

void gpu_resolve_fg_sources(const int count[3], const GteFgSource candidates[3][2],
                            GteFgSource chosen[3]) {
    // Found in a pass of its own, because vertex 0 may need a single-candidate vertex that comes
    // later, such as vertex 2.
    int first_unique = -1;
    for (int k = 0; k < 3; ++k) {
        chosen[k] = GteFgSource{};
        if (count[k] == 1 && first_unique < 0) first_unique = k;
    }
    for (int k = 0; k < 3; ++k) {
        if (count[k] == 1) {
            chosen[k] = candidates[k][0];
            continue;
        }
        // Reached by vertices with no candidate too; they keep the zeroed record from the first
        // loop.
        if (count[k] != 2 || first_unique < 0) continue;
        const GteFgSource* pick = nullptr;
        // The other vertices are tried in index order and the first match ends the search.
        // Candidate 0 is compared first, so it wins when both candidates share the call site.
        for (int o = 0; o < 3 && pick == nullptr; ++o) {
            if (o == k || count[o] != 1) continue;
            const uint32_t identity = candidates[o][0].call_site;
            if (candidates[k][0].call_site == identity)
                pick = &candidates[k][0];
            else if (candidates[k][1].call_site == identity)
                pick = &candidates[k][1];
        }
        if (pick == nullptr) {
            // Widened to 64 bits so that the difference of two 32-bit depths cannot overflow. With
            // a reference depth of 1000 and candidates at 900 and 1050, the distances are 100 and
            // 50 and the second is taken.
            const int64_t near = candidates[first_unique][0].camera[2];
            const int64_t d0 = std::llabs(int64_t{candidates[k][0].camera[2]} - near);
            const int64_t d1 = std::llabs(int64_t{candidates[k][1].camera[2]} - near);
            pick = d1 < d0 ? &candidates[k][1] : &candidates[k][0];
        }
        chosen[k] = *pick;
    }
}

// Vertex 1 is part of each test, so a = 0, b = 2 checks the first half of a quad and a = 2, b = 3
// the second. An x span of 1023 passes and 1024 is refused; the y limit works the same way at 511
// and 512.
int gpu_triangle_rejected(const int32_t* xs, const int32_t* ys, int a, int b) {
    const int32_t min_x = std::min({xs[a], xs[1], xs[b]}), max_x = std::max({xs[a], xs[1], xs[b]});
    const int32_t min_y = std::min({ys[a], ys[1], ys[b]}), max_y = std::max({ys[a], ys[1], ys[b]});
    return max_x - min_x < 1024 && max_y - min_y < 512 ? 0 : 1;
}

// Needs n of at least 1, since vertex 0 seeds the box. The area's edges count as inside: a box
// whose max_x equals draw_area_left is kept. A result of 0 promises only that the boxes meet, not
// that the shape covers a pixel.
int draw_area_out_bbox(const int32_t* xs, const int32_t* ys, int n) {
    int32_t min_x = xs[0], max_x = xs[0], min_y = ys[0], max_y = ys[0];
    for (int i = 1; i < n; ++i) {
        min_x = std::min(min_x, xs[i]);
        max_x = std::max(max_x, xs[i]);
        min_y = std::min(min_y, ys[i]);
        max_y = std::max(max_y, ys[i]);
    }
    return g_gpu.draw_area_bottom < min_y || g_gpu.draw_area_right < min_x ||
                   max_y < g_gpu.draw_area_top || max_x < g_gpu.draw_area_left
               ? 1
               : 0;
}

// The indexes select words of the command buffer, while xs and ys are the final screen coordinates
// of the same three vertices. This clears the perspective factors, so prepare_texture_triangle has
// to come after it for its factors to survive.
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t* xs, const int32_t* ys) {
    const int index[3] = {i0, i1, i2};
    int32_t wx[3], wy[3];
    for (int k = 0; k < 3; ++k)
        gp0_decode_vertex(g_gpu.gp0_cmd_buf[index[k]], &wx[k], &wy[k]);
    if (gr_backend() == 1) {
        // A triangle the console would refuse, kept by the native-wide projection.
        const int32_t span_x = std::max({wx[0], wx[1], wx[2]}) - std::min({wx[0], wx[1], wx[2]});
        const int32_t span_y = std::max({wy[0], wy[1], wy[2]}) - std::min({wy[0], wy[1], wy[2]});
        // Sent for each triangle, with 0 as well as 1. The spans come from the coordinates in the
        // command words, not from xs and ys.
        gr_opengl().note_wide_triangle_recovery(g_gpu.process.s_native_wide_projection_correction &&
                                                        gpu_ws_native_wide() &&
                                                        (span_x >= 1024 || span_y >= 512)
                                                    ? 1
                                                    : 0);
        note_fg_source(index, xs, ys);
    }
    gr_set_perspective_triangle(0, 0, 0, 0);
    const bool depth_wanted = gr_opengl().pgxp_render_wanted() != 0;
    if (depth_wanted) gr_set_depth_triangle(0, 0, 0, 0);
    const bool geometry = gte_geometry_correction_enabled() != 0;
    if (!geometry && !g_gpu.process.s_native_wide_projection_correction) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    int32_t px[3], py[3];
    float depth[3] = {0, 0, 0};
    int precise = 0;
    PgxpTriangleRecord detail{};
    for (int k = 0; k < 3; ++k) {
        const uint32_t word = g_gpu.gp0_cmd_buf[index[k]];
        const int32_t x = wx[k], y = wy[k];
        // Positions are 16.16 fixed point, and the whole-pixel position is the starting value for
        // a vertex that gets no lookup.
        int32_t fx = x * 65536, fy = y * 65536;
        const uint32_t address = vertex_address(index[k]);
        uint16_t z = 0;
        if (geometry && address != kGp0NoSource) {
            if (pgxp_get_precise_vertex(address, word, x, y, &fx, &fy, &z)) {
                ++precise;
                detail.hit[k] = 1;
            }
            depth[k] = z != 0 ? usable_depth(address, word, z) : 0.0f;
        }
        // Carries the precise position along with any move between the command word and the final
        // coordinate. If x is 100, the precise value 100.25 and xs 420, the result is 420.25 in
        // fixed point.
        px[k] = fx + (xs[k] - x) * 65536;
        py[k] = fy + (ys[k] - y) * 65536;
        detail.word[k] = static_cast<uint8_t>(index[k]);
        detail.x[k] = static_cast<int16_t>(x);
        detail.y[k] = static_cast<int16_t>(y);
        detail.raw[k] = word;
        detail.px[k] = px[k];
        detail.py[k] = py[k];
        detail.z[k] = z;
    }
    if (geometry) {
        pgxp_note_triangle(precise);
        detail.frame = static_cast<uint32_t>(s_frame_count);
        detail.address = g_gpu.gp0_cmd_source_addr;
        detail.opcode = static_cast<uint8_t>(g_gpu.gp0_cmd_buf[0] >> 24);
        pgxp_note_triangle_detail(&detail);
    }
    // Depths go to the OpenGL depth side band only while the renderer draws with them.
    const bool depth_band = depth_wanted && depth[0] != 0 && depth[1] != 0 && depth[2] != 0;
    // One precise vertex is enough to send positions, but depth needs all three vertices, as a
    // single zero depth switches the depth band off.
    if (precise > 0 || depth_band) {
        gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
        if (depth_band) gr_set_depth_triangle(1, depth[0], depth[1], depth[2]);
    } else {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    }
}

// Each call adds to slot 0 and to exactly one of slots 1 to 4: sent, correction off, no source
// address, or no usable depth. Clearing the factors first means that the early returns leave the
// triangle without perspective.
void prepare_texture_triangle(int i0, int i1, int i2) {
    gr_set_perspective_triangle(0, 0, 0, 0);
    ++g_gpu.stats.s_texcorr[0];
    if (!g_gpu.process.s_texture_correction_enabled) {
        ++g_gpu.stats.s_texcorr[2];
        return;
    }
    if (g_gpu.gp0_cmd_source_addr == kGp0NoSource) {
        ++g_gpu.stats.s_texcorr[3];
        return;
    }
    const int index[3] = {i0, i1, i2};
    float w[3];
    for (int k = 0; k < 3; ++k) {
        const uint32_t word = g_gpu.gp0_cmd_buf[index[k]];
        const uint32_t key = psx_gpu_packet_key(vertex_address(index[k]));
        int32_t fx = 0, fy = 0;
        uint16_t depth = 0;
        // One vertex without depth gives up the whole triangle; a zero depth would also divide by
        // zero below.
        if (!gte_precision_load_word(key, word, &fx, &fy, &depth) || depth == 0) {
            ++g_gpu.stats.s_texcorr[4];
            return;
        }
        w[k] = 1.0f / usable_depth(key, word, depth);
    }
    // Scaling by the largest reciprocal keeps the ratios and puts the nearest vertex at 1: depths
    // 200, 400 and 800 give 1, 0.5 and 0.25.
    const float top = std::max({w[0], w[1], w[2]});
    if (top > 0) {
        ++g_gpu.stats.s_texcorr[1];
        gr_set_perspective_triangle(1, w[0] / top, w[1] / top, w[2] / top);
    } else {
        ++g_gpu.stats.s_texcorr[4];
    }
}
