// game.toml in memory: what the game is, where its files lie, how its code was translated and
// the guest code sites that the runtime's enhancements patch or watch.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_game_sites.h"
#include "config/config_runtime_config.h"

namespace FenwarpV4 {

struct GameConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;

    // [game] (or [program])
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;
    std::vector<std::string> required_disc_sha256;
    std::vector<std::string> required_disc_fps;

    // [netplay]
    bool netplay_require_cue = false;
    int32_t netplay_required_tracks = 0;
    bool netplay_has_required_leadout_lba = false;
    int32_t netplay_required_leadout_lba = 0;
    std::string netplay_required_disc_fp;
    std::vector<std::string> netplay_required_disc_fps;
    std::string netplay_local_viewport;
    std::string netplay_local_viewport_aspect;
    std::string netplay_local_viewport_renderer;
    std::vector<uint32_t> netplay_local_viewport_width_sites;
    uint32_t netplay_local_viewport_state_addr = 0;
    std::vector<uint32_t> netplay_local_viewport_state_values;
    bool netplay_content_negotiation = false;

    // [recompiler]
    std::filesystem::path seeds_path;
    std::filesystem::path bios_thunks_path;
    std::filesystem::path bios_config_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<RecompilerPatch> patches;

    RuntimeConfig runtime;

    // [widescreen], first run
    std::vector<uint32_t> ws_sprite_tag_funcs;
    uint32_t ws_sprite_anchor_addr = 0;
    bool ws_hud_sprt_squash = false;
    bool ws_auto_ui_squash = false;
    bool ws_auto_ui_in_place = false;
    bool ws_auto_ui_proportional = false;

    // [data_shards], [recompiler] load keys, [load_accel.vsync_query]
    std::vector<uint32_t> data_shard_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> mod_instruction_sites;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;
    uint32_t vsync_query_func = 0;
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> event_horizon_sites;
    std::vector<uint32_t> event_horizon_extra_sites;
    bool event_horizon_any = false;

    // [widescreen], second run: [widescreen.cull] site lists and tables
    std::vector<uint32_t> ws_cull_bias_sites;
    std::vector<uint32_t> ws_cull_bias_lower_sites;
    std::vector<uint32_t> ws_cull_range_sites;
    std::vector<uint32_t> ws_cull_a1_sites;
    std::vector<uint32_t> ws_cull_screen_x_sites;
    std::vector<uint32_t> ws_cull_slti_sites;
    std::vector<uint32_t> ws_cull_slti_lower_sites;
    std::vector<uint32_t> ws_cull_bltz_sites;
    std::vector<uint32_t> ws_cull_negsub_sites;
    std::vector<uint32_t> ws_cull_vxrange_sites;
    std::vector<uint32_t> ws_cull_depth_sites;
    std::vector<uint32_t> ws_cull_plane_nx_sites;
    std::vector<uint32_t> ws_cull_xclip_load_sites;
    std::vector<uint32_t> ws_cull_nclip_keep_sites;
    std::vector<uint32_t> ws_cull_nclip_exact_sites;
    std::vector<uint32_t> ws_cull_branch_keep_sites;
    std::vector<WidescreenCullKeepSite> ws_cull_keep;
    std::vector<WidescreenSxyCullSite> ws_cull_sxy;
    std::vector<WidescreenCullScaleSite> ws_cull_scale;
    std::vector<WidescreenAngleSite> ws_cull_angle;

    // [widescreen.cull.aspect_cone]
    std::vector<WidescreenAspectConeSite> ws_aspect_cone_sites;
    uint32_t ws_aspect_cone_forward_addr = 0;
    std::array<uint32_t, 3> ws_aspect_cone_forward_offsets = {0, 2, 4};
    int32_t ws_aspect_cone_object_type_offset = 0;
    int32_t ws_aspect_cone_object_reg = 0;
    int32_t ws_aspect_cone_x_reg = 0;
    int32_t ws_aspect_cone_z_reg = 0;
    int32_t ws_aspect_cone_y_reg = 0;
    int32_t ws_aspect_cone_hysteresis_pixels = 0;
    int32_t ws_aspect_cone_queue_reserve = 0;
    std::array<uint32_t, 3> ws_aspect_cone_queue_count_addrs = {0, 0, 0};
    std::array<uint32_t, 3> ws_aspect_cone_queue_capacities = {0, 0, 0};
    std::array<uint32_t, 3> ws_aspect_cone_queue_type_masks = {0, 0, 0};

