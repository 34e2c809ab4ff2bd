// SHA-256 through the platform's cryptography library. This platform offers none that the
// program loads, so the call always reports failure and callers use psx_sha256_compute, which
// gives the same digest.
#pragma once

#include <cstdint>

namespace FenwarpV4 {

bool host_sha256_bytes(const uint8_t* data, uint64_t length, uint8_t* digest);

} // namespace FenwarpV4
