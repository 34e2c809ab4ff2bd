/*
 * Forwards each call to the ISOReader behind the opaque handle, after asking the installed mod
 * layer whether it changes the answer. A sector comes from the appended extent if that serves it,
 * otherwise from the image, and is then patched. The layer pointer is shared by all handles and is
 * never null, because a layer of do-nothing functions stands in when none is installed. The cdda
 * functions switch to the mods' audio layout as soon as it has tracks, and otherwise fall back to
 * the plain ones.
 */
#include "psx/disc/disc_iso.h"

#include <cstring>
#include <new>

#include "host_base/host_timing.h"
#include "psx/disc/disc_cd_ecc.h"
#include "psx/disc/disc_reader.h"

namespace {

uint32_t no_extent() {
    return 0;
}
uint32_t stock_sector_count(uint32_t stock_count) {
    return stock_count;
}
int no_extent_read(uint32_t, int, uint8_t*, uint32_t) {
    return 0;
}
void no_patch(uint32_t, int, uint8_t*, uint32_t) {}
int no_cdda_tracks() {
    return 0;
}
uint32_t no_cdda_start(int) {
    return 0;
}
int no_cdda_read(uint32_t, uint8_t*, uint32_t, uint32_t*) {
    return 0;
}

// The order follows the fields of IsoModLayer. The callers test no function pointer for null, so
// an installed layer must fill in all of them too.
constexpr IsoModLayer kNoMods{no_extent,      stock_sector_count, no_extent_read, no_patch,
                              no_cdda_tracks, no_cdda_start,      no_cdda_read};
const IsoModLayer* s_mods = &kNoMods;

PS1::ISOReader* reader_of(void* handle) {
    return static_cast<PS1::ISOReader*>(handle);
}

// The extent is asked first, so it can replace a sector the image also has. The span is closed
// before the result is tested, so failed reads are timed as well. Patches run last and only on
// success, since they edit the bytes already in the buffer.
int read_with_span(void* handle, uint32_t lba, uint8_t* buffer, bool raw) {
    PS1::ISOReader* reader = reader_of(handle);
    const uint32_t size = raw ? 2352 : 2048;
    const uint64_t start = host_span_begin();
    bool ok = s_mods->read_disc_extent(lba, raw ? 1 : 0, buffer, size) != 0;
    if (!ok) ok = raw ? reader->ReadRawSector(lba, buffer) : reader->ReadSector(lba, buffer);
    host_span_end(static_cast<int>(HostSpanKind::disc_read), start, static_cast<int>(lba));
    if (!ok) return 0;
    s_mods->patch_disc_sector(lba, raw ? 1 : 0, buffer, size);
    return 1;
}

} // namespace

// Only the pointer is kept, so the layer must outlive its use here.
void iso_set_mod_layer(const IsoModLayer* layer) {
    s_mods = layer != nullptr ? layer : &kNoMods;
}

void* iso_open(const char* path) {
    if (!path) return nullptr;
    auto* reader = new (std::nothrow) PS1::ISOReader;
    if (!reader) return nullptr;
    // A reader that fails to open is deleted here, so the caller owns only a non-null result and
    // gives it back through iso_close.
    if (!reader->Open(path)) {
        delete reader;
        return nullptr;
    }
    return reader;
}

void iso_close(void* handle) {
    delete reader_of(handle);
}

int iso_read_sector(void* handle, uint32_t lba, uint8_t* buffer, uint32_t length) {
    if (!handle || !buffer || length < 2048) return 0;
    return read_with_span(handle, lba, buffer, false);
}

int iso_read_raw_sector(void* handle, uint32_t lba, uint8_t* buffer, uint32_t length) {
    if (!handle || !buffer || length < 2352) return 0;
    return read_with_span(handle, lba, buffer, true);
}

