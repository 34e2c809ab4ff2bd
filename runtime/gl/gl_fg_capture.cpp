// Frame generation's capture and present step on the render thread: each real frame's drawing
// commands and triangle notes go into one of four rotating frame lists, and each present decides
// whether the last two lists can be used, plans the interval and fits the camera between them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gl/gl_fg.h"
#include "gl/gl_internal.h"
#include "gl/gl_projected.h"
#include "gl/gl_wide.h"

// Sorts the renderer's command stream into per-frame lists and decides at each present whether
// generated frames can go between the last two. Commands enter through fg_capture, which appends
// them to the current list and keeps a raw note of each triangle; fg_rotate closes that list when
// drawing moves to another known display or when its picture is presented. fg_on_present then
// checks the pair, asks the planner for a frame count, fits the camera and hands over to
// fg_start_interval. The state lives in g_gl_fg_capture, while the interval fields of g_gl_fg_tick
// hold lists back from reuse.
GlFgCaptureRecord g_gl_fg_capture;

namespace {

constexpr uint64_t kFirstStreamBytes = uint64_t{1} << 20;
constexpr uint32_t kFirstOffsets = 8192;
constexpr uint32_t kFirstRaw = 4096;
// Two bytes of command number, two of tag and four of payload length; append writes them in that
// order.
constexpr uint32_t kEntryHeaderBytes = 8;
constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kSourceBytes = 84;
// Word layout of a source note: three vertex keys at 0, three screen x, y pairs at 3, three
// positions of three words at 9 and three distances at 18, which makes 21 words or 84 bytes.
constexpr int kSourceScreenWord = 3, kSourcePositionWord = 9, kSourceDistanceWord = 18;
// A source note belongs to a triangle when each screen coordinate lies this close to its own.
constexpr float kSourceTolerancePx = 1.5f;
constexpr float kFixedOne = 65536.0f;
constexpr int32_t kMaxFlipVblanks = 4;
constexpr int32_t kNarrowDisplayW = 320;
constexpr double kNsPerMs = 1e6;
constexpr float kDepthReprojectInlierRatio = 0.3f;
constexpr size_t kWhyBytes = 96;
// The projected triangle's words after its three vertex records that its look includes.
constexpr uint32_t kProjectedFirstWord = 3 * sizeof(ProjectedVertex) / kWordBytes;
constexpr uint32_t kProjectedLookWords = 4;
constexpr double kSixteenths = 16.0;
// Present record words: x, y, then per command the width, height and present arguments.
constexpr int kPresentX = 0, kPresentY = 1, kPresentW = 2, kPresentH = 3, kPresentFilter = 4,
              kPresentAspect = 5;
constexpr int kWideH = 2, kWideFilter = 3;

// fg_capture copies kSourceBytes straight into the note's word array, so the two sizes must stay
// equal.
static_assert(GlFgCaptureRecord::kSourceNoteWords * kWordBytes == kSourceBytes);

// Two formatting buffers used in turn (g_gl_fg_capture.s_why_next is the next one), so the
// report never reads one being written.
char s_why[2][kWhyBytes];

// Reads word i through memcpy, so the payload needs no alignment. A word that does not fit whole
// reads as 0: with 10 bytes, word 1 ends at 8 and is read, while word 2 would end at 12 and gives
// 0.
uint32_t word(const uint8_t* p, uint32_t bytes, uint32_t i) {
    uint32_t w = 0;
    if ((i + 1) * kWordBytes <= bytes) std::memcpy(&w, p + i * kWordBytes, sizeof w);
    return w;
}

float fword(const uint8_t* p, uint32_t bytes, uint32_t i) {
    float f = 0;
    if ((i + 1) * kWordBytes <= bytes) std::memcpy(&f, p + i * kWordBytes, sizeof f);
    return f;
}

// Decides what a replay will find in the list. The tests are ranges over the command numbers, so
// renumbering or inserting commands changes what is recorded.
bool recorded(uint16_t op) {
    return (op >= kRtSetSemi && op <= kRtFillRect) ||
           (op >= kRtFlatTriangle && op <= kRtShadedLine) || op == kRtSetDrawArea ||
           op == kRtSetDrawOffset || (op >= kRtWideSetView && op <= kRtProjectedTriangle) ||
           op == kRtWideComposite || op == kRtSetDepthTriangle || op == kRtSetDither;
}

// Commands whose target is the current drawing area, lines included. A rectangle fill is left out
// because its position comes from its own payload; fg_capture treats it separately.
bool draws(uint16_t op) {
    return (op >= kRtFlatTriangle && op <= kRtShadedLine) || op == kRtProjectedTriangle;
}

// Grows a buffer of `T` to hold `need` entries: `first` entries first, then doubling.
template <typename T, typename Cap> bool grow(T*& items, Cap& cap, uint64_t need, uint64_t first) {
    if (need <= cap) return true;
    // The minimum of 1 keeps the doubling from standing still at 0. With first = 8192, a need of 1
    // gives 8192 entries and a later need of 8193 gives 16384.
    uint64_t grown = cap == 0 ? std::max<uint64_t>(first, 1) : uint64_t{cap};
    while (grown < need)
        grown *= 2;
    // Refuses a size the capacity's own type cannot hold, before anything is allocated. The
    // pointer and capacity are replaced only after the allocation succeeded, so a false answer
    // leaves both as they were.
    if (grown > static_cast<uint64_t>(static_cast<Cap>(~Cap{0}))) return false;
    void* p = fg_realloc(items, grown * sizeof(T));
    if (p == nullptr) return false;
    items = static_cast<T*>(p);
    cap = static_cast<Cap>(grown);
    return true;
}

// Clears only the flags; the values stay behind but are not read until the next note sets its flag
// again.
void drop_notes() {
    g_gl_fg_capture.s_note.precise = g_gl_fg_capture.s_note.source = g_gl_fg_capture.s_note.depth =
        0;
}

// The list being recorded starts afresh.
void restart_current() {
    // The list keeps its allocated buffers and only the used counts return to 0, so later frames
    // refill the same memory.
    FgFrameList& l = g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_cur];
    l.stream_used = 0;
    l.count = 0;
    l.valid = 0;
    fg_prims_reset(&l.prims);
    // The snapshot is the state a replay starts from. fg_capture restarts the list before it
    // appends the command that caused the restart, and that command has not run yet, so the
    // snapshot holds the state it will meet.
    l.state = fg_state_take();
    g_gl_fg_capture.s_fg_nraw = 0;
    drop_notes();
    g_gl_fg_capture.s_fg_partial = 0;
    // A picture kept for this list's earlier frame no longer belongs to it.
    rp_forget_list(g_gl_fg_capture.s_fg_cur);
}

