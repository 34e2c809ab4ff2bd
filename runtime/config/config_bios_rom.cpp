/*
 * Turns a configured image path into an existing file by falling back from the exact name to a
 * token match. resolve_bios_rom derives the token from the name that failed and passes it to
 * find_in_folder, which accepts the first listed entry that bios_name_matches approves. An
 * unsuccessful search is not an error here, so the original path comes back.
 */
#include "config/config_bios_rom.h"

#include <optional>
#include <system_error>
#include <vector>

#include "platform/platform_fs.h"

namespace FenwarpV4 {

namespace fs = std::filesystem;

namespace {

std::string upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The first matching regular file of `folder`; `folder` empty means the current folder, and the
// result then stays relative like the path it came from.
std::optional<fs::path> find_in_folder(const fs::path& folder, const std::string& token) {
    std::vector<PlatformDirEntry> entries;
    if (!platform_fs_list_dir(folder.empty() ? "." : folder.string(), "*", entries))
        return std::nullopt;
    for (const PlatformDirEntry& entry : entries) {
        if (entry.is_dir) continue;
        const fs::path candidate = folder / entry.name;
        std::error_code ec;
        // The error-code overload makes an unreadable entry a skipped one instead of an exception.
        const bool regular = fs::is_regular_file(candidate, ec);
        if (ec || !regular) continue;
        if (bios_name_matches(candidate, token)) return candidate;
    }
    return std::nullopt;
}

} // namespace

std::string bios_model_token(const fs::path& path) {
    const std::string stem = path.stem().string();
    // The stem "SCPH-1001" gives "1001"; one ending in "-" gives an empty token, which
    // bios_name_matches refuses.
    const size_t dash = stem.rfind('-');
    return upper_ascii(dash == std::string::npos ? stem : stem.substr(dash + 1));
}

bool bios_name_matches(const fs::path& path, const std::string& token) {
    if (token.empty()) return false;
    const std::string ext = upper_ascii(path.extension().string());
    return (ext == ".BIN" || ext == ".ROM") && bios_model_token(path) == token;
}

fs::path resolve_bios_rom(const fs::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return path;
    const std::string token = bios_model_token(path);
    const fs::path folder = path.parent_path();
    if (auto found = find_in_folder(folder, token)) return *found;
    // For a bare file name the folder is empty, so this searches the relative folder "bios".
    if (auto found = find_in_folder(folder / "bios", token)) return *found;
    return path;
}

} // namespace FenwarpV4
