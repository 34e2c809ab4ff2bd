// The plugin interface: what compiled-in plugins call, and the entries through which the guest
// core asks the mod runtime whether a plugin acts on a function entry, a guest-function call, an
// interpreted instruction or a memory address. Plain functions with C linkage; ids are
// NUL-terminated texts; 1 means done, 0 refused unless a line says otherwise.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

// Entries in the session's hook tables; the guest core tests them for zero before calling in.
extern int32_t g_psx_mod_function_entry_hooks; // plugin entry hooks plus the game's netplay hooks
extern int32_t g_psx_mod_guest_functions;
extern int32_t g_psx_mod_instruction_hooks;
extern int32_t g_psx_mod_function_replacements; // host callbacks standing in for guest functions

// A plugin's state kept in save states: the record version, then its five callbacks (`ready` may
// be null).
// ---- Render passes: extra views of the current frame drawn by re-running guest code ----
// The pass rectangle in VRAM pixels; `alpha_q16` is the fraction of the frame interval to draw
// (1..65535) for a pass, the pair period for stereo and local pairs, 0 otherwise.
struct RenderPassRequest {
    uint32_t struct_size; // at least 16
    uint32_t alpha_q16;
    uint16_t x, y, w, h;
};
static_assert(sizeof(RenderPassRequest) == 16);
// A whole frame's planned passes over one rectangle.
struct RenderFrameRequest {
    uint32_t struct_size; // at least 20
    uint32_t period;      // plan period in presented frames, non-zero
    uint32_t offset;
    uint16_t x, y, w, h;
};
static_assert(sizeof(RenderFrameRequest) == 20);
// Runs guest code for the view; non-zero keeps what it drew. `arg` is the request's alpha_q16.
using RenderPassCallback = int (*)(CPUState* cpu, void* user, uint32_t arg);
struct GteRenderPose;

struct PSXModSnapshotProvider {
    uint32_t version;
    uint32_t (*size)();
    int (*write)(uint8_t* destination, uint32_t size);
    int (*validate)(const uint8_t* data, uint32_t size);
    void (*read)(const uint8_t* data, uint32_t size);
    int (*ready)();
};

using PsxModCommandFn = int (*)(const char* args, char* reply, int reply_size);

extern "C" {

// ---- Hook registrations (kept under the plugin id; the session tables are built at activation) --
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address,
                                           void (*entry)(CPUState*, uint32_t));
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address,
                                            int (*filter)(CPUState*, uint32_t));
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address,
                                           void (*handler)(CPUState*, uint32_t));
int psx_mod_register_instruction_plugin(const char* id, uint32_t pc, uint32_t word,
                                        void (*hook)(CPUState*, uint32_t));
int psx_mod_register_memory_address_plugin(const char* id, uint32_t pc, uint32_t word,
                                           uint32_t (*hook)(const CPUState*, uint32_t pc,
                                                            uint32_t word, uint32_t address));
// The game's own netplay entry hooks: consulted during netplay (or with the offline probe).
int psx_game_register_netplay_function_entry(uint32_t address, void (*entry)(CPUState*, uint32_t));
int psx_game_register_netplay_function_filter(uint32_t address, int (*filter)(CPUState*, uint32_t));

// ---- Hook dispatch (the guest core's side) ----
// 1 when a plugin completed the function (resume pc already the return address).
int psx_mod_function_entry(CPUState* cpu, uint32_t address);
// 1 when a hook may act on this entry, so a native caller must take the hooked path.
int psx_mod_function_entry_has_hook(uint32_t address);
// From an entry callback: complete the guest function; 1 accepted.
int psx_mod_finish_function(CPUState* cpu);
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address);
void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t instruction);
uint32_t psx_mod_memory_address(const CPUState* cpu, uint32_t pc, uint32_t instruction,
                                uint32_t address);
// 1 while a function-entry hook, an override or a function replacement runs.
int psx_mod_function_entry_active();
// 1 once the game's own code has started.
int psx_mod_game_started();

