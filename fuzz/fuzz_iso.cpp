// A plain disc image (cooked or raw sectors, told apart by the reader).
#include "fuzz_disc_walk.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::walk_disc(fuzz::write_scratch("image.iso", data, size).string());
    return 0;
}
