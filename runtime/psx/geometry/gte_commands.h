// The GTE command table: runs one command on an unpacked register file.
#pragma once

#include "psx/geometry/gte_arith.h"

namespace Fenwarp::GTE {

// Whether a function number (command & 0x3F) is one of the GTE's commands.
bool gte_is_command(uint32_t fn);

// Runs a command whose function number gte_is_command accepts: starts from FLAG = 0 and sets the
// summary bit last.
void gte_dispatch(GteOp& op);

} // namespace Fenwarp::GTE
