// The mod runtime's one state object. Every runtime entry creates it on first use (a
// function-local static), so the order in which entries run never matters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package_manager.h"
#include "mods/mod_resolution.h"
#include "psx_cpu_state.h"

namespace FenwarpV4 {

struct RuntimeMods {
    // Extra data sectors after the disc's end, each stored as 2,336 bytes (no sync, no header).
    struct DiscExtent {
        uint32_t start = 0;
        uint32_t count = 0;
        const uint8_t* data =
            nullptr; // not owned: plan resource bytes or a disc_file_payloads entry
    };
    // Bytes replacing user data at sector × 2,048 + byte.
    struct DerivedDiscPatch {
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
    };
    struct AudioTrack {
        uint32_t start = 0;
        uint32_t count = 0;
        uint32_t stock_start = 0;
        const uint8_t* data = nullptr; // null for a re-mapped stock track
    };
    using DiscIndex = std::map<uint32_t, std::vector<uint64_t>>;

    std::vector<DiscExtent> disc_extents;
    std::vector<DerivedDiscPatch> derived_disc_patches;
    std::vector<std::vector<uint8_t>> disc_file_payloads;
    std::vector<AudioTrack> audio_tracks;
    uint32_t extent_base_sector = 0;
    bool activating_plugins = false;
    ModPackageManager manager;
    ModResolution resolution;
    ModResolution requested_plan;
    // The launcher's view of the selections: resolved after every change, for its diagnostics.
    ModResolution preview_plan;
    DiscIndex raw_write_index;
    DiscIndex user_write_index;
    DiscIndex raw_overlay_index;
    DiscIndex user_overlay_index;
    std::string runtime_game_id;
    std::string last_error;
    // Why the last commit could not measure its disc (the image cannot be read through); empty
    // when it could, or did not need to.
    std::string disc_failure;
    std::string exe_digest;
    std::string disc_digest;
    std::filesystem::path digest_disc_path;
    std::filesystem::path derived_disc_path;
    std::map<std::filesystem::path, std::string> selection_files;
    bool initialized = false;
    bool plan_installed = false;
    bool main_writes_settled = false;
    bool disc_patches_enabled = false;
    bool disc_plan_rejected = false;
    bool own_view_plan = false;
    const ModResolution::Plugin* current_plugin = nullptr;

    // The CPU the current plugin callback runs on (null outside a guest-side callback).
    CPUState* current_cpu = nullptr;
    // Set when the trigger pass refused the plan: a later state load must not write unchecked
    // bytes into an executable the guard already found different.
    bool main_writes_rejected = false;
};

RuntimeMods& runtime_mods();

// Copies the runtime's last error to `error` when given; returns false for tail calls.
bool runtime_fail(std::string* error);
bool runtime_fail(std::string* error, const std::string& message);

} // namespace FenwarpV4

namespace FenwarpV4 {

// Runtime state kept outside the object: host callbacks and the netplay expectation.
struct RuntimeModsHooks {
    int (*disc_request_provider)(int32_t*) = nullptr;
    const ModResolution::Plugin* disc_request_owner = nullptr;
    const char* (*mounted_disc_path)() = nullptr;
    int (*mounted_disc_index)() = nullptr;
    void (*progress_hook)() = nullptr;
    std::string session_plan_fp;
    std::map<std::string, std::string> live_option_values;
};

RuntimeModsHooks& runtime_hooks();

// The preparation progress callback of the preparation running on this thread, or null.
using ModRuntimeProgress = std::function<bool(float, const std::string&)>;
extern thread_local const ModRuntimeProgress* active_prepare_progress;

} // namespace FenwarpV4
