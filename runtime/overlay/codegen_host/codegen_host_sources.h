// Whether the generated sources the build needs are present in the project tree.
#pragma once

#include "overlay/codegen_host/codegen_host_config.h"

#include <string>

// The listing pattern of the generated game units.
constexpr const char* kCodegenDispatchPattern = "*_dispatch.cpp";

// 1 when the game's dispatch unit is missing (or no BIOS backend is present), 0 when present, no
// project root is found or the record is unusable. Discovers the root when none is known yet.
int codegen_sources_missing(const CodegenHostConfig* cfg);
// Whether the game dispatch unit below the known root is missing.
bool codegen_game_dispatch_missing();
// 1 unless this program holds a BIOS backend of the list (the bundled BIOS is compiled into every
// build, so its presence is a fact of the program, not of the tree).
int codegen_bios_backends_missing();
// The generated game units in `folder`, joined by ", " up to `limit` characters; "no <pattern>
// at all" when there is none.
std::string codegen_list_dispatch_units(const std::string& folder, size_t limit);
