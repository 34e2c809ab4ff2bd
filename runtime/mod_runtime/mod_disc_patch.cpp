// The committed plan's disc writes and overlays, indexed by sector and applied to each sector as
// it is read; and the disc interface's queries about added sectors and audio tracks.
#include "mod_runtime/mod_runtime_state.h"
#include "mods/api/mod_disc_layer.h"
#include "psx/disc/disc_iso.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace FenwarpV4 {

namespace {

constexpr uint32_t kRawUserDataOffset = 24;
constexpr uint32_t kRawModeByte = 15;
constexpr uint32_t kRawSubmodeByte = 18;
constexpr uint8_t kSubmodeForm2 = 0x20;
constexpr uint8_t kMode2 = 2;
// Two seconds at 75 sectors per second: the place where the plugins' audio layout begins, and the
// offset between a sector number and the time in its header.
constexpr uint32_t kFirstAudioSector = 150;
// These are compared with the numeric value of a write's target, so they must stay equal to
// ModPatchTarget's disc_raw and disc_user.
constexpr int kRawTarget = 1;
constexpr int kUserTarget = 2;

// Copies the part of [offset, offset + size) that falls in [start, start + length); computed so
// that no sum can wrap, whatever offset and size a plan or a plugin gives.
void copy_overlap(uint64_t offset, const uint8_t* bytes, size_t size, uint64_t start, uint8_t* data,
                  uint32_t length) {
    const uint64_t end = start + length;
    if (offset >= end) return;
    uint64_t skip = 0;
    // For 100 bytes at 2000 and a window of 2048 from 2048, 48 bytes are skipped and the other 52
    // land at the window's first byte.
    if (offset < start) {
        if (size <= start - offset) return;
        skip = start - offset;
    }
    const uint64_t from = offset + skip;
    const uint64_t count = std::min<uint64_t>(size - skip, end - from);
    std::memcpy(data + (from - start), bytes + skip, static_cast<size_t>(count));
}

// [offset, offset + size) lies wholly inside [start, end).
bool wholly_inside(uint64_t offset, uint64_t size, uint64_t start, uint64_t end) {
    return offset >= start && offset <= end && size <= end - offset;
}

// One addressing pass; false when a guard failed and the disc overlay is now disabled.
bool patch_pass(RuntimeMods& rt, uint32_t sector, bool raw, uint8_t* data, uint32_t length) {
    const uint64_t unit = raw ? kModRawSectorBytes : kModUserSectorBytes;
    const uint64_t start = uint64_t{sector} * length;
    const uint64_t end = start + length;
    // Replaced directory records are addressed in user data, so the raw pass leaves them to the
    // user pass. Coming first, they are already in place when the guards compare.
    if (!raw)
        for (const RuntimeMods::DerivedDiscPatch& p : rt.derived_disc_patches)
            copy_overlap(p.offset, p.bytes.data(), p.bytes.size(), uint64_t{sector} * unit, data,
                         length);
    const RuntimeMods::DiscIndex& writes = raw ? rt.raw_write_index : rt.user_write_index;
    const RuntimeMods::DiscIndex& overlays = raw ? rt.raw_overlay_index : rt.user_overlay_index;
    const auto w = writes.find(sector);
    const auto o = overlays.find(sector);
    const int kind = raw ? kRawTarget : kUserTarget;
    std::vector<const ModResolution::Write*> inside;
    if (w != writes.end()) {
        for (uint64_t index : w->second) {
            const ModResolution::Write& write = rt.resolution.writes[index];
            if (static_cast<int>(write.target) != kind ||
                !wholly_inside(write.offset, write.expected.size(), start, end))
                continue;
            inside.push_back(&write);
        }
        // Every guard is checked before any write is applied, so a failure leaves none of this
        // pass's writes behind, and no write can change the bytes another one's guard expects.
        for (const ModResolution::Write* write : inside) {
            if (std::memcmp(data + (write->offset - start), write->expected.data(),
                            write->expected.size()) == 0)
                continue;
            size_t at = 0;
            // Needs no bound, because memcmp has just found a difference within the expected
            // bytes.
            while (data[write->offset - start + at] == write->expected[at])
                ++at;
            std::fprintf(stderr,
                         "fenwarp: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard "
                         "failed; disc overlay disabled)\n",
                         rt.resolution.fingerprint.c_str(), sector,
                         static_cast<size_t>(write->offset - start + at));
            // From here on patch_committed_disc_sector returns at once, and
            // read_effective_user_sector reports failure.
            rt.disc_plan_rejected = true;
            return false;
        }
        for (const ModResolution::Write* write : inside) {
            const uint64_t base = write->offset - start;
            // A write with fields changes only those fields and ignores its `replace` bytes; one
            // without fields copies `replace` whole.
            if (write->fields.empty()) {
                copy_overlap(base, write->replace.data(), write->replace.size(), 0, data, length);
                continue;
            }
            for (const ModResolution::Write::Field& field : write->fields)
                if (field.offset < length - base)
                    copy_overlap(base + field.offset, field.bytes.data(), field.bytes.size(), 0,
                                 data, length);
        }
    }
    if (o != overlays.end())
        for (uint64_t index : o->second) {
            const ModResolution::Overlay& overlay = rt.resolution.overlays[index];
            copy_overlap(overlay.offset, overlay.payload.data(), overlay.payload.size(), start,
                         data, length);
        }
    return true;
}

const RuntimeMods::AudioTrack* audio_track_holding(const RuntimeMods& rt, uint32_t sector) {
    for (const RuntimeMods::AudioTrack& t : rt.audio_tracks)
        if (sector >= t.start && sector - t.start < t.count) return &t;
    return nullptr;
}

// Packs two decimal digits into one byte, 28 becoming 0x28, so the value must be below 100.
void put_bcd(uint8_t* out, uint32_t value) {
    *out = static_cast<uint8_t>((value / 10) << 4 | (value % 10));
}

} // namespace

