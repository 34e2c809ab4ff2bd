// game.toml: the whole game description with its runtime block. A refused file throws. The
// licence marker pins the scratch folder as the project root, so relative paths in the file stay
// inside it.
#include "fuzz_scratch.h"

#include "config/config_game_config.h"

#include <exception>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const uint8_t marker[] = {'x'};
    fuzz::write_scratch("game/licenses/fenwarp-LICENSE", marker, sizeof marker);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::write_scratch("game/game.toml", data, size);
    try {
        FenwarpV4::load_game_config(path);
        fuzz::gate_passed();
    } catch (const std::exception&) {
    }
    return 0;
}
