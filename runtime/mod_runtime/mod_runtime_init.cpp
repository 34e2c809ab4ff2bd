// The runtime object, its initialisation and its small accessors.
#include "mod_runtime/mod_activation.h"
#include "mod_runtime/mod_netplay_plans.h"
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/api/mod_counters.h"
#include "mods/api/mod_disc_layer.h"
#include "mods/api/mod_func_override.h"
#include "mods/api/mod_netplay_profile.h"
#include "mods/api/mod_texture_banks.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_legacy_video.h"
#include "psx/disc/disc_content.h"
#include "psx/ports/mod_core_hooks.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace FenwarpV4 {

// Thread-local, so a preparation on one thread neither reports to nor is cancelled by the callback
// of another. The pointer is borrowed and is set only while mod_runtime_prepare_for_launcher runs.
thread_local const ModRuntimeProgress* active_prepare_progress = nullptr;

namespace {

// Drops the top three address bits, which select the memory segment: 0x80010000 and 0xA0010000
// both become 0x00010000.
constexpr uint32_t kPhysicalAddressMask = 0x1FFFFFFF;
constexpr const char* kHdTexturePlugin = "psx.hd-textures";

// The game id as one safe folder name: bytes other than letters, digits, "-" and "_" become "_".
std::string texture_pack_folder_name(const std::string& game_id) {
    std::string name = game_id;
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        // isalnum depends on the locale, so bytes from 0x80 up are replaced regardless. "AB_12.3"
        // becomes "AB_12_3"; the dot goes too, so the result can never be "." or "..".
        if (!std::isalnum(u) || u >= 0x80) {
            if (c != '-' && c != '_') c = '_';
        }
    }
    return name.empty() ? std::string("game") : name;
}

bool targets_game(const ModPackage& package, const std::string& game_id) {
    for (const ModTarget& target : package.targets)
        if (target.game_id == game_id || target.game_id == "*") return true;
    return false;
}

// Gives each selected HD texture plugin for this game a default pack folder when its package
// declares a folder-type "pack" resource and no path is set yet. Problems are printed and skipped,
// so a folder that cannot be made does not stop initialisation.
void create_texture_pack_defaults(RuntimeMods& rt) {
    const fs::path relative =
        fs::path("texture-packs") / texture_pack_folder_name(rt.runtime_game_id);
    for (const auto& [package_id, selection] : rt.manager.selections) {
        const ModPackage* package = rt.manager.selected_package(package_id);
        if (package == nullptr || package->targets.empty() ||
            !targets_game(*package, rt.runtime_game_id))
            continue;
        for (const ModPlugin& plugin : package->plugins) {
            if (plugin.id != kHdTexturePlugin) continue;
            // A path that already exists for this feature wins; the default must not replace the
            // player's choice.
            if (!rt.manager.feature_resource_path(package_id, plugin.feature, "pack").empty())
                continue;
            bool has_folder_pack = false;
            for (const ModResource& resource : package->resources)
                if (resource.feature == plugin.feature && resource.id == "pack" &&
                    (resource.format == "folder" || resource.format == "directory"))
                    has_folder_pack = true;
            if (!has_folder_pack) continue;
            std::string message;
            if (!rt.manager.set_generated_feature_resource_default(package_id, plugin.feature,
                                                                   "pack", relative, &message)) {
                std::fprintf(stderr, "fenwarp: texture pack folder: %s\n", message.c_str());
                continue;
            }
            // Asked again after the default is stored, so the subfolders are made where the
            // manager resolves the relative path.
            const fs::path pack =
                rt.manager.feature_resource_path(package_id, plugin.feature, "pack");
            for (const char* sub : {"replacements", "dumps"}) {
                std::error_code ec;
                fs::create_directories(pack / sub, ec);
                if (ec) {
                    std::fprintf(stderr, "fenwarp: texture pack folder: %s\n",
                                 ec.message().c_str());
                    // One message per pack is enough: if the first subfolder fails, the second is
                    // not tried.
                    break;
                }
            }
        }
    }
}

} // namespace

RuntimeMods& runtime_mods() {
    static RuntimeMods runtime;
    return runtime;
}

RuntimeModsHooks& runtime_hooks() {
    static RuntimeModsHooks hooks;
    return hooks;
}

bool runtime_fail(std::string* error) {
    if (error) *error = runtime_mods().last_error;
    return false;
}

