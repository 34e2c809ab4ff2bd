/*
 * Decides whether a path is absolute by its first character alone, and builds on that test to make
 * other paths absolute against the current folder or a given base.
 */
#include "util/host_paths.h"

namespace FenwarpV4 {

// An empty path counts as relative.
bool host_path_is_absolute(const std::filesystem::path& path) {
    const auto& s = path.native();
    return !s.empty() && s[0] == '/';
}

std::filesystem::path host_absolute(const std::filesystem::path& path, std::error_code& ec) {
    // Cleared first because the early return never reaches std::filesystem::absolute, and an old
    // error would otherwise look like a new one.
    ec.clear();
    if (host_path_is_absolute(path)) return path;
    return std::filesystem::absolute(path, ec);
}

std::filesystem::path host_resolve(const std::filesystem::path& base,
                                   const std::filesystem::path& path) {
    // Joining is purely textual: base "/a" with path "../b" gives "/a/../b".
    std::filesystem::path joined = host_path_is_absolute(path) ? path : base / path;
    if (host_path_is_absolute(joined)) return joined;
    return std::filesystem::absolute(joined);
}

} // namespace FenwarpV4
