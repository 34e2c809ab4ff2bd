#include "launcher_probe_media.h"

#include "config/config_atomic_write.h"
#include "launcher/launcher_hashes.h"
#include "launcher/launcher_patchers.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

constexpr int kUsage = 2;
constexpr size_t kSha1Bytes = 20;

// patch SOURCE PATCH [OUT]: "patch ok=.. detect=.. size=.. sha1=.. crc32=.."; OUT is written only
// on success.
int cmd_patch(const std::vector<std::string>& command) {
    std::vector<uint8_t> source;
    std::vector<uint8_t> patch;
    std::vector<uint8_t> out;
    const bool read = lm_read_whole_file(command[1].c_str(), &source) &&
                      lm_read_whole_file(command[2].c_str(), &patch);
    const int detect = ips_detect_format(patch.data(), patch.size());
    const bool ok =
        read && rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out);
    if (!ok) {
        std::printf("patch ok=0 detect=%d size=0 sha1=- crc32=-\n", detect);
        return 0;
    }
    uint8_t digest[kSha1Bytes];
    char sha1[41];
    recompui_sha1_compute(out.data(), out.size(), digest);
    recompui_sha1_hex(digest, sha1);
    std::printf("patch ok=1 detect=%d size=%zu sha1=%s crc32=%08x\n", detect, out.size(), sha1,
                recompui_crc32_compute(out.data(), out.size()));
    std::string error;
    if (command.size() > 3 &&
        !psx::atomic_write_file(
            command[3], std::string_view(reinterpret_cast<const char*>(out.data()), out.size()),
            &error)) {
        std::fprintf(stderr, "launcher-probe: cannot write %s: %s\n", command[3].c_str(),
                     error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

bool media_probe_handles(const std::string& command) {
    return command == "patch";
}

int media_probe_run(const std::vector<std::string>& command) {
    if (command[0] == "patch" && (command.size() == 3 || command.size() == 4))
        return cmd_patch(command);
    std::fprintf(stderr, "usage: launcher-probe patch SOURCE PATCH [OUT]\n");
    return kUsage;
}
