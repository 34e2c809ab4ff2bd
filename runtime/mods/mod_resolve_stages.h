// The stages of resolution that turn one active package into plan entries, the whole-plan checks
// and merges that run after every package, and the identity text whose digest names a plan.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package_manager.h"
#include "mods/mod_resolution.h"

namespace FenwarpV4 {

using ModActiveSet = std::map<std::string, const ModPackage*>;

// A package whose resolver starts with this names a registered built-in resolver after it.
inline constexpr char kBuiltinResolverPrefix[] = "builtin:";

// "main_exe", "disc_raw", and "disc_user" for every other value.
std::string target_name(ModPatchTarget target);
// Lowercase hexadecimal without prefix or leading zeros.
std::string hex_number(uint64_t value);
// The one-byte range at `position`, e.g. "disc_user:0x930-0x931".
std::string byte_resource(ModPatchTarget target, uint64_t position);

// Enabled patches of a declarative package, encoded into guarded writes.
void resolve_patches(const ModPackage& package, const ModSelection& selection, ModResolution& plan);
// The package's registered built-in resolver appends its writes and errors itself.
void resolve_builtin(const ModPackage& package, const ModSelection& selection,
                     const ModBuiltinResolverContext& context, ModResolution& plan);
// Whole-disc deltas of an enabled package without feature tables.
void resolve_derived_discs(const ModPackage& package, const ModSelection& selection,
                           ModResolution& plan);
// Overlays, then plugins, then resources of one package, sharing one media cache.
void resolve_content(const ModPackageManager& manager, const ModPackage& package,
                     const ModSelection& selection, const ModActiveSet& active,
                     const std::map<std::string, ModSelection>& selections,
                     bool defer_prepared_media, ModResolution& plan);

void check_derived_discs(ModResolution& plan);
void merge_plugins(ModResolution& plan);
// The first accepted claim of a byte stands; later disagreeing writes are reported and dropped.
void merge_writes(ModResolution& plan);
void merge_overlays(ModResolution& plan);

// The text whose digest is the plan's fingerprint, made from `packages`, the plan lists and the
// effective selections in `plan.selections`.
std::string plan_identity_text(const ModResolution& plan, const std::string& disc_sha256);

} // namespace FenwarpV4
