// The GTE command table: runs one command on an unpacked register file.
#pragma once

#include "psx/geometry/gte_arith.h"

namespace Fenwarp::GTE {

// Starts from FLAG = 0 and sets the summary bit last. Returns false for a function number that is
// not a GTE command (the file is left untouched then).
bool gte_dispatch(GteOp& op);

} // namespace Fenwarp::GTE
