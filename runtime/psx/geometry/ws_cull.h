// Cull-site rules: the widened results of the game's on-screen comparisons, the interpreter's site
// forms, the cull immediates with the automatic hooks, and the NCLIP branch rescue.
#pragma once

#include <psx_ws_cull.h>

#include <cstdint>

// The four comparisons generated code calls are declared in psx_ws_cull.h.

using WsCodeReader = uint32_t (*)(uint32_t address);

int psx_ws_activation_margin();

int psx_ws_cull_slti_lower(int a, int b);
int psx_ws_cull_sltu_band(int a, int b);
// SLTU of x words packed in the upper half: the x against the widened width while widened.
int psx_ws_cull_packed_x(int a, int b);
int psx_ws_cull_vxrange(int a, int b);
int psx_ws_cull_bltz_hi(int a);
int psx_ws_cull_lui_hi(int imm);
int psx_ws_screen_x_bound(int a);
int psx_ws_player_x_bound(int a);
int psx_ws_depth_bound(int a);
int psx_ws_plane_nx(int a);
int psx_ws_xclip_bound(int a);
int psx_ws_clip_edge_x(int a, int edge);
int psx_ws_masked_reject(int value, int mask);
int psx_ws_cull_keep_result(int vanilla, int keep);
int psx_ws_cull_scale(int a, int half_extent);
int psx_ws_cull_sxy_and(int a, int b);

int psx_ws_masked_reject_site(uint32_t address, uint32_t key, int value, int vanilla);
int psx_ws_cull_keep_site(uint32_t address, uint32_t key, int vanilla, int* out);
int psx_ws_cull_packed_x_site(uint32_t address, uint32_t key, int a, int b, int* out);
int psx_ws_cull_scale_site(uint32_t address, uint32_t key, int a, int b, int* out);
int psx_ws_sxy_cull_vertex_reg(uint32_t address, uint32_t key, WsCodeReader reader);
int psx_ws_nclip_branch(uint32_t address, uint32_t key, int value, int vanilla);
uint64_t gpu_ws_native_wide_nclip_rescues();

void gpu_ws_set_cull_imms(const int* width_list, int width_count, const int* height_list,
                          int height_count);
int psx_ws_is_cull_w_imm(int value);
void gpu_ws_set_auto_hooks(int cull, int backdrop);
int psx_ws_auto_cull_on();
int psx_ws_auto_backdrop_on();
int psx_ws_func_has_screen_cull(const uint32_t* words, int count);
int psx_ws_cull_bltz_at(const uint32_t* words, int count, int index);
