// disc-probe IMAGE: shows how a disc image is resolved, mounted and identified.
#include <cstdio>
#include <string>

#include "psx/disc/disc_identify.h"
#include "psx/disc/disc_path.h"
#include "psx/disc/disc_reader.h"

// Exits with 2 for a wrong argument count and 1 when the image cannot be opened. A track list that
// cannot be read still ends in 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: disc-probe IMAGE\n");
        return 2;
    }
    const std::string image = argv[1];
    const FenwarpV4::DiscPathResolution res = FenwarpV4::resolve_disc_path(image);
    const FenwarpV4::DiscIdentity id = FenwarpV4::identify_disc(image, "", 0, false, true, nullptr);
    std::printf("resolution: %s\n", res.message.c_str());
    std::printf("identification: %s\n", id.message.c_str());
    if (!id.opened) {
        // The identification message is the more specific one, so the resolver's message is used
        // only when it is empty.
        const std::string& why = !id.message.empty() ? id.message : res.message;
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }

    PS1::ISOReader reader;
    // The reader opens the resolved mount path, not the argument as typed. A failure here costs
    // only the track list, because every line after it is printed from the identity record.
    if (reader.Open(res.mount_path.string())) {
        std::printf("tracks: %d\n", reader.TrackCount());
        for (int i = 0; i < reader.TrackCount(); ++i) {
            // Track numbers passed to the reader start at 1, so index 0 asks for track 1.
            const int n = i + 1;
            std::printf("  track %d: %s start %u pregap %u\n", n,
                        reader.TrackIsAudio(n) ? "audio" : "data", reader.TrackStartLBA(n),
                        reader.TrackPregapLBA(n));
        }
    } else {
        std::printf("tracks: unavailable\n");
    }
    std::printf("sectors: %u\n", id.leadout_lba);
    std::printf("volume id: %s\n", id.volume_id.c_str());
    std::printf("boot serial: %s\n", id.boot_serial.c_str());
    std::printf("region: %s\n", id.region.c_str());
    std::printf("toc fingerprint: %s\n", id.toc_fingerprint.c_str());
    if (id.crc_computed)
        std::printf("crc32: %08X\n", id.crc32);
    else
        std::printf("crc32: not computed\n");
    return 0;
}
