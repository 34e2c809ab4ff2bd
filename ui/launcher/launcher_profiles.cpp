/*
 * Holds the fixed description of each supported console and picks the one that suits a game. A
 * profile gathers input names, player count, file patterns, panels and hotkeys, mostly as pointers
 * into the constant arrays above it, so nothing is copied or freed. Cartridge consoles start from
 * the shared cartridge() defaults and change a few fields, while the PlayStation profile is
 * written out in full. launcher_profile_for_game walks a table of console names and falls back on
 * the game's option flags when no name matches.
 */
#include "launcher/launcher_profiles.h"

#include "config/config_launcher_records.h"
#include "launcher/launcher_sidecars.h"

#include <array>

namespace {

// Bit n offers hotkey n of the hotkey name table.
constexpr uint32_t hotkey(int n) {
    // `n` has to stay within 0 to 31, as a larger shift is undefined for a 32-bit value. hotkey(4)
    // is 16.
    return 1u << n;
}
// Positions in the hotkey name table, so a change of order there has to be repeated here, or the
// masks offer the wrong hotkeys.
constexpr int kHotkeyFullscreen = 0;
constexpr int kHotkeyFastForward = 4;
constexpr int kHotkeyVolumeUp = 7;
constexpr int kHotkeyVolumeDown = 8;
constexpr int kHotkeyFpsReadout = 9;
constexpr int kHotkeyRewind = 14;
constexpr int kHotkeySaveStates = 15;
constexpr int kHotkeyFastForwardToggle = 17;
constexpr int kHotkeyQuickSave = 18;
constexpr int kHotkeyQuickLoad = 19;
// The cartridge set plus rewind, save states, the fast-forward toggle, and quick save and load:
// bits 0, 4, 7, 8, 9, 14, 15, 17, 18 and 19, which make 0xEC391.
constexpr uint32_t kPsxHotkeys = hotkey(kHotkeyFullscreen) | hotkey(kHotkeyFastForward) |
                                 hotkey(kHotkeyVolumeUp) | hotkey(kHotkeyVolumeDown) |
                                 hotkey(kHotkeyFpsReadout) | hotkey(kHotkeyRewind) |
                                 hotkey(kHotkeySaveStates) | hotkey(kHotkeyFastForwardToggle) |
                                 hotkey(kHotkeyQuickSave) | hotkey(kHotkeyQuickLoad);
// Cartridge consoles: fullscreen, fast-forward, volume and the readout.
constexpr uint32_t kCartridgeHotkeys = hotkey(kHotkeyFullscreen) | hotkey(kHotkeyFastForward) |
                                       hotkey(kHotkeyVolumeUp) | hotkey(kHotkeyVolumeDown) |
                                       hotkey(kHotkeyFpsReadout);

// The PS1 pad's inputs in the keyboard binds file's order.
constexpr const char* kPsxButtons[] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right"};
// A single entry, so pad_mode_count is 1 here, against 0 and a null list for the cartridge
// consoles.
constexpr const char* kPsxPadModes[] = {"Auto"};
constexpr const char* kPsxDashboard[] = {"game", "controller", "save"};
constexpr const char* kPsxSettings[] = {"video", "audio", "input", "system", "hotkeys"};
constexpr const char* kPsxController[] = {"controller_config"};
// "*.bin" also stands in the Genesis, Game Boy Advance and Virtual Boy lists, so an extension
// alone does not tell which console a file belongs to.
constexpr const char* kPsxPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

constexpr const char* kSnesButtons[] = {"up", "down", "left", "right", "a",     "b",
                                        "x",  "y",    "l",    "r",     "start", "select"};
// The four stick directions are listed as plain inputs; analog_sticks stays 0 for this console, as
// in the other cartridge profiles.
constexpr const char* kN64Buttons[] = {
    "up",     "down",    "left",     "right",      "a",          "b",
    "z",      "l",       "r",        "start",      "c_up",       "c_down",
    "c_left", "c_right", "stick_up", "stick_down", "stick_left", "stick_right"};
constexpr const char* kGenesisButtons[] = {"up", "down", "left", "right", "a",     "b",
                                           "c",  "x",    "y",    "z",     "start", "mode"};
constexpr const char* kGbaButtons[] = {"up", "down", "left", "right", "a",
                                       "b",  "l",    "r",    "start", "select"};
// Shared by the NES, Game Boy Color and Game Boy profiles, so an edit here changes all three.
constexpr const char* kEightButtons[] = {"up", "down", "left",  "right",
                                         "a",  "b",    "start", "select"};
constexpr const char* kNdsButtons[] = {"up", "down", "left", "right", "a",     "b",
                                       "x",  "y",    "l",    "r",     "start", "select"};
// The names ending in 2 are a second set of directions within the same list, which brings it to 12
// entries.
constexpr const char* kSmsButtons[] = {"up",    "down",  "left", "right", "1",     "2",
                                       "start", "pause", "up2",  "down2", "left2", "right2"};
constexpr const char* kVbButtons[] = {"l_up",   "l_down", "l_left",  "l_right", "r_up",
                                      "r_down", "r_left", "r_right", "a",       "b",
                                      "l",      "r",      "start",   "select"};

constexpr const char* kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
constexpr const char* kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char* kGenesisPatterns[] = {"*.md", "*.gen", "*.bin", "*.smd"};
constexpr const char* kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
constexpr const char* kNesPatterns[] = {"*.nes"};
// "*.gb" is also in kGbPatterns, so a plain Game Boy file passes the filter of both profiles.
constexpr const char* kGbcPatterns[] = {"*.gbc", "*.cgb", "*.gb"};
constexpr const char* kGbPatterns[] = {"*.gb", "*.dmg", "*.sgb"};
constexpr const char* kNdsPatterns[] = {"*.nds", "*.srl"};
constexpr const char* kVbPatterns[] = {"*.vb", "*.vboy", "*.bin"};

constexpr const char* kCartridgeDashboard[] = {"game", "controller"};
// Its controllers take an accessory pak, whose cards have a panel of their own.
constexpr const char* kN64Dashboard[] = {"game", "controller", "tpak"};
// The PlayStation list without "system".
constexpr const char* kCartridgeSettings[] = {"video", "audio", "input", "hotkeys"};

// Takes the array by reference, so its length comes from the type and follows any added entry:
// kPsxButtons gives 24. A plain pointer does not compile, which rules out a count taken from a
// list that has lost its length.
template <size_t N> constexpr int32_t count(const char* const (&)[N]) {
    return static_cast<int32_t>(N);
}

// A cartridge console's profile: the fields that differ between them, the rest shared.
constexpr SystemProfile cartridge(const char* id, const char* name, const char* const* buttons,
                                  int32_t button_count, int32_t max_players,
                                  const char* const* patterns, int32_t pattern_count,
                                  const char* description) {
    // `id` serves as both short_id and binding_key, so renaming a console changes the key of its
    // bindings too. key_slots and gamepad_bindings are not named and take the struct's defaults.
    // The initialisers must keep the order in which SystemProfile declares its fields, or the code
    // does not compile.
    return SystemProfile{
        .short_id = id,
        .console_name = name,
        .binding_key = id,
        .media_word = "ROM",
        .buttons = buttons,
        .button_count = button_count,
        .picture_plain = nullptr,
        .picture_analog = nullptr,
        .picture_digital = nullptr,
        .max_players = max_players,
        .analog_sticks = 0,
        .rumble = 0,
        .pad_modes = nullptr,
        .pad_mode_count = 0,
        .ports_follow_players = 0,
        .option_flags = 0,
        .ws_cells_supported = 0,
        .media_kind = kMediaCartridge,
        .default_image_check = nullptr,
        .hotkey_mask = kCartridgeHotkeys,
        .dashboard_panels = kCartridgeDashboard,
        .dashboard_panel_count = count(kCartridgeDashboard),
        .settings_panels = kCartridgeSettings,
        .settings_panel_count = count(kCartridgeSettings),
        .controller_panels = nullptr,
        .controller_panel_count = 0,
        .screen_kinds = nullptr,
        .screen_kind_count = 0,
        .patterns = patterns,
        .pattern_count = pattern_count,
        .pattern_description = description,
        .brand_picture = nullptr,
        .hides_sample_rate = 0,
    };
}

} // namespace

