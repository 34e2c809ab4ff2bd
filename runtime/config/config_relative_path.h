// The folder-relative form in which settings and sidecar files store paths.
#pragma once

#include <filesystem>

namespace FenwarpV4 {

// `path` relative to `folder` when it is absolute (host rule) and lies inside the folder
// ("." for the folder itself); otherwise, or when the file system cannot tell, `path` unchanged.
std::filesystem::path relative_to_folder(const std::filesystem::path& path,
                                         const std::filesystem::path& folder);

} // namespace FenwarpV4
