/*
 * Walks the given folders for manifests, gathers the plugin ids they declare, and reports every
 * registry id outside that set as undeclared. The walker collects ids and errors through
 * references to the caller's locals, so one walker serves all roots. A bad root or manifest
 * becomes an error entry and the audit moves on to the next, so one report covers several
 * problems.
 */
#include "mods/mod_plugin_audit.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "mods/mod_package_manager.h"
#include "mods/mod_plugin_registry.h"

namespace FenwarpV4 {

namespace fs = std::filesystem;

namespace {

struct AuditWalk {
    ModPluginAudit& audit;
    std::set<std::string>& declared;

    void read(const fs::path& manifest) {
        ModPackage package;
        std::string error;
        if (!ModPackageManager::read_manifest(manifest, package, &error)) {
            audit.errors.push_back(manifest.string() + ": " + error);
            return;
        }
        ++audit.manifests;
        for (const ModPlugin& plugin : package.plugins)
            declared.insert(plugin.id);
    }

    // Entries in name order so the report is the same on every run. False, with `ec` set, when
    // a folder cannot be listed.
    bool walk(const fs::path& folder, std::error_code& ec) {
        std::vector<fs::path> entries;
        fs::directory_iterator it(folder, ec);
        if (ec) return false;
        // A failed increment turns the iterator into the end iterator, so the loop simply stops;
        // only the check of ec after it tells a partial listing from a complete one.
        for (; it != fs::directory_iterator(); it.increment(ec))
            entries.push_back(it->path());
        if (ec) return false;
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) {
            std::error_code type_ec;
            // symlink_status does not follow links, so a linked folder below a root is not entered
            // and a link cycle cannot recurse forever. The later status call does follow them, so
            // a linked manifest.toml is still read.
            const fs::file_status own = fs::symlink_status(entry, type_ec);
            if (type_ec) continue;
            if (fs::is_directory(own)) {
                if (!walk(entry, ec)) return false;
                continue;
            }
            const fs::file_status target = fs::status(entry, type_ec);
            if (type_ec) continue;
            if (fs::is_regular_file(target) && entry.filename() == "manifest.toml") read(entry);
        }
        return true;
    }
};

} // namespace

ModPluginAudit mod_audit_registered_plugins(const std::vector<fs::path>& roots) {
    ModPluginAudit audit;
    std::set<std::string> declared;
    AuditWalk walker{audit, declared};
    for (const fs::path& root : roots) {
        std::error_code ec;
        if (!fs::is_directory(root, ec)) {
            audit.errors.push_back(root.string() + ": not a directory");
            continue;
        }
        if (!walker.walk(root, ec)) audit.errors.push_back(root.string() + ": " + ec.message());
    }
    audit.declared.assign(declared.begin(), declared.end());
    for (const std::string& id : mod_registered_plugin_ids())
        if (!declared.count(id)) audit.undeclared.push_back(id);
    return audit;
}

int mod_print_plugin_audit(const std::vector<fs::path>& roots, std::FILE* out) {
    const ModPluginAudit audit = mod_audit_registered_plugins(roots);
    std::fprintf(out,
                 "mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n",
                 audit.manifests, audit.declared.size(), mod_registered_plugin_ids().size());
    for (const std::string& error : audit.errors)
        std::fprintf(out, "  manifest error: %s\n", error.c_str());
    for (const std::string& id : audit.undeclared)
        std::fprintf(out, "  UNDECLARED (can never run): %s\n", id.c_str());
    // An empty root list fails even without errors. Roots that hold no manifest pass only when the
    // registry reports no ids.
    const bool pass = !roots.empty() && audit.errors.empty() && audit.undeclared.empty();
    std::fprintf(out, "mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

} // namespace FenwarpV4
