// What plugins add to the disc while they are activated: data sectors after the disc's end, a CD
// audio layout of their own, and replaced files. Every size is computed in 64 bits, so counts
// given by a plugin can never wrap past a bound.
#include "mod_runtime/mod_runtime_state.h"
#include "mods/api/mod_disc_layer.h"
#include "psx/disc/disc_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace FenwarpV4 {

namespace {

constexpr int kMaxTracks = 99;
constexpr uint32_t kSubheaderBytes = 8;
constexpr uint32_t kSubmodeData = 0x08;
// The checksum sits right after the subheader and user data, and covers exactly the bytes before
// it, so this offset doubles as the length passed to cd_edc.
constexpr uint32_t kEdcOffset = kSubheaderBytes + kModUserSectorBytes;
constexpr uint32_t kRecordExtentField = 2;
// Spans the record's start sector and file size, each held little-endian and then big-endian: four
// 4-byte words from the extent field on.
constexpr uint32_t kRecordPatchBytes = 16;
constexpr uint32_t kEdcPolynomial = 0xD8018001;

// A view into bytes that the resolution's resource holds; nothing is copied, so it is good only
// while that resource stays in place.
struct ResourceBytes {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
};

// Package and feature must match the current plugin as well as the id, so a plugin reaches only
// its own feature's resources. Without a current plugin nothing is found.
bool current_resource(const char* id, ResourceBytes& out) {
    const RuntimeMods& rt = runtime_mods();
    if (id == nullptr || id[0] == '\0' || !rt.resolution.ok || !rt.initialized ||
        rt.current_plugin == nullptr)
        return false;
    for (const ModResolution::Resource& r : rt.resolution.resources) {
        if (r.package != rt.current_plugin->package || r.feature != rt.current_plugin->feature ||
            r.id != id || r.data == nullptr)
            continue;
        out = {r.data->data(), r.data->size()};
        return true;
    }
    return false;
}

// The disc plugins add to: the derived disc in effect, else the stock disc the runtime measured.
bool open_effective(PS1::ISOReader& reader) {
    const RuntimeMods& rt = runtime_mods();
    const auto& path = rt.derived_disc_path.empty() ? rt.digest_disc_path : rt.derived_disc_path;
    return reader.Open(path.string());
}

// Works bit by bit, lowest bit first, starting from zero and without a final inversion, as CD-ROM
// sectors expect.
uint32_t cd_edc(const uint8_t* data, size_t size) {
    uint32_t edc = 0;
    for (size_t i = 0; i < size; ++i) {
        edc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            edc = (edc >> 1) ^ ((edc & 1) ? kEdcPolynomial : 0);
    }
    return edc;
}

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_be32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

// Adds either audio from a resource (stock_track must be 0) or a reference to a stock track
// (offset and sectors must be 0); a mix of the two is refused. On failure `start` and `count` stay
// 0.
bool append_one_track(const PSXModCddaTrack& track, uint32_t& start, uint32_t& count) {
    start = 0;
    count = 0;
    RuntimeMods& rt = runtime_mods();
    if (track.resource_id != nullptr) {
        ResourceBytes bytes;
        // The offset is compared with the size first, so the subtraction after it cannot wrap
        // below zero.
        if (track.stock_track != 0 || track.sectors == 0 || !rt.activating_plugins ||
            !current_resource(track.resource_id, bytes) || track.offset > bytes.size ||
            bytes.size - track.offset < uint64_t{track.sectors} * kModRawSectorBytes)
            return false;
        if (!append_audio_track(track.sectors, 0, bytes.data + track.offset, &start)) return false;
        count = track.sectors;
        return true;
    }
    if (track.offset != 0 || track.sectors != 0 || !rt.activating_plugins) return false;
    PS1::ISOReader reader;
    if (!open_effective(reader)) return false;
    const int t = static_cast<int>(track.stock_track);
    if (t < 1 || t > reader.TrackCount() || !reader.TrackIsAudio(t)) return false;
    const uint32_t first = reader.TrackStartLBA(t);
    // A stock track ends where the next one's pregap begins, or at the end of the disc for the
    // last track. A track starting at 1000 before a pregap at 4000 gives 3000 sectors.
    const uint32_t end =
        t == reader.TrackCount() ? reader.GetSectorCount() : reader.TrackPregapLBA(t + 1);
    if (end <= first) return false;
    // The null data pointer marks the track as stock audio: mod_runtime_read_cdda_sector then
    // answers with a stock sector number instead of bytes.
    if (!append_audio_track(end - first, first, nullptr, &start)) return false;
    count = end - first;
    return true;
}

} // namespace

} // namespace FenwarpV4

