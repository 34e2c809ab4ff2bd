// The process-wide registry of resident pack preparations, one record per title and format.
#pragma once

#include "psx/cdrom/resident_pack.h"

#include <memory>
#include <string>
#include <vector>

namespace psx_resident {

struct Record {
    std::string title, format, state, error, path;
    std::unique_ptr<PSXResidentPack> pack;
    double ms = 0.0;
};

std::vector<Record>& records();

} // namespace psx_resident
