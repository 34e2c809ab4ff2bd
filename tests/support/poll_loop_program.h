// A program that waits on an event the way a game does, for the poll skip's tests and benchmarks:
// a loop calling a stub that enters the kernel's B0 vector as TestEvent (t1 = 11), until it
// returns non-zero, and a B0 vector that jumps to the kernel's handler.
#pragma once

#include "psx/core/psx_bios_hle.h"

#include <array>
#include <cstdint>
#include <utility>

namespace fenwarp_test {

// The program's words and their addresses: the loop at `loop`, the stub at `stub`, and the
// vector jumping to `kernel`. A pass starts at loop + 8, where the call returns.
inline std::array<std::pair<uint32_t, uint32_t>, 11> poll_loop_program(uint32_t loop, uint32_t stub,
                                                                       uint32_t kernel) {
    return {{
        {loop, 0x0C000000 | ((stub >> 2) & 0x3FFFFFF)}, // jal stub
        {loop + 4, 0},
        {loop + 8, 0x1040FFFD}, // beq v0, zero, loop
        {loop + 12, 0},
        {stub, 0x240A00B0},                                 // li t2, 0xB0
        {stub + 4, 0x01400008},                             // jr t2
        {stub + 8, 0x2409000B},                             // li t1, 11
        {kPsxVectorB0, 0x3C080000 | (kernel >> 16)},        // lui t0, kernel >> 16
        {kPsxVectorB0 + 4, 0x25080000 | (kernel & 0xFFFF)}, // addiu t0, t0, kernel & 0xFFFF
        {kPsxVectorB0 + 8, 0x01000008},                     // jr t0
        {kPsxVectorB0 + 12, 0},
    }};
}

} // namespace fenwarp_test
