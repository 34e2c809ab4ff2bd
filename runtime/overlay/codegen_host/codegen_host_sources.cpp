/*
 * Decides whether a build could find its generated game code and a BIOS backend. The game unit is
 * looked up as a file below the project root, the backend in the registry compiled into this
 * program. codegen_sources_missing ties the two together and first stores the configuration and
 * root in the shared state, which the dispatch check then reads. A separate listing names the
 * units that do exist, for use in messages.
 */
#include "overlay/codegen_host/codegen_host_sources.h"

#include "overlay/codegen_host/codegen_host_discovery.h"
#include "overlay/codegen_host/codegen_host_paths.h"
#include "overlay/codegen_host/codegen_host_state.h"
#include "psx_bios_backend.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <vector>

namespace {

// The BIOS backends a complete build holds, separated by '|'.
constexpr const char* kBiosBackendNames = "OpenBIOS";
constexpr size_t kBackendNameMax = 511;
constexpr const char* kDispatchSuffix = "_dispatch.cpp";

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The comparison is exact, and the caller passes an upper-cased name: "OpenBIOS" is looked up as
// "OPENBIOS", so a registry id matches only in capitals.
bool builtin_backend_named(const std::string& id) {
    for (uint32_t i = 0; i < psx_bios_builtin_registry_count; ++i) {
        const PsxBiosBackend* backend = psx_bios_builtin_registry[i];
        if (backend != nullptr && backend->image != nullptr &&
            backend->image->image_id != nullptr && id == backend->image->image_id)
            return true;
    }
    return false;
}

} // namespace

int codegen_bios_backends_missing() {
    const std::string names = kBiosBackendNames;
    size_t begin = 0;
    // The "<=" lets the last piece through and still ends the loop: with the 8 characters of
    // "OpenBIOS", end is 8 and begin becomes 9. One match is enough for the answer 0.
    while (begin <= names.size()) {
        size_t end = names.find('|', begin);
        if (end == std::string::npos) end = names.size();
        const std::string name = names.substr(begin, end - begin);
        if (!name.empty() && name.size() <= kBackendNameMax && builtin_backend_named(upper(name)))
            return 0;
        begin = end + 1;
    }
    return 1;
}

bool codegen_game_dispatch_missing() {
    const CodegenHostState& s = codegen_host_state();
    std::string path;
    return s.cfg == nullptr ||
           !codegen_join_path(path, kCodegenPathBytes, s.project_root,
                              codegen_game_dispatch(*s.cfg)) ||
           !codegen_is_file(path);
}

int codegen_sources_missing(const CodegenHostConfig* cfg) {
    if (!codegen_config_usable(cfg)) return 0;
    CodegenHostState& s = codegen_host_state();
    // Must be set before codegen_game_dispatch_missing runs, which reports a null configuration as
    // missing.
    s.cfg = cfg;
    if (s.project_root.empty() && !codegen_discover_project_root(*cfg, s.project_root)) return 0;
    if (codegen_game_dispatch_missing()) return 1;
    return codegen_bios_backends_missing();
}

std::string codegen_list_dispatch_units(const std::string& folder, size_t limit) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const size_t suffix = std::char_traits<char>::length(kDispatchSuffix);
            if (name.size() > suffix &&
                name.compare(name.size() - suffix, suffix, kDispatchSuffix) == 0)
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir gives no fixed order; sorting makes the list the same on each run.
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) {
        const std::string next = list.empty() ? name : list + ", " + name;
        // Names are kept whole. With a limit of 20, two names of 14 characters would need 30 with
        // the separator, so only the first is listed.
        if (next.size() > limit) break;
        list = next;
    }
    if (list.empty()) list = std::string("no ") + kCodegenDispatchPattern + " at all";
    return list;
}