// Finds the first known display containing the point, or -1. The right and bottom edges are
// exclusive: a display at x 0 with width 320 contains 319 but not 320.
int display_of(int32_t px, int32_t py) {
    for (int i = 0; i < g_gl_fg_capture.s_fg_nbuf; ++i) {
        const FgDisplayRect& b = g_gl_fg_capture.s_fg_buf[i];
        if (b.x <= px && px < b.x + b.w && b.y <= py && py < b.y + b.h) return i;
    }
    return -1;
}

// Appends the command to the current list; its index, or -1 when the list cannot grow.
int64_t append(uint16_t op, uint16_t tag, const uint8_t* payload, uint32_t bytes) {
    FgFrameList& l = g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_cur];
    // Rounds the payload up to whole words: 5 bytes take 8, so the entry takes 16 with its header.
    // The header still stores the true length, 5.
    const uint32_t padded = (bytes + kWordBytes - 1) / kWordBytes * kWordBytes;
    const uint64_t need = l.stream_used + kEntryHeaderBytes + padded;
    // Both buffers grow before anything is written, so a failure leaves the list's count and used
    // bytes unchanged and the entries already there intact.
    if (!grow(l.stream, l.stream_cap, need, kFirstStreamBytes)) return -1;
    if (!grow(l.offsets, l.offsets_cap, uint64_t{l.count} + 1, kFirstOffsets)) return -1;
    uint8_t* at = l.stream + l.stream_used;
    std::memcpy(at, &op, sizeof op);
    std::memcpy(at + sizeof op, &tag, sizeof tag);
    std::memcpy(at + 2 * sizeof op, &bytes, sizeof bytes);
    std::memcpy(at + kEntryHeaderBytes, payload, bytes);
    std::memset(at + kEntryHeaderBytes + bytes, 0, padded - bytes);
    l.offsets[l.count] = static_cast<uint32_t>(l.stream_used);
    l.stream_used = need;
    return l.count++;
}

