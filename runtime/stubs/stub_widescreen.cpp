// Inert widescreen engine answers: projected positions are not tracked, nothing is tagged, no
// host buffer or view layer exists and every transform leaves the primitive as decoded.
#include "stubs/stub_widescreen.h"
#include "psx/geometry/ws_tags.h"

namespace {
// Value-initialised, so each entry starts null and each forwarding function below takes its
// neutral branch until ws_stub_set_answers copies a table in.
WsStubAnswers g_answers{};
} // namespace

void gpu_ws_note_gte_sxy(int32_t, int32_t) {}

void gpu_ws_begin_linked_list() {}
void gpu_ws_end_linked_list() {}
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
void gpu_ws_restore_linked_list_rank(int32_t) {}

// Fixed at 0: WsStubAnswers has no entry for it, so a test cannot change this answer.
int psx_ws_prim_in_backdrop() {
    return 0;
}

// The pattern for the replaceable answers below: the entry is tested before the call, because
// calling a null function pointer is undefined, and a hook's result is passed on unchanged.
int psx_ws_prim_is_tagged() {
    return g_answers.prim_is_tagged ? g_answers.prim_is_tagged() : 0;
}

// Not replaceable by a test. Each pointer is checked separately, so a caller that wants only one
// bound may pass null for the other.
void prim_sx_extent(uint32_t, int32_t* min_x, int32_t* max_x) {
    if (min_x != nullptr) *min_x = 0;
    if (max_x != nullptr) *max_x = 0;
}

uint32_t g_bg2d_host_base = 0;
uint32_t g_bg2d_host_size = 0;
uint32_t g_bg2d_host_generation = 0;
// Zeroed layers have start and end both 0, and the half-open range [0, 0) holds no packet.
WsViewLayer ws_view_layers[8] = {};
// With lo and hi both 0 the test lo < hi fails, so no packet counts as part of the left HUD.
uint32_t ws_nw_left_hud_packet_lo = 0;
uint32_t ws_nw_left_hud_packet_hi = 0;
// Nothing in this file fills these tables; their entries keep used at 0 unless other code writes
// them. The array sizes must agree with the extern declarations in the header.
WsAnchorTag ws_screen_mask_tags[4096] = {};
WsAnchorTag ws_reveal_clear_tags[4096] = {};
WsRectTag ws_repeat_rect_tags[256] = {};
WsRectTag ws_feedback_rect_tags[256] = {};
WsUiItem ws_ui_prepass[2048] = {};
int32_t ws_ui_prepass_count = 0;

// Replaces the whole table instead of merging: installing only wide_x_margin and then only
// reveal_edges leaves wide_x_margin null, so draw_area_wide_x_margin returns 0 again. The caller's
// struct may go away afterwards, but the functions it names must stay callable.
void ws_stub_set_answers(const WsStubAnswers* answers) {
    g_answers = answers != nullptr ? *answers : WsStubAnswers{};
}

int ws_tagged_world_primitive() {
    return g_answers.tagged_world_primitive ? g_answers.tagged_world_primitive() : 0;
}

// Without a hook the out parameters are not written, so a caller must see a non-zero result before
// it relies on them.
int ws_explicit_hud_anchor_ex(int* out_side, int* out_projected) {
    return g_answers.explicit_hud_anchor ? g_answers.explicit_hud_anchor(out_side, out_projected)
                                         : 0;
}

// The neutral 0 is given without looking at the table, even if the table holds a matching key; a
// hook gets the arguments in the same order.
int ws_hud_anchor_lookup_result_ex(const WsAnchorTag* table, uint32_t key, uint32_t count,
                                   uint32_t now, int* out_side, int* out_projected) {
    return g_answers.anchor_lookup
               ? g_answers.anchor_lookup(table, key, count, now, out_side, out_projected)
               : 0;
}

int ws_repeat_rect_tag_lookup(const WsRectTag* table, uint32_t key, uint32_t count, uint32_t now) {
    return g_answers.rect_lookup ? g_answers.rect_lookup(table, key, count, now) : 0;
}

// Null means no tag. A hook's pointer is handed on as it is, so the tag it names must outlive the
// caller's use of it.
const WsScreenTag* ws_screen_tag() {
    return g_answers.screen_tag ? g_answers.screen_tag() : nullptr;
}