// Sectors of the appended extent have no subchannel in the image, so their Q data is built here as
// one more data track after the disc's own. `valid` is written only when the call returns 1.
int iso_read_subq(void* handle, uint32_t lba, uint8_t* buffer, uint32_t length, int* valid) {
    if (!handle || !buffer || !valid || length < 12) return 0;
    PS1::ISOReader* reader = reader_of(handle);
    const uint32_t start = s_mods->disc_extent_start();
    if (start != 0 && lba >= start && lba < s_mods->disc_sector_count(start)) {
        std::memset(buffer, 0, 12);
        // Control 4 marks a data track and ADR 1 a position entry; the track number follows in
        // BCD, then index 1.
        buffer[0] = 0x41;
        buffer[1] = PS1::to_bcd(static_cast<uint32_t>(reader->TrackCount() + 1));
        buffer[2] = 0x01;
        // Bytes 3 to 5 hold the time within the track and 7 to 9 the time on the disc, which runs
        // 150 frames ahead of the LBA. At 75 sectors into the extent the first is 00:01:00. Byte 6
        // stays zero from the memset.
        PS1::cd_frames_to_bcd_msf(lba - start, buffer + 3);
        PS1::cd_frames_to_bcd_msf(lba + 150, buffer + 6);
        const uint32_t crc = PS1::subq_crc(buffer);
        buffer[10] = static_cast<uint8_t>(crc);
        buffer[11] = static_cast<uint8_t>(crc >> 8);
        *valid = 1;
        return 1;
    }
    bool flag = false;
    if (!reader->ReadSubChannelQ(lba, buffer, &flag)) return 0;
    *valid = flag ? 1 : 0;
    return 1;
}

int iso_read_cdda_sector(void* handle, uint32_t lba, uint8_t* buffer, uint32_t length) {
    if (!handle || !buffer || length < 2352) return 0;
    // Without mod tracks the normal raw read serves audio, with its timing, extent and patches.
    if (s_mods->cdda_track_count() == 0) return iso_read_raw_sector(handle, lba, buffer, length);
    uint32_t redirect = 0;
    const int served = s_mods->read_cdda_sector(lba, buffer, length, &redirect);
    if (served == 1) return 1;
    // The redirected sector comes straight from the image, past the extent and the patches.
    if (served == 2) return reader_of(handle)->ReadRawSector(redirect, buffer) ? 1 : 0;
    return 0;
}

const char* iso_read_failure(void* handle) {
    return handle ? reader_of(handle)->ReadFailure() : "";
}

uint32_t iso_sector_count(void* handle) {
    if (!handle) return 0;
    return s_mods->disc_sector_count(reader_of(handle)->GetSectorCount());
}

// The extent counts as one extra track, numbered after the disc's last.
int iso_track_count(void* handle) {
    if (!handle) return 1;
    return reader_of(handle)->TrackCount() + (s_mods->disc_extent_start() != 0 ? 1 : 0);
}

uint32_t iso_track_start_lba(void* handle, int track) {
    if (!handle) return 0;
    const uint32_t extent = s_mods->disc_extent_start();
    if (extent != 0 && track == reader_of(handle)->TrackCount() + 1) return extent;
    return reader_of(handle)->TrackStartLBA(track);
}

// The extent has no pregap, so its pregap position equals its start.
uint32_t iso_track_pregap_lba(void* handle, int track) {
    if (!handle) return 0;
    const uint32_t extent = s_mods->disc_extent_start();
    if (extent != 0 && track == reader_of(handle)->TrackCount() + 1) return extent;
    return reader_of(handle)->TrackPregapLBA(track);
}

int iso_track_is_audio(void* handle, int track) {
    if (!handle) return 0;
    return reader_of(handle)->TrackIsAudio(track) ? 1 : 0;
}

int iso_cdda_track_count(void* handle) {
    const int mods = s_mods->cdda_track_count();
    return mods != 0 ? mods : iso_track_count(handle);
}

uint32_t iso_cdda_track_start_lba(void* handle, int track) {
    if (s_mods->cdda_track_count() != 0) return s_mods->cdda_track_start(track);
    return iso_track_start_lba(handle, track);
}

uint32_t iso_cdda_track_pregap_lba(void* handle, int track) {
    if (s_mods->cdda_track_count() != 0) return s_mods->cdda_track_start(track);
    return iso_track_pregap_lba(handle, track);
}

int iso_cdda_track_is_audio(void* handle, int track) {
    const int mods = s_mods->cdda_track_count();
    // The mods' count includes track 1, which is not audio: with a count of 3, tracks 2 and 3 are.
    if (mods != 0) return track >= 2 && track <= mods ? 1 : 0;
    return iso_track_is_audio(handle, track);
}

uint32_t iso_cdda_sector_count(void* handle) {
    // Index 0 asks the layer for the end of its layout instead of the start of a track.
    if (s_mods->cdda_track_count() != 0) return s_mods->cdda_track_start(0);
    return iso_sector_count(handle);
}