// Stores the message before copying it out, so the caller's text and mod_runtime_last_error agree
// even when `error` is null.
bool runtime_fail(std::string* error, const std::string& message) {
    runtime_mods().last_error = message;
    return runtime_fail(error);
}

void reset_live_option_overrides() {
    runtime_hooks().live_option_values.clear();
}

// Returns the runtime to its empty state, then loads the catalog and selections for one game.
// Since `initialized` turns true only at the very end, an early failure leaves a runtime that
// other entries treat as not initialised.
bool mod_runtime_initialize(const fs::path& root, const std::string& game_id, uint32_t entry,
                            const fs::path& exe_path, std::string* error) {
    RuntimeModsHooks& hooks = runtime_hooks();
    // The mounted-disc callbacks are dropped here, so the host has to set them after
    // initialisation, not before. The progress hook is not touched and stays in force.
    hooks.disc_request_provider = nullptr;
    hooks.disc_request_owner = nullptr;
    hooks.mounted_disc_path = nullptr;
    hooks.mounted_disc_index = nullptr;
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_options_identity("");
    RuntimeMods& rt = runtime_mods();
    netplay_forget_offline_manager();
    hooks.session_plan_fp.clear();

    rt.manager.set_root({});
    clear_function_entry_hooks();
    // Extents point into plan resource bytes or into disc_file_payloads without owning them. They
    // are emptied before the payloads and the resolution, so no entry outlives the bytes it refers
    // to.
    rt.disc_extents.clear();
    rt.derived_disc_patches.clear();
    rt.disc_file_payloads.clear();
    rt.audio_tracks.clear();
    rt.extent_base_sector = 0;
    psx_mod_clear_function_replacements();

    rt.resolution = ModResolution{};
    rt.plan_installed = false;
    reset_live_option_overrides();
    rt.requested_plan = ModResolution{};
    rt.raw_write_index.clear();
    rt.user_write_index.clear();
    rt.raw_overlay_index.clear();
    rt.user_overlay_index.clear();
    rt.runtime_game_id.clear();
    rt.last_error.clear();
    rt.exe_digest.clear();
    rt.disc_digest.clear();
    rt.digest_disc_path.clear();
    rt.derived_disc_path.clear();
    // Zero while the state is rebuilt; the real trigger address is set further down, once the new
    // root is in place.
    g_mod_dispatch_trigger = 0;
    rt.initialized = false;
    rt.main_writes_settled = false;
    rt.main_writes_rejected = false;
    rt.disc_patches_enabled = false;
    rt.disc_plan_rejected = false;
    rt.own_view_plan = false;
    rt.current_plugin = nullptr;
    rt.current_cpu = nullptr;

    rt.manager.set_root(root);
    rt.manager.ignored_ids.clear();
    rt.runtime_game_id = game_id;
    g_mod_dispatch_trigger = entry & kPhysicalAddressMask;

    // The scan comes first and load_state runs only if it succeeds. Either failure returns with
    // `initialized` still false.
    if (!rt.manager.scan(&rt.last_error) || !rt.manager.load_state(&rt.last_error))
        return runtime_fail(error);

    std::string message;
    // The settings file is looked up beside the mods folder: root "data/mods" gives
    // "data/settings.toml". A failed migration is only printed, because the mods can run without
    // the old settings.
    if (!migrate_legacy_video_settings(rt.manager, root.parent_path() / "settings.toml", &message))
        std::fprintf(stderr, "fenwarp: %s\n", message.c_str());
    for (const std::string& warning : rt.manager.warnings)
        std::fprintf(stderr, "fenwarp: mod manifest ignored: %s\n", warning.c_str());
    // These selections are reported, not removed, so they can apply again if the catalog later
    // contains their package.
    for (const std::string& id : rt.manager.dormant_selections())
        std::printf("fenwarp: mod selection kept but inactive: %s is not in this build's mod "
                    "catalog\n",
                    id.c_str());
    create_texture_pack_defaults(rt);

    // An executable that cannot be measured is not fatal. The digest stays empty for resolve to
    // judge, and the error is cleared so that a successful initialisation leaves no message
    // behind.
    if (!disc_content_sha256(exe_path.string(), rt.exe_digest, &rt.last_error)) {
        rt.exe_digest.clear();
        rt.last_error.clear();
    }
    rt.initialized = true;
    return true;
}

const std::string& mod_runtime_fingerprint() {
    return runtime_mods().resolution.fingerprint;
}

const fs::path& mod_runtime_root() {
    return runtime_mods().manager.root;
}

