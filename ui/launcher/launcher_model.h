// The launcher's state for one run: copies of the game description it uses and of the settings
// the player edits, the console profile, the chosen game image and its identification, the last
// disc verdict, the view and netplay view state and the label buffers. One instance lives for one
// launcher call; the record never leaves the process, so later parts of the launcher add their
// fields to its groups.
#pragma once

#include "config/config_launcher_records.h"
#include "launcher/launcher_profiles.h"

#include <cstddef>
#include <cstdint>

inline constexpr size_t kLauncherRomPathBytes = 512;
inline constexpr size_t kLauncherRomMessageBytes = 1024;
inline constexpr size_t kLauncherJobErrorBytes = 256;
inline constexpr size_t kLauncherSha256HexBytes = 65;
inline constexpr size_t kLauncherSha1HexBytes = 41;
inline constexpr size_t kLauncherCrc32HexBytes = 9;
inline constexpr size_t kLauncherDiscSlots = 8;
inline constexpr size_t kLauncherDiscLabelBytes = 32;
inline constexpr size_t kLauncherGamepads = 8;
inline constexpr size_t kLauncherLabelBytes = 32;
inline constexpr size_t kLauncherGamepadLabelBytes = 64;
inline constexpr size_t kLauncherCameraLabels = 12;
inline constexpr size_t kLauncherHotkeyLabels = 20;
inline constexpr size_t kLauncherNicknameBytes = 64;
inline constexpr size_t kLauncherAccountBytes = 256;
inline constexpr size_t kLauncherLobbyNameBytes = 96;
inline constexpr size_t kLauncherLobbyTextBytes = 64;
inline constexpr size_t kLauncherPortTextBytes = 8;
inline constexpr size_t kLauncherJobTextBytes = 256;
inline constexpr size_t kLauncherVersionBytes = 64;
inline constexpr size_t kLauncherJobTitleBytes = 128;
inline constexpr size_t kLauncherModNoticeBytes = 768;
inline constexpr size_t kLauncherModSearchBytes = 96;
inline constexpr size_t kLauncherPasswordBytes = 128;
inline constexpr size_t kLauncherPatchStatusBytes = 256;
inline constexpr size_t kLauncherNameErrorBytes = 128;
inline constexpr size_t kLauncherReportIdBytes = 40;
inline constexpr size_t kLauncherReportSenderBytes = 65;
inline constexpr size_t kLauncherReportNoteBytes = 512;
inline constexpr size_t kLauncherStatusLineBytes = 160;
inline constexpr size_t kLauncherLobbyUrlBytes = 256;
inline constexpr size_t kLauncherLocalAddresses = 8;
inline constexpr size_t kLauncherChatInputBytes = 256;
// A gamepad instance of none (SDL numbers the first pad 0).
inline constexpr int32_t kLauncherNoGamepad = -1;

// The host's BIOS verdict with the chosen game image ("" when none).
using LauncherBiosVerifyWithImageFn = int32_t (*)(void* user, const char* bios_path,
                                                  const char* image_path,
                                                  RecompLauncherCBiosVerify* out);

// The launcher's views; 3, 7, 8 and 9 are the netplay views.
enum LauncherView : int32_t {
    kViewDashboard = 0,
    kViewSettings = 1,
    kViewController = 2,
    kViewNetplay = 3,
    kViewMods = 4,
    kViewAssistTools = 5,
    kViewCredits = 6,
    kViewLobby = 7,
    kViewNetplayJoin = 8,
    kViewNetplayRoom = 9,
    kViewEnhancements = 10,
    kViewHelp = 11,
    kViewLast = kViewHelp,
};

// Verdicts of the game image.
enum LauncherRomVerdict : int32_t {
    kRomUndecided = 0,
    kRomVerified = 1,
    kRomNotVerified = 2,
    kRomWrong = 3,
    kRomUnknown = 4,
    kRomArchive = 5,
    kRomUnreadable = 6,
};

// A local network address the host may advertise, with its adapter's name.
struct LauncherLocalAddress {
    char address[kLauncherLobbyTextBytes];
    char adapter[kLauncherLobbyTextBytes];
};

