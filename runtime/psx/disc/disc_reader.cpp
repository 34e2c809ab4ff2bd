/*
 * Opens a disc image and maps each LBA to stored bytes. For cue sheets and plain images, Open
 * turns every file into a BinSegment, then lays the segments out as BinSpans, adding spans without
 * a segment for gaps, and fills the track table on the way. The sector readers look up the span
 * for an LBA and turn it into a file offset, while a CHD image takes its own path whenever chd is
 * set. Reads need a successful Open first, and Close drops all of this state.
 */
#include "psx/disc/disc_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "psx/disc/disc_cd_ecc.h"
#include "psx/disc/disc_cue.h"
#include "util/util_regular_file.h"

namespace PS1 {
namespace {

constexpr uint32_t kRawSector = 2352;
constexpr uint32_t kCookedSector = 2048;

bool extension_is(const std::string& path, const char* ext) {
    return FenwarpV4::path_has_extension_ci(std::filesystem::path(path), ext);
}

// The sector size that the cue's tracks declare for file `index`: one value, -1 when they
// disagree, 0 when none declares one.
int32_t sector_size_hint(const FenwarpV4::CueSheet& sheet, size_t index) {
    // Tracks without a size are skipped, so 0 then 2352 gives 2352, while 2048 then 2352 gives -1.
    int32_t hint = 0;
    for (const FenwarpV4::CueTrackRef& t : sheet.tracks) {
        if (t.file_index != index || t.sector_size == 0) continue;
        const auto size = static_cast<int32_t>(t.sector_size);
        if (hint == 0)
            hint = size;
        else if (hint != size)
            return -1;
    }
    return hint;
}

// Whether a data file holds raw sectors; false when its declared geometry is unusable.
bool stored_file_is_raw(std::FILE* file, uint64_t size, int32_t hint, bool& raw) {
    if (hint == -1 || hint == 2336) return false;
    if (hint != 0) {
        raw = hint == static_cast<int32_t>(kRawSector);
        return true;
    }
    // With nothing declared, the first 12 bytes decide: a raw sector begins with the sync pattern.
    // Only when they cannot be read does the length decide, so 4704 bytes (2 x 2352) would count
    // as raw.
    uint8_t head[12] = {0};
    if (size >= sizeof(head) && util_read_at(file, 0, head, sizeof(head)))
        raw = std::memcmp(head, kSync, sizeof(head)) == 0;
    else
        raw = size % kRawSector == 0;
    return true;
}

// Keeps negative positions from turning into huge values in the later unsigned casts.
int64_t clamp0(int64_t v) {
    return v < 0 ? 0 : v;
}

// Entry i is the CRC of the single byte i, so subq_crc can take a byte per step instead of a bit.
// For i = 1, seven shifts bring 0x0100 to 0x8000 and the eighth leaves 0x1021.
struct SubqCrcTable {
    std::array<uint16_t, 256> t{};
    SubqCrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b)
                c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[i] = c;
        }
    }
};

} // namespace

uint32_t subq_crc(const uint8_t* data10) {
    static const SubqCrcTable table;
    uint16_t crc = 0;
    for (int i = 0; i < 10; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ table.t[((crc >> 8) ^ data10[i]) & 0xFF]);
    return static_cast<uint16_t>(~crc);
}

ISOReader::~ISOReader() {
    Close();
}

// Leaves open_failure alone, so the reason for a failed Open outlives the cleanup.
void ISOReader::Close() {
    segments.clear();
    tracks.clear();
    spans.clear();
    total_sectors = 0;
    chd.reset();
    volume_id.clear();
    bin_path.clear();
    root_lba = root_size = 0;
    is_open = false;
}

