/*
 * Replaces, moves, lists and creates files and folders, and locates the user's and the program's
 * own folders. Replacement writes a temporary file beside the target, flushes it and renames it
 * over the target, so a reader opening the name finds either the old content or the new. The
 * temporary's name carries the writer's process id, which lets the clean-up functions at the end
 * recognise leftovers of ended processes. Most failures are reported as false or null, with a
 * sentence in an optional error string.
 */
#include "platform/platform_fs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// The temporaries beside a target are "<target>.tmp.<pid>.<n>".
constexpr std::string_view kTempMarker = ".tmp";
// A process id or a counter: at most 20 digits (64 bits).
constexpr size_t kDecimalDigitsMax = 20;

// Takes the error number as an argument because clean-up calls made before the report may change
// errno.
void set_error(std::string* error, const std::string& what, const std::string& path, int err) {
    if (error != nullptr) *error = what + " '" + path + "': " + std::strerror(err);
}

// Works on the text alone: "a/b" gives "a", "/a" gives "/", and a bare "a" gives ".", so the
// result can be opened as a folder in each case.
std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows a chain of symbolic links to the file they name (which may not exist yet). Relative
// link contents are taken from the link's own folder.
bool follow_links(const std::string& path, std::string& out, std::string* error) {
    std::string current = path;
    // The limit of 40 steps ends a loop such as a -> b -> a, which is then reported as ELOOP.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        // A failed lstat also ends the walk, which is how a link to a file not yet created yields
        // that file's path. Other lstat errors are left for the caller's next call on the path to
        // meet.
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = current;
            return true;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(current.c_str(), target.data(), target.size());
        // readlink cuts long contents without an error, so a completely filled buffer is treated
        // as too long.
        if (n < 0 || static_cast<size_t>(n) >= target.size()) {
            set_error(error, "cannot read the link", current, n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        target.resize(static_cast<size_t>(n));
        // A link "/a/b" containing "c" continues at "/a/c", whatever the working folder is.
        if (target.empty() || target[0] != '/') target = parent_of(current) + "/" + target;
        current = target;
    }
    set_error(error, "cannot follow the link", path, ELOOP);
    return false;
}

// write may take only part of the data or be interrupted by a signal, so the loop advances by what
// was accepted and retries on EINTR. On false, errno holds the cause and part of the data may
// already be in the file.
bool write_all(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool fsync_dir(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    // close may overwrite errno, and callers report the fsync error from it.
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

// A sibling name that no other writer in this or another process picks at the same time.
int create_temp_beside(const std::string& target, std::string& temp_path) {
    // The counter separates threads and repeated calls within one process; the process id
    // separates processes.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = target + std::string(kTempMarker) + "." + std::to_string(getpid()) + "." +
                    std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        // O_EXCL makes creation fail if the name exists. That can happen when an ended process
        // with the same id left a file behind, so EEXIST moves on to the next counter value while
        // any other error returns at once.
        const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// A decimal number as the system writes it: digits only, no leading zero unless it is 0.
bool canonical_decimal(std::string_view text) {
    return !text.empty() && text.size() <= kDecimalDigitsMax &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           (text.size() == 1 || text[0] != '0');
}

// "<target>.tmp.<pid>.<n>" as create_temp_beside names it, with <pid> a process that has ended;
// `target` receives the "<target>" part.
bool stale_temp_name(std::string_view name, std::string_view& target) {
    const size_t last_dot = name.rfind('.');
    if (last_dot == std::string_view::npos || !canonical_decimal(name.substr(last_dot + 1)))
        return false;
    const std::string_view rest = name.substr(0, last_dot);
    const size_t pid_dot = rest.rfind('.');
    if (pid_dot == std::string_view::npos) return false;
    const std::string_view pid_text = rest.substr(pid_dot + 1);
    const std::string_view head = rest.substr(0, pid_dot);
    if (!canonical_decimal(pid_text) || head.size() <= kTempMarker.size() ||
        !head.ends_with(kTempMarker))
        return false;
    const long long pid = std::strtoll(std::string(pid_text).c_str(), nullptr, 10);
    // strtoll saturates on 20-digit input, so such values fail the INT_MAX test. Zero must not
    // reach kill, where it means the whole process group, and this process's own temporaries may
    // still be in use.
    if (pid <= 0 || pid > INT_MAX || pid == getpid()) return false;
    target = head.substr(0, head.size() - kTempMarker.size());
    // Signal 0 only tests for existence. Success or EPERM means that a process with this id
    // exists, so only ESRCH counts as ended.
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool home_dir(std::string& out, std::string* error) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        out = home;
        return true;
    }
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    const int rc = getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found);
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        if (error != nullptr) *error = "cannot find the home folder of the current user";
        return false;
    }
    // pw_dir points into `buffer`, so the text is copied out before the buffer is freed.
    out = found->pw_dir;
    return true;
}

// XDG base folders must be absolute; a relative value is ignored as the XDG rules say.
bool xdg_dir(const char* variable, const char* home_relative, std::string& out,
             std::string* error) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        out = value;
        return true;
    }
    std::string home;
    if (!home_dir(home, error)) return false;
    out = home + "/" + home_relative;
    return true;
}

} // namespace

