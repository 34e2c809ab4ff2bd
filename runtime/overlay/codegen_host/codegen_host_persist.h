// The set-up's choices kept for later runs: "disc.cfg" and "bios.cfg" (one value a line; an empty
// value deletes the file) in the project root, the working folder, beside the product and in the
// build folder.
#pragma once

#include <cstdint>
#include <string>

// The full path of an existing file `name` names: as given, else below the project root, else
// beside the product; empty when none exists.
std::string codegen_absolutize_existing_file(const std::string& name);
// Writes (or, for an empty value, deletes) the sidecar `name` in every place it is kept.
void codegen_write_sidecars(const char* name, const std::string& value);
// The launcher's persist callbacks: a null BIOS means no BIOS choice was made, an empty one the
// built-in BIOS; a null or empty disc writes no disc.
void codegen_persist_setup(void* user, const char* disc, const char* bios);
void codegen_persist_setup_discs(void* user, const char* const* discs, int32_t count,
                                 const char* bios);
