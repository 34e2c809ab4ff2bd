// Mods roots for the runtime tests, written at test time: one folder per package under
// installed/, and a state.toml that enables the chosen features. The runtime is process-wide, so
// every test initialises it afresh over its own root.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_runtime_state.h"
#include "support/test_support_files.h"

namespace mods_runtime_test {

namespace fs = std::filesystem;

class ModsRoot {
  public:
    explicit ModsRoot(const std::string& tag = "mods-runtime") : dir_(tag), root_(dir_ / "mods") {
        fs::create_directories(root_);
        // Media preparation hands files back through the per-user data folder: keep it here.
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    ModsRoot(const ModsRoot&) = delete;
    ModsRoot& operator=(const ModsRoot&) = delete;

    const fs::path& dir() const { return dir_.path(); }
    const fs::path& root() const { return root_; }
    fs::path package_dir(const std::string& id) const { return root_ / "installed" / id / "1.0.0"; }

    // A package with one feature "f" (off by default) and the given manifest tables; `keys` are
    // further top-level keys.
    void package(const std::string& id, const std::string& tables,
                 const std::string& features = "[[feature]]\nid = \"f\"\nname = \"F\"\n",
                 const std::string& keys = "") const {
        fenwarp_test::write_file(package_dir(id) / "manifest.toml",
                                 "format_version = 13\nid = \"" + id +
                                     "\"\nversion = \"1.0.0\"\nname = \"Package " + id + "\"\n" +
                                     keys + "[[target]]\ngame_id = \"*\"\n" + features + tables);
    }

    // state.toml enabling each (package, feature); an empty feature enables only the package.
    void enable(const std::vector<std::pair<std::string, std::string>>& features) const {
        std::string text = "format_version = 2\n";
        std::vector<std::string> packages;
        for (const auto& [package, feature] : features)
            if (std::find(packages.begin(), packages.end(), package) == packages.end())
                packages.push_back(package);
        for (const std::string& p : packages)
            text += "\n[[package]]\nid = \"" + p + "\"\nenabled = true\n";
        for (const auto& [package, feature] : features)
            if (!feature.empty())
                text += "\n[[feature]]\npackage_id = \"" + package + "\"\nid = \"" + feature +
                        "\"\nenabled = true\n";
        fenwarp_test::write_file(root_ / "state.toml", text);
    }

    bool initialize(std::string* error = nullptr, uint32_t entry = 0x80010000) const {
        return FenwarpV4::mod_runtime_initialize(root_, "TEST", entry, {}, error);
    }

  private:
    fenwarp_test::TempDir dir_;
    fs::path root_;
};

} // namespace mods_runtime_test
