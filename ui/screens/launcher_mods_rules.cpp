/*
 * Matches mod packages against a search text and turns folder paths into file URLs. Both text
 * matches go through one ASCII-only fold, so a package match is a substring search over its joined
 * fields. Opening a folder has two stages: the path is made absolute and checked on disk, then
 * handed to a purely textual conversion that does not touch the disk.
 */
#include "screens/launcher_mods_rules.h"

#include "launcher/launcher_mod_provider.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace rui {

namespace {

constexpr const char* kNoFolder = "No folder selected.";
constexpr const char* kMissingFolder = "The selected folder does not exist.";
constexpr const char* kInvalidFolder = "Invalid folder path: ";
constexpr const char* kHexDigits = "0123456789ABCDEF";

std::string folded(std::string text) {
    // Bytes outside A-Z pass unchanged, so UTF-8 text stays intact, but accented letters match
    // only in the same case.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool is_slash(char c) {
    return c == '/' || c == '\\';
}

bool url_plain(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

} // namespace

bool mod_text_contains(const std::string& haystack, const char* needle) {
    if (!needle || !needle[0]) return true;
    return folded(haystack).find(folded(needle)) != std::string::npos;
}

bool mod_text_matches(const char* search, const RecompLauncherCModPackage& package) {
    if (!search || !search[0]) return true;
    // The joining spaces let one search span two fields: name "Foo" and id "bar" match "foo bar".
    const std::string haystack = std::string(package.name) + " " + package.id + " " +
                                 package.author + " " + package.description;
    return mod_text_contains(haystack, search);
}

std::string launcher_directory_path_url(const std::string& path) {
    // Backslashes are not separators for std::filesystem here: turn them into slashes first so
    // that a Windows path normalises the same way.
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string s = std::filesystem::path(slashed).lexically_normal().generic_string();
    // Normalising may collapse the two leading slashes of a network path, so the original path
    // decides whether they are put back: "/host/a" gains one slash, "host/a" two.
    if (path.size() >= 2 && is_slash(path[0]) && is_slash(path[1])) {
        if (s.rfind("//", 0) != 0) s.insert(0, s.rfind("/", 0) == 0 ? "/" : "//");
    }
    std::string url;
    if (s.rfind("//", 0) == 0)
        url = "file:";
    else if (s.rfind("/", 0) == 0)
        url = "file://";
    else
        url = "file:///";
    for (size_t i = 0; i < s.size(); ++i) {
        // Unsigned, so that the high digit of a byte above 127 is an index from 0 to 15.
        const auto c = static_cast<unsigned char>(s[i]);
        const bool drive_colon = i == 1 && c == ':' && i + 1 < s.size() && s[i + 1] == '/';
        if (url_plain(c) || drive_colon) {
            url += static_cast<char>(c);
        } else {
            // A space, 0x20, becomes "%20".
            url += '%';
            url += kHexDigits[c >> 4];
            url += kHexDigits[c & 0xF];
        }
    }
    return url;
}

bool launcher_directory_url(const char* path_text, std::string* url, std::string* error) {
    url->clear();
    error->clear();
    if (!path_text || !path_text[0]) {
        *error = kNoFolder;
        return false;
    }
    // The disk queries report through `ec`, but building the path and converting it to a string
    // can still throw.
    try {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(path_text, ec);
        if (ec) {
            *error = ec.message();
            return false;
        }
        // A missing path is no error of the system's here; only then is it asked for a folder.
        const bool exists = std::filesystem::exists(absolute, ec);
        // The last test of `ec` comes after the directory query has set it, so a failure there is
        // reported in the system's words.
        if (!ec && exists && std::filesystem::is_directory(absolute, ec) && !ec) {
            *url = launcher_directory_path_url(absolute.string());
            return true;
        }
        *error = ec ? ec.message() : kMissingFolder;
        return false;
    } catch (const std::exception& e) {
        url->clear();
        *error = std::string(kInvalidFolder) + e.what();
        return false;
    }
}

} // namespace rui
