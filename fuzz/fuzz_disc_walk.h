// What the program does with a disc image it opened: the track layout, a few sectors cooked and
// raw with their subchannel, and the ISO9660 walk down to SYSTEM.CNF and the boot file's folder.
#pragma once

#include "psx/disc/disc_reader.h"

#include <string>

namespace fuzz {

void walk_disc(const std::string& path);

} // namespace fuzz