// Written out instead of built by cartridge() because it differs in most groups: disc media, three
// pad pictures, sticks, rumble, a controller panel and a brand picture. It is also the profile
// that names key_slots, set to 2, and hides_sample_rate, set to 1.
const SystemProfile kSystemProfilePsx{
    .short_id = "psx",
    .console_name = "PLAYSTATION",
    .binding_key = "psx",
    .media_word = "Disc",
    .buttons = kPsxButtons,
    .button_count = count(kPsxButtons),
    .picture_plain = "pad.tga",
    .picture_analog = "pad_analog.tga",
    .picture_digital = "pad_digital.tga",
    .max_players = 8,
    .analog_sticks = 1,
    .rumble = 1,
    .pad_modes = kPsxPadModes,
    .pad_mode_count = count(kPsxPadModes),
    .ports_follow_players = 0,
    .option_flags = 0,
    .ws_cells_supported = 0,
    .media_kind = kMediaDisc,
    .default_image_check = nullptr,
    .hotkey_mask = kPsxHotkeys,
    .dashboard_panels = kPsxDashboard,
    .dashboard_panel_count = count(kPsxDashboard),
    .settings_panels = kPsxSettings,
    .settings_panel_count = count(kPsxSettings),
    .controller_panels = kPsxController,
    .controller_panel_count = count(kPsxController),
    .screen_kinds = nullptr,
    .screen_kind_count = 0,
    .patterns = kPsxPatterns,
    .pattern_count = count(kPsxPatterns),
    .pattern_description = "PlayStation discs",
    .brand_picture = "brand_mark.tga",
    .hides_sample_rate = 1,
    .key_slots = 2,
    .gamepad_bindings = 1,
};
// The lambda runs once, where the constant is initialised, so that gamepad_bindings can be set on
// a copy before the profile becomes const. cartridge() has no parameter for it.
const SystemProfile kSystemProfileSnes = [] {
    SystemProfile p = cartridge("snes", "SUPER NINTENDO", kSnesButtons, count(kSnesButtons), 2,
                                kSnesPatterns, count(kSnesPatterns), "Super Nintendo ROMs");
    p.gamepad_bindings = 1;
    return p;
}();
// Replaces the shared dashboard with the one that has "tpak". The list and its count are separate
// fields and must change together: a count of 2 would hide the third panel, and a larger one would
// read past the array.
const SystemProfile kSystemProfileN64 = [] {
    SystemProfile p = cartridge("n64", "NINTENDO 64", kN64Buttons, count(kN64Buttons), 4,
                                kN64Patterns, count(kN64Patterns), "Nintendo 64 ROMs");
    p.dashboard_panels = kN64Dashboard;
    p.dashboard_panel_count = count(kN64Dashboard);
    p.gamepad_bindings = 1;
    return p;
}();
// Built like the Super Nintendo profile, with four players and gamepad_bindings set.
const SystemProfile kSystemProfileGenesis = [] {
    SystemProfile p = cartridge("genesis", "GENESIS", kGenesisButtons, count(kGenesisButtons), 4,
                                kGenesisPatterns, count(kGenesisPatterns), "Genesis ROMs");
    p.gamepad_bindings = 1;
    return p;
}();
// This profile and the ones below are used as cartridge() returns them, so gamepad_bindings keeps
// its default here.
const SystemProfile kSystemProfileGba =
    cartridge("gba", "GAME BOY ADVANCE", kGbaButtons, count(kGbaButtons), 1, kGbaPatterns,
              count(kGbaPatterns), "Game Boy Advance ROMs");
