// The TOC fingerprint of a disc image: the SHA-256, as 64 lower-case hex digits, of a short text
// listing the track count, the lead-out and every track's type, start and pregap.
#pragma once

#include <string>

#include "psx/disc/disc_reader.h"

namespace FenwarpV4 {

std::string disc_toc_text(const PS1::ISOReader& reader);
std::string disc_toc_fingerprint(const PS1::ISOReader& reader);

} // namespace FenwarpV4