// ---- Function replacements ----
int psx_mod_set_function_replacement(uint32_t address, int (*callback)(CPUState*, uint32_t));
int psx_mod_try_function_replacement(CPUState* cpu, uint32_t address);
void psx_mod_clear_function_replacements();
int32_t psx_mod_function_replacement_depth();
void psx_mod_function_replacement_restore_depth(int32_t depth);

// ---- Guest memory ----
uint32_t psx_mod_read_byte(uint32_t address);
uint32_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint32_t value);
void psx_mod_write_half(uint32_t address, uint32_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
void psx_mod_write_code_word(uint32_t address, uint32_t value);
// 1 while a host-output plugin's callback runs in an own-features netplay plan.
int psx_mod_host_output_scope();
uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);

// ---- Commands and counters ----
int psx_mod_register_command(const char* name, PsxModCommandFn handler);
// The handler's result, or -1 for an unknown name or no reply buffer.
int psx_mod_run_command(const char* name, const char* args, char* reply, int reply_size);
// Counter names are kept by pointer: pass texts that live as long as the process.
void psx_mod_counter_add(const char* name, uint32_t amount);
// Copies the first min(in use, max) counters; returns how many are in use.
int psx_mod_counters_snapshot(const char** names, uint64_t* counts, uint64_t* last_vblanks, int max,
                              uint64_t* overflow);

// ---- Options ----
int psx_mod_register_option_changed_plugin(const char* id,
                                           int (*callback)(const char* option, const char* value));
// 1 applied by a plugin, 0 not applied, -1 refused under netplay.
int psx_mod_set_option_live(const char* package, const char* feature, const char* option,
                            const char* value);
int psx_mod_option_live_capable(const char* package, const char* feature);
int psx_mod_option_live_host_only(const char* package, const char* feature);
int psx_mod_option_value(const char* package, const char* feature, const char* option, char* out,
                         uint32_t out_size);
int psx_mod_current_option_value(const char* option, char* out, int out_size);
int psx_mod_current_resource_path(const char* resource, char* out, uint32_t out_size);
int psx_mod_save_selection();
void mod_runtime_note_vsync_forced_off();

// ---- Feature changes and HD texture pack requests ----
// Selection changes saved to state.toml; they reach the game at the next commit. 1 when changed
// and saved, else 0 with the runtime's last error text set.
int psx_mod_feature_enable(const char* package, const char* feature, int enable);
int psx_mod_feature_set_option(const char* package, const char* feature, const char* option,
                               const char* value);
// Opens the HD texture session on the calling plugin's pack folder `resource`.
int psx_mod_set_hd_texture_pack(const char* resource, int replacements, int dump);
// 1 when a pack is configured and dumping was switched.
int psx_mod_set_hd_texture_dump(int enable);
// The reload's nonzero result, else 0 (the reason on standard error).
int psx_mod_reload_hd_texture_pack();

// ---- Function overrides ----
int psx_mod_register_function_override(const char* name, uint32_t address,
                                       int (*handler)(CPUState*), const uint32_t* guards,
                                       uint32_t guard_count, int32_t cycles);

// ---- Snapshot providers, guards and load observers ----
int psx_mod_register_snapshot_provider(const char* id, const PSXModSnapshotProvider* provider);
int psx_mod_register_snapshot_guard(const char* id, int (*ready)(), uint32_t legacy_version,
                                    int (*legacy_validate)(const uint8_t*, uint32_t));
int psx_mod_register_snapshot_loaded_observer(const char* id,
                                              void (*callback)(const uint8_t*, uint32_t));
int psx_mod_snapshot_ready();
uint32_t psx_mod_snapshot_layout_cookie();
int psx_mod_snapshot_layout_cookie_matches(uint32_t saved);
// On success with no active provider the block is null and the size 0; otherwise free() it.
int psx_mod_snapshot_capture(uint8_t** block, uint32_t* size);
int psx_mod_snapshot_validate(const uint8_t* block, uint32_t size);
void psx_mod_snapshot_read(const uint8_t* block, uint32_t size);
void psx_mod_snapshot_notify_loaded(const uint8_t* state, uint32_t size);