bool ISOReader::Open(const std::string& path) {
    Close();
    open_failure.clear();
    // Close runs before the reason is stored, so a failed Open leaves no half-built segments or
    // tracks behind.
    auto fail = [this](std::string why) {
        Close();
        open_failure = std::move(why);
        return false;
    };
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(std::filesystem::path(path), ec))
        return fail("the file does not exist");
    if (const char* kind = util_path_kind(path))
        return fail(std::string("it is ") + kind + ", not a file");

    bool ok = false;
    if (extension_is(path, ".chd")) {
        ok = OpenChd(path);
    } else {
        FenwarpV4::CueSheet sheet;
        std::vector<std::string> files;
        if (extension_is(path, ".cue")) {
            sheet = FenwarpV4::parse_cue_sheet(std::filesystem::path(path));
            if (!sheet.ok) return fail("the cue sheet cannot be read");
            if (!sheet.nul_name_line.empty())
                return fail("the cue sheet " + sheet.nul_name_refusal());
            if (sheet.files.empty()) return fail("the cue sheet names no track file");
            if (sheet.has_non_binary_file())
                return fail("the cue sheet names a track file that is not BINARY");
            for (const FenwarpV4::CueFileRef& f : sheet.files)
                files.push_back(f.path.string());
        } else {
            files.push_back(path);
        }

        // The image itself, or the track file its sheet names.
        auto file_named = [&](size_t i) {
            return files[i] == path ? std::string("the file") : "the track file " + files[i];
        };
        for (size_t i = 0; i < files.size(); ++i) {
            BinSegment seg;
            seg.path = files[i];
            uint64_t size = 0;
            const char* kind = nullptr;
            seg.file = util_open_regular_file(files[i], &size, &kind);
            if (kind != nullptr) return fail(file_named(i) + " is " + kind + ", not a file");
            if (!seg.file) return fail(file_named(i) + " cannot be opened");
            if (size < 1) return fail(file_named(i) + " is empty");
            if (!stored_file_is_raw(seg.file.get(), size, sector_size_hint(sheet, i), seg.raw))
                return fail("the cue sheet gives " + file_named(i) +
                            " a sector size that cannot be read");
            // The division drops a trailing partial sector: a cooked file of 5000 bytes counts as
            // 2 sectors.
            const uint64_t count = size / (seg.raw ? kRawSector : kCookedSector);
            if (count > std::numeric_limits<uint32_t>::max())
                return fail(file_named(i) + " is larger than a disc");
            seg.sector_count = static_cast<uint32_t>(count);
            segments.push_back(std::move(seg));
        }

        // Lay the files out one after the other, inserting the gaps that no file stores. The
        // arithmetic runs in 64 bits and a layout beyond 32-bit LBAs is refused.
        uint64_t pos = 0;
        // Starts the new span at pos and moves pos past it, so spans are contiguous and ascending.
        // Segment -1 marks a gap. The casts may cut a value short here, but the overflow checks
        // then refuse the whole layout.
        auto add_span = [&](uint64_t count, int32_t segment, uint64_t file_sector) {
            spans.push_back(BinSpan{static_cast<uint32_t>(pos), static_cast<uint32_t>(count),
                                    segment, static_cast<uint32_t>(file_sector)});
            pos += count;
        };
        bool overflow = false;
        for (size_t si = 0; si < segments.size() && !overflow; ++si) {
            const int64_t f_count = segments[si].sector_count;
            // o is the first sector of this file not yet laid out. Each track first flushes the
            // sectors before it, and the remainder goes out after the loop.
            int64_t o = 0;
            std::vector<const FenwarpV4::CueTrackRef*> own;
            for (const FenwarpV4::CueTrackRef& t : sheet.tracks)
                if (t.file_index == si) own.push_back(&t);
            for (size_t k = 0; k < own.size(); ++k) {
                const FenwarpV4::CueTrackRef& t = *own[k];
                // A track begins at INDEX 00 if it has one, else at INDEX 01. The maximum with o
                // stops out-of-order indexes from laying a sector out twice, and m below caps the
                // position at the end of the file.
                const int64_t s = std::max<int64_t>(clamp0(t.has_index0 ? t.index0 : t.index1), o);
                const int64_t m = std::min(f_count, s);
                if (o < m)
                    add_span(static_cast<uint64_t>(m - o), static_cast<int32_t>(si),
                             static_cast<uint64_t>(o));
                CDTrack track;
                track.number = t.number;
                track.audio = t.audio;
                // Taken before the PREGAP silence is added, while start_lba comes after it. Take a
                // 2000-sector file whose second track has INDEX 01 at 1000 and a PREGAP of 150:
                // sectors 0-999 go to LBA 0, pregap_lba is 1000, silence fills 1000-1149,
                // start_lba is 1150, and file sector 1000 follows there.
                track.pregap_lba = static_cast<uint32_t>(pos);
                if (t.pregap > 0) add_span(static_cast<uint64_t>(t.pregap), -1, 0);
                // The distance from m to INDEX 01 is the pregap that the file stores itself: INDEX
                // 00 at 1000 and INDEX 01 at 1150 put the start 150 sectors past pos.
                const uint64_t start =
                    pos + static_cast<uint64_t>(clamp0(int64_t{clamp0(t.index1)} - m));
                track.start_lba = static_cast<uint32_t>(start);
                if (start > std::numeric_limits<uint32_t>::max()) overflow = true;
                tracks.push_back(track);
                // Without a postgap the track's own sectors wait for the next flush, which keeps
                // them in one span with their neighbours.
                if (t.postgap <= 0) {
                    o = m;
                    continue;
                }
                // A postgap has to follow the track's last sector, so the body is laid out now, up
                // to the next track in this file or the file's end. With the next track at 1000
                // and a postgap of 75, that track's sectors begin 75 LBAs later.
                int64_t e = f_count;
                if (k + 1 < own.size()) {
                    const FenwarpV4::CueTrackRef& next = *own[k + 1];
                    const int64_t next_start = clamp0(next.has_index0 ? next.index0 : next.index1);
                    e = std::min(f_count, std::max(m, next_start));
                }
                if (s < e)
                    add_span(static_cast<uint64_t>(e - m), static_cast<int32_t>(si),
                             static_cast<uint64_t>(m));
                add_span(static_cast<uint64_t>(t.postgap), -1, 0);
                o = e;
                if (pos > std::numeric_limits<uint32_t>::max()) overflow = true;
            }
            if (o < f_count)
                add_span(static_cast<uint64_t>(f_count - o), static_cast<int32_t>(si),
                         static_cast<uint64_t>(o));
            if (pos > std::numeric_limits<uint32_t>::max()) overflow = true;
        }
        if (overflow) return fail("the tracks do not fit on a disc");
        total_sectors = static_cast<uint32_t>(pos);
        // A plain image has no sheet to list tracks, so it becomes one data track at LBA 0.
        if (tracks.empty()) tracks.push_back(CDTrack{1, false, 0, 0});
        bin_path = segments.front().path;
        ok = true;
    }
    // The by-value parameter takes the reason out of open_failure before fail stores it back.
    if (!ok) return fail(std::move(open_failure));
    // Must precede the volume descriptor parse, because the sector readers refuse a closed image.
    // A disc without a usable descriptor still opens, with an empty volume ID and no root
    // directory.
    is_open = true;
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_lba = root_size = 0;
    }
    return true;
}

