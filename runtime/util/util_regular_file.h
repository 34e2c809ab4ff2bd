// Files named by outside input (disc images, their track files, cue sheets) are read only when
// they are regular files. The open never waits: a named pipe or a device is opened without
// blocking, found out on the opened descriptor and closed before anything is read, so no path can
// stall the program, and nothing can take the file's place between the check and the reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

struct UtilFileCloser {
    void operator()(std::FILE* file) const;
};
using UtilFile = std::unique_ptr<std::FILE, UtilFileCloser>;

// What `path` names when it is there but is not a regular file, in words ("a named pipe"); null
// for a regular file and for a path that does not exist or cannot be examined.
const char* util_path_kind(const std::filesystem::path& path);

// `path` open for binary reading when it is a regular file, its size in `size` (when given).
// Null otherwise; `kind` (when given) then names what the path is when it is there but is not a
// regular file, and is null when the path cannot be opened at all.
UtilFile util_open_regular_file(const std::filesystem::path& path, uint64_t* size,
                                const char** kind);

// Reads `size` bytes at `offset`; false on a failed seek or a short read. The file's error and
// end-of-file marks are cleared either way, so the next read works.
bool util_read_at(std::FILE* file, uint64_t offset, void* dest, size_t size);
