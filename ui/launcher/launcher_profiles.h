// The console profiles: what the launcher shows and offers per console (media, buttons, players,
// pictures, panels, picker patterns). Read-only data chosen once by console name.
#pragma once

#include <cstdint>

struct LauncherModel;
struct RecompLauncherCGameInfo;

// The number of entries of the hotkey name table that `hotkey_mask` indexes.
inline constexpr int kLauncherHotkeyCount = 20;

enum LauncherMediaKind : int32_t {
    kMediaCartridge = 0,
    kMediaDisc = 1,
};

struct SystemProfile {
    const char* short_id;
    const char* console_name;
    const char* binding_key;
    const char* media_word;
    const char* const* buttons;
    int32_t button_count;
    const char* picture_plain;
    const char* picture_analog;
    const char* picture_digital;
    int32_t max_players;
    uint8_t analog_sticks;
    uint8_t rumble;
    const char* const* pad_modes;
    int32_t pad_mode_count;
    uint8_t ports_follow_players;
    uint32_t option_flags;
    uint8_t ws_cells_supported;
    int32_t media_kind;
    bool (*default_image_check)(LauncherModel* m, char* serial);
    uint32_t hotkey_mask;
    const char* const* dashboard_panels;
    int32_t dashboard_panel_count;
    const char* const* settings_panels;
    int32_t settings_panel_count;
    const char* const* controller_panels;
    int32_t controller_panel_count;
    const char* const* screen_kinds;
    int32_t screen_kind_count;
    const char* const* patterns;
    int32_t pattern_count;
    const char* pattern_description;
    const char* brand_picture;
    uint8_t hides_sample_rate;    // the audio panel leaves out the Sample rate row
    uint8_t key_slots = 0;        // keyboard keys per button (0 counts as one)
    uint8_t gamepad_bindings = 0; // the console maps gamepad inputs as well as keys
    // Optional editor layout: `layout_columns` x `layout_rows` button indexes (null: none).
    const int32_t* button_layout = nullptr;
    int32_t layout_columns = 0;
    int32_t layout_rows = 0;
};

extern const SystemProfile kSystemProfilePsx;
extern const SystemProfile kSystemProfileSnes;
extern const SystemProfile kSystemProfileN64;
extern const SystemProfile kSystemProfileGenesis;
extern const SystemProfile kSystemProfileGba;
extern const SystemProfile kSystemProfileNes;
extern const SystemProfile kSystemProfileGbc;
extern const SystemProfile kSystemProfileGb;
extern const SystemProfile kSystemProfileNds;
extern const SystemProfile kSystemProfile_smsgg;
extern const SystemProfile kSystemProfile_vb;

// The profile of `console_name` (compared without regard to case). An empty or unknown name gives
// the PS1 profile when the game offers one of this console's rows (per-player pad modes, window
// size, renderer, BIOS choice, internal resolution), else the SNES profile; no game gives SNES.
const SystemProfile* launcher_profile_for_game(const RecompLauncherCGameInfo* game);