using namespace FenwarpV4;

// Hands out the address of the resource's own bytes as an integer. Both outputs are required, and
// both are 0 after any failure.
int psx_mod_current_resource_bytes(const char* resource, uint64_t* address, uint64_t* size) {
    if (address) *address = 0;
    if (size) *size = 0;
    if (address == nullptr || size == nullptr) return 0;
    ResourceBytes bytes;
    if (!current_resource(resource, bytes)) return 0;
    *address = reinterpret_cast<uintptr_t>(bytes.data);
    *size = bytes.size;
    return 1;
}

// Adds `count` prepared sectors from a resource directly after the last extent, or after the
// disc's end for the first one. The extent points into the resource, so those bytes must outlive
// it.
int psx_mod_append_disc_extent(const char* resource, uint64_t offset, uint32_t count,
                               uint32_t* start) {
    if (start) *start = 0;
    RuntimeMods& rt = runtime_mods();
    try {
        ResourceBytes bytes;
        if (start == nullptr || count == 0 || !rt.activating_plugins ||
            !current_resource(resource, bytes) || offset > bytes.size ||
            bytes.size - offset < uint64_t{count} * kModExtentSectorBytes)
            return 0;
        uint32_t first = 0;
        // The base is the start of the first extent and stays put as more are added. On a disc of
        // 1000 sectors, extents of 10 and 5 sectors start at 1000 and 1010, and the base remains
        // 1000.
        uint32_t base = rt.extent_base_sector;
        if (!rt.disc_extents.empty()) {
            first = rt.disc_extents.back().start + rt.disc_extents.back().count;
        } else {
            PS1::ISOReader reader;
            // A CD has at most 99 tracks, so a disc that already uses them all takes no first
            // extent.
            if (!open_effective(reader) || reader.TrackCount() >= kMaxTracks ||
                reader.GetSectorCount() == 0)
                return 0;
            first = base = reader.GetSectorCount();
        }
        if (uint64_t{first} + count > kModDiscSectorLimit) return 0;
        const uint8_t* data = bytes.data + offset;
        // CD-ROM XA stores the 4-byte subheader twice. One block whose copies differ refuses the
        // whole extent, and this runs before any state changes.
        for (uint32_t s = 0; s < count; ++s) {
            const uint8_t* block = data + size_t{s} * kModExtentSectorBytes;
            if (std::memcmp(block, block + 4, 4) != 0) return 0;
        }
        rt.disc_extents.push_back({first, count, data});
        rt.extent_base_sector = base;
        *start = first;
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

// Adds all the tracks or none. A failure part way through, exceptions included, cuts the list back
// to its earlier length and zeroes the results.
int psx_mod_append_cdda_tracks(const PSXModCddaTrack* tracks, uint32_t count, uint32_t* starts,
                               uint32_t* counts) {
    // The count is bounded before it sizes the two memsets, so a refusal here leaves the caller's
    // arrays untouched.
    if (count == 0 || count > kModMaxAudioTracks || starts == nullptr || counts == nullptr)
        return 0;
    std::memset(starts, 0, sizeof(uint32_t) * count);
    std::memset(counts, 0, sizeof(uint32_t) * count);
    RuntimeMods& rt = runtime_mods();
    if (tracks == nullptr || !rt.activating_plugins ||
        rt.audio_tracks.size() + count > kModMaxAudioTracks)
        return 0;
    const size_t before = rt.audio_tracks.size();
    bool ok = true;
    try {
        for (uint32_t i = 0; i < count && ok; ++i)
            ok = append_one_track(tracks[i], starts[i], counts[i]);
    } catch (const std::exception&) {
        ok = false;
    }
    if (ok) return 1;
    rt.audio_tracks.resize(before);
    std::memset(starts, 0, sizeof(uint32_t) * count);
    std::memset(counts, 0, sizeof(uint32_t) * count);
    return 0;
}

// Puts the new contents in an extent past the disc's end and patches the file's directory record
// to point there; the old sectors are not touched. The data is copied, so the caller may release
// it afterwards.
int psx_mod_replace_disc_file(const char* path, const uint8_t* data, uint32_t size,
                              uint32_t* start) {
    if (start) *start = 0;
    RuntimeMods& rt = runtime_mods();
    if (!rt.activating_plugins || path == nullptr || path[0] == '\0' ||
        rt.current_plugin == nullptr || start == nullptr || data == nullptr || size == 0 ||
        size > kModMaxDiscFileBytes)
        return 0;
    try {
        PS1::ISOReader reader;
        if (!open_effective(reader)) return 0;
        uint32_t lba = 0;
        uint32_t old_size = 0;
        bool folder = false;
        uint64_t record = 0;
        // The root folder has no record position, and folders cannot be replaced, so both are
        // refused.
        if (!find_effective_file(reader, path, lba, old_size, folder, &record) || folder ||
            record == 0)
            return 0;
        uint32_t base = 0;
        uint32_t first = 0;
        if (!rt.disc_extents.empty()) {
            base = rt.extent_base_sector;
            first = rt.disc_extents.back().start + rt.disc_extents.back().count;
        } else {
            base = first = reader.GetSectorCount();
            if (base == 0) return 0;
        }
        // Rounds up to whole sectors: 2049 bytes need 2, and the rest of the last one stays zero.
        const uint32_t sectors = (size + kModUserSectorBytes - 1) / kModUserSectorBytes;
        if (uint64_t{first} + sectors > kModDiscSectorLimit) return 0;
        const uint64_t p = record + kRecordExtentField;
        RuntimeMods::DerivedDiscPatch* same = nullptr;
        for (RuntimeMods::DerivedDiscPatch& patch : rt.derived_disc_patches) {
            // A patch at exactly this record comes from an earlier replacement of the same file
            // and is reused, so the latest replacement wins. One that overlaps the record in any
            // other way is refused.
            const uint64_t end = patch.offset + patch.bytes.size();
            if (end <= p || patch.offset >= p + kRecordPatchBytes) continue;
            if (patch.offset != p || patch.bytes.size() != kRecordPatchBytes) return 0;
            same = &patch;
        }
        std::vector<uint8_t> blocks(size_t{sectors} * kModExtentSectorBytes, 0);
        for (uint32_t s = 0; s < sectors; ++s) {
            uint8_t* block = blocks.data() + size_t{s} * kModExtentSectorBytes;
            // Bytes 2 and 6 are the submode in the two subheader copies, which have to agree.
            block[2] = kSubmodeData;
            block[6] = kSubmodeData;
            const uint32_t done = s * kModUserSectorBytes;
            std::memcpy(block + kSubheaderBytes, data + done,
                        std::min<uint32_t>(kModUserSectorBytes, size - done));
            put_le32(block + kEdcOffset, cd_edc(block, kEdcOffset));
        }
        std::vector<uint8_t> patch_bytes(kRecordPatchBytes);
        put_le32(patch_bytes.data(), first);
        put_be32(patch_bytes.data() + 4, first);
        put_le32(patch_bytes.data() + 8, size);
        put_be32(patch_bytes.data() + 12, size);

        // The payload is stored before the extent takes its address. Moving a vector keeps its
        // heap buffer, so the pointer refers to the stored copy.
        rt.disc_file_payloads.push_back(std::move(blocks));
        rt.disc_extents.push_back({first, sectors, rt.disc_file_payloads.back().data()});
        if (same)
            same->bytes = std::move(patch_bytes);
        else
            rt.derived_disc_patches.push_back({p, std::move(patch_bytes)});
        rt.extent_base_sector = base;
        *start = first;
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}
