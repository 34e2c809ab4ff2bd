#include "launcher/launcher_sidecars.h"

#include "config/config_atomic_write.h"
#include "launcher/launcher_file.h"
#include "platform/platform_fs.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace {

// A sidecar path of this many bytes or more is not written.
constexpr size_t kSidecarWritePathBytes = 1100;
// A drive path: a letter, ':' and at least one more character.
constexpr size_t kDrivePathMin = 3;

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool has_separator(const char* text) {
    return std::strchr(text, '/') || std::strchr(text, '\\');
}

bool opens(const char* path) {
    LauncherFile f = launcher_file_open(path, "rb");
    return f != nullptr;
}

// The first line of `path`, line ends removed, when it names a file that opens.
bool read_candidate(const char* path, char* out) {
    LauncherFile f = launcher_file_open(path, "r");
    if (!f) return false;
    char line[kLauncherSidecarPathBytes] = {};
    if (!std::fgets(line, sizeof(line), f.get())) return false;
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n'))
        line[--n] = '\0';
    if (n == 0 || !opens(line)) return false;
    std::memcpy(out, line, n + 1);
    return true;
}

} // namespace

bool lps_streq_ci(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    return *a == *b;
}

bool lm_cache_candidate_path(const char* dir, const char* name, char* out, size_t cap) {
    if (!name || !name[0]) return false;
    const bool as_is = has_separator(name) ||
                       (std::strlen(name) >= kDrivePathMin && name[1] == ':') || !dir || !dir[0];
    const int n =
        as_is ? std::snprintf(out, cap, "%s", name) : std::snprintf(out, cap, "%s/%s", dir, name);
    return n > 0 && static_cast<size_t>(n) < cap;
}

bool lm_try_cached_rom_name(const char* name, char* out) {
    if (!name || !name[0]) return false;
    if (read_candidate(name, out)) return true;
    std::string exe_dir;
    if (!platform_fs_exe_dir(exe_dir) || !has_separator(exe_dir.c_str())) return false;
    char path[kLauncherSidecarPathBytes];
    return lm_cache_candidate_path(exe_dir.c_str(), name, path, sizeof(path)) &&
           read_candidate(path, out);
}

void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value) {
    if (!name || !name[0]) return;
    std::string path = dir && dir[0] ? dir : "";
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += name;
    if (path.size() >= kSidecarWritePathBytes) return;
    if (!value || !value[0]) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return;
    }
    psx::atomic_write_file(path, std::string(value) + "\n", nullptr);
}
