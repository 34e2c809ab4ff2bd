// settings.toml in memory: the player's own choices. Every setting is a presence flag and a
// value; only flagged values override game.toml, are applied and are written back.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace FenwarpV4 {

struct UserSettings {
    static constexpr int kPlayers = 5;

    bool syntax_error = false; // the file exists but is not readable TOML

    bool has_renderer = false;
    int32_t renderer = 1; // 0 software, 1 OpenGL, 2 Vulkan
    bool has_window_width = false;
    int32_t window_width = 1280;
    bool has_fov_scale = false;
    double fov_scale = 1.0;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false;
    bool turbo_loads = false; // read but never written back
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    int32_t fullscreen = 0; // 0 windowed, 1 borderless, 2 exclusive
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_render_thread = false;
    bool render_thread = false;
    bool has_present_thread = false;
    bool present_thread = false;
    bool has_frame_generation = false;
    bool frame_generation = false;
    bool has_vsync = false;
    int32_t vsync = 1; // -1 adaptive, 0 immediate, 1 on, 2 variable refresh
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    // Holds the file's value even when the flag stays clear (a rate of 1..89).
    bool has_frame_interpolation_fps = false;
    int32_t frame_interpolation_fps = 0;
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;
    bool has_aspect_ratio = false;
    int32_t aspect_width = 4;
    int32_t aspect_height = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;
    bool has_rewind_pad = false;
    int32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    int32_t save_state_menu_pad = 2040;
    bool has_fast_forward_pad = false;
    int32_t fast_forward_pad = 1528;
    bool has_fast_forward_speed = false;
    double fast_forward_speed = 4.0;
    bool has_fast_forward_mode = false;
    bool fast_forward_mode = false; // false hold, true toggle
    bool has_fast_forward_toggle_pad = false;
    int32_t fast_forward_toggle_pad = 0;
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    int32_t disc_selected = 1;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_card1 = false;
    std::filesystem::path card1;
    bool has_card2 = false;
    std::filesystem::path card2;
    bool has_enable1 = false;
    bool enable1 = true;
    bool has_enable2 = false;
    bool enable2 = true;
    std::array<bool, kPlayers> has_device{};
    std::array<std::string, kPlayers> device = {"keyboard", "none", "none", "none", "none"};
    std::array<bool, kPlayers> has_pad_mode{};
    std::array<int32_t, kPlayers> pad_mode = {1, 1, 1, 1, 1}; // 1 analog, 2 digital
    std::array<bool, kPlayers> has_pad_deadzone{};
    std::array<int32_t, kPlayers> pad_deadzone = {3277, 3277, 3277, 3277, 3277};
    bool has_deadzone = false;
    int32_t deadzone = 3277;
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_jogcon_force_feedback = false;
    bool jogcon_force_feedback = false;
    bool has_language = false;
    std::string language = "en";
    bool has_timing_mode = false;
    std::string timing_mode = "stock";
    bool has_extra_early = false;
    int32_t extra_early = 0;
    bool has_extra_late = false;
    int32_t extra_late = 0;
    bool has_volume = false;
    int32_t volume = 100; // master volume in percent, 0 to 100
    bool has_rewind = false;
    bool rewind = false;
    bool has_rewind_depth = false;
    int32_t rewind_depth = 50; // snapshots kept, 1 to 200 (the session snaps it)
    bool has_rewind_interval = false;
    int32_t rewind_interval = 15; // frames between snapshots, 1 to 60 (snapped likewise)
};

// Reads settings.toml. Never throws: a missing file gives the defaults, a file that does not
// parse gives the defaults with `syntax_error`, and a bad key is skipped.
UserSettings load_user_settings(const std::filesystem::path& path);

// Writes the flagged values as a complete new settings.toml, replacing the file atomically.
// Refuses (false, file untouched) a record whose `syntax_error` is set, so a player's broken
// file is never overwritten with defaults.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings);

} // namespace FenwarpV4
