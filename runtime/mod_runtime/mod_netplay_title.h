// The title netplay commit: when a game plugin registered a netplay profile, a session runs the
// profile's trusted plugins instead of negotiated packages, named by the settings fingerprint
// (the title's netplay settings) or by the loading plan (resident assets or the original disc
// loader).
#pragma once

#include <filesystem>
#include <string>

#include "mod_runtime/mod_lobby_caps.h"
#include "mods/api/mod_netplay_profile.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_resolution.h"

namespace FenwarpV4 {

// Commits the profile plan; with no profile it clears mods for netplay and returns true.
bool mod_runtime_commit_netplay(const std::filesystem::path& path, std::string* error);
// Builds the settings selection into `plan`.selections and the settings fingerprint; `caps` may
// be null (no offer).
bool prepare_profile_settings(const PSXModNetplayProfile& profile, const PsxLobbyMatchCaps* caps,
                              ModResolution& plan, std::string& fingerprint, std::string* error);
// The settings fingerprint that a one-package offer implies on this machine.
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps& caps,
                                              std::string& fingerprint, std::string* error);
// A copy of `manager` in which only the profile's loading feature may stay on.
ModPackageManager title_loading_selection(const ModPackageManager& manager);

} // namespace FenwarpV4
