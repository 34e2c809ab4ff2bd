// Whole-file reads for the launcher's binding files, which tell a file that does not exist from
// one that exists but cannot be read: only the first may be replaced by defaults.
#pragma once

#include <string>

enum class LauncherRead {
    kOk,
    kMissing, // the file does not exist
    kFailed,  // it exists (or may) but could not be read
};

// Reads the whole file in binary into `out` (cleared first).
LauncherRead launcher_file_read(const char* path, std::string* out);
// Test seam: a non-zero error makes every read of an existing file fail with it; 0 restores
// normal reads.
void launcher_file_read_set_fault(int error);