struct LauncherModel {
    // Group 1: the game description's fields the launcher uses, flags as 0 or 1, lists as pointer
    // and count (both zero when absent).
    const char* title;
    const char* region_label;
    const char* console_name;
    const char* game_id;
    const char* config_ini_path;
    const char* keybinds_path;
    int32_t player_count;
    uint8_t pad_mode_per_player;
    uint8_t pad_mode_free;
    int32_t default_pad_mode;
    uint8_t offer_transfer_pak;
    uint32_t aspect_mask;
    uint8_t offer_window_size;
    uint8_t offer_renderer;
    uint8_t offer_internal_resolution;
    uint8_t offer_antialiasing;
    uint8_t offer_texture_filter;
    uint8_t offer_screen_kind;
    uint8_t offer_frame_interpolation;
    uint8_t offer_audio_quality;
    uint8_t offer_skip_fmv;
    uint8_t offer_turbo_loads;
    uint8_t bios_selectable;
    uint8_t offer_deadzone_steps;
    uint8_t offer_rewind;
    uint8_t offer_vsync;
    uint8_t offer_vrr;
    uint8_t offer_smooth_motion;
    uint8_t offer_fmv_filter;
    uint8_t offer_nickname;
    uint8_t offer_shader;
    uint8_t offer_scanlines;
    uint8_t offer_render_pipeline;
    uint8_t hide_linear_filter;
    uint8_t hide_bindings; // the controller editor shows no binding, light-gun or shortcut box
    uint8_t offer_mouse;
    uint8_t offer_gyro;
    uint8_t offer_scaling_filter;
    uint8_t offer_adaptive_view;
    uint8_t offer_rom_patch;
    uint8_t offer_frame_blend;
    uint8_t offer_run_ahead;
    uint8_t open_lobby_at_start;
    const char* const* aspect_labels;
    int32_t aspect_label_count;
    const char* const* display_layouts;
    int32_t display_layout_count;
    const char* const* renderer_ids;
    const char* const* texture_filter_labels;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    const char* const* internal_resolution_labels;
    const int32_t* internal_resolution_values;
    int32_t internal_resolution_count;
    const char* const* netplay_regions;
    int32_t netplay_region_count; // 0..16, 0 without netplay
    const char* const* languages;
    int32_t language_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* shortcut_labels;
    int32_t shortcut_count;
    int32_t direct_shortcut_index; // -1: none
    int32_t ff_speed_min;
    int32_t ff_speed_max;
    int32_t ff_speed_scale;
    int32_t shortcut_default_key[kLauncherShortcuts];
    int32_t shortcut_default_pad[kLauncherShortcuts];
    const RecompLauncherCDisc* discs;
    int32_t disc_count;     // slots with a default path, 0..8
    int32_t pak_port_count; // accessory ports of cartridge consoles, 0..4
    LauncherPakRomInspectFn pak_rom_inspect;
    uint8_t setup_offered;
    uint8_t setup_required;
    uint8_t generate_offered;
    uint8_t rebuild_after_prepare;
    uint8_t relaunch_after_build;
    uint8_t setup_generates;
    uint8_t toolchain_offered;
    LauncherBiosVerifyFn bios_verify;
    LauncherMemcardFn memcard_inspect;
    LauncherDiscPrepareFn disc_prepare;
    const char* disc_prepare_title;
    const char* disc_prepare_note;
    LauncherGenerateFn generate;
    const char* generate_title;
    const char* generate_busy_text;
    const char* generate_done_text;
    LauncherRebuildFn rebuild;
    const char* rebuild_busy_text;
    const char* rebuild_exit_text;
    LauncherRebuildFn pgo_optimize;
    const char* pgo_busy_text;
    const char* pgo_exit_text;
    LauncherRebuildFn fmv_timing_optimize;
    const char* fmv_timing_busy_text;
    const char* fmv_timing_exit_text;
    int32_t (*toolchain_ready)();
    LauncherToolchainEnsureFn toolchain_ensure;
    // The host's update check (the game description's `toolchain_update_available`).
    int32_t (*toolchain_update_check)(char* latest, uint64_t latest_size, char* current,
                                      uint64_t current_size);
    const char* (*toolchain_repair_note)();
    LauncherBiosPrepareFn bios_prepare;
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_busy_text;
    const char* bios_prepare_done_text;
    LauncherPersistSetupFn persist_setup;
    LauncherPersistSetupDiscsFn persist_setup_discs;
    void* persist_user;
    LauncherBiosVerifyWithImageFn bios_verify_with_image;
    void* bios_verify_user;
    const void* bios_play_hint;
    uint8_t bios_change_needs_generate;
    uint8_t offer_widescreen;
    uint8_t offer_affine_filter;
    uint8_t offer_virtual_stylus;
    uint8_t bindings_file_owner;
    const char* renderer_note;
    const char* internal_resolution_note;
    const char* credits_text;
    const char* assist_note;
    uint8_t offer_assist_tools;
    const RecompLauncherCSettings* default_settings;
    const char* rom_sidecar_name;
    const char* window_icon_path;
    const void* mod_provider;
    const void* card_api;
    void (*lobby_view_changed)(int32_t entered);
    uint8_t netplay_enabled;
    const RecompLauncherCNetplayCallbacks* netplay;
    const SystemProfile* profile;
    uint8_t lobby_view_active;
    int32_t selected_feature;
    // The Mods page: the package shown in its detail pane, its view (0 features, 1 installed
    // packages) and the search text both views share.
    int32_t selected_mod_package;
    uint8_t mods_view;
    char mod_search[kLauncherModSearchBytes];
    uint8_t media_prepared;
    char built_exe_path[kLauncherRomPathBytes];
    const char* media_word; // "ROM" when the game gives none
    uint8_t media_is_disc;  // the host judges images (disc consoles); else the model hashes them
    uint8_t has_rom_crc32;
    uint32_t rom_crc32;
    const uint8_t* rom_sha256; // 32 raw bytes each
    size_t rom_sha256_count;
    const char* const* rom_sha1;
    size_t rom_sha1_count;
    const RecompLauncherCKnownDump* known_dumps;
    size_t known_dump_count;
    const char* rom_advice;
    LauncherRomDescribeFn rom_describe;
    void* rom_describe_user;
    LauncherDiscVerifyFn disc_verify;
    uint8_t regional_handoff_pending;
    int32_t launch_result;
    char job_error[kLauncherJobErrorBytes];