// The positions and look words of projected triangle command 28: its vertex records' x and y,
// their texture coordinates in sixteenths packed u | v << 16, the opcode and the record's first
// four words after the vertices. Answers the look word count.
int projected_note(const uint8_t* p, uint32_t bytes, FgRawPrim& r, uint32_t look[8]) {
    // Fills all eight look words: three texture coordinates, the opcode and four record words. A
    // vertex record the payload does not hold whole counts as zeros.
    int n = 0;
    for (uint32_t k = 0; k < 3; ++k) {
        ProjectedVertex pv{};
        if ((k + 1) * sizeof pv <= bytes) std::memcpy(&pv, p + k * sizeof pv, sizeof pv);
        r.sx[k] = static_cast<float>(pv.x);
        r.sy[k] = static_cast<float>(pv.y);
        // Rounding down keeps fractions consistent across zero: 12.5 becomes 200, and -0.01
        // becomes -1, which the mask below packs as 0xFFFF.
        const auto u16 =
            static_cast<uint32_t>(static_cast<int32_t>(std::floor(pv.u * kSixteenths)));
        const auto v16 =
            static_cast<uint32_t>(static_cast<int32_t>(std::floor(pv.v * kSixteenths)));
        look[n++] = (u16 & 0xFFFFu) | (v16 << 16);
    }
    look[n++] = kRtProjectedTriangle;
    for (uint32_t i = 0; i < kProjectedLookWords; ++i)
        look[n++] = word(p, bytes, kProjectedFirstWord + i);
    return n;
}

// The raw note of triangle command `op` (9 to 12 or 28), recorded as command `index`.
void note_triangle(uint16_t op, const uint8_t* p, uint32_t bytes, uint32_t index) {
    // Starts from an empty note, so a triangle without a matching source or depth note keeps the
    // initial values in those fields.
    FgRawPrim r{};
    r.command = index;
    uint32_t look[8];
    int n = 0;
    if (op == kRtProjectedTriangle) {
        n = projected_note(p, bytes, r, look);
    } else {
        // Words per vertex (x, y, then u, v and colour as the kind has them) and the look words.
        static constexpr uint32_t kStride[] = {2, 3, 4, 5};
        // Indexed by the opcode's distance from kRtFlatTriangle, like the strides; the extra look
        // words begin after the three vertices, for example at 3 * 5 = 15 for the last kind. The
        // last kind also fills look exactly: three coordinates, the opcode and four words.
        // Per-vertex colours are not hashed, so a change of shading alone keeps the look.
        static constexpr uint32_t kLookFirst[] = {6, 0, 12, 15};
        static constexpr uint32_t kLookCount[] = {1, 0, 3, 4};
        const uint32_t kind = op - kRtFlatTriangle;
        const uint32_t stride = kStride[kind];
        const bool textured = op == kRtTexturedTriangle || op == kRtShadedTexturedTriangle;
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = stride * static_cast<uint32_t>(k);
            // Precise positions replace the payload's whole-pixel ones when a note is pending. The
            // payload word is made signed before it becomes a float, so 0xFFFFFFFF reads as -1 and
            // not as a huge coordinate.
            r.sx[k] = g_gl_fg_capture.s_note.precise
                          ? g_gl_fg_capture.s_note.pc[2 * k]
                          : static_cast<float>(static_cast<int32_t>(word(p, bytes, v)));
            r.sy[k] = g_gl_fg_capture.s_note.precise
                          ? g_gl_fg_capture.s_note.pc[2 * k + 1]
                          : static_cast<float>(static_cast<int32_t>(word(p, bytes, v + 1)));
            if (textured)
                look[n++] = (word(p, bytes, v + 2) & 0xFFFFu) | (word(p, bytes, v + 3) << 16);
        }
        look[n++] = op;
        for (uint32_t i = 0; i < kLookCount[kind]; ++i)
            look[n++] = word(p, bytes, kLookFirst[kind] + i);
    }
    r.look = fg_hash(FG_HASH_SEED, look, n);
    // The source note is accepted only if all three corners agree on both axes; one corner off
    // rejects it whole. Against a note at 100, a corner at 101.5 still matches and one at 101.75
    // does not. The slack is needed because the note has whole pixels while the triangle may have
    // fractions.
    bool matched = g_gl_fg_capture.s_note.source != 0;
    for (int k = 0; k < 3 && matched; ++k) {
        const auto sx = static_cast<float>(
            static_cast<int32_t>(g_gl_fg_capture.s_note.src[kSourceScreenWord + 2 * k]));
        const auto sy = static_cast<float>(
            static_cast<int32_t>(g_gl_fg_capture.s_note.src[kSourceScreenWord + 2 * k + 1]));
        matched = std::fabs(sx - r.sx[k]) <= kSourceTolerancePx &&
                  std::fabs(sy - r.sy[k]) <= kSourceTolerancePx;
    }
    if (matched) {
        for (int k = 0; k < 3; ++k) {
            r.key[k] = g_gl_fg_capture.s_note.src[k];
            for (int c = 0; c < 3; ++c)
                r.pos[k][c] = static_cast<float>(static_cast<int32_t>(
                    g_gl_fg_capture.s_note.src[kSourcePositionWord + 3 * k + c]));
            r.h[k] = static_cast<float>(
                static_cast<int32_t>(g_gl_fg_capture.s_note.src[kSourceDistanceWord + k]));
        }
    }
    // A depth below 1 is stored as 0, corner by corner, so one unusable corner does not discard
    // the other two.
    if (g_gl_fg_capture.s_note.depth)
        for (int k = 0; k < 3; ++k)
            r.depth[k] = g_gl_fg_capture.s_note.dz[k] >= 1.0f ? g_gl_fg_capture.s_note.dz[k] : 0.0f;
    r.area[0] = g_gl_draw.s_area_x1;
    r.area[1] = g_gl_draw.s_area_y1;
    r.area[2] = g_gl_draw.s_area_x2;
    r.area[3] = g_gl_draw.s_area_y2;
    // If the array cannot grow, only the note is lost: the command stays in the list, and
    // fg_rotate leaves its record index at -1.
    if (grow(g_gl_fg_capture.s_fg_raw, g_gl_fg_capture.s_fg_rawcap,
             uint64_t{g_gl_fg_capture.s_fg_nraw} + 1, kFirstRaw))
        g_gl_fg_capture.s_fg_raw[g_gl_fg_capture.s_fg_nraw++] = r;
}

