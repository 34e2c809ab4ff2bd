/*
 * Reads a file in fixed chunks into a string and sorts the outcome into three results, so that
 * callers can treat an absent file differently from an unreadable one.
 */
#include "launcher/launcher_file_read.h"

#include "launcher/launcher_file.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr size_t kChunkBytes = 4096;

int s_fault = 0;

} // namespace

LauncherRead launcher_file_read(const char* path, std::string* out) {
    out->clear();
    if (path == nullptr || path[0] == '\0') return LauncherRead::kMissing;
    struct stat st {};
    if (s_fault != 0 && ::stat(path, &st) == 0) {
        errno = s_fault;
        return LauncherRead::kFailed;
    }
    LauncherFile f = launcher_file_open(path, "rb");
    if (!f) return errno == ENOENT ? LauncherRead::kMissing : LauncherRead::kFailed;
    char chunk[kChunkBytes];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0)
        out->append(chunk, got);
    // fread returns 0 at the end and on an error alike, so ferror decides; on kFailed `out` may
    // hold part of the text.
    return std::ferror(f.get()) ? LauncherRead::kFailed : LauncherRead::kOk;
}

void launcher_file_read_set_fault(int error) {
    s_fault = error;
}
