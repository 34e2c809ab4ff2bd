/*
 * Locates files relative to the program's own folder and keeps remembered paths in small text
 * files. Most functions first get that folder from exe_dir_from_argv and then join, resolve or
 * search from it. The sidecar writer and reader are a pair: both must be given the same folder,
 * because a relative path in the file has meaning only against it. Lookups that find nothing
 * answer with an empty path and not an exception.
 */
#include "startup/startup_paths.h"

#include "config/config_atomic_write.h"
#include "config/config_relative_path.h"
#include "platform/platform_fs.h"
#include "util/host_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The parent folder of `path` made absolute by the host rule; empty when that fails.
fs::path absolute_parent(const fs::path& path) {
    std::error_code ec;
    const fs::path full = FenwarpV4::host_absolute(path, ec);
    return ec ? fs::path() : full.parent_path();
}

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

} // namespace

fs::path exe_dir_from_argv(const char* argv0) {
    std::string dir;
    // The sources are tried in order and the first usable one decides. If the APPIMAGE or argv0
    // path cannot be made absolute, the empty result is returned without trying the next source.
    if (platform_fs_exe_dir(dir) && !dir.empty()) return dir;
    const char* appimage = std::getenv("APPIMAGE");
    if (appimage != nullptr && *appimage != '\0') return absolute_parent(appimage);
    if (argv0 != nullptr && *argv0 != '\0') return absolute_parent(argv0);
    return ".";
}

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& path) {
    if (path.empty()) return {};
    return FenwarpV4::host_resolve(exe_dir_from_argv(argv0), path);
}

// Returns the folder, not the joined path, so callers append `relative` themselves. From /a/b with
// "x/y" it tests /a/b/x/y, /a/x/y and then /x/y.
fs::path find_upward(const fs::path& start_in, const fs::path& relative) {
    std::error_code ec;
    fs::path start = fs::absolute(start_in, ec);
    if (ec) start = fs::current_path(ec);
    // A start that is a file, or does not exist, begins the search at its parent.
    if (!fs::is_directory(start, ec)) start = start.parent_path();
    for (;;) {
        if (entry_exists(start / relative)) return start;
        fs::path parent = start.parent_path();
        // The root is its own parent, so this comparison is what ends the loop there.
        if (parent.empty() || parent == start) return {};
        start = std::move(parent);
    }
}

fs::path resolve_existing_runtime_path(const char* text, const char* argv0) {
    if (text == nullptr || *text == '\0') return {};
    const fs::path path(text);
    // An absolute path is taken or rejected as it stands; the upward search applies to relative
    // text only.
    if (FenwarpV4::host_path_is_absolute(path)) return entry_exists(path) ? path : fs::path();
    const fs::path dir = exe_dir_from_argv(argv0);
    std::error_code ec;
    if (entry_exists(dir / path)) return FenwarpV4::host_absolute(dir / path, ec);
    const fs::path found = find_upward(dir, path);
    if (found.empty()) return {};
    return FenwarpV4::host_absolute(found / path, ec);
}

fs::path sidecar_cfg_path(const char* argv0, const char* name) {
    return exe_dir_from_argv(argv0) / name;
}

fs::path read_cached_path(const char* argv0, const char* name) {
    return read_cached_path_in(exe_dir_from_argv(argv0), name);
}

void write_cached_path(const char* argv0, const char* name, const fs::path& path) {
    write_cached_path_in(exe_dir_from_argv(argv0), name, path);
}

fs::path read_cached_path_in(const fs::path& folder, const char* name) {
    std::ifstream in(folder / name, std::ios::binary);
    if (!in) return {};
    std::string line;
    std::getline(in, line);
    // getline has removed the line feed, but the binary stream keeps the carriage return of a file
    // saved with CRLF, which would become part of the path.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.empty()) return {};
    return FenwarpV4::host_resolve(folder, fs::path(line));
}

void write_cached_path_in(const fs::path& folder, const char* name, const fs::path& path) {
    // A path inside the folder is stored relative, so the entry still resolves after the whole
    // folder is moved.
    std::string text = FenwarpV4::relative_to_folder(path, folder).string();
    std::replace(text.begin(), text.end(), '\\', '/');
    text += '\n';
    psx::atomic_write_file(folder / name, text, nullptr);
}

bool folder_accepts_files(const std::filesystem::path& folder, std::string* why) {
    const std::filesystem::path probe =
        folder / (".write-check-" + std::to_string(static_cast<long>(getpid())));
    // Creating a real file also catches a read-only mount, which permission bits would not show.
    // The process id keeps two running programs apart, and O_EXCL makes the open fail on an
    // existing name, so the unlink below removes only a file made here.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Reads errno straight after the failed open, before another call can change it.
        if (why != nullptr) *why = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}
