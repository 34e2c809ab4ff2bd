// Files and folders: crash-safe replacement, moves that never overwrite, exclusive creation,
// stable folder listings and the per-user folders. Every call reports failure as false with a
// sentence in `error` (when given) naming the path and the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Replaces the content of `path` so that a crash or a failure at any point leaves either the old
// file whole or the new one: the bytes go to a sibling temporary file that is flushed to disk,
// closed and renamed over the target, then the folder is flushed. The temporary is removed on any
// failure. An existing target keeps its permission bits; when `path` is a symbolic link the file
// it points to is replaced (the temporary is written beside that file) and the link stays.
// Also false when the new content is in place but the folder could not be flushed, since the
// replacement may then not survive a crash.
bool platform_fs_replace_file(const std::string& path, const void* data, size_t size,
                              std::string* error = nullptr);

// Removes the temporaries that platform_fs_replace_file leaves beside a target when its process
// is killed mid-write: regular files named "<target>.tmp.<pid>.<n>" (pid and n decimal) whose
// process <pid> no longer runs, in each of `folders` and in the folders of `subfolders` inside
// each of them. Anything else is left alone. Returns how many were removed; their paths go to
// `removed` when given.
int platform_fs_remove_stale_temps(const std::vector<std::string>& folders,
                                   const std::vector<std::string>& subfolders,
                                   std::vector<std::string>* removed = nullptr);

// The same sweep in one folder, for the temporaries of the targets that `own_target` accepts
// (it is given the "<target>" part of the name): a store that writes a few known files beside
// the player's other files removes only its own.
int platform_fs_remove_stale_temps_of(const std::string& dir,
                                      const std::function<bool(std::string_view)>& own_target,
                                      std::vector<std::string>* removed = nullptr);

// Moves `from` over `to` (replacing it) and flushes the folder entry to disk, so that the move
// survives a crash once this returns true.
bool platform_fs_rename_replace(const std::string& from, const std::string& to,
                                std::string* error = nullptr);

// Renames `from` to `to` only when `to` does not exist yet; fails when it does. On failure
// `error_number` (when given) receives the system's error code, EEXIST for an existing `to`.
bool platform_fs_move_noreplace(const std::string& from, const std::string& to,
                                std::string* error = nullptr, int* error_number = nullptr);

// Creates `path` for writing only when it does not exist yet. Null on failure (including an
// existing file); the stream is binary and its descriptor is closed on exec.
FILE* platform_fs_create_exclusive(const std::string& path, std::string* error = nullptr);

// Flushes a stream's buffer and then its file's data to disk; false when either fails.
bool platform_fs_sync_stream(FILE* file);

struct PlatformDirEntry {
    std::string name;
    bool is_dir = false;
};

// The entries of `dir` whose names match the shell `pattern` (fnmatch, "*" for all), without "."
// and "..", sorted by byte value: Linux folder order is not stable between runs.
bool platform_fs_list_dir(const std::string& dir, const std::string& pattern,
                          std::vector<PlatformDirEntry>& entries, std::string* error = nullptr);

// The per-user folder for caches ($XDG_CACHE_HOME, else ~/.cache) and for data ($XDG_DATA_HOME,
// else ~/.local/share). Not created here.
bool platform_fs_cache_dir(std::string& out, std::string* error = nullptr);
bool platform_fs_data_dir(std::string& out, std::string* error = nullptr);

// Creates a new private (0700) folder for throw-away files under $TMPDIR or /tmp, its name
// starting with `prefix`.
bool platform_fs_make_temp_dir(const std::string& prefix, std::string& out,
                               std::string* error = nullptr);

// The running program's file (/proc/self/exe) and the folder that holds it.
bool platform_fs_exe_path(std::string& out, std::string* error = nullptr);
bool platform_fs_exe_dir(std::string& out, std::string* error = nullptr);

// Whether a file found outside the program's own folder may be trusted to name programs to run:
// the file and its folder both owned by the running user or root and writable by neither group
// nor others. platform_fs_check_trusted also prints "fenwarp: not trusting <path> for <purpose>:
// ..." on standard error when it refuses.
bool platform_fs_owner_trusted(const std::string& path);
bool platform_fs_check_trusted(const std::string& path, const char* purpose);

// The volume that holds `path` (an existing file or folder): its device number and whether it is a
// network file system (NFS, SMB, CIFS, SMB2, 9P, AFS, Ceph, Coda, NCP). FUSE counts as local.
bool platform_fs_volume(const std::string& path, uint64_t* device, bool* network);

// Whether `path` is a folder itself, not a symbolic link to one.
bool platform_fs_is_real_dir(const std::string& path);