const SystemProfile kSystemProfileNes =
    cartridge("nes", "NINTENDO ENTERTAINMENT SYSTEM", kEightButtons, count(kEightButtons), 4,
              kNesPatterns, count(kNesPatterns), "NES ROMs");
const SystemProfile kSystemProfileGbc =
    cartridge("gbc", "GAME BOY COLOR", kEightButtons, count(kEightButtons), 1, kGbcPatterns,
              count(kGbcPatterns), "Game Boy Color ROMs");
const SystemProfile kSystemProfileGb =
    cartridge("gb", "GAME BOY", kEightButtons, count(kEightButtons), 1, kGbPatterns,
              count(kGbPatterns), "Game Boy ROMs");
const SystemProfile kSystemProfileNds =
    cartridge("nds", "NINTENDO DS", kNdsButtons, count(kNdsButtons), 1, kNdsPatterns,
              count(kNdsPatterns), "Nintendo DS ROMs");
// The list is null with a count of 0, and the description is null too. Code that reads `patterns`
// has to go by the count before it touches the pointer.
const SystemProfile kSystemProfile_smsgg =
    cartridge("smsgg", "MASTER SYSTEM", kSmsButtons, count(kSmsButtons), 2, nullptr, 0, nullptr);
const SystemProfile kSystemProfile_vb =
    cartridge("vb", "VIRTUAL BOY", kVbButtons, count(kVbButtons), 4, kVbPatterns,
              count(kVbPatterns), "Virtual Boy ROMs");