bool platform_fs_replace_file(const std::string& path, const void* data, size_t size,
                              std::string* error) {
    std::string target;
    // Links are resolved first because rename would replace the link itself and leave the file it
    // names unchanged.
    if (!follow_links(path, target, error)) return false;

    struct stat old {};
    const bool had_target = stat(target.c_str(), &old) == 0;
    // Renaming over a device or pipe would put an ordinary file in its place, so only regular
    // files are replaced.
    if (had_target && !S_ISREG(old.st_mode)) {
        set_error(error, "not a regular file", target, EINVAL);
        return false;
    }

    std::string temp;
    // The temporary shares the target's folder because rename cannot cross file systems.
    const int fd = create_temp_beside(target, temp);
    if (fd < 0) {
        set_error(error, "cannot create a temporary file beside", target, errno);
        return false;
    }
    // `err` is captured by the caller before close and unlink can change errno. `fd_open` is false
    // once close has been called, since the descriptor must not be closed twice.
    auto fail = [&](const char* what, int err, bool fd_open) {
        if (fd_open) close(fd);
        unlink(temp.c_str());
        set_error(error, what, target, err);
        return false;
    };
    // The temporary starts with default permissions, so an existing target's mode bits are carried
    // over before any content is written.
    if (had_target && fchmod(fd, old.st_mode & 07777) != 0)
        return fail("cannot copy the permissions of", errno, true);
    if (!write_all(fd, static_cast<const unsigned char*>(data), size))
        return fail("cannot write the new content of", errno, true);
    // The content must reach the disk before the rename; otherwise a crash could leave the name
    // pointing at an empty or partial file.
    if (fsync(fd) != 0) return fail("cannot flush the new content of", errno, true);
    if (close(fd) != 0) return fail("cannot close the new content of", errno, false);
    if (rename(temp.c_str(), target.c_str()) != 0)
        return fail("cannot move the new content over", errno, false);
    // The rename is durable only once the folder entry itself is on disk.
    if (!fsync_dir(parent_of(target))) {
        // The new content is already in place here, so false does not mean that the old file is
        // still there.
        set_error(error, "replaced but cannot flush the folder of", target, errno);
        return false;
    }
    return true;
}

// Flushes the destination's folder but not the file's content, so a caller that needs the content
// to be durable must flush it before the move, for example with platform_fs_sync_stream.
bool platform_fs_rename_replace(const std::string& from, const std::string& to,
                                std::string* error) {
    if (rename(from.c_str(), to.c_str()) != 0) {
        set_error(error, "cannot move '" + from + "' over", to, errno);
        return false;
    }
    if (!fsync_dir(parent_of(to))) {
        set_error(error, "moved but cannot flush the folder of", to, errno);
        return false;
    }
    return true;
}