    // Group 2: the game image and its identification.
    uint8_t rom_set;
    char rom_path[kLauncherRomPathBytes];
    char rom_file_name[128];
    char rom_size_text[48];
    uint8_t crc_match;
    uint8_t sha256_match;
    uint8_t sha1_match;
    int32_t rom_verdict;
    char rom_sha256_hex[kLauncherSha256HexBytes];
    char rom_sha1_hex[kLauncherSha1HexBytes];
    char rom_crc32_hex[kLauncherCrc32HexBytes];
    char known_dump_name[128];
    char rom_message[kLauncherRomMessageBytes];
    char patched_rom_path[kLauncherRomPathBytes];
    char patched_rom_sha1[kLauncherSha1HexBytes];

    // Group 4: a copy of the last disc verdict, and whether the disc choice is fixed.
    char disc_serial[kDiscSerialBytes];
    char disc_region[kDiscRegionBytes];
    int32_t disc_identified;
    int32_t disc_verdict;
    int32_t disc_track_count;
    int32_t disc_content_ok;
    char disc_title[kDiscTitleBytes];
    char disc_message[kVerdictMessageBytes];
    uint8_t disc_locked;
    const char* artwork_dir;
    uint8_t quick_controls;
    // The game's own picker filters for its image and its BIOS (null: the profile's or defaults).
    const char* const* image_patterns;
    int32_t image_pattern_count;
    const char* image_pattern_label;
    const char* const* bios_patterns;
    int32_t bios_pattern_count;
    const char* bios_pattern_label;
    // The disc preparation works on the chosen image instead of asking for a file (no host asks).
    uint8_t prepare_uses_image;
    // Texts of other consoles' games, which no game of this program gives (null): the BIOS file the
    // game names and the password row's two labels.
    const char* bios_name;
    const char* password_label;
    const char* password_label_alt;

    // Group 3: the disc set.
    int32_t disc_selected; // -1: none
    char disc_path[kLauncherDiscSlots][kLauncherRomPathBytes];
    char disc_label_text[kLauncherDiscSlots][kLauncherDiscLabelBytes];

    // The accessory ports' cartridge summaries, valid where pak_valid is set.
    uint8_t pak_info[kLauncherPakPorts][kLauncherPakInfoBytes];
    uint8_t pak_valid[kLauncherPakPorts];

