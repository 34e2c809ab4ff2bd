// Where the program finds what it keeps beside itself: its own folder, paths anchored on it, the
// upward search for runtime files and the one-line sidecar files "bios.cfg" and "disc.cfg".
#pragma once

#include <filesystem>
#include <string>

// The program's folder: /proc/self/exe's, else APPIMAGE's, else argv0's folder, else ".".
std::filesystem::path exe_dir_from_argv(const char* argv0);
// Empty stays empty; anything else resolved against the program's folder.
std::filesystem::path anchor_on_exe_dir(const char* argv0, const std::filesystem::path& path);
// The first folder from `start` upward that holds `relative`; empty when none does.
std::filesystem::path find_upward(const std::filesystem::path& start,
                                  const std::filesystem::path& relative);
// An existing file or folder named by `text`: absolute, or beside the program or above it.
std::filesystem::path resolve_existing_runtime_path(const char* text, const char* argv0);
std::filesystem::path sidecar_cfg_path(const char* argv0, const char* name);
// The remembered path anchored on the program's folder; empty when nothing is remembered.
std::filesystem::path read_cached_path(const char* argv0, const char* name);
// Replaces the sidecar through a crash-safe replace: the path relative to the program's folder
// when inside it, "/" for every "\", one line feed. A failure stays silent and keeps the old file.
void write_cached_path(const char* argv0, const char* name, const std::filesystem::path& path);
// The same for the sidecar `name` in `folder` (the program's folder above).
std::filesystem::path read_cached_path_in(const std::filesystem::path& folder, const char* name);
void write_cached_path_in(const std::filesystem::path& folder, const char* name,
                          const std::filesystem::path& path);

// Whether a file can be created in `folder` (one is made and removed); false with the system's
// reason in `why`.
bool folder_accepts_files(const std::filesystem::path& folder, std::string* why);
