// The launcher's callbacks into the host besides the disc verdict: the BIOS verdict, the memory
// card summary, the sidecar paths and the input-device kind.
#pragma once

#include "config/config_launcher_records.h"

#include <cstdint>
#include <string>

struct PsxLobbyJoinInfo;

// The program's argv[0] and whether the code-generation host can regenerate the program (set
// by start-up before the launcher opens).
extern std::string g_lnch_argv0;
extern bool g_lnch_can_regen;
// The launcher's keybinds.ini and config.ini beside the program.
extern std::string g_rui_keybinds_path;
extern std::string g_rui_config_ini_path;

// 0 for a null record; else fills it and 1. No path: the bundled BIOS's verdict.
int32_t ae_bios_verify(const char* path, RecompLauncherCBiosVerify* out);
// 1 with the card's header flag and used blocks (a missing or short file gives zeros); 0 for a
// bad argument or a refused summary.
int32_t ae_memcard_inspect(const char* path, RecompLauncherCMemcard* out);
void ae_rui_set_sidecar_paths(const char* argv0);
// A problem for the player: a "title: text" line and, with a window allowed, a warning box.
void launcher_warning(const char* title, const char* text);

// 1 when a netplay launch goes through the host as a hub over ICE: the block asks for a launch
// and the lobby's join information (null: none) holds a join with its hub flag set.
int32_t np_launch_hub_decision(const RecompLauncherCNetplayLaunch* launch,
                               const PsxLobbyJoinInfo* join);
// The hub decision for a launch block with this program's lobby join information.
int32_t ae_np_launch_is_ice_hub(const RecompLauncherCNetplayLaunch* launch);

namespace FenwarpV4 {
// 0 none (or empty), 1 keyboard, 2 a gamepad, from the normalised device name.
int32_t launcher_source_from_device(const std::string& device);
} // namespace FenwarpV4