    // Other consoles' media: the game's offers and files, and the rows' state.
    uint8_t offer_msu1;
    uint8_t offer_solar_sensor;
    uint8_t offer_integer_scale;
    uint8_t offer_hd_pack;
    uint8_t offer_light_gun;
    const char* msu1_patch_path;
    // Shown beside the MSU-1 switch and as the MSU-1 patch offer's message; may be null.
    const char* msu1_help;
    // The audio output devices the host lists by name (none: the system default only).
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* sram_path;
    const char* password_text_path;
    const char* password_save_path;
    int32_t password_save_size;
    int32_t password_offset;
    const char* rom_patch_cache_dir;     // where patched images are published
    const char* rom_patch_expected_sha1; // the patched image this program was built for
    uint8_t light_gun_mouse_on;
    uint8_t light_gun_crosshair_on;
    uint8_t msu1_patch_offer;
    uint8_t msu1_patch_skipped;
    char password_text[kLauncherPasswordBytes];
    char rom_patch_status[kLauncherPatchStatusBytes];

    // Group 5: the settings the option operations edit.
    RecompLauncherCSettings settings;

    // Group 6: the game's defaults.
    RecompLauncherCSettings default_settings_copy;
    uint8_t defaults_available;

    // Group 7: view state.
    uint8_t settings_file_supported;
    int32_t view;
    int32_t settings_tab; // 0..7: the player whose controls are shown
    uint8_t skip_confirm_open;
    uint8_t restore_confirm_open;
    // Setup wizard and BIOS confirmation.
    uint8_t setup_open;
    int32_t setup_step; // 0 build tools, 1 media and BIOS
    uint8_t bios_unusable_shown;
    uint8_t bios_confirm_open;
    char bios_pending_path[kLauncherRomPathBytes];
    uint8_t bios_regen_from_setup;
    uint8_t bios_uncommitted;
    char bios_previous_path[kLauncherRomPathBytes];
    uint8_t bios_play_prompt_open;
    // Toolchain step.
    uint8_t toolchain_auto_download;
    uint8_t toolchain_present;
    uint8_t toolchain_update_available;
    uint8_t toolchain_update_skipped;
    char toolchain_zip_path[kLauncherRomPathBytes];
    char toolchain_latest[kLauncherVersionBytes];
    char toolchain_current[kLauncherVersionBytes];
    // BIOS status.
    uint8_t bios_ok;
    uint8_t bios_recognised;
    uint8_t bios_needs_prepare;
    uint8_t bios_not_needed;
    char bios_status_text[kLauncherJobTextBytes];
    // Preparation jobs.
    uint8_t job_dialog_open;
    uint8_t job_running;
    float job_spinner;  // busy animation phase 0..1
    float job_progress; // -1: no fraction known
    char job_title[kLauncherJobTitleBytes];
    char job_status[kLauncherJobTextBytes];
    char job_detail[kLauncherJobTextBytes];
    uint8_t pgo_confirm_open;
    uint8_t fmv_timing_confirm_open;
    char mod_notice[kLauncherModNoticeBytes];

    // Group 8: netplay view state.
    char nickname_display[kLauncherNicknameBytes];
    char account_name[kLauncherAccountBytes];
    char lobby_name[kLauncherLobbyNameBytes];
    uint8_t lobby_invite_pending;
    char lobby_invite[kLauncherLobbyNameBytes];
    char lobby_status[kLauncherLobbyTextBytes];
    char default_host[kLauncherLobbyTextBytes];
    char host_port_text[kLauncherPortTextBytes];
    char join_port_text[kLauncherPortTextBytes];
    int32_t room_players;
    uint8_t lobby_public;
    int32_t lobby_min_counter;
    int32_t lobby_max_counter;
    uint8_t lobby_list_fetched;
    uint8_t player_name_open;
    uint8_t player_name_prompted;
    char player_name_error[kLauncherNameErrorBytes];
    char host_error[kLauncherLobbyTextBytes];
    uint8_t host_dialog_open;
    uint8_t network_dialog_open;
    uint8_t join_dialog_open; // the password prompt
    uint8_t moderation_dialog_open;
    uint8_t report_dialog_open;
    char report_message_id[kLauncherReportIdBytes];
    char report_sender[kLauncherReportSenderBytes];
    int32_t report_reason;
    char report_note[kLauncherReportNoteBytes];
    char report_status[kLauncherStatusLineBytes];
    // Used when the back end cannot be asked whether the player is in a lobby.
    uint8_t in_lobby;
    int32_t browse_mode; // 1 LAN / Direct IP, 2 online
    // The host's labels of the display sizes a netplay player may choose for their own view (none
    // in this program) and the player's choice.
    const char* const* netplay_view_sizes;
    int32_t netplay_view_size_count;
    int32_t netplay_view_size;
    int32_t selected_lobby;
    char name_edit[kLauncherNicknameBytes];
    char lobby_url_edit[kLauncherLobbyUrlBytes];
    char lobby_password[kLauncherLobbyTextBytes];
    char preferred_ip[kLauncherLobbyTextBytes];
    int32_t local_address_count;
    LauncherLocalAddress local_addresses[kLauncherLocalAddresses];
    char lobby_endpoint[kLauncherLobbyNameBytes];
    uint8_t lan_lobby;
    uint8_t join_direct_open;
    uint8_t match_offer_shown;
    uint8_t queue_picker_open;
    char join_password[kLauncherLobbyTextBytes];
    char netplay_status[kLauncherStatusLineBytes];
    uint8_t room_info_open;
    uint8_t lobby_mods_open;
    uint8_t input_delay_manual;
    uint8_t rollback_window_manual;
    int32_t host_max_players;
    // The server chat's and the lobby chat's inputs, last stamps seen and refocus flags.
    char chat_input[kLauncherChatInputBytes];
    uint32_t chat_stamp;
    uint8_t chat_refocus;
    char lobby_chat_input[kLauncherChatInputBytes];
    uint32_t lobby_chat_stamp;
    uint8_t lobby_chat_refocus;