// Sets a reason text formatted into the buffer not last handed out.
const char* format_why(const char* fmt, int a, int b, int c, int d, int e, int f, int g, int h) {
    // A returned text survives one more call and is overwritten by the second, so a caller must
    // not keep the pointer longer. Text beyond the 96-byte buffer is cut off.
    char* buf = s_why[g_gl_fg_capture.s_why_next];
    g_gl_fg_capture.s_why_next ^= 1;
    std::snprintf(buf, kWhyBytes, fmt, a, b, c, d, e, f, g, h);
    return buf;
}

// Why lists o and n cannot be used together, or null when they can.
const char* pair_refusal(bool belongs, const FgFrameList& o, const FgFrameList& n) {
    // Only the first failing test is reported, so the order matters: sizes are compared once both
    // lists are known to be valid. Origins may differ, since the two frames can come from
    // different display buffers.
    if (!belongs) return "newer list is another buffer";
    if (!o.valid) return "older list invalid";
    if (!n.valid) return "newer list invalid";
    if (o.w != n.w || o.h != n.h)
        return format_why("display size changed %dx%d@%d,%d -> %dx%d@%d,%d", o.w, o.h, o.x, o.y,
                          n.w, n.h, n.x, n.y);
    if (o.wide_w != n.wide_w) return "wide width changed";
    if (o.scale <= 0) return "no scale";
    return nullptr;
}

// The display rectangle of a present joins the known ones (at most four, oldest dropped).
void track_display(const FgDisplayRect& r) {
    for (int i = 0; i < g_gl_fg_capture.s_fg_nbuf; ++i) {
        FgDisplayRect& b = g_gl_fg_capture.s_fg_buf[i];
        // The origin alone identifies a display. A known one takes the new size in place, which
        // keeps its index, and so s_fg_cur_buf, meaningful.
        if (b.x == r.x && b.y == r.y) {
            b.w = r.w;
            b.h = r.h;
            return;
        }
    }
    if (g_gl_fg_capture.s_fg_nbuf == kFgDisplayRects) {
        std::memmove(g_gl_fg_capture.s_fg_buf, g_gl_fg_capture.s_fg_buf + 1,
                     sizeof(FgDisplayRect) * (kFgDisplayRects - 1));
        --g_gl_fg_capture.s_fg_nbuf;
        // Dropping the oldest entry shifts every index by one, so the stored index would name a
        // neighbour. With -1, the next draw into a known display restarts the current list instead
        // of closing it for the wrong rectangle.
        g_gl_fg_capture.s_fg_cur_buf = -1;
    }
    g_gl_fg_capture.s_fg_buf[g_gl_fg_capture.s_fg_nbuf++] = r;
}

// Widens every full-width view of a native-wide source by its side offset.
void widen_full_views(const FgFrameList& src) {
    // Only views spanning the whole display width are widened. With w = 320 and an offset of 53,
    // an area from 0 to 319 becomes -53 to 372; a narrower view keeps its edges.
    for (uint32_t v = 0; v < s_fg_fit.views && v < FG_MAX_VIEWS; ++v) {
        float* area = s_fg_fit.view[v].area;
        if (area[0] <= 0.0f && area[2] >= static_cast<float>(src.w - 1)) {
            area[0] -= static_cast<float>(src.wide_off);
            area[2] += static_cast<float>(src.wide_off);
        }
    }
}