// ---- Guest calls and device services (all refused inside a host-output scope) ----
// The guest's r2 after the call; every register, pc, hi and lo are put back.
uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0,
                            uint32_t a1, uint32_t a2, uint32_t a3);
// As above inside an uncharged span: guest time rolls back unless the cycles used passed the
// limit at a device deadline (then `thawed` is 1 and they stay charged).
uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t target, uint32_t return_address,
                                      uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                      uint64_t limit, int* thawed);
uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t target,
                                              uint32_t return_address, uint32_t a0, uint32_t a1,
                                              uint32_t a2, uint32_t a3, uint64_t limit, int* thawed,
                                              uint64_t* counted);
int psx_mod_host_write_ram(uint32_t address, const uint8_t* bytes, uint32_t length);
int psx_mod_dma_write_ram(uint32_t address, const uint8_t* bytes, uint32_t length,
                          int32_t sector_tag);
int psx_mod_resident_cd_read(uint32_t address, const uint8_t* data, uint32_t first, uint32_t count);
int psx_mod_resident_cd_sector(uint32_t sector, const uint8_t* bytes);
int psx_mod_spu_sample_bank(int bank, const void* data, uint32_t length);
uint32_t psx_mod_spu_sample_bank_epoch();
int psx_mod_spu_bind_voice_bank(int voice, int bank);
int psx_mod_spu_private_voice_play(int voice, int bank, const uint16_t* settings, int mode);
void psx_mod_spu_private_voice_stop(uint32_t mask);
int psx_mod_spu_private_voice_volume(int voice, uint16_t left, uint16_t right);
uint32_t psx_mod_spu_private_voice_active();
int psx_mod_spu_upload(uint32_t sound_address, uint32_t guest_address, uint32_t count, int restore);
int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                            uint32_t address);

// ---- Widescreen requests and display geometry, passed on unchanged ----
int psx_mod_widescreen_x_margin();
int psx_mod_widescreen_view_x_margin();
void psx_mod_set_widescreen_view_anchor(int enable, int anchor);
void psx_mod_tag_hud_primitive(uint32_t packet, int side);
void psx_mod_anchor_hud_primitive(uint32_t packet, int anchor);
void psx_mod_anchor_hud_primitive_projected(uint32_t packet, int anchor);
int psx_mod_set_gte_sxy_tracking(int enable);
int psx_mod_gte_sxy_recent(uint32_t x, uint32_t y);
void psx_mod_tag_screen_mask_quad(uint32_t packet);
void psx_mod_tag_reveal_edge_quad(uint32_t packet, uint32_t edges);
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float scale);
void psx_mod_tag_world_primitive(uint32_t packet, int flag);
void psx_mod_tag_feedback_rect(uint32_t packet);
void psx_mod_set_adaptive_backdrop_preload(int enable);
int psx_mod_display_width();
int psx_mod_display_height();

// ---- Render passes (a status: 0 ready, 1 unavailable, 2 refused, 3 disabled, 4 not now,
// 5 fast-forward, 6 busy) ----
int psx_mod_render_pass(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb,
                        void* user);
int psx_mod_render_pass_status();
uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases,
                                  uint32_t capacity);
int psx_mod_render_pass_frame(CPUState* cpu, const RenderFrameRequest* req, RenderPassCallback cb,
                              void* user);
int psx_mod_activate_render_pass_rate(const char* package, const char* feature, const char* option,
                                      uint32_t flip);
int psx_mod_set_render_pass_flip(uint32_t flip);
int psx_mod_set_render_pass_netplay(int allowed);
int psx_mod_render_local_view(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb,
                              void* user);
int psx_mod_render_local_view_status();
// 1 while a transaction holds the local-view scope.
int psx_mod_local_view_scope();
int psx_mod_render_stereo_status();
// A pair's request carries the pair period (1..8 frames) in its second field; 1 when published.
int psx_mod_render_stereo(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb,
                          void* user);
