// The Mods page's rules without a window: the package search and the URLs that open a folder in
// the system's file browser.
#pragma once

#include <string>

struct RecompLauncherCModPackage;

namespace rui {

// True when `search` is empty or occurs, ASCII letters folded to lower case, in the package's
// name, id, author and description joined with single spaces.
bool mod_text_matches(const char* search, const RecompLauncherCModPackage& package);
// True when `needle`, folded as above, occurs in `haystack` folded the same way.
bool mod_text_contains(const std::string& haystack, const char* needle);
// The file URL of an absolute folder path: separators as '/', a network path as "//host/...",
// drive letters kept, every other byte outside [A-Za-z0-9-._~/] percent-encoded.
std::string launcher_directory_path_url(const std::string& path);
// The URL of an existing folder into `url`, or the reason it cannot be opened into `error`.
bool launcher_directory_url(const char* path_text, std::string* url, std::string* error);

} // namespace rui
