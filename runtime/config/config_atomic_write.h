// Crash-safe replacement of a whole file, for every file that a later run reads back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace psx {

// Replaces the destination's content through a sibling temporary file moved over it; the
// destination keeps its old content whenever the result is false. An existing file keeps its
// permission bits, and a symbolic link keeps pointing at the replaced file. The destination's
// folder must exist. On failure `error` (when not null) gets "destination has no filename",
// "temporary write failed" or "atomic replace failed"; success leaves it untouched.
bool atomic_write_file(const std::filesystem::path& destination, std::string_view content,
                       std::string* error);

} // namespace psx