int ws_tagged_anchor(int32_t* out_x) {
    return g_answers.tagged_anchor ? g_answers.tagged_anchor(out_x) : 0;
}

const WsUiItem* ws_auto_ui_item() {
    return g_answers.auto_ui_item ? g_answers.auto_ui_item() : nullptr;
}

// The neutral 0 goes with untouched xs and ys; a hook edits the caller's arrays in place.
int ws_auto_ui_transform_part(int32_t* xs, int32_t* ys, int n) {
    return g_answers.auto_ui_transform_part ? g_answers.auto_ui_transform_part(xs, ys, n) : 0;
}

void ws_auto_ui_transform_quad(int32_t* xs, int32_t* ys) {
    if (g_answers.auto_ui_transform_quad) g_answers.auto_ui_transform_quad(xs, ys);
}

int ws_auto_ui_transform_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    return g_answers.auto_ui_transform_rect ? g_answers.auto_ui_transform_rect(x, y, w, h) : 0;
}

int ws_sprt_fixed_transform(int32_t* x, int32_t* y, int size, int32_t* h) {
    return g_answers.sprt_fixed_transform ? g_answers.sprt_fixed_transform(x, y, size, h) : 0;
}

void ws_screen_transform_quad(int32_t* xs) {
    if (g_answers.screen_transform_quad) g_answers.screen_transform_quad(xs);
}

int ws_nw_hud_shift(int32_t x, int32_t w) {
    return g_answers.nw_hud_shift ? g_answers.nw_hud_shift(x, w) : 0;
}

void ws_nw_hud_shift_vertices(int32_t* xs, int n) {
    if (g_answers.nw_hud_shift_vertices) g_answers.nw_hud_shift_vertices(xs, n);
}

// Answered by the wide_x_margin entry, whose name differs from the function's.
int draw_area_wide_x_margin() {
    return g_answers.wide_x_margin ? g_answers.wide_x_margin() : 0;
}

void ws_expand_fullscreen_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (g_answers.expand_fullscreen_rect) g_answers.expand_fullscreen_rect(x, y, w, h);
}

void ws_nw_backdrop_stretch_quad(int32_t* xs, int32_t* ys) {
    if (g_answers.backdrop_stretch_quad) g_answers.backdrop_stretch_quad(xs, ys);
}

int ws_nw_radial_mask_transform(int32_t* xs, int32_t* ys) {
    return g_answers.radial_mask_transform ? g_answers.radial_mask_transform(xs, ys) : 0;
}

int ws_nw_reveal_edges(int words) {
    return g_answers.reveal_edges ? g_answers.reveal_edges(words) : 0;
}

// The neutral 0 leaves spans unwritten, so its contents mean nothing after that result.
int ws_feedback_rect_spans(int32_t dst_x, int32_t w, int32_t src_x, int32_t area_left,
                           int32_t disp_w, int32_t margin, WsFeedbackSpan* spans) {
    return g_answers.feedback_rect_spans
               ? g_answers.feedback_rect_spans(dst_x, w, src_x, area_left, disp_w, margin, spans)
               : 0;
}

void ws_bdx_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (g_answers.bdx_rect) g_answers.bdx_rect(x0, y0, x1, y1);
}

void ws_bdx_evaluate() {
    if (g_answers.bdx_evaluate) g_answers.bdx_evaluate();
}

int psx_ws_is_backdrop_site(uint32_t) {
    return 0;
}
// Identity, not 0: the caller uses the result as a coordinate, so a zero would move the primitive.
int psx_ws_backdrop_x(int value) {
    return value;
}
int psx_ws_backdrop_preload() {
    return 0;
}
// Returns base whatever the other two arguments are.
int psx_ws_backdrop_value(int base, int, int) {
    return base;
}
void psx_ws_backdrop_ring_note(uint32_t, int, int, int, int, int, int, int, uint32_t, uint32_t) {}
int32_t g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0;
uint32_t g_ws_backdrop_hi = 0;

// Clears the whole record, so no field keeps an old value from the caller; a null pointer is
// accepted and ignored.
void gpu_ws_get_debug(GpuWsDebug* out) {
    if (out != nullptr) *out = GpuWsDebug{};
}
int gpu_ws_display_width() {
    return 0;
}
int gpu_ws_background_requires_full_composite() {
    return 0;
}

int gpu_ws_nw_flat_backdrop_enabled() {
    return 0;
}
