/*
 * Returns false at once, reading no input and leaving `digest` unwritten.
 */
#include "psx/disc/disc_host_sha256.h"

namespace FenwarpV4 {

bool host_sha256_bytes(const uint8_t*, uint64_t, uint8_t*) {
    return false;
}

} // namespace FenwarpV4
