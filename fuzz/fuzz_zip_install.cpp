// A mod archive installed into a scratch mods folder: refusals come back as false, and nothing
// the archive names may land outside that folder.
#include "fuzz_scratch.h"

#include "mods/mod_package_manager.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

const char* const kArchive = "archive.zip";
const char* const kModsFolder = "mods";

// Anything in the scratch folder beside the archive and the mods folder came from the archive.
void check_nothing_escaped() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz::scratch_dir(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name == kArchive || name == kModsFolder) continue;
        std::fprintf(stderr, "zip_install: the install wrote %s outside the mods folder\n",
                     entry.path().c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto archive = fuzz::write_scratch(kArchive, data, size);
    const auto root = fuzz::scratch_dir() / kModsFolder;
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    FenwarpV4::ModPackageManager manager(root);
    std::string id, version, error;
    if (manager.install_archive(archive, &id, &version, &error)) fuzz::gate_passed();
    check_nothing_escaped();
    fuzz::clear_scratch(root);
    return 0;
}