const fs::path& mod_runtime_effective_disc_path() {
    return runtime_mods().derived_disc_path;
}

const std::string& mod_runtime_last_error() {
    return runtime_mods().last_error;
}

// Initialisation clears this value, so it must be set after mod_runtime_initialize to last.
void mod_runtime_set_session_plan_fp(const std::string& fingerprint) {
    runtime_mods();
    runtime_hooks().session_plan_fp = fingerprint;
}

const std::string& mod_runtime_session_plan_fp() {
    return runtime_hooks().session_plan_fp;
}

bool measured_disc_digest(const fs::path& path, std::string& digest, std::string* error) {
    HostLaunchTimingScope timing(kLaunchDiscHash);
    // An empty path names no disc, so the attempt is timed but not counted as a measurement.
    if (!path.empty()) psx_mod_counter_add("startup.disc_hash", 1);
    const bool ok = disc_content_sha256(path.string(), digest, error);
    timing.mark_ok(ok);
    return ok;
}

bool preparation_continues(float fraction, const std::string& text, std::string* error) {
    // Both a null pointer and an empty std::function mean that nobody is listening, and the work
    // goes on. Calling an empty function would throw.
    if (active_prepare_progress == nullptr || !*active_prepare_progress) return true;
    if ((*active_prepare_progress)(fraction, text)) return true;
    if (error) *error = "Preparation canceled.";
    return false;
}

// Remembers the digest of state.toml under its full path, replacing an earlier entry. When the
// file cannot be read it returns false and keeps the old entry.
bool record_selection_file() {
    RuntimeMods& rt = runtime_mods();
    const fs::path state = rt.manager.root / "state.toml";
    std::string digest;
    if (!disc_content_sha256(state.string(), digest, nullptr)) return false;
    rt.selection_files[state] = "sha256:" + digest;
    return true;
}

} // namespace FenwarpV4

// Unlike the mounted-disc callbacks, this hook survives a later mod_runtime_initialize.
void mod_runtime_set_progress_hook(void (*hook)()) {
    FenwarpV4::runtime_mods();
    FenwarpV4::runtime_hooks().progress_hook = hook;
}

void mod_runtime_set_mounted_disc_resolver(const char* (*path)(), int (*index)()) {
    FenwarpV4::runtime_mods();
    FenwarpV4::runtime_hooks().mounted_disc_path = path;
    FenwarpV4::runtime_hooks().mounted_disc_index = index;
}

void mod_runtime_register() {
    // Static because only its address is handed over, so the table must outlive this call. The
    // fingerprint entry is a lambda without captures, which converts to a function pointer and
    // returns a copy of the string instead of a reference.
    static constexpr ModRuntimeHooks kHooks = {
        .on_vblank = mod_runtime_on_vblank,
        .on_trigger_dispatch = mod_runtime_on_trigger_dispatch,
        .context_save = mod_runtime_function_entry_context_save,
        .context_restore = mod_runtime_function_entry_context_restore,
        .texture_bank_pixels = mod_texture_bank_pixels,
        .texture_bank_batchable = mod_texture_bank_batchable,
        .texture_packet_bank = mod_texture_packet_bank,
        .texture_packet_precision = mod_texture_packet_precision,
        .netplay_is_active = psx_mod_netplay_is_active,
        .netplay_requires_texture_banks = psx_mod_netplay_requires_texture_banks,
        .func_override_count = func_override_count,
        .func_override_get_ex = func_override_get_ex,
        .counters_snapshot = psx_mod_counters_snapshot,
        .run_command = psx_mod_run_command,
        .function_entry = psx_mod_function_entry,
        .dispatch_guest_function = psx_mod_dispatch_guest_function,
        .instruction = psx_mod_instruction,
        .memory_address = psx_mod_memory_address,
        .try_function_replacement = psx_mod_try_function_replacement,
        .function_entry_active = psx_mod_function_entry_active,
        .host_output_scope = psx_mod_host_output_scope,
        .read_byte = psx_mod_read_byte,
        .counter_add = psx_mod_counter_add,
        .fingerprint = [] { return FenwarpV4::mod_runtime_fingerprint(); },
        .disc_read_scope_open = FenwarpV4::mod_disc_read_scope_open,
        .disc_read_scope_close = FenwarpV4::mod_disc_read_scope_close,
        .disc_file_extent = psx_mod_disc_file_extent,
        .read_disc_file_sectors = FenwarpV4::mod_runtime_read_disc_file_sectors,
    };
    mod_hooks_set(&kHooks);
}
