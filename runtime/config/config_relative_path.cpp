/*
 * Shortens an absolute path to its form inside a folder, comparing weakly canonical forms so that
 * symlinks and dot segments do not hide the match.
 */
#include "config/config_relative_path.h"

#include <system_error>

#include "util/host_paths.h"

namespace FenwarpV4 {

namespace fs = std::filesystem;

fs::path relative_to_folder(const fs::path& path, const fs::path& folder) {
    if (path.empty() || folder.empty() || !host_path_is_absolute(path)) return path;
    std::error_code ec;
    const fs::path canonical_folder = fs::weakly_canonical(folder, ec);
    if (ec) return path;
    const fs::path canonical_path = fs::weakly_canonical(path, ec);
    if (ec) return path;
    const fs::path relative = canonical_path.lexically_relative(canonical_folder);
    // With folder /g, /h/a gives ../h/a, so a leading .. means outside; different roots give an
    // empty path.
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return path;
    return relative;
}

} // namespace FenwarpV4
