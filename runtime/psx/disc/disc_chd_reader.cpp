// The CHD branch of the disc image reader: the LBA map built from the track metadata, and
// sector reads through a cache of one decompressed hunk.
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "psx/disc/disc_cd_ecc.h"
#include "psx/disc/disc_chd_codec.h"
#include "psx/disc/disc_reader.h"

namespace PS1 {
namespace {

// Names must match exactly, case included. An unknown one leaves `mode` unset, so the caller has
// to stop on false.
bool decode_mode(const char* text, CHDTrackMode& mode) {
    static const struct {
        const char* name;
        CHDTrackMode mode;
    } kModes[] = {
        {"MODE1", CHDTrackMode::Mode1},
        {"MODE1_RAW", CHDTrackMode::Mode1Raw},
        {"MODE2", CHDTrackMode::Mode2},
        {"MODE2_FORM1", CHDTrackMode::Mode2Form1},
        {"MODE2_FORM2", CHDTrackMode::Mode2Form2},
        {"MODE2_FORM_MIX", CHDTrackMode::Mode2FormMix},
        {"MODE2_RAW", CHDTrackMode::Mode2Raw},
        {"AUDIO", CHDTrackMode::Audio},
    };
    for (const auto& m : kModes) {
        if (std::strcmp(text, m.name) == 0) {
            mode = m.mode;
            return true;
        }
    }
    return false;
}

} // namespace

// The default covers the two raw types and audio, whose frames fill the whole 2,352 bytes.
bool chd_mode_is_cooked(CHDTrackMode mode) {
    switch (mode) {
    case CHDTrackMode::Mode1:
    case CHDTrackMode::Mode2:
    case CHDTrackMode::Mode2Form1:
    case CHDTrackMode::Mode2Form2:
    case CHDTrackMode::Mode2FormMix:
        return true;
    default:
        return false;
    }
}

// Cooked frames start with what the track type keeps: the 2,048-byte (and 2,324-byte Form 2)
// types hold user data at 0, the 2,336-byte types begin with the 8-byte subheader. Raw frames
// carry the full sector header, whose mode byte says where the data begins: a track's type is
// what the cue sheet it was made from declared, and Mode 2 discs declared as Mode 1 are common.
uint32_t chd_user_data_offset(CHDTrackMode mode, const uint8_t frame[kChdSectorBytes]) {
    switch (mode) {
    case CHDTrackMode::Mode1:
    case CHDTrackMode::Mode2Form1:
    case CHDTrackMode::Mode2Form2:
        return 0;
    case CHDTrackMode::Mode2:
    case CHDTrackMode::Mode2FormMix:
        return 8;
    default:
        return cd_raw_user_data_offset(frame);
    }
}

// The spans follow one another without overlap, so the first hit is the only one. Comparing lba -
// s.lba with the count avoids a sum that could wrap: a span at 150 with 100 sectors contains 249,
// but not 250.
const CHDSpan* chd_span_for_lba(const CHDState& state, uint32_t lba) {
    for (const CHDSpan& s : state.spans)
        if (s.lba <= lba && lba - s.lba < s.count) return &s;
    return nullptr;
}

// Finds the span, turns the LBA into a frame of the container, and loads that frame's hunk unless
// it is the cached one. The state changes even on a read, so two threads must not share it without
// a lock.
bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* buffer, CHDTrackMode* mode) {
    const CHDSpan* span = chd_span_for_lba(state, lba);
    if (!span) return false;
    // Set before the data is fetched, so gaps report the type of their track too.
    if (mode) *mode = span->mode;
    if (!span->has_data) {
        std::memset(buffer, 0, kChdSectorBytes);
        return true;
    }
    // With 8 frames per hunk, frame 20 lies in hunk 2 at position 4, so its bytes start at 4 *
    // kChdFrameBytes.
    const uint64_t frame = span->chd_frame + (lba - span->lba);
    const uint64_t hunk = frame / state.frames_per_hunk;
    const uint64_t offset = (frame % state.frames_per_hunk) * kChdFrameBytes;
    // The hunk number must survive the narrowing for chd_read, and the sector must end inside the
    // buffer.
    if (hunk > std::numeric_limits<uint32_t>::max() || offset + kChdSectorBytes > state.hunk.size())
        return false;
    if (hunk != state.cached_hunk) {
        const ChdError err = chd_read(state.handle, static_cast<uint32_t>(hunk), state.hunk.data());
        if (err != kChdNone) {
            // A failed read may have overwritten part of the buffer. Without this reset, a later
            // request for the previously cached hunk would be served from it.
            state.cached_hunk = 0xFFFFFFFF;
            if (state.read_failure.empty())
                state.read_failure = "hunk " + std::to_string(hunk) + " " + chd_read_failure(err);
            return false;
        }
        state.cached_hunk = static_cast<uint32_t>(hunk);
    }
    std::memcpy(buffer, state.hunk.data() + offset, kChdSectorBytes);
    // CD audio is stored in a CHD with the high byte first. The swap is done on the caller's copy
    // and not in the cached hunk, where a second read of the same sector would swap it back.
    if (span->mode == CHDTrackMode::Audio) {
        for (uint32_t i = 0; i + 1 < kChdSectorBytes; i += 2)
            std::swap(buffer[i], buffer[i + 1]);
    }
    return true;
}

