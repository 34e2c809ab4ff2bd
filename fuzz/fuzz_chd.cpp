// A CHD disc image: header, hunk map, metadata and the compressed hunks.
#include "fuzz_disc_walk.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::walk_disc(fuzz::write_scratch("image.chd", data, size).string());
    return 0;
}
