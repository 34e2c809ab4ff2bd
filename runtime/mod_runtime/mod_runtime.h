// The mod runtime: initialisation with the mods folder, the commit of the player's selections for
// a disc image into an installed plan, the plan's application at the game's entry, and the
// accessors start-up and diagnostics use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "mods/mod_resolution.h"
#include "psx/ports/mod_core_hooks.h"

namespace FenwarpV4 {

bool mod_runtime_initialize(const std::filesystem::path& root, const std::string& game_id,
                            uint32_t entry, const std::filesystem::path& exe_path,
                            std::string* error);
bool mod_runtime_commit(const std::filesystem::path& disc_path, std::string* error,
                        bool local_session);
bool mod_runtime_prepare_for_launcher(
    const std::filesystem::path& disc_path, std::string* error,
    const std::function<bool(float, const std::string&)>& progress);
bool mod_runtime_try_prepare_cached(const std::filesystem::path& disc_path);
bool mod_runtime_prepare_resources(const std::filesystem::path& disc_path, std::string* error);
// Why the last commit failed on its disc rather than on the mods: the disc's content could not
// be measured (a damaged image). Empty when the commit did not fail that way.
const std::string& mod_runtime_disc_failure();

const std::filesystem::path& mod_runtime_root();
const std::filesystem::path& mod_runtime_effective_disc_path();
const std::string& mod_runtime_last_error();
void mod_runtime_set_session_plan_fp(const std::string& fingerprint);
const std::string& mod_runtime_session_plan_fp();

// Measures the disc's content digest inside a "disc_hash" timing scope, counting the measurement.
bool measured_disc_digest(const std::filesystem::path& path, std::string& digest,
                          std::string* error);
// Reports progress to the preparation running on this thread; false when the player cancelled.
bool preparation_continues(float fraction, const std::string& text, std::string* error);

// Plan installation: verifies and caches everything the plan needs, then makes it the committed
// plan. A failure leaves the committed plan unchanged.
bool install_plan(ModResolution plan, bool save_selection, bool verify_netplay_content,
                  std::string* error);

void clear_function_entry_hooks();
void reset_live_option_overrides();
bool record_selection_file();

} // namespace FenwarpV4

// Plain entries the host and the guest core call.
void mod_runtime_set_progress_hook(void (*hook)());
void mod_runtime_set_mounted_disc_resolver(const char* (*path)(), int (*index)());
int mod_runtime_snapshot_package_active(const char* package_id);
void mod_runtime_enable_disc_patches();
