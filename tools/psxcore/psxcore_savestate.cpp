#include "psxcore_savestate.h"

#include "psx/core/psx_memory.h"
#include "psx_bios_backend.h"
#include "savestate/psx_rewind.h"
#include "savestate/savestate_requests.h"
#include "savestate/savestate_slots.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kLoadSlotMax = 11;
constexpr const char kOpenbiosToken[] = "openbios";
constexpr const char kOtherBiosToken[] = "scph1001";

// PSX_LOAD_SLOT: a whole decimal slot 0..11 is requested, anything else ignored.
void stage_load_slot() {
    const char* text = std::getenv("PSX_LOAD_SLOT");
    if (text == nullptr) return;
    int slot = -1;
    const char* end = text + std::strlen(text);
    const auto [at, ec] = std::from_chars(text, end, slot);
    if (ec != std::errc() || at != end || at == text || slot < 0 || slot > kLoadSlotMax) {
        std::fprintf(stderr, "fenwarp: PSX_LOAD_SLOT=%s ignored (expected 0..%d)\n", text,
                     kLoadSlotMax);
        return;
    }
    if (savestate_request_load(slot))
        std::printf("fenwarp: PSX_LOAD_SLOT=%d staged\n", slot);
    else
        std::fprintf(stderr, "fenwarp: PSX_LOAD_SLOT=%d could not be staged\n", slot);
    std::fflush(stdout);
}

} // namespace

int psxcore_savestate_option(int argc, char** argv, int& i, PsxcoreSavestateOptions& o) {
    if (std::strcmp(argv[i], "--savestate-dir") != 0) return 0;
    if (i + 1 >= argc) return -1;
    o.dir = argv[++i];
    return 1;
}

void psxcore_savestate_start(const PsxcoreSavestateOptions& o, const PsxBiosBackend* backend,
                             uint32_t entry_pc) {
    if (o.dir.empty()) return;
    const bool bundled =
        backend != nullptr && backend->image != nullptr && backend->image->bundled != 0;
    const PsxBiosBackend* openbios = psx_bios_bundled();
    const uint32_t openbios_wordsum =
        openbios != nullptr && openbios->image != nullptr ? openbios->image->image_wordsum : 0;
    const uint32_t checksum = memory_get_bios_checksum();
    savestate_configure(o.dir.c_str(), checksum, entry_pc,
                        bundled ? kOpenbiosToken : kOtherBiosToken, openbios_wordsum);
    // No host preferences: the environment decides.
    psx_rewind_set_enabled(0);
    psx_rewind_set_depth(0);
    psx_rewind_set_interval(0);
    psx_rewind_configure(checksum, entry_pc);
    stage_load_slot();
}
