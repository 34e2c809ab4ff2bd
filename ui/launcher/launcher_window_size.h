// The launcher window's remembered size, "launcher-window.ini" beside the host's config.ini, in
// logical UI units.
#pragma once

#include <cstddef>

inline constexpr int kLauncherDefaultWidth = 1100;
inline constexpr int kLauncherDefaultHeight = 880;
inline constexpr int kLauncherMinSize = 200;
inline constexpr int kLauncherMaxSize = 16384;
// The size file's path buffer.
inline constexpr size_t kLauncherWindowSizePathBytes = 1024;

// The size file's path in the folder of `config_ini_path` (up to its last "/" or "\"; with none,
// the current folder). False for a missing path or a folder longer than the path buffer allows.
bool launcher_window_size_path(const char* config_ini_path, char* out, size_t cap);
// Reads the file: both sizes when the file gives two valid ones, else the defaults.
void launcher_window_size_read(const char* path, int* width, int* height);
// Whether a size is stored (200..16384).
bool launcher_window_size_valid(int value);
// Replaces the file with the three-line form (crash-safe; silent on failure).
void launcher_window_size_write(const char* path, int width, int height);