// The view with the most points (the earlier on a tie) moved the camera forward.
bool moves_forward(const FgCamFit& fit) {
    uint32_t best = 0;
    for (uint32_t v = 1; v < fit.views && v < FG_MAX_VIEWS; ++v)
        if (fit.view[v].points > fit.view[best].points) best = v;
    return fit.views > 0 && fit.view[best].motion.t[2] > 0.0;
}

// The camera fit between the last two lists and its trial placement at 1 / (n + 1); false when
// a buffer cannot grow.
bool fit_camera(int32_t n) {
    // The result says only whether the buffers could grow. A fit that failed still returns true,
    // with s_fg_fit.ok at 0 and a reason, and fg_on_present decides what to do with it.
    const FgFrameList& o = g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_older];
    const FgFrameList& nw = g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer];
    // Three vertex states per triangle of the larger list, because the fit may run in either
    // direction over the same buffer.
    const uint64_t states = uint64_t{3} * std::max(o.prims.count, nw.prims.count);
    if (!grow(g_gl_fg_capture.s_fg_verts, g_gl_fg_capture.s_fg_verts_cap, states, states))
        return false;
    const uint64_t t0 = rt_now_ns();
    FgCamParams params{};
    fg_cam_defaults(&params);
    const bool reproject = g_gl_fg_settings.s_fg_reproject == FG_METHOD_REPROJECT;
    if (reproject) {
        params.min_inlier_ratio = kDepthReprojectInlierRatio;
        params.keep_partial = 1;
        params.reproject = 1;
    }
    g_gl_fg_capture.s_fg_src_older = 0;
    // The placement source is the second list given to the fit. Geometry replay first tries newer
    // to older and keeps the older list as source if that fit succeeds and moves forward.
    // Otherwise the fit runs again from older to newer, overwriting s_fg_fit and the vertex
    // states, so both match the source chosen. Reprojection skips the first attempt and uses the
    // newer list.
    if (!reproject &&
        fg_cam_fit(&nw.prims, &o.prims, &params, &s_fg_fit, g_gl_fg_capture.s_fg_verts) &&
        moves_forward(s_fg_fit))
        g_gl_fg_capture.s_fg_src_older = 1;
    else
        fg_cam_fit(&o.prims, &nw.prims, &params, &s_fg_fit, g_gl_fg_capture.s_fg_verts);
    const FgFrameList& src = g_gl_fg_capture.s_fg_src_older ? o : nw;
    if (src.wide) widen_full_views(src);
    bool grown = true;
    if (s_fg_fit.ok) {
        grown = fg_positions_grow(uint64_t{3} * src.prims.count);
        if (grown) {
            // Tries the fraction 1 / (n + 1): 0.5 for one generated frame, 0.25 for three. If this
            // placement reports clamped entries, the fit is withdrawn although the fitting itself
            // succeeded.
            fg_cam_place(&src.prims, &s_fg_fit, g_gl_fg_capture.s_fg_verts, 1.0 / (n + 1),
                         g_gl_fg_capture.s_fg_px, g_gl_fg_capture.s_fg_py, nullptr);
            if (s_fg_fit.clamped > 0) {
                s_fg_fit.ok = 0;
                s_fg_fit.reason = "camera passes through geometry";
            }
        }
    }
    s_fg_last_match_ms.store(static_cast<double>(rt_now_ns() - t0) / kNsPerMs);
    return grown;
}

} // namespace

bool fg_positions_grow(uint64_t need) {
    // One capacity covers both arrays, so it rises only after both have grown. The new x pointer
    // is stored at once because the old block may have moved; if y then fails, the old capacity
    // still holds for both and a later call can try again.
    if (need <= g_gl_fg_capture.s_fg_pos_cap) return true;
    if (need > UINT32_MAX) return false;
    void* x = fg_realloc(g_gl_fg_capture.s_fg_px, need * sizeof(float));
    if (x == nullptr) return false;
    g_gl_fg_capture.s_fg_px = static_cast<float*>(x);
    void* y = fg_realloc(g_gl_fg_capture.s_fg_py, need * sizeof(float));
    if (y == nullptr) return false;
    g_gl_fg_capture.s_fg_py = static_cast<float*>(y);
    g_gl_fg_capture.s_fg_pos_cap = static_cast<uint32_t>(need);
    return true;
}