namespace {

// Ties one accepted console name to a profile, and several names may share one: "NINTENDO",
// "FAMICOM" and "FAMICOM DISK SYSTEM" lead to the NES profile. The table's size is written as 15,
// so a new row needs a larger number, while a number above the rows would leave null names to
// compare. Rows hold addresses of the profiles, not copies.
struct ProfileName {
    const char* name;
    const SystemProfile* profile;
};

// In the order the names are tried.
const std::array<ProfileName, 15> kProfileNames{{
    {"GENESIS", &kSystemProfileGenesis},
    {"GAME BOY ADVANCE", &kSystemProfileGba},
    {"NINTENDO 64", &kSystemProfileN64},
    {"PLAYSTATION", &kSystemProfilePsx},
    {"SUPER NINTENDO", &kSystemProfileSnes},
    {"SEGA GENESIS", &kSystemProfileGenesis},
    {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
    {"NINTENDO", &kSystemProfileNes},
    {"FAMICOM", &kSystemProfileNes},
    {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
    {"GAME BOY COLOR", &kSystemProfileGbc},
    {"GAME BOY", &kSystemProfileGb},
    {"NINTENDO DS", &kSystemProfileNds},
    {"MASTER SYSTEM", &kSystemProfile_smsgg},
    {"VIRTUAL BOY", &kSystemProfile_vb},
}};

} // namespace

// The answer is never null and points to a constant that lives as long as the program, so callers
// neither check nor free it. A null game gets the Super Nintendo profile.
const SystemProfile* launcher_profile_for_game(const RecompLauncherCGameInfo* game) {
    if (!game) return &kSystemProfileSnes;
    // The first matching row wins, and a match settles the choice before the option flags are
    // looked at.
    for (const ProfileName& entry : kProfileNames)
        if (lps_streq_ci(game->console_name, entry.name)) return entry.profile;
    // For a name the table does not have, one of these options is enough to choose the PlayStation
    // profile. An unlisted name with offer_renderer set gets PlayStation; with all five clear it
    // gets Super Nintendo.
    const bool psx_rows = game->pad_mode_per_player || game->offer_window_size ||
                          game->offer_renderer || game->bios_selectable ||
                          game->offer_internal_resolution;
    return psx_rows ? &kSystemProfilePsx : &kSystemProfileSnes;
}
