#include "config/config_atomic_write.h"

#include "platform/platform_fs.h"

namespace psx {

bool atomic_write_file(const std::filesystem::path& destination, std::string_view content,
                       std::string* error) {
    if (destination.empty() || !destination.has_filename()) {
        if (error) *error = "destination has no filename";
        return false;
    }
    std::string reason;
    if (platform_fs_replace_file(destination.string(), content.data(), content.size(), &reason))
        return true;
    // Everything before the final rename concerns the temporary file, except the refusal of a
    // target that a file cannot replace (a folder, a device), which is the replace failing.
    const bool rename_failed = reason.rfind("cannot move the new content over", 0) == 0 ||
                               reason.rfind("replaced but", 0) == 0 ||
                               reason.rfind("not a regular file", 0) == 0;
    if (error) *error = rename_failed ? "atomic replace failed" : "temporary write failed";
    return false;
}

} // namespace psx