// Everything is built in a local CHDState and moved into the reader at the very end, so a failed
// open changes nothing but open_failure. Each early return also closes the container through the
// state's destructor.
bool ISOReader::OpenChd(const std::string& path) {
    auto fail = [this](const char* why) {
        open_failure = why;
        return false;
    };
    const char* const kBadTracks = "its track list is damaged";
    auto state = std::make_unique<CHDState>();
    const ChdError err = chd_open(path.c_str(), &state->handle);
    if (err != kChdNone) {
        if (err == kChdRequiresParent)
            std::fprintf(stderr,
                         "fenwarp: the CHD image \"%s\" depends on a parent image; CHD images "
                         "with a parent are not supported, convert it to a standalone CHD.\n",
                         path.c_str());
        return fail(chd_open_failure(err));
    }
    const ChdHeader* header = chd_get_header(state->handle);
    // Whole frames are required because read_chd_raw finds a sector by dividing by
    // frames_per_hunk, which this check also keeps above zero.
    if (!header || header->hunk_bytes == 0 || header->hunk_bytes % kChdFrameBytes != 0)
        return fail("its hunks do not hold whole CD frames");
    state->hunk_bytes = header->hunk_bytes;
    state->frames_per_hunk = header->hunk_bytes / kChdFrameBytes;
    state->hunk.assign(header->hunk_bytes, 0);

    // `lba` counts sectors of the disc, gaps included, and `frame` counts frames stored in the
    // container. They drift apart at gaps that are not stored and at the padding between tracks.
    uint64_t lba = 0;
    uint64_t frame = 0;
    std::vector<CDTrack> found;
    for (uint32_t i = 0; i < 99;) {
        // At most 255 bytes are copied in below, so the last zero remains and sscanf finds the end
        // of the text.
        char meta[256] = {0};
        uint32_t len = 0;
        int track = 0, frames = 0, pregap = 0, postgap = 0;
        char type[64] = {0}, subtype[64] = {0}, pgtype[64] = {0}, pgsub[64] = {0};
        bool from_cht2 = false;
        // The newer tag is tried first, as it alone carries gap fields. When this index has
        // neither tag, the list is complete.
        if (chd_get_metadata(state->handle, kChdTrackMeta2Tag, i, meta, 255, &len) == kChdNone) {
            from_cht2 = true;
            if (std::sscanf(meta,
                            "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s "
                            "PGSUB:%63s POSTGAP:%d",
                            &track, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) != 8)
                return fail(kBadTracks);
        } else {
            const ChdError e =
                chd_get_metadata(state->handle, kChdTrackMetaTag, i, meta, 255, &len);
            if (e == kChdMetadataNotFound) break;
            if (e != kChdNone) return fail(kBadTracks);
            if (std::sscanf(meta, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &track, type,
                            subtype, &frames) != 4)
                return fail(kBadTracks);
        }
        // Tracks must be numbered 1, 2, 3 and so on in metadata order; this also guarantees that
        // the loop index moves on by exactly one.
        if (track != static_cast<int>(i) + 1 || frames <= 0) return fail(kBadTracks);
        CHDTrackMode mode;
        if (!decode_mode(type, mode)) return fail(kBadTracks);

        uint64_t data_start = lba;
        uint64_t track_start = lba;
        // A leading V means the pregap is part of the stored frames. Take lba 1000, 500 frames and
        // a pregap of 150: with V the data starts at 1000, the track at 1150 and the next one at
        // 1500. Without it, a silent span covers 1000 to 1149, and data and track both start at
        // 1150, so the next one starts at 1650.
        if (from_cht2 && pregap > 0) {
            if (pgtype[0] == 'V' || pgtype[0] == 'v') {
                // Capped at the frame count, so the track never starts behind its own data.
                track_start = lba + static_cast<uint64_t>(std::min(frames, pregap));
            } else {
                state->spans.push_back(CHDSpan{static_cast<uint32_t>(lba),
                                               static_cast<uint32_t>(pregap), 0, mode, false});
                data_start = track_start = lba + static_cast<uint64_t>(pregap);
            }
        }
        state->spans.push_back(CHDSpan{static_cast<uint32_t>(data_start),
                                       static_cast<uint32_t>(frames), frame, mode, true});
        // The last value is where the track's area begins, pregap included; the one before it is
        // where the track proper begins.
        found.push_back(CDTrack{track, mode == CHDTrackMode::Audio,
                                static_cast<uint32_t>(track_start), static_cast<uint32_t>(lba)});
        lba = data_start + static_cast<uint64_t>(frames);
        // A postgap, like a cue sheet's, is silence after the track that the image does not
        // store: the later tracks start that much later.
        if (from_cht2 && postgap > 0) {
            state->spans.push_back(CHDSpan{static_cast<uint32_t>(lba),
                                           static_cast<uint32_t>(postgap), 0, mode, false});
            lba += static_cast<uint64_t>(postgap);
        }
        // The container pads every track to a multiple of four frames. After a first track of 10
        // frames, the next one's data starts at frame 12.
        frame = (frame + static_cast<uint64_t>(frames) + 3) / 4 * 4;
        // The sums are kept in 64 bits. A position that was cut to 32 bits in a span above is
        // dropped here together with the whole state.
        if (lba > std::numeric_limits<uint32_t>::max())
            return fail("the tracks do not fit on a disc");
        i = static_cast<uint32_t>(track);
    }
    if (found.empty()) return fail("it holds no tracks");
    state->sector_count = static_cast<uint32_t>(lba);
    tracks = std::move(found);
    bin_path = path;
    chd = std::move(state);
    return true;
}

// Reads the full frame into a local buffer first, because the place of the user data can depend on
// the sector's own header. `buffer` needs 2,048 bytes and stays untouched on failure.
bool ISOReader::ReadChdSector(uint32_t lba, uint8_t* buffer) {
    uint8_t raw[kChdSectorBytes];
    CHDTrackMode mode = CHDTrackMode::Mode1;
    if (!read_chd_raw(*chd, lba, raw, &mode)) return false;
    std::memcpy(buffer, raw + chd_user_data_offset(mode, raw), 2048);
    return true;
}

bool ISOReader::ReadChdRawSector(uint32_t lba, uint8_t* buffer) {
    // Frames of cooked types lack the sector header, so no raw sector exists for them; gaps
    // that the image does not store read as silence whatever their type.
    const CHDSpan* span = chd_span_for_lba(*chd, lba);
    if (!span || (span->has_data && chd_mode_is_cooked(span->mode))) return false;
    // The type was already checked on the span, so it is not asked for again.
    return read_chd_raw(*chd, lba, buffer, nullptr);
}

} // namespace PS1