void fg_lists_reset() {
    // Only the valid flags are cleared here; buffers stay allocated for reuse.
    for (FgFrameList& l : g_gl_fg_capture.s_fg_l)
        l.valid = 0;
    // Without a last origin the next present cannot count as a repeat, so it is handled as a flip.
    g_gl_fg_capture.s_fg_have_last = 0;
    g_gl_fg_capture.s_fg_cur_buf = -1;
    g_gl_fg_capture.s_fg_broken = 0;
    // The interval is dropped by clearing its fields rather than through fg_interval_cut, so the
    // kept real frame is forgotten here without being shown.
    g_gl_fg_tick.s_fg_pending = 0;
    g_gl_fg_tick.s_fg_pa = g_gl_fg_tick.s_fg_pb = -1;
    g_gl_fg_tick.s_fg_real_kept = 0;
    restart_current();
}

void fg_rotate() {
    FgFrameList& l = g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_cur];
    const FgDisplayRect& b = g_gl_fg_capture.s_fg_buf[g_gl_fg_capture.s_fg_cur_buf];
    // Valid until something below proves otherwise: the index array or the triangle list cannot
    // grow, or the recording missed its beginning.
    l.valid = 1;
    l.x = b.x;
    l.y = b.y;
    l.w = b.w;
    l.h = b.h;
    gl_wide_dims(&l.wide_w, &l.wide_off);
    l.scale = g_gl_context.s_out_scale;
    // The raw notes become triangle records only now, relative to the origin of the display the
    // list is closed for. Triangles that do not overlap it get no record, and their commands keep
    // -1.
    fg_prims_reset(&l.prims);
    if (grow(l.prim_of, l.prim_of_cap, l.count, l.count)) {
        std::fill(l.prim_of, l.prim_of + l.count, -1);
        for (uint32_t i = 0; i < g_gl_fg_capture.s_fg_nraw; ++i) {
            const FgRawPrim& raw = g_gl_fg_capture.s_fg_raw[i];
            if (!fg_raw_overlaps(&raw, b.x, b.y, b.w, b.h)) continue;
            FgPrim prim{};
            fg_prim_form(&raw, b.x, b.y, &prim);
            if (!fg_prims_add(&l.prims, &prim)) {
                l.valid = 0;
                break;
            }
            if (raw.command < l.count)
                l.prim_of[raw.command] = static_cast<int32_t>(l.prims.count - 1);
        }
    } else {
        l.valid = 0;
    }
    // A list that was being recorded when the history broke is closed as invalid. Clearing the
    // flag lets the next list, recorded from its start, count again.
    if (g_gl_fg_capture.s_fg_partial) {
        l.valid = 0;
        g_gl_fg_capture.s_fg_partial = 0;
    }
    // The older index must take the newer one before that is overwritten; in the other order both
    // would name the list just closed.
    g_gl_fg_capture.s_fg_older = g_gl_fg_capture.s_fg_newer;
    g_gl_fg_capture.s_fg_newer = g_gl_fg_capture.s_fg_cur;
    // The last two lists and the two of a running interval may be four different ones. With newer
    // 2, older 1 and an interval on 0 and 3, nothing is free; once the interval has ended, 0 is
    // found.
    const auto in_use = [](int32_t i, bool interval) {
        return i == g_gl_fg_capture.s_fg_newer || i == g_gl_fg_capture.s_fg_older ||
               (interval && (i == g_gl_fg_tick.s_fg_pa || i == g_gl_fg_tick.s_fg_pb));
    };
    int32_t next = -1;
    for (int32_t i = 0; i < kFgLists && next < 0; ++i)
        if (!in_use(i, g_gl_fg_tick.s_fg_pending != 0)) next = i;
    if (next < 0) {
        // The running interval holds the only free list: it ends now.
        fg_interval_cut();
        for (int32_t i = 0; i < kFgLists && next < 0; ++i)
            if (!in_use(i, false)) next = i;
    }
    g_gl_fg_capture.s_fg_cur = next;
    restart_current();
}