// Rebuilds all four indexes from the resolution. They hold positions in its lists, so it must run
// again whenever the writes or overlays change.
void build_disc_index() {
    RuntimeMods& rt = runtime_mods();
    rt.raw_write_index.clear();
    rt.user_write_index.clear();
    rt.raw_overlay_index.clear();
    rt.user_overlay_index.clear();
    for (uint64_t i = 0; i < rt.resolution.writes.size(); ++i) {
        const ModResolution::Write& w = rt.resolution.writes[i];
        // A write is filed only under the sector of its first byte, while an overlay below is
        // filed under every sector it touches.
        if (w.target == ModPatchTarget::disc_raw)
            rt.raw_write_index[static_cast<uint32_t>(w.offset / kModRawSectorBytes)].push_back(i);
        else if (w.target == ModPatchTarget::disc_user)
            rt.user_write_index[static_cast<uint32_t>(w.offset / kModUserSectorBytes)].push_back(i);
    }
    for (uint64_t i = 0; i < rt.resolution.overlays.size(); ++i) {
        const ModResolution::Overlay& o = rt.resolution.overlays[i];
        // An empty payload has no last byte, and the subtraction below relies on there being one.
        if (o.payload.empty()) continue;
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const uint64_t unit = raw ? kModRawSectorBytes : kModUserSectorBytes;
        RuntimeMods::DiscIndex& index = raw ? rt.raw_overlay_index : rt.user_overlay_index;
        const uint64_t first = o.offset / unit;
        // With 2048-byte units, 100 bytes at offset 2000 end at byte 2099, which gives sectors 0
        // and 1.
        const uint64_t last = (o.offset + o.payload.size() - 1) / unit;
        for (uint64_t s = first; s <= last; ++s)
            index[static_cast<uint32_t>(s)].push_back(i);
    }
}

// Changes one sector in place. It does not look at disc_patches_enabled, unlike
// mod_runtime_patch_disc_sector, so file lookups see the plan whatever that switch says.
void patch_committed_disc_sector(uint32_t sector, int raw, uint8_t* data, uint32_t length) {
    RuntimeMods& rt = runtime_mods();
    if (!rt.initialized || data == nullptr || length == 0 || rt.disc_plan_rejected) return;
    if (!patch_pass(rt, sector, raw == 1, data, length)) return;
    // A raw Mode 2 Form 1 sector holds its user data at byte 24, so user-addressed changes are
    // applied there as well. The mode is read after the raw pass and so reflects its writes.
    if (raw == 1 && length >= kRawUserDataOffset + kModUserSectorBytes &&
        data[kRawModeByte] == kMode2 && (data[kRawSubmodeByte] & kSubmodeForm2) == 0)
        patch_pass(rt, sector, false, data + kRawUserDataOffset, kModUserSectorBytes);
}

// Places tracks end to end in a sector range of their own, starting at 150. `data` may be null, in
// which case `stock_start` names the stock audio to play; otherwise the bytes are not copied and
// must outlive the track.
int append_audio_track(uint32_t count, uint32_t stock_start, const uint8_t* data,
                       uint32_t* out_start) {
    if (out_start) *out_start = 0;
    RuntimeMods& rt = runtime_mods();
    if (count == 0 || !rt.activating_plugins || rt.audio_tracks.size() >= kModMaxAudioTracks)
        return 0;
    const uint32_t start = rt.audio_tracks.empty()
                               ? kFirstAudioSector
                               : rt.audio_tracks.back().start + rt.audio_tracks.back().count;
    if (uint64_t{start} + count > kModAudioSectorLimit) return 0;
    rt.audio_tracks.push_back({start, count, stock_start, data});
    if (out_start) *out_start = start;
    return 1;
}

} // namespace FenwarpV4

using namespace FenwarpV4;

// Gives the start of the first added extent, or 0 when nothing is added or disc patches are off.
uint32_t mod_runtime_disc_extent_start() {
    const RuntimeMods& rt = runtime_mods();
    if (!rt.disc_patches_enabled || rt.disc_extents.empty()) return 0;
    return rt.extent_base_sector;
}

