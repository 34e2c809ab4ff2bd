// game_options.toml: an invalid entry throws and nothing is returned.
#include "fuzz_scratch.h"

#include "config/config_game_options.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::write_scratch("game_options.toml", data, size);
    try {
        FenwarpV4::load_game_options(path);
        fuzz::gate_passed();
    } catch (const std::exception&) {
    }
    return 0;
}
