// Netplay content plans: a vanilla session, a session negotiated from the host's mod offer, a
// direct (LAN) session proving its portable fingerprint, an own-view session keeping only the
// features that change this player's view, and the way back to the offline selections.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "mods/api/mod_netplay_switches.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_resolution.h"

namespace FenwarpV4 {

void mod_runtime_set_netplay_lobby_view(bool on);
bool mod_runtime_netplay_lobby_view();
bool mod_runtime_clear_for_netplay(std::string* error);
bool mod_runtime_commit_for_netplay(const std::filesystem::path& path, std::string* error);
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& path, std::string* error);
void commit_netplay_own_features(const std::filesystem::path& path, std::string* error,
                                 bool strip_host_only);
bool mod_runtime_commit_netplay_view(const std::filesystem::path& path, std::string* error);
void mod_runtime_end_netplay();
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan);
bool mod_runtime_feature_host_only(const std::string& package, const std::string& feature);
bool mod_runtime_netplay_view_active();
// Forgets the selections kept from before netplay (initialisation starts afresh).
void netplay_forget_offline_manager();
// Keeps a copy of `manager` as the selections to return to, unless one is kept already.
void netplay_remember_offline_manager(const ModPackageManager& manager);
// A text field of the peer's lobby record, read only within its array.
std::string lobby_text(const char* field, size_t size);

// The features text of an offer: comma-separated tokens "feature[=option~value+...]".
void feat_token_split(const std::string& token, std::string& head, std::string& tail);
bool feat_csv_wants(const std::string& features, const std::string& feature);
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package,
                            const std::string& feature, const std::string& features,
                            std::string* error);
bool package_has_enabled_feature(const ModPackage& package);

} // namespace FenwarpV4