// The pointer belongs to the CHD state, so Close invalidates it.
const char* ISOReader::ReadFailure() const {
    return chd ? chd->read_failure.c_str() : "";
}

uint32_t ISOReader::GetSectorCount() const {
    if (!is_open) return 0;
    return chd ? chd->sector_count : total_sectors;
}

// An unknown number gives 0, which is also a valid LBA; callers have to keep to numbers that the
// table holds.
uint32_t ISOReader::TrackStartLBA(int number) const {
    for (const CDTrack& t : tracks)
        if (t.number == number) return t.start_lba;
    return 0;
}

uint32_t ISOReader::TrackPregapLBA(int number) const {
    for (const CDTrack& t : tracks)
        if (t.number == number) return t.pregap_lba;
    return 0;
}

bool ISOReader::TrackIsAudio(int number) const {
    for (const CDTrack& t : tracks)
        if (t.number == number) return t.audio;
    return false;
}

std::optional<BinSpan> ISOReader::SpanForLBA(uint32_t lba) const {
    // Testing s.lba <= lba first keeps the subtraction from wrapping, and comparing the difference
    // avoids a sum that could overflow. A span at 100 with 50 sectors covers 100 to 149.
    for (const BinSpan& s : spans)
        if (s.lba <= lba && lba - s.lba < s.count) return s;
    return std::nullopt;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* buffer) {
    if (!buffer || !is_open) return false;
    if (chd) return ReadChdSector(lba, buffer);
    const std::optional<BinSpan> span = SpanForLBA(lba);
    if (!span) return false;
    if (span->segment < 0) {
        std::memset(buffer, 0, kCookedSector);
        return true;
    }
    BinSegment& seg = segments[static_cast<size_t>(span->segment)];
    // In a span at LBA 1150 that begins at file sector 1000, LBA 1200 is file sector 1050. The
    // 64-bit type also keeps the byte offset right beyond 4 GiB.
    const uint64_t sector = uint64_t{lba} - span->lba + span->file_sector;
    if (!seg.raw)
        return util_read_at(seg.file.get(), sector * kCookedSector, buffer, kCookedSector);
    uint8_t raw[kRawSector];
    if (!util_read_at(seg.file.get(), sector * kRawSector, raw, kRawSector)) return false;
    // User data does not sit at one fixed offset in a raw sector, as the sector's mode moves it,
    // so each sector is asked for its own.
    std::memcpy(buffer, raw + cd_raw_user_data_offset(raw), kCookedSector);
    return true;
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* buffer) {
    if (!buffer || !is_open) return false;
    if (chd) return ReadChdRawSector(lba, buffer);
    const std::optional<BinSpan> span = SpanForLBA(lba);
    if (!span) return false;
    if (span->segment < 0) {
        std::memset(buffer, 0, kRawSector);
        return true;
    }
    BinSegment& seg = segments[static_cast<size_t>(span->segment)];
    // A cooked file holds no sync, header or error correction bytes, and none are made up here, so
    // the raw read fails.
    if (!seg.raw) return false;
    const uint64_t sector = uint64_t{lba} - span->lba + span->file_sector;
    return util_read_at(seg.file.get(), sector * kRawSector, buffer, kRawSector);
}

