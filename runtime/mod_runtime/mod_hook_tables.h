// The session's hook tables that activation builds from the plan's plugins and hook dispatch
// reads: sorted by physical address, each record naming the plan plugin that owns it.
#pragma once

#include "mods/mod_resolution.h"

namespace FenwarpV4 {

// Empties the tables (the PCM overlay goes too) and builds them from the plan, in plan order.
void build_function_entry_hooks(const ModResolution& plan);

} // namespace FenwarpV4
