/*
 * Keeps the launcher window's size in a small text file next to the host's config file. A caller
 * first forms the path from the config path, then passes it to the read and the write. Reading
 * sets the defaults first and replaces them only when width and height both parse, so a damaged
 * file cannot give a mixed size.
 */
#include "launcher/launcher_window_size.h"

#include "config/config_atomic_write.h"
#include "launcher/launcher_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr const char* kFileName = "launcher-window.ini";
constexpr const char* kWidthKey = "logical_width=";
constexpr const char* kHeightKey = "logical_height=";
constexpr const char* kHeader = "# Launcher dimensions in logical UI units.";
// The longest folder part the size file's path is formed in.
constexpr size_t kMaxFolderBytes = 1004;
// Lines are read up to this many bytes.
constexpr size_t kLineBytes = 256;

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A decimal value with leading blanks, followed only by blanks and line ends.
std::optional<int> parse_size(const char* text) {
    errno = 0;
    // `end` shows where the number stopped: "880\r\n" passes, "880px" fails the blank check below,
    // and a text without digits leaves `end` at its start.
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno == ERANGE || end == text) return std::nullopt;
    if (std::strspn(end, " \t\r\n") != std::strlen(end)) return std::nullopt;
    if (value < kLauncherMinSize || value > kLauncherMaxSize) return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

bool launcher_window_size_valid(int value) {
    return value >= kLauncherMinSize && value <= kLauncherMaxSize;
}

bool launcher_window_size_path(const char* config_ini_path, char* out, size_t cap) {
    if (!config_ini_path || !config_ini_path[0]) return false;
    const char* slash = std::strrchr(config_ini_path, '/');
    const char* backslash = std::strrchr(config_ini_path, '\\');
    const char* sep = slash > backslash ? slash : backslash;
    // The count includes the separator, so the file name follows directly; without a separator it
    // is 0 and the bare file name results.
    const size_t folder = sep ? static_cast<size_t>(sep - config_ini_path) + 1 : 0;
    // 1,004 folder bytes, the 19 of the file name and the terminator make exactly 1,024.
    if (folder > kMaxFolderBytes) return false;
    const int n =
        std::snprintf(out, cap, "%.*s%s", static_cast<int>(folder), config_ini_path, kFileName);
    return n > 0 && static_cast<size_t>(n) < cap;
}

void launcher_window_size_read(const char* path, int* width, int* height) {
    *width = kLauncherDefaultWidth;
    *height = kLauncherDefaultHeight;
    LauncherFile f = launcher_file_open(path, "r");
    if (!f) return;
    std::optional<int> w, h;
    char line[kLineBytes];
    // The last line of a key counts, even a bad one: a width of 900 followed by a width of "x"
    // leaves no width, and both defaults stay.
    while (std::fgets(line, sizeof(line), f.get())) {
        if (starts_with(line, kWidthKey))
            w = parse_size(line + std::strlen(kWidthKey));
        else if (starts_with(line, kHeightKey))
            h = parse_size(line + std::strlen(kHeightKey));
    }
    if (w && h) {
        *width = *w;
        *height = *h;
    }
}

// Writes the numbers unchecked; one outside the valid range makes the next read fall back to both
// defaults.
void launcher_window_size_write(const char* path, int width, int height) {
    const std::string text = std::string(kHeader) + "\n" + kWidthKey + std::to_string(width) +
                             "\n" + kHeightKey + std::to_string(height) + "\n";
    psx::atomic_write_file(path, text, nullptr);
}
