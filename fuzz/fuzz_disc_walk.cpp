#include "fuzz_disc_walk.h"
#include "fuzz_scratch.h"

#include <array>
#include <cstdint>
#include <vector>

namespace fuzz {

namespace {

constexpr size_t kRawSectorBytes = 2352;
constexpr size_t kSubchannelBytes = 96;
// The sectors read around every track start and from the image's start: the volume
// descriptors sit at 16.
constexpr uint32_t kSectorsRead = 20;
// SYSTEM.CNF is a few lines; the program reads it into a small buffer too.
constexpr uint64_t kSystemCnfMax = 2048;

} // namespace

void walk_disc(const std::string& path) {
    PS1::ISOReader reader;
    if (!reader.Open(path)) return;
    gate_passed();
    std::array<uint8_t, kRawSectorBytes> sector{};
    std::array<uint8_t, kSubchannelBytes> subq{};
    const uint32_t count = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < kSectorsRead && lba < count; ++lba) {
        reader.ReadSector(lba, sector.data());
        reader.ReadRawSector(lba, sector.data());
        bool valid = false;
        reader.ReadSubChannelQ(lba, subq.data(), &valid);
    }
    for (int track = 1; track <= reader.TrackCount(); ++track) {
        reader.TrackIsAudio(track);
        reader.TrackPregapLBA(track);
        const uint32_t start = reader.TrackStartLBA(track);
        reader.SpanForLBA(start);
        reader.ReadRawSector(start, sector.data());
    }
    // One past the end and far beyond: both refused.
    reader.ReadSector(count, sector.data());
    reader.ReadRawSector(0xFFFFFFFFu, sector.data());
    if (!reader.ParseVolumeDescriptor()) return;
    reader.GetVolumeID();
    for (const PS1::ISOFileEntry& entry : reader.ListFiles("")) {
        if (entry.is_directory) reader.ListFiles(entry.name);
    }
    std::vector<uint8_t> text(kSystemCnfMax);
    reader.ReadFile("SYSTEM.CNF", text.data(), text.size());
    reader.GetFileSize("SYSTEM.CNF");
}

} // namespace fuzz
