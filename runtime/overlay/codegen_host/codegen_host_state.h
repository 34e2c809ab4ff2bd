// The code-generation host's module state: filled by the set-up step once per run on the main
// thread, then read and updated by the launcher callbacks, one at a time.
#pragma once

#include "config/config_launcher_records.h"
#include "overlay/codegen_host/codegen_host_config.h"

#include <array>
#include <string>
#include <vector>

// At most this many discs of a set are listed and handed to the launcher.
constexpr size_t kCodegenMaxDiscs = 8;
// The longest toolchain repair note kept (terminating NUL included).
constexpr size_t kCodegenNoteBytes = 320;

struct CodegenHostState {
    const CodegenHostConfig* cfg = nullptr;
    bool ready = false;
    // The pending relaunch starts the rebuild helper rather than the recorded program.
    bool relaunch_is_helper = false;
    std::string helper_path;
    std::string project_root;
    std::string cli_path;
    std::string game_toml;
    std::string build_dir;
    std::string exe_path;
    std::string toolchain_bin;
    // A bin folder the generator reported; searched first.
    std::string cli_toolchain_bin;
    std::string python;
    std::string display;
    std::string cmake_target;
    std::string exe_basename;
    std::vector<std::string> disc_paths;
    std::string wizard_bios;
    bool wizard_bios_explicit = false;
    std::vector<std::string> wizard_discs;
    std::array<RecompLauncherCDisc, kCodegenMaxDiscs> disc_roster{};
    std::string tc_repair_note;
    std::string loop_breaker_note;
};

CodegenHostState& codegen_host_state();