    int32_t ws_cull_guard_pixels = 0;
    int32_t ws_cull_activation_guard_pixels = 0;
    std::vector<uint32_t> ws_cull_screen_w_imms = {320, 321};
    std::vector<uint32_t> ws_cull_screen_h_imms = {224, 241};
    std::vector<uint32_t> ws_backdrop_x_sites;
    std::vector<uint32_t> ws_backdrop_unsquash_funcs;
    std::vector<uint32_t> ws_dome_call_sites;
    bool ws_cull_auto_screen_x = false;
    bool ws_cull_auto_backdrop = false;
    bool ws_full_2d = false;
    bool ws_gte_game_mode = false;
    bool ws_precise_nclip = false;
    uint32_t ws_gameplay_state_addr = 0;
    std::vector<uint32_t> ws_gameplay_state_values;
    bool ws_native_wide = true;
    bool ws_nw_hud_corners = false;
    uint32_t ws_nw_left_hud_packet_lo = 0;
    uint32_t ws_nw_left_hud_packet_hi = 0;
    bool ws_nw_backdrop = false;
    bool ws_clear_reveal = false;
    bool ws_nw_flat_backdrop = false;
    bool ws_nw_phase_backdrop = false;
    bool ws_nw_textured_edges = false;
    int32_t ws_nw_textured_edge_scale = 0;
    bool ws_nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> ws_signed_x_bound;
    bool ws_offer = true;
    bool offer_vulkan = false; // [video] offer_vulkan
    bool ws_adaptive_view = false;
    bool ws_offer_ultrawide = false;

    // [widescreen.bg2d]
    uint32_t ws_bg2d_count_site = 0;
    uint32_t ws_bg2d_startcol_site = 0;
    uint32_t ws_bg2d_startx_site = 0;
    uint32_t ws_bg2d_stream_left_site = 0;
    uint32_t ws_bg2d_stream_right_site = 0;
    uint32_t ws_bg2d_bufbase_site = 0;
    uint32_t ws_bg2d_cap_site = 0;
    uint32_t ws_bg2d_layer_base = 0x800971F8u;
    uint32_t ws_bg2d_ring_base = 0x800A21B8u;
    uint32_t ws_bg2d_map_size_addr = 0x800CD338u;
    uint32_t ws_bg2d_layer_stride_addr = 0x8008EC10u;
    uint32_t ws_bg2d_ring_cols = 64;
    uint32_t ws_bg2d_layer_count = 3;
    uint32_t ws_bg2d_layer_struct_stride = 84;
    uint32_t ws_bg2d_init_func = 0;
    uint32_t ws_bg2d_packet_cap = 1000;

    std::vector<uint32_t> ws_cull_bgez_sites;
    std::vector<uint32_t> ws_cull_clip_edge_x_load_sites;
    int32_t ws_cull_clip_edge_width = 0;
    std::vector<WidescreenMaskedRejectSite> ws_cull_masked_reject;

    std::vector<game_toml::DrawDistanceClampSite> draw_distance_clamps;
    std::vector<ModImmediateSite> mod_immediate_sites;

    std::vector<WidescreenPackedXSite> ws_cull_packed_x;
};

// Reads and checks one game.toml. Throws std::runtime_error (or the TOML library's exception
// for missing keys and wrong types) with a one-line message; nothing partial escapes.
GameConfig load_game_config(const std::filesystem::path& file);

// The folder against which the relative paths of game.toml (and the BIOS profile) resolve.
std::filesystem::path find_project_root(const std::filesystem::path& config_path);

// A hexadecimal string as an unsigned 32-bit value; `field` names it in the error message.
uint32_t parse_hex(const std::string& text, const std::string& field);

// The file name without a trailing ".bin" or ".exe" (any ASCII case).
std::string derive_out_stem(const std::string& file_name);

// Whether `instruction` is one of the ALU instructions that a draw-distance clamp can hold and
// reads general register `reg`.
bool draw_distance_clamp_reads(uint32_t instruction, uint32_t reg);

// The first problem of an immediate site, or an empty string when it is valid.
std::string mod_immediate_site_error(const ModImmediateSite& site);

} // namespace FenwarpV4