// `error_number` is written only on failure and lets the caller tell an existing destination
// (EEXIST) from other causes.
bool platform_fs_move_noreplace(const std::string& from, const std::string& to, std::string* error,
                                int* error_number) {
    auto fail = [&](const std::string& what, const std::string& path, int code) {
        if (error_number != nullptr) *error_number = code;
        set_error(error, what, path, code);
        return false;
    };
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return fail("cannot move '" + from + "' to", to, errno);
    // File systems without RENAME_NOREPLACE: link() also refuses an existing name.
    if (link(from.c_str(), to.c_str()) != 0)
        return fail("cannot move '" + from + "' to", to, errno);
    if (unlink(from.c_str()) != 0) {
        const int saved = errno;
        // With the old name still present, the new link is withdrawn so that the file does not
        // stay under two names.
        unlink(to.c_str());
        return fail("cannot remove the old name of", from, saved);
    }
    return true;
}

bool platform_fs_sync_stream(FILE* file) {
    // The order matters: fflush moves the stream's buffer to the kernel, and only then can fsync
    // write it to disk.
    return file != nullptr && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

FILE* platform_fs_create_exclusive(const std::string& path, std::string* error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        set_error(error, "cannot create", path, errno);
        return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int saved = errno;
        close(fd);
        // The file was created by this call, so removing it leaves no empty file to block the next
        // exclusive creation.
        unlink(path.c_str());
        set_error(error, "cannot open a stream on", path, saved);
    }
    return file;
}

bool platform_fs_list_dir(const std::string& dir, const std::string& pattern,
                          std::vector<PlatformDirEntry>& entries, std::string* error) {
    entries.clear();
    DIR* handle = opendir(dir.c_str());
    if (handle == nullptr) {
        set_error(error, "cannot open the folder", dir, errno);
        return false;
    }
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared beforehand.
    errno = 0;
    while (const dirent* entry = readdir(handle)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (fnmatch(pattern.c_str(), name, 0) != 0) continue;
        bool is_dir = entry->d_type == DT_DIR;
        // Some file systems give no entry type, and a link's type says nothing of its target.
        // fstatat follows links, so a link to a folder counts as a folder and a broken link does
        // not.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st {};
            is_dir = fstatat(dirfd(handle), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({name, is_dir});
        // The calls made for this entry may have set errno, which would look like a read error
        // after the last entry.
        errno = 0;
    }
    const int read_error = errno;
    closedir(handle);
    if (read_error != 0) {
        set_error(error, "cannot read the folder", dir, read_error);
        // A partial listing is dropped so that it cannot pass for a complete one.
        entries.clear();
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const PlatformDirEntry& a, const PlatformDirEntry& b) { return a.name < b.name; });
    return true;
}

// With the variable unset and HOME as "/home/u", this gives "/home/u/.cache". The folder is not
// created or checked here.
bool platform_fs_cache_dir(std::string& out, std::string* error) {
    return xdg_dir("XDG_CACHE_HOME", ".cache", out, error);
}

bool platform_fs_data_dir(std::string& out, std::string* error) {
    return xdg_dir("XDG_DATA_HOME", ".local/share", out, error);
}

bool platform_fs_make_temp_dir(const std::string& prefix, std::string& out, std::string* error) {
    const char* base = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, since its meaning would change with the working folder.
    std::string pattern = (base != nullptr && base[0] == '/') ? base : "/tmp";
    pattern += "/" + prefix + "XXXXXX";
    // mkdtemp creates the folder with mode 0700.
    if (mkdtemp(pattern.data()) == nullptr) {
        set_error(error, "cannot create a temporary folder", pattern, errno);
        return false;
    }
    out = pattern;
    return true;
}

bool platform_fs_exe_path(std::string& out, std::string* error) {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // As in follow_links, a full buffer may hold a cut-off path and is refused.
    if (n < 0 || static_cast<size_t>(n) >= buffer.size()) {
        set_error(error, "cannot read", "/proc/self/exe", n < 0 ? errno : ENAMETOOLONG);
        return false;
    }
    buffer.resize(static_cast<size_t>(n));
    out = buffer;
    return true;
}

bool platform_fs_exe_dir(std::string& out, std::string* error) {
    std::string exe;
    if (!platform_fs_exe_path(exe, error)) return false;
    out = parent_of(exe);
    return true;
}

