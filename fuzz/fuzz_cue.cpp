// A cue sheet over a small raw track file beside it (track.bin, made once), parsed alone and
// opened as a disc.
#include "fuzz_disc_walk.h"
#include "fuzz_scratch.h"

#include "psx/disc/disc_cue.h"

#include <vector>

namespace {

constexpr size_t kRawSectorBytes = 2352;
constexpr size_t kTrackSectors = 32;

void write_track_once() {
    static const bool written = [] {
        std::vector<uint8_t> track(kRawSectorBytes * kTrackSectors);
        // Each sector starts with the sync pattern, so the image reads as raw.
        for (size_t s = 0; s < kTrackSectors; ++s) {
            uint8_t* sector = track.data() + s * kRawSectorBytes;
            sector[0] = 0x00;
            for (int i = 1; i <= 10; ++i)
                sector[i] = 0xFF;
            sector[15] = 2;
        }
        fuzz::write_scratch("cue/track.bin", track.data(), track.size());
        return true;
    }();
    (void)written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write_track_once();
    const auto sheet = fuzz::write_scratch("cue/disc.cue", data, size);
    const FenwarpV4::CueSheet parsed = FenwarpV4::parse_cue_sheet(sheet);
    if (parsed.usable()) fuzz::gate_passed();
    parsed.has_non_binary_file();
    fuzz::walk_disc(sheet.string());
    return 0;
}
