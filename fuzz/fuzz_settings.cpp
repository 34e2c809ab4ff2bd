// settings.toml: never throws, whatever the file holds. A record that read cleanly is written
// back and must read again.
#include "fuzz_scratch.h"

#include "config/config_user_settings.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::write_scratch("settings.toml", data, size);
    const FenwarpV4::UserSettings settings = FenwarpV4::load_user_settings(path);
    if (settings.syntax_error) return 0;
    fuzz::gate_passed();
    const auto copy = fuzz::scratch_dir() / "settings-copy.toml";
    if (!FenwarpV4::save_user_settings(copy, settings)) {
        std::fprintf(stderr, "settings: a clean record was not written back\n");
        std::abort();
    }
    if (FenwarpV4::load_user_settings(copy).syntax_error) {
        std::fprintf(stderr, "settings: the written file does not read again\n");
        std::abort();
    }
    return 0;
}
