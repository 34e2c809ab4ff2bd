// The session plan made from the player's selections, its sub-records, and the context record
// handed to built-in resolvers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mods/mod_package.h"

namespace FenwarpV4 {

// ok is true only for a complete plan. When resolve fails, selections and fingerprint stay empty
// and the packages and built parts are cleared; errors, diagnostics and implicit features remain
// to explain why.
struct ModResolution {
    // Has two forms. With fields empty, replace holds the new bytes; with fields filled, only the
    // listed runs are owned and expected serves as the guard. A field at offset 4 of a write at
    // 0x100 lands at 0x104.
    struct Write {
        struct Field {
            uint64_t offset = 0; // relative to the write's offset
            std::vector<uint8_t> bytes;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t offset = 0;
        std::vector<uint8_t> expected;
        std::vector<uint8_t> replace;
        std::vector<Field> fields;
        std::string package;
        std::string feature;
    };

    // The identity text carries sha256 in place of the payload bytes, so the two have to agree.
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        uint64_t offset = 0;
        std::vector<uint8_t> payload;
        std::string sha256;
        std::string expected_sha256;
        std::string package;
        std::string feature;
    };

    struct DerivedDisc {
        std::string kind = "vcdiff";
        std::filesystem::path patch;
        std::string patch_sha256;
        uint64_t output_size = 0;
        std::string output_sha256;
        std::string package;
    };

    struct Plugin {
        std::string id;
        std::string package;
        std::string feature;
        bool netplay_local_view = false;
        bool netplay_input = false;
        bool netplay_host_output = false;
        bool netplay_host_only = false;
    };

    struct Resource {
        std::string package;
        std::string feature;
        std::string id;
        std::filesystem::path path;
        std::string format;
        std::string sha256;
        // Shared, so copies of a plan use one buffer. When null, the identity text falls back to
        // path.
        std::shared_ptr<const std::vector<uint8_t>> data;
    };

    struct Diagnostic {
        std::string message;
        std::string resource;
        std::string package;
        std::string feature;
        std::string other_package;
        std::string other_feature;
    };

    struct ImplicitFeature {
        std::string package;
        std::string feature;
        std::string required_by_package;
        std::string required_by_feature;
    };

    bool ok = false;
    std::string fingerprint;
    // Point into the manager's catalog: valid only until the catalog is rescanned or changed.
    std::vector<const ModPackage*> packages;
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    // The effective selections, with implicitly enabled features included, not the stored ones.
    std::map<std::string, ModSelection> selections;
    std::vector<std::string> errors;
};

// resolve points both members at its own locals, so a resolver may use them during its call but
// must not keep them.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage*>* packages = nullptr;
    const std::map<std::string, ModSelection>* selections = nullptr;
};

} // namespace FenwarpV4
