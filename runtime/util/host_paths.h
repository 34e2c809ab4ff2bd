// The one rule for absolute paths that the whole program shares. On Linux a path is absolute
// when it begins with "/"; "\" is an ordinary character and "X:" is not a drive.
#pragma once

#include <filesystem>
#include <system_error>

namespace FenwarpV4 {

bool host_path_is_absolute(const std::filesystem::path& path);

// The path itself (error cleared) when absolute; else its absolute form against the current
// folder, failures reported through `ec`.
std::filesystem::path host_absolute(const std::filesystem::path& path, std::error_code& ec);

// The path resolved against `base` and made absolute; "." and ".." are kept as they are.
// Throws std::filesystem::filesystem_error when a still-relative result cannot be made absolute.
std::filesystem::path host_resolve(const std::filesystem::path& base,
                                   const std::filesystem::path& path);

} // namespace FenwarpV4