    // Memory cards and captures.
    uint16_t memcard_block_mask[2];
    uint8_t memcard_created[2];
    uint8_t memcard_formatted[2];
    uint8_t memcard_inspected[2];
    uint8_t capture_active;
    int32_t capture_button;
    int32_t capture_slot;
    uint8_t capture_pad;
    uint8_t map_all_active;
    uint8_t map_all_pad;
    int32_t map_all_index;
    uint8_t capture_accepts_mouse;
    uint8_t camera_capture_active;
    int32_t camera_capture_index;
    uint8_t capture_shortcut;
    uint8_t hotkey_capture_active;
    int32_t hotkey_capture_index;
    // The pad capture waits until the pad returns to rest (the mapping editor sets it).
    uint8_t capture_wait_release;
    // The launcher was opened over a running game (PLAY reads RESUME); no host field sets it.
    uint8_t opened_in_game;

    // Group 9: gamepad and label buffers.
    int32_t gamepad_instance[kLauncherGamepads]; // kLauncherNoGamepad: none

    char gamepad_label[kLauncherGamepads][kLauncherGamepadLabelBytes];
    char key_label[kLauncherPlayers][kLauncherButtons][kLauncherLabelBytes];
    char key_label_alt[kLauncherPlayers][kLauncherButtons][kLauncherLabelBytes];
    char pad_label[kLauncherPlayers][kLauncherButtons][kLauncherLabelBytes];
    char camera_label[kLauncherCameraLabels][kLauncherLabelBytes];
    char hotkey_label[kLauncherHotkeyLabels][kLauncherLabelBytes];
};

// Builds the model for one launcher run from the host's settings and game description (either may
// be null) and the image the host already knows; every value the screens offer is normalised.
void launcher_model_init(LauncherModel* m, const RecompLauncherCSettings* settings,
                         const RecompLauncherCGameInfo* game, const char* image_path);
// Hands the settings back (`out` may be null) and, for cartridge consoles, remembers the image.
void launcher_model_commit(LauncherModel* m, RecompLauncherCSettings* out);
// Switches the view (values above the last view are ignored), telling the game when the netplay
// views open or close.
void launcher_model_set_view(LauncherModel* m, int32_t view);
// The controller page with player `tab` (clamped to 0..7).
void launcher_model_open_config(LauncherModel* m, int32_t tab);
bool launcher_model_can_restore_defaults(const LauncherModel* m);
void launcher_model_request_restore_defaults(LauncherModel* m);
void launcher_model_restore_defaults(LauncherModel* m);
void launcher_model_cancel_restore_defaults(LauncherModel* m);
// The netplay room size, 2..8 (2 for no model).
int32_t launcher_model_netplay_room_max_players(const LauncherModel* m, bool for_hosting);
// The memory-card or accessory ports shown, 0..4.
int32_t launcher_model_pak_ports(const LauncherModel* m);
void launcher_model_apply_internal_resolution_settings(LauncherModel* m);
int32_t launcher_model_normalize_texture_filter(const LauncherModel* m, int32_t value);
void launcher_model_apply_renderer_settings(LauncherModel* m);