// Gaps and LBAs outside the disc count as not cooked: a gap gives 2352 zero bytes, and an outside
// LBA fails in ReadRawSector. size is set even when the read fails.
bool ISOReader::ReadStoredSector(uint32_t lba, uint8_t* buffer, uint32_t& size) {
    bool cooked = false;
    if (chd) {
        const CHDSpan* span = chd_span_for_lba(*chd, lba);
        cooked = span && span->has_data && chd_mode_is_cooked(span->mode);
    } else if (const std::optional<BinSpan> span = SpanForLBA(lba); span && span->segment >= 0) {
        cooked = !segments[static_cast<size_t>(span->segment)].raw;
    }
    size = cooked ? kCookedSector : kRawSector;
    return cooked ? ReadSector(lba, buffer) : ReadRawSector(lba, buffer);
}

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* buffer, bool* valid) const {
    if (!buffer || !valid || !is_open) return false;
    // Picks the last track whose INDEX 01 is at or before lba; the early break relies on the table
    // being in ascending order.
    int32_t number = 1;
    for (const CDTrack& t : tracks) {
        if (t.start_lba > lba) break;
        number = t.number;
    }
    // The low nibble 1 marks a position record, and the 4 in the high nibble marks a data track.
    uint8_t control = 0x41;
    uint32_t relative = lba;
    for (const CDTrack& t : tracks) {
        if (t.number != number) continue;
        control = t.audio ? 0x01 : 0x41;
        relative = lba >= t.start_lba ? lba - t.start_lba : 0;
        break;
    }
    std::memset(buffer, 0, 12);
    buffer[0] = control;
    buffer[1] = to_bcd(static_cast<uint32_t>(number));
    buffer[2] = 0x01;
    cd_frames_to_bcd_msf(relative, buffer + 3);
    // Absolute disc time runs two seconds ahead of the LBA at 75 sectors a second, so LBA 0 is
    // 00:02:00.
    cd_frames_to_bcd_msf(lba + 150, buffer + 6);
    // The CRC covers bytes 0 to 9, so it has to be computed after they are all filled in.
    const uint32_t crc = subq_crc(buffer);
    buffer[10] = static_cast<uint8_t>(crc);
    buffer[11] = static_cast<uint8_t>(crc >> 8);
    *valid = true;
    return true;
}

// Applies the same geometry test as Open to the first file alone, without building a layout. *raw
// is written only on success.
bool ISOReader::FirstFileIsRaw(const std::string& path, bool* raw) {
    if (!raw) return false;
    std::string file = path;
    int32_t hint = 0;
    if (extension_is(path, ".cue")) {
        const FenwarpV4::CueSheet sheet = FenwarpV4::parse_cue_sheet(std::filesystem::path(path));
        if (!sheet.ok || sheet.files.empty()) return false;
        file = sheet.files.front().path.string();
        hint = sector_size_hint(sheet, 0);
    }
    uint64_t size = 0;
    const UtilFile stream = util_open_regular_file(file, &size, nullptr);
    if (!stream || size < 1) return false;
    bool is_raw = false;
    if (!stored_file_is_raw(stream.get(), size, hint, is_raw)) return false;
    *raw = is_raw;
    return true;
}

} // namespace PS1
