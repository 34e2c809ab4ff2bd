// A texture pack's config.yaml, read as a pack opens.
#include "fuzz_scratch.h"

#include "content/texpack_pack.h"

namespace {

constexpr size_t kErrorBytes = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto config = fuzz::write_scratch("pack/config.yaml", data, size);
    char error[kErrorBytes];
    TexPack* pack = nullptr;
    // Takes the folder holding config.yaml, not the file; any result but 1 ends the round before
    // pack is used.
    if (texpack_create(config.parent_path().c_str(), &pack, error, sizeof error) != 1) return 0;
    fuzz::gate_passed();
    TexPackInfo info;
    texpack_get_info(pack, &info);
    TexPackConfig settings;
    texpack_get_config(pack, &settings);
    texpack_linear_filter(pack);
    // One process runs many inputs, so each opened pack is released within its round.
    texpack_destroy(pack);
    return 0;
}
