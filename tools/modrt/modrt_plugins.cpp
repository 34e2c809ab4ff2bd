// Three plugins of modrt's own that the program does not have, so that the runtime's disc layer,
// override arming and own-view netplay can be driven from the command line.
#include "mod_runtime/mod_activation.h"
#include "mods/api/mod_disc_layer.h"
#include "mods/api/mod_option_query.h"
#include "mods/mod_plugin_registry.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kClashAddress = 0x80010000;
constexpr int kOptionBytes = 256;

std::vector<uint32_t> counts(const char* option) {
    char text[kOptionBytes];
    std::vector<uint32_t> out;
    if (!psx_mod_current_option_value(option, text, sizeof text)) return out;
    std::string list = text;
    size_t at = 0;
    while (at <= list.size()) {
        const size_t end = list.find(',', at);
        const std::string item =
            list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!item.empty())
            out.push_back(static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 10)));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// "extents" and "cdda" name sector counts taken in turn from the resources "extent" and "audio";
// "replace" names a disc file given the bytes of the resource "file".
void disc_layer() {
    uint64_t offset = 0;
    for (uint32_t n : counts("extents")) {
        uint32_t start = 0;
        psx_mod_append_disc_extent("extent", offset, n, &start);
        offset += uint64_t{n} * kModExtentSectorBytes;
    }
    std::vector<PSXModCddaTrack> tracks;
    offset = 0;
    for (uint32_t n : counts("cdda")) {
        tracks.push_back({"audio", offset, n, 0});
        offset += uint64_t{n} * kModRawSectorBytes;
    }
    if (!tracks.empty()) {
        std::vector<uint32_t> starts(tracks.size());
        std::vector<uint32_t> sizes(tracks.size());
        psx_mod_append_cdda_tracks(tracks.data(), static_cast<uint32_t>(tracks.size()),
                                   starts.data(), sizes.data());
    }
    char path[kOptionBytes];
    uint64_t address = 0;
    uint64_t size = 0;
    if (psx_mod_current_option_value("replace", path, sizeof path) &&
        psx_mod_current_resource_bytes("file", &address, &size)) {
        uint32_t start = 0;
        psx_mod_replace_disc_file(path, reinterpret_cast<const uint8_t*>(address),
                                  static_cast<uint32_t>(size), &start);
    }
}

int decline(CPUState*) {
    return 0;
}

void nothing() {}

const bool kRegistered = psx_mod_register_activation_plugin("test.disc-layer", disc_layer) &&
                         psx_mod_register_function_override("test.override-clash:a", kClashAddress,
                                                            decline, nullptr, 0, 0) &&
                         psx_mod_register_function_override("test.override-clash:b", kClashAddress,
                                                            decline, nullptr, 0, 0) &&
                         psx_mod_register_activation_plugin("test.view", nothing);

} // namespace

bool modrt_plugins_registered() {
    return kRegistered;
}
