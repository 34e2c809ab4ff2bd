// Consistency check between the compiled-in plugins and the manifests found under some folders:
// plugins that no manifest declares can never run.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace FenwarpV4 {

struct ModPluginAudit {
    std::vector<std::string> undeclared;
    std::vector<std::string> declared;
    std::vector<std::string> errors;
    size_t manifests = 0;
};

// Reads every "manifest.toml" below the roots; changes nothing.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path>& roots);

// Runs the audit and prints its report to `out`; returns the exit code (0 PASS, 1 FAIL). Shared by
// `modctl audit` and the program's --audit-mod-plugins.
int mod_print_plugin_audit(const std::vector<std::filesystem::path>& roots, std::FILE* out);

} // namespace FenwarpV4