namespace {

// Requires the owner to be the effective user or root and both the group and other write bits to
// be clear: mode 0644 passes, 0664 does not. An entry that cannot be examined fails.
bool trusted_entry(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    const bool owner_ok = st.st_uid == geteuid() || st.st_uid == 0;
    return owner_ok && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool platform_fs_owner_trusted(const std::string& path) {
    // The folder is tested too because write access to it can allow a file to be swapped by
    // rename, whatever the file's own mode.
    return trusted_entry(path) && trusted_entry(parent_of(path));
}

bool platform_fs_check_trusted(const std::string& path, const char* purpose) {
    if (platform_fs_owner_trusted(path)) return true;
    std::fprintf(stderr,
                 "fenwarp: not trusting %s for %s: the file or its folder is owned by another "
                 "user or writable by others\n",
                 path.c_str(), purpose);
    return false;
}

namespace {

// statfs type numbers of the network file systems.
constexpr uint64_t kNetworkFsTypes[] = {
    0x6969,     // NFS
    0x517B,     // SMB
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2
    0x01021997, // 9P
    0x5346414F, // AFS
    0x6B414653, // kAFS
    0x00C36400, // Ceph
    0x73757245, // Coda
    0x564C,     // NCP
};

} // namespace

// Either output pointer may be null, and neither output is written on failure.
bool platform_fs_volume(const std::string& path, uint64_t* device, bool* network) {
    struct stat st {};
    struct statfs fs {};
    if (::stat(path.c_str(), &st) != 0 || ::statfs(path.c_str(), &fs) != 0) return false;
    // f_type is signed on some platforms; going through 32 bits stops a value such as 0xFF534D42
    // from being sign-extended and missing its table entry.
    const uint64_t type = static_cast<uint64_t>(static_cast<uint32_t>(fs.f_type));
    if (device) *device = static_cast<uint64_t>(st.st_dev);
    if (network)
        *network = std::find(std::begin(kNetworkFsTypes), std::end(kNetworkFsTypes), type) !=
                   std::end(kNetworkFsTypes);
    return true;
}

// lstat does not follow links, so a link to a folder answers false.
bool platform_fs_is_real_dir(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int platform_fs_remove_stale_temps_of(const std::string& dir,
                                      const std::function<bool(std::string_view)>& own_target,
                                      std::vector<std::string>* removed) {
    int count = 0;
    std::vector<PlatformDirEntry> entries;
    // The pattern is only a coarse filter; stale_temp_name does the exact check. An unreadable
    // folder counts as having nothing to remove.
    if (!platform_fs_list_dir(dir, "*.tmp.*.*", entries)) return 0;
    for (const PlatformDirEntry& entry : entries) {
        const std::string path = dir + "/" + entry.name;
        std::string_view target;
        struct stat st {};
        // The tests run left to right with unlink last, so a file is removed only after its name,
        // its target and its type have passed. lstat keeps links and folders out, and a failed
        // unlink is not counted.
        if (!stale_temp_name(entry.name, target) || !own_target(target) ||
            lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || unlink(path.c_str()) != 0)
            continue;
        ++count;
        if (removed != nullptr) removed->push_back(path);
    }
    return count;
}

int platform_fs_remove_stale_temps(const std::vector<std::string>& folders,
                                   const std::vector<std::string>& subfolders,
                                   std::vector<std::string>* removed) {
    int count = 0;
    // Accepts every target name, so the folders passed in should be ones where any matching
    // leftover may be deleted.
    const auto any_target = [](std::string_view) { return true; };
    for (const std::string& folder : folders) {
        count += platform_fs_remove_stale_temps_of(folder, any_target, removed);
        // Subfolders are names relative to each folder and are searched one level deep; one that
        // is missing or is a link is skipped.
        for (const std::string& sub : subfolders)
            if (platform_fs_is_real_dir(folder + "/" + sub))
                count += platform_fs_remove_stale_temps_of(folder + "/" + sub, any_target, removed);
    }
    return count;
}