uint32_t mod_runtime_disc_sector_count(uint32_t stock_count) {
    const RuntimeMods& rt = runtime_mods();
    if (!rt.disc_patches_enabled || rt.disc_extents.empty() || rt.extent_base_sector == 0)
        return stock_count;
    const RuntimeMods::DiscExtent& last = rt.disc_extents.back();
    // Extents are appended in rising order, so the last one ends the disc; the larger value is
    // taken so that the count never drops below the stock one.
    return std::max(stock_count, last.start + last.count);
}

// Returns 1 with the sector, or 0 when it lies in no extent or the buffer is too small. The bytes
// are given as stored, without the plan's writes.
int mod_runtime_read_disc_extent(uint32_t sector, int raw, uint8_t* buffer, uint32_t length) {
    const RuntimeMods& rt = runtime_mods();
    if (buffer == nullptr || length < (raw ? kModRawSectorBytes : kModUserSectorBytes) ||
        !rt.disc_patches_enabled || rt.disc_extents.empty() || rt.extent_base_sector == 0)
        return 0;
    for (const RuntimeMods::DiscExtent& e : rt.disc_extents) {
        if (sector < e.start || sector - e.start >= e.count) continue;
        const uint8_t* block = e.data + size_t{sector - e.start} * kModExtentSectorBytes;
        if (!raw) {
            std::memcpy(buffer, block + 8, kModUserSectorBytes);
            return 1;
        }
        // Extents are stored without the first 16 bytes of a raw sector, so the sync pattern, time
        // and mode are built here.
        static constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        std::memcpy(buffer, kSync, sizeof kSync);
        // Sector 20000 gives 20150 frames, that is 4 minutes, 28 seconds and 50 frames, written as
        // 04 28 50.
        const uint32_t frames = sector + kFirstAudioSector;
        put_bcd(buffer + 12, frames / 4500);
        put_bcd(buffer + 13, (frames / 75) % 60);
        put_bcd(buffer + 14, frames % 75);
        buffer[15] = kMode2;
        std::memcpy(buffer + 16, block, kModExtentSectorBytes);
        return 1;
    }
    return 0;
}

void mod_runtime_patch_disc_sector(uint32_t sector, int raw, uint8_t* data, uint32_t length) {
    if (runtime_mods().disc_patches_enabled) patch_committed_disc_sector(sector, raw, data, length);
}

int mod_runtime_cdda_track_count() {
    const RuntimeMods& rt = runtime_mods();
    if (!rt.disc_patches_enabled || rt.audio_tracks.empty()) return 0;
    // The extra one is track 1, the data track, which has no entry in audio_tracks.
    return static_cast<int>(rt.audio_tracks.size()) + 1;
}

// Index 0 asks for the end of the layout, 1 is the data track at 0, and audio starts at index 2.
// With tracks of 1000 and 500 sectors, index 2 gives 150, index 3 gives 1150 and index 0 gives
// 1650.
uint32_t mod_runtime_cdda_track_start(int index) {
    const RuntimeMods& rt = runtime_mods();
    if (!rt.disc_patches_enabled || rt.audio_tracks.empty() || index < 0) return 0;
    if (index == 0) return rt.audio_tracks.back().start + rt.audio_tracks.back().count;
    if (index == 1 || static_cast<size_t>(index - 1) > rt.audio_tracks.size()) return 0;
    return rt.audio_tracks[static_cast<size_t>(index - 2)].start;
}

// Returns 1 when the audio is in `buffer`, 2 when the caller must read `stock_sector` from the
// disc instead, and 0 when no added track holds the sector. `stock_sector` is written only with 2.
int mod_runtime_read_cdda_sector(uint32_t sector, uint8_t* buffer, uint32_t length,
                                 uint32_t* stock_sector) {
    const RuntimeMods& rt = runtime_mods();
    if (buffer == nullptr || stock_sector == nullptr || length < kModRawSectorBytes ||
        !rt.disc_patches_enabled || rt.audio_tracks.empty())
        return 0;
    const RuntimeMods::AudioTrack* t = audio_track_holding(rt, sector);
    if (t == nullptr) return 0;
    if (t->data != nullptr) {
        std::memcpy(buffer, t->data + size_t{sector - t->start} * kModRawSectorBytes,
                    kModRawSectorBytes);
        return 1;
    }
    *stock_sector = t->stock_start + (sector - t->start);
    // For a track at 1150 whose stock audio starts at 5000, sector 1160 maps to 5010.
    return 2;
}

namespace {

// The disc interface sits below the runtime, so the runtime hands it its layer: every program
// that carries the runtime reads the disc through it from the start.
const IsoModLayer kModLayer{mod_runtime_disc_extent_start, mod_runtime_disc_sector_count,
                            mod_runtime_read_disc_extent,  mod_runtime_patch_disc_sector,
                            mod_runtime_cdda_track_count,  mod_runtime_cdda_track_start,
                            mod_runtime_read_cdda_sector};
// The comma expression installs the layer while static objects are initialized, and the flag
// exists only to give that call a place. Only the address is passed, which stays valid because
// kModLayer has static storage.
const bool s_layer_installed = (iso_set_mod_layer(&kModLayer), true);

} // namespace
