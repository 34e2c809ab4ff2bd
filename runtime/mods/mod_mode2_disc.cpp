// Files of a Mode 2 donor's ISO9660 volume, read from the donor buffer.
#include <algorithm>
#include <cctype>

#include "mods/mod_iso_fields.h"
#include "mods/mod_media.h"

namespace FenwarpV4 {

namespace {

constexpr size_t kSectorBytes = 2336;
constexpr size_t kSubheaderBytes = 8;
constexpr size_t kUserBytes = 2048;
constexpr size_t kSubmodeByte = 2;
constexpr uint8_t kForm2 = 0x20;
constexpr uint32_t kVolumeSector = 16;
constexpr uint32_t kMinSectors = 17;
// Caps the folder length in lookup and the file length in read; find alone does not apply it to
// the file.
constexpr uint64_t kMaxEntryBytes = 16777216;
// 33 fixed bytes plus a name of at least one byte.
constexpr size_t kMinRecordBytes = 34;
constexpr size_t kRecordNameOffset = 33;
constexpr uint8_t kFolderFlag = 0x02;

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct Entry {
    uint32_t sector = 0;
    uint32_t length = 0;
    bool folder = false;
};

// Gives access to the sectors of a buffer it does not own. sector, user and form2 do not check
// their index, so an extent must pass holds first; the volume descriptor is covered by the minimum
// size test in find.
class View {
  public:
    View(const uint8_t* data, size_t size) : data_(data), sectors_(size / kSectorBytes) {}

    const uint8_t* sector(uint32_t index) const { return data_ + size_t{index} * kSectorBytes; }
    const uint8_t* user(uint32_t index) const { return sector(index) + kSubheaderBytes; }
    bool form2(uint32_t index) const { return sector(index)[kSubmodeByte] & kForm2; }
    bool holds(const Entry& e) const {
        // Rounds up to whole sectors: 2,049 bytes take (2049 + 2047) / 2048 = 2. The 64-bit sum
        // keeps a start sector near the 32-bit limit from wrapping around and passing.
        const uint64_t count = (uint64_t{e.length} + kUserBytes - 1) / kUserBytes;
        return uint64_t{e.sector} + count <= sectors_;
    }

    // The record of `name` in the folder; false when absent or damaged.
    bool lookup(const Entry& folder, const std::string& name, Entry& out) const {
        if (folder.length == 0 || folder.length > kMaxEntryBytes || !holds(folder)) return false;
        const uint32_t count = static_cast<uint32_t>((folder.length + kUserBytes - 1) / kUserBytes);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t index = folder.sector + i;
            // The record walk assumes the 2,048-byte user area of a Form 1 sector.
            if (form2(index)) return false;
            const uint8_t* block = user(index);
            const size_t limit =
                std::min<size_t>(folder.length - size_t{i} * kUserBytes, kUserBytes);
            size_t at = 0;
            while (at < limit) {
                const size_t length = block[at];
                // Records do not cross sectors, so a zero length marks the unused rest of this one
                // and the search goes on in the next.
                if (length == 0) break;
                // Read before the record length is checked, yet still inside the sector: at is at
                // most 2047, and 8 + 2047 + 32 = 2087 is below 2336.
                const size_t name_length = block[at + 32];
                // The minimum length also makes the walk advance. A 12-character name needs a
                // record of at least 12 + 33 = 45 bytes.
                if (length < kMinRecordBytes || length > limit - at ||
                    length < name_length + kRecordNameOffset)
                    return false;
                std::string record(reinterpret_cast<const char*>(block + at + kRecordNameOffset),
                                   name_length);
                record = upper(record.substr(0, record.find(';')));
                if (record == name) {
                    const uint8_t* r = block + at;
                    // Sector and length are each stored in both byte orders; if the copies
                    // disagree, the record counts as damaged.
                    if (iso_le32(r + 2) != iso_be32(r + 6) || iso_le32(r + 10) != iso_be32(r + 14))
                        return false;
                    out = {iso_le32(r + 2), iso_le32(r + 10), (r[25] & kFolderFlag) != 0};
                    return true;
                }
                at += length;
            }
        }
        return false;
    }

  private:
    const uint8_t* data_;
    size_t sectors_;
};

} // namespace

// Walks the path from the root folder, one lookup per component. Both results stay zero unless the
// path ends at a non-empty file that lies wholly inside the buffer.
bool ModMode2Disc::find(const std::string& path, uint32_t& start_sector,
                        uint32_t& byte_count) const {
    start_sector = 0;
    byte_count = 0;
    if (!data || size < size_t{kMinSectors} * kSectorBytes || size % kSectorBytes != 0 ||
        path.empty())
        return false;
    const View view(data, size);
    const uint8_t* pvd = view.user(kVolumeSector);
    if (!iso_primary_volume(pvd)) return false;
    // The root folder's record is at byte 156 of the descriptor, so its sector is at 156 + 2 and
    // its length at 156 + 10.
    Entry current{iso_le32(pvd + 158), iso_le32(pvd + 166), true};
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find_first_of("/\\", start);
        const std::string part =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Going one past the end stops the loop. For "DATA/" the second pass starts at 5, finds an
        // empty part, which is skipped, and then sets start to 6.
        start = end == std::string::npos ? path.size() + 1 : end + 1;
        if (part.empty()) continue;
        if (part == "." || part == ".." || !current.folder) return false;
        Entry next;
        if (!view.lookup(current, upper(part), next)) return false;
        current = next;
    }
    if (current.folder || current.length == 0 || !view.holds(current)) return false;
    start_sector = current.sector;
    byte_count = current.length;
    return true;
}

// Copies the file's user data without the subheaders; out is empty after any failure. A success
// from find guarantees a usable buffer and an extent within it, which the unchecked sector
// accesses below rely on. A length of 3,000 is copied as 2,048 and then 952 bytes.
bool ModMode2Disc::read(const std::string& path, std::vector<uint8_t>& out) const {
    out.clear();
    uint32_t sector = 0;
    uint32_t length = 0;
    if (!find(path, sector, length) || length > kMaxEntryBytes) return false;
    const View view(data, size);
    out.reserve(length);
    for (uint32_t done = 0; done < length; ++sector) {
        // A Form 2 sector has a different data size, so the file is refused and the sectors
        // already copied are discarded.
        if (view.form2(sector)) {
            out.clear();
            return false;
        }
        const uint32_t piece = std::min<uint32_t>(length - done, kUserBytes);
        out.insert(out.end(), view.user(sector), view.user(sector) + piece);
        done += piece;
    }
    return true;
}

} // namespace FenwarpV4