void fg_capture(uint16_t op, uint16_t tag, const uint8_t* payload, uint32_t bytes) {
    // A source note waits for the next triangle and is not put into the list. One that is too
    // short is counted but leaves the pending note as it was.
    if (op == kRtFgSource) {
        if (bytes >= kSourceBytes) {
            std::memcpy(g_gl_fg_capture.s_note.src, payload, kSourceBytes);
            g_gl_fg_capture.s_note.source = 1;
        }
        s_fg_src_seen.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (!recorded(op)) return;
    const bool tracks = op == kRtFillRect || draws(op);
    if (tracks) {
        // The display being drawn is recognised by one point: the fill's own corner, or the
        // top-left corner of the drawing area. A point outside all known displays leaves the
        // current list in charge.
        const int32_t px =
            op == kRtFillRect ? static_cast<int32_t>(word(payload, bytes, 0)) : g_gl_draw.s_area_x1;
        const int32_t py =
            op == kRtFillRect ? static_cast<int32_t>(word(payload, bytes, 1)) : g_gl_draw.s_area_y1;
        const int found = display_of(px, py);
        if (found >= 0 && found != g_gl_fg_capture.s_fg_cur_buf) {
            // With no display assigned yet, whatever was recorded so far belongs to none and is
            // discarded; otherwise it is a finished frame and is closed. Both happen before the
            // append below, so the command that moved to the new display opens the new list.
            if (g_gl_fg_capture.s_fg_cur_buf < 0)
                restart_current();
            else
                fg_rotate();
            g_gl_fg_capture.s_fg_cur_buf = found;
        }
    }
    const bool triangle =
        (op >= kRtFlatTriangle && op <= kRtShadedTexturedTriangle) || op == kRtProjectedTriangle;
    const int64_t index = append(op, tag, payload, bytes);
    if (index < 0) {
        // The notes belong to this triangle only, recorded or not.
        if (triangle) drop_notes();
        return;
    }
    if (op == kRtSetPreciseTriangle) {
        // Word 0 switches the note on or off, and the next six are x and y per corner in 16.16
        // fixed point: 0x00018000 is 98304 / 65536 = 1.5.
        g_gl_fg_capture.s_note.precise = word(payload, bytes, 0) != 0 ? 1 : 0;
        for (uint32_t i = 0; i < 6; ++i)
            g_gl_fg_capture.s_note.pc[i] =
                static_cast<float>(static_cast<int32_t>(word(payload, bytes, i + 1))) / kFixedOne;
    } else if (op == kRtSetDepthTriangle) {
        g_gl_fg_capture.s_note.depth = word(payload, bytes, 0) != 0 ? 1 : 0;
        for (uint32_t i = 0; i < 3; ++i)
            g_gl_fg_capture.s_note.dz[i] = fword(payload, bytes, i + 1);
    } else if (triangle) {
        // The notes are used once and then dropped, so a later triangle without its own notes
        // cannot inherit these positions or depths.
        note_triangle(op, payload, bytes, static_cast<uint32_t>(index));
        drop_notes();
    }
}

int fg_on_present(uint16_t op, const uint8_t* payload, uint32_t bytes, int behind) {
    // Taken before any work, so the interval is timed from the arrival of the present and not from
    // the end of the planning and fitting.
    const uint64_t now0 = rt_now_ns();
    const uint8_t* args = payload + kRtPresentArgsOffset;
    // A record that ends before its arguments gives a length of 0 instead of wrapping around, and
    // every argument then reads as 0.
    const uint32_t arg_bytes = bytes > static_cast<uint32_t>(kRtPresentArgsOffset)
                                   ? bytes - static_cast<uint32_t>(kRtPresentArgsOffset)
                                   : 0;
    const auto arg = [&](int i) { return static_cast<int32_t>(word(args, arg_bytes, i)); };
    FgDisplayRect r{arg(kPresentX), arg(kPresentY), 0, 0};
    int32_t filter = 0, aspect = 0;
    if (op == kRtPresentVram) {
        r.w = arg(kPresentW);
        r.h = arg(kPresentH);
        filter = arg(kPresentFilter);
        aspect = arg(kPresentAspect);
    } else {
        int32_t wide_w = 0, wide_off = 0;
        gl_wide_dims(&wide_w, &wide_off);
        // The side offsets are taken off the wide surface to get the displayed width: 426 - 2 * 53
        // = 320. If nothing positive remains, 320 is used.
        r.w = wide_w - 2 * wide_off > 0 ? wide_w - 2 * wide_off : kNarrowDisplayW;
        r.h = arg(kWideH);
        filter = arg(kWideFilter);
    }
    // A break invalidates all closed lists and marks the current one partial. No pair can form
    // until two whole lists have been closed after it.
    if (g_gl_fg_capture.s_fg_broken) {
        g_gl_fg_capture.s_fg_broken = 0;
        for (int32_t i = 0; i < kFgLists; ++i)
            if (i != g_gl_fg_capture.s_fg_cur) g_gl_fg_capture.s_fg_l[i].valid = 0;
        g_gl_fg_capture.s_fg_have_last = 0;
        g_gl_fg_capture.s_fg_partial = 1;
    }
    track_display(r);
    // Only the origin is compared, so a present of the same origin counts as a repeat even if its
    // size changed; track_display has already stored the new size.
    if (g_gl_fg_capture.s_fg_have_last && r.x == g_gl_fg_capture.s_fg_last_dx &&
        r.y == g_gl_fg_capture.s_fg_last_dy) {
        s_fg_dups.fetch_add(1, std::memory_order_relaxed);
        ++g_gl_fg_capture.s_fg_vblanks;
        // While an interval runs the same picture again is dropped.
        return g_gl_fg_tick.s_fg_pending ? 1 : 0;
    }
    ++g_gl_fg_capture.s_fg_vblanks;
    fg_interval_cut();
    s_fg_flips.fetch_add(1, std::memory_order_relaxed);
    // Presents from one flip to the next, the new flip included: two repeats and then a flip give
    // 3. Longer gaps are capped at 4, and without a previous flip the value is 1.
    s_fg_flip_vb.store(g_gl_fg_capture.s_fg_have_last
                           ? std::min(g_gl_fg_capture.s_fg_vblanks, kMaxFlipVblanks)
                           : 1);
    g_gl_fg_capture.s_fg_vblanks = 0;
    g_gl_fg_capture.s_fg_have_last = 1;
    g_gl_fg_capture.s_fg_last_dx = r.x;
    g_gl_fg_capture.s_fg_last_dy = r.y;
    // Closes the current list only if it was drawn into the display now shown. If drawing had
    // already moved on, fg_capture closed the list then. The -1 afterwards makes the next draw
    // into a known display start afresh, even in the same buffer.
    if (g_gl_fg_capture.s_fg_cur_buf >= 0 &&
        g_gl_fg_capture.s_fg_buf[g_gl_fg_capture.s_fg_cur_buf].x == r.x &&
        g_gl_fg_capture.s_fg_buf[g_gl_fg_capture.s_fg_cur_buf].y == r.y) {
        fg_rotate();
        g_gl_fg_capture.s_fg_cur_buf = -1;
    }
    FgFrameList& nw = g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer];
    const FgFrameList& o = g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_older];
    // An invalid newer list counts as belonging, so the refusal names the invalid list instead of
    // blaming another buffer.
    const bool belongs = !nw.valid || (nw.x == r.x && nw.y == r.y);
    if (belongs) {
        nw.wide = op == kRtPresentWide ? 1 : 0;
        nw.filter = filter;
        nw.aspect_4_3 = aspect;
    }
    RtStats stats{};
    rt_get_stats(&stats);
    FgPlanInput in{};
    in.now_ns = rt_now_ns();
    in.real_ema = s_fg_real_ema.load(std::memory_order_relaxed);
    in.swap_ema = s_fg_swap_ema.load(std::memory_order_relaxed);
    in.bp_events = static_cast<int64_t>(rt_backpressure_events());
    in.bp_wait_ns = stats.frame_limit_wait_ns + stats.ring_full_wait_ns;
    in.behind = behind;
    in.pending_n = FG_NO_PENDING;
    in.method = g_gl_fg_settings.s_fg_reproject;
    in.forced = g_gl_fg_settings.s_fg_force;
    // This first planning half runs for every flip, also when the pair is refused just below; the
    // second half runs only for a usable pair.
    const FgPlanGate gate = fg_plan_real_frame_begin(&in);
    const char* refusal = pair_refusal(belongs, o, nw);
    s_fg_noplan_why.store(refusal != nullptr ? refusal : "");
    if (refusal != nullptr) return 0;
    if (!g_gl_context.s_hiw) fg_surfaces_ensure(nw.wide);
    const int32_t n = fg_plan_real_frame_finish(&in, &gate);
    if (n == 0) return 0;
    if (!fit_camera(n)) return 0;
    // When generation is forced, a failed fit does not stop the interval. Otherwise the reason is
    // published and the present goes back to be shown normally.
    if (!s_fg_fit.ok && !g_gl_fg_settings.s_fg_force) {
        s_fg_rejected.fetch_add(1, std::memory_order_relaxed);
        s_fg_reject_why.store(s_fg_fit.reason != nullptr ? s_fg_fit.reason : "");
        s_fg_last_n.store(0);
        return 0;
    }
    // If the real frame's record cannot be kept, no interval starts, and the present is handed
    // back like any other that was not consumed.
    return fg_start_interval(op, payload, bytes, n, now0) ? 1 : 0;
}