int psx_mod_render_local_pair(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb,
                              void* user);
// Both eyes read back as RGBA, left then right image; `capacity` must hold w x h x 8 bytes.
int psx_mod_render_capture_rgba_pair(CPUState* cpu, const RenderPassRequest* req,
                                     RenderPassCallback cb, void* user0, void* user1, uint8_t* out,
                                     uint32_t capacity);
void psx_mod_stereo_reset_budget();
void psx_mod_stereo_set_budget_ms(double ms);

// ---- Motion matrices: guest values tracked over two frames and blended for an in-between view.
// The guest's matrix: rotation in 4.12 fixed point row after row, then the translation.
struct PSXMotionMatrix {
    int16_t rotation[9];
    int16_t padding;
    int32_t translation[3];
};
static_assert(sizeof(PSXMotionMatrix) == 32);
// Entry types: 1 matrix (rotation blended), 2 matrix (translation only), 3 three i32, 4 three i16,
// 5 three angles in 4096ths of a turn, 6 one i32, 7 nine i16.
struct PSXMotionSet;
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c);
PSXMotionSet* psx_motion_set_create(uint32_t capacity);
void psx_motion_set_destroy(PSXMotionSet* set);
void psx_motion_invalidate(PSXMotionSet* set);
void psx_motion_begin(PSXMotionSet* set, int32_t frame);
int psx_motion_track(PSXMotionSet* set, uint32_t type, uint32_t address, uint32_t tag);
void psx_motion_read_matrix(uint32_t address, PSXMotionMatrix* out);
void psx_motion_write_matrix(uint32_t address, const PSXMotionMatrix* m, int with_rotation);
// limits: [0] translation per frame of delta (0 or less: unlimited), [1] rotation in radians (0 or
// less: pi); stats: entries, pairs, rejected, unmatched, frame delta. Returns the pair count.
uint32_t psx_motion_prepare(PSXMotionSet* set, const double* limits, uint32_t* stats);
void psx_motion_apply(PSXMotionSet* set, double t);
// 1 blended, 0 the current value without a pair, -1 not found. `out` receives a PSXMotionMatrix
// (types 1, 2, 7), one word (6) or three words.
int psx_motion_blend_at(PSXMotionSet* set, uint32_t type, uint32_t address, double t, void* out);
// ---- Projection capture and replay: every GTE projection of a frame recorded with its matrix,
// matched with the previous frame's, and blended while a render pass replays the frame.
struct PSXProjectionHistory;
// Capacity 1..262144 records per frame; null otherwise.
PSXProjectionHistory* psx_projection_create(uint32_t capacity);
void psx_projection_destroy(PSXProjectionHistory* history);
void psx_projection_invalidate(PSXProjectionHistory* history);
void psx_projection_capture_begin(PSXProjectionHistory* history);
void psx_projection_capture_end(PSXProjectionHistory* history, uint32_t frames,
                                double max_translation);
void psx_projection_replay_begin(PSXProjectionHistory* history, uint32_t alpha_q16);
void psx_projection_replay_end(PSXProjectionHistory* history);
// captured, blended, changed, unmatched, rejected, overflow, replayed.
void psx_projection_stats(const PSXProjectionHistory* history, uint32_t out[7]);
int psx_projection_command(CPUState* cpu, uint32_t command);
// 1 blended, 0 b copied.
int psx_motion_blend_matrix(const PSXMotionMatrix* a, const PSXMotionMatrix* b, double t,
                            double max_angle, PSXMotionMatrix* out);
int psx_mod_set_stereo_presentation(uint32_t mode);
int psx_mod_set_local_pair_presentation(int mode);
// Inside a transaction's callback only.
int psx_mod_render_view(const GteRenderPose* pose);
int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
int psx_mod_run_guest_span(CPUState* cpu, uint32_t start, uint32_t stop);
void psx_mod_frame_trace_note(const char* text);
void psx_mod_frame_trace_stage_begin(uint32_t stage);
void psx_mod_frame_trace_stage_end(uint32_t stage);

} // extern "C"
