// The start-up worker: while the launcher is open it prepares what guest code loaded at run time
// (overlays) needs: the capture file, the native shard loader, the toolchain beside the program
// and the command that compiles captures into shards.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The worker's inputs, owned by start-up and unchanged until the worker is joined.
struct StartupWorkerInput {
    std::string argv0;
    std::filesystem::path project_root;
    std::string serial;
    bool capture_history = false;
    std::string capture_persist_dir;
    uint32_t config_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend;
    std::filesystem::path game_toml; // empty when start-up has none
    std::optional<std::string> gcc_command;
    std::optional<std::string> tcc_command;
};

// The capture settings and the folder their relative values are resolved against.
struct OverlayCaptureSettings {
    std::string captures;
    std::string capture_root;
    std::filesystem::path base;
};

// Reads PSX_OVERLAY_CAPTURES and PSX_OVERLAY_CAPTURE_ROOT from a settings file ("KEY = value"
// lines, "#" comments, optional quotes; at most the first 64 KiB); false when it cannot be read.
bool read_overlay_settings_file(const std::filesystem::path& file, OverlayCaptureSettings& out);
// The first line of the toolchain's compiler.txt, trailing blanks and line ends removed, when it
// names an existing file; else empty.
std::filesystem::path toolchain_gcc_path(const std::filesystem::path& toolchain);
// The arguments joined for /bin/sh -c: an argument of letters, digits and _@%+=:,./- stays bare,
// any other (or an empty one) goes in double quotes with a backslash before each ", \, $ and `.
std::string shell_command_line(const std::vector<std::string>& args);

// The job; raises std::runtime_error when the capture service refuses even the fallback file.
void startup_worker_run(const StartupWorkerInput& in);
// The text of what the worker raised: a standard exception's own, else "unknown exception".
std::string startup_worker_error_text(const std::exception_ptr& error);
