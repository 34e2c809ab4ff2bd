// A mod's manifest.toml: refusals come back as false with a message, never as an exception.
#include "fuzz_scratch.h"

#include "mods/mod_package_manager.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::write_scratch("mod/manifest.toml", data, size);
    FenwarpV4::ModPackage package;
    std::string error;
    if (FenwarpV4::ModPackageManager::read_manifest(path, package, &error)) fuzz::gate_passed();
    return 0;
}
