// Files of the effective disc: ISO9660 lookups and sector reads that see added extents, replaced
// files and the committed disc writes, for plugins and the resident disc-file pack.
#include "mod_runtime/mod_runtime_state.h"
#include "mods/api/mod_disc_layer.h"
#include "psx/disc/disc_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace fs = std::filesystem;

namespace FenwarpV4 {

namespace {

constexpr uint32_t kVolumeDescriptorSector = 16;
constexpr size_t kRootRecordOffset = 156;
constexpr size_t kRecordMinBytes = 34;
constexpr size_t kRecordNameLengthByte = 32;
constexpr size_t kRecordNameByte = 33;
constexpr size_t kRecordFlagsByte = 25;
constexpr uint8_t kRecordFolderFlag = 0x02;
constexpr uint32_t kRawModeByte = 15;
constexpr uint32_t kRawSubmodeByte = 18;
constexpr uint8_t kSubmodeForm2 = 0x20;
constexpr uint32_t kMode1UserOffset = 16;
constexpr uint32_t kMode2UserOffset = 24;
// The progress hook runs every 1,024 sectors (2 MiB) of a long file read.
constexpr uint32_t kProgressSectors = 1024;

// Assembled byte by byte, so it works at any alignment, which directory records do not guarantee.
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Empty parts are dropped, so "\\DATA//A.BIN" and "DATA/A.BIN" give the same two components, and
// "/" gives none, which means the root folder.
std::vector<std::string> path_components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

const RuntimeMods::DiscExtent* extent_holding(const RuntimeMods& rt, uint32_t sector) {
    // Subtracting the start after the first test avoids forming start + count.
    for (const RuntimeMods::DiscExtent& e : rt.disc_extents)
        if (sector >= e.start && sector - e.start < e.count) return &e;
    return nullptr;
}

// Looks `path` up on the mounted disc; the reason names what failed.
bool lookup(const std::string& path, PS1::ISOReader& local, PS1::ISOReader*& reader, uint32_t& lba,
            uint32_t& size, std::string& reason) {
    const fs::path image = mounted_disc_path();
    if (image.empty()) {
        reason = "no disc mounted";
        return false;
    }
    // The reader handed back may refer to `local`, so callers keep `local` alive for as long as
    // they read through it.
    reader = mod_disc_read_reader(image.string(), local);
    if (reader == nullptr) {
        reason = "cannot open disc";
        return false;
    }
    bool folder = false;
    if (!find_effective_file(*reader, path, lba, size, folder, nullptr) || folder) {
        reason = "not found on the disc";
        return false;
    }
    return true;
}

// Looks `path` up as above, keeping only a file a mod may take whole: not empty, within the limit.
bool lookup_whole(const std::string& path, PS1::ISOReader& local, PS1::ISOReader*& reader,
                  uint32_t& lba, uint32_t& size) {
    std::string reason;
    return lookup(path, local, reader, lba, size, reason) && size != 0 &&
           size <= kModMaxDiscFileBytes;
}

} // namespace

// Without a hook this is the derived disc, or the stock disc when there is none. With a hook, the
// path it reports is used, except that the stock disc is swapped for the derived disc made from
// it.
fs::path mounted_disc_path() {
    const RuntimeMods& rt = runtime_mods();
    const RuntimeModsHooks& hooks = runtime_hooks();
    if (hooks.mounted_disc_path == nullptr)
        return rt.derived_disc_path.empty() ? rt.digest_disc_path : rt.derived_disc_path;
    const char* text = hooks.mounted_disc_path();
    if (text == nullptr || text[0] == '\0') return {};
    std::error_code ec;
    // Compares the files rather than the spelling of their paths. If the comparison itself fails,
    // the reported path is kept.
    if (!rt.derived_disc_path.empty() && fs::equivalent(text, rt.digest_disc_path, ec) && !ec)
        return rt.derived_disc_path;
    return fs::path(text);
}

// Fills `out` with the sector's user data after the plan's changes. Added extents are looked at
// first, then the image as raw sectors, then as plain user data if a raw read fails.
bool read_effective_user_sector(PS1::ISOReader& reader, uint32_t sector, uint8_t* out) {
    RuntimeMods& rt = runtime_mods();
    if (const RuntimeMods::DiscExtent* e = extent_holding(rt, sector)) {
        // Extent blocks begin with the 8-byte subheader, which is skipped here.
        std::memcpy(out, e->data + size_t{sector - e->start} * kModExtentSectorBytes + 8,
                    kModUserSectorBytes);
        patch_committed_disc_sector(sector, 0, out, kModUserSectorBytes);
        // A failed guard, in this sector or an earlier one, makes the read fail, so callers never
        // take data from a rejected plan as good.
        return !rt.disc_plan_rejected;
    }
    uint8_t raw[kModRawSectorBytes];
    if (reader.ReadRawSector(sector, raw)) {
        const uint8_t mode = raw[kRawModeByte];
        // Form 2 sectors are refused because they do not carry the 2048-byte user area that files
        // are read from.
        if (!(mode == 1 || (mode == 2 && (raw[kRawSubmodeByte] & kSubmodeForm2) == 0)))
            return false;
        patch_committed_disc_sector(sector, 1, raw, kModRawSectorBytes);
        std::memcpy(out, raw + (mode == 1 ? kMode1UserOffset : kMode2UserOffset),
                    kModUserSectorBytes);
        // The raw call above goes on to user-addressed changes only for Mode 2 Form 1, so Mode 1
        // needs this second call. Adding it for Mode 2 would apply them twice.
        if (mode == 1) patch_committed_disc_sector(sector, 0, out, kModUserSectorBytes);
    } else {
        if (!reader.ReadSector(sector, out)) return false;
        patch_committed_disc_sector(sector, 0, out, kModUserSectorBytes);
    }
    return !rt.disc_plan_rejected;
}

// Walks from the root record in the volume descriptor down one component at a time. `lba`, `size`
// and `folder` serve as the walk's own state, so after a failure they may describe a parent
// folder; use them only when this returns true.
bool find_effective_file(PS1::ISOReader& reader, const std::string& path, uint32_t& lba,
                         uint32_t& size, bool& folder, uint64_t* record_position) {
    uint8_t sector[kModUserSectorBytes];
    if (!read_effective_user_sector(reader, kVolumeDescriptorSector, sector) || sector[0] != 1 ||
        std::memcmp(sector + 1, "CD001", 5) != 0)
        return false;
    const uint8_t* root = sector + kRootRecordOffset;
    // The root's fields are copied out now because `root` points into `sector`, which the walk
    // overwrites.
    lba = le32(root + 2);
    size = le32(root + 10);
    folder = true;
    if (record_position) *record_position = 0;
    for (const std::string& raw_component : path_components(path)) {
        // A component below something that is not a folder, as in "A.BIN/B", cannot be resolved.
        if (!folder) return false;
        const std::string component = upper(raw_component);
        const uint32_t sectors = (size + kModUserSectorBytes - 1) / kModUserSectorBytes;
        bool found = false;
        for (uint32_t s = 0; s < sectors && !found; ++s) {
            if (!read_effective_user_sector(reader, lba + s, sector)) return false;
            // A zero length byte ends the records of this sector, not of the folder, since ISO9660
            // records do not cross sectors; the search then moves on to the next sector.
            size_t at = 0;
            while (at < kModUserSectorBytes && sector[at] != 0) {
                const size_t length = sector[at];
                const uint8_t* record = sector + at;
                const size_t name_length = record[kRecordNameLengthByte];
                if (length < kRecordMinBytes || at + length > kModUserSectorBytes ||
                    length < name_length + kRecordNameByte)
                    return false;
                // One-byte names 0 and 1 are the folder itself and its parent, not real names.
                const bool self_or_parent = name_length == 1 && (record[kRecordNameByte] == 0 ||
                                                                 record[kRecordNameByte] == 1);
                std::string name(reinterpret_cast<const char*>(record + kRecordNameByte),
                                 name_length);
                // The version suffix is cut off and case ignored, so "DATA.BIN;1" matches
                // "data.bin".
                name = upper(name.substr(0, name.find(';')));
                if (!self_or_parent && name == component) {
                    // The position is a byte address counted in user data, the same unit
                    // derived_disc_patches uses. It has to be computed before `lba` is replaced by
                    // the found entry's own start.
                    if (record_position)
                        *record_position = uint64_t{lba + s} * kModUserSectorBytes + at;
                    lba = le32(record + 2);
                    size = le32(record + 10);
                    folder = (record[kRecordFlagsByte] & kRecordFolderFlag) != 0;
                    found = true;
                    break;
                }
                at += length;
            }
        }
        if (!found) return false;
    }
    return true;
}

// Returns whole sectors, so `out` may be longer than the file: 5000 bytes give 3 sectors, or 6144
// bytes, and `size` still says 5000. A `max_bytes` of 0 sets no limit beyond the general one.
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_bytes,
                                        std::vector<uint8_t>& out, uint32_t* lba, uint32_t* size,
                                        std::string* error) {
    out.clear();
    if (lba) *lba = 0;
    if (size) *size = 0;
    std::string reason;
    try {
        PS1::ISOReader local;
        PS1::ISOReader* reader = nullptr;
        uint32_t start = 0;
        uint32_t bytes = 0;
        if (lookup(path, local, reader, start, bytes, reason)) {
            // These are set before the size is judged, so a caller refused for size still learns
            // where the file lies and how large it is.
            if (lba) *lba = start;
            if (size) *size = bytes;
            if (bytes == 0 || bytes > kModMaxDiscFileBytes ||
                (max_bytes != 0 && bytes > max_bytes)) {
                reason = "unsupported size " + std::to_string(bytes);
            } else {
                const uint32_t sectors = (bytes + kModUserSectorBytes - 1) / kModUserSectorBytes;
                out.assign(size_t{sectors} * kModUserSectorBytes, 0);
                // An empty reason stands for success so far; the first unreadable sector fills it
                // and ends the loop.
                for (uint32_t i = 0; i < sectors && reason.empty(); ++i)
                    if (!read_effective_user_sector(*reader, start + i,
                                                    out.data() + size_t{i} * kModUserSectorBytes))
                        reason = "unreadable sector " + std::to_string(start + i);
                if (reason.empty()) return true;
            }
        }
    } catch (const std::exception& e) {
        reason = e.what();
    }
    out.clear();
    if (error) *error = path + ": " + reason;
    return false;
}

} // namespace FenwarpV4

using namespace FenwarpV4;

// Reports where the file now lies, so a replaced file gives its added extent and new size. Empty
// files and those over the limit count as not found.
int psx_mod_disc_file_extent(const char* path, uint32_t* lba, uint32_t* size) {
    if (lba) *lba = 0;
    if (size) *size = 0;
    if (path == nullptr || path[0] == '\0' || lba == nullptr || size == nullptr) return 0;
    try {
        PS1::ISOReader local;
        PS1::ISOReader* reader = nullptr;
        uint32_t start = 0;
        uint32_t bytes = 0;
        if (!lookup_whole(path, local, reader, start, bytes)) return 0;
        *lba = start;
        *size = bytes;
        return 1;
    } catch (...) {
        return 0;
    }
}

// A null buffer with length 0 asks only for the size. `size` is set on success alone, while the
// buffer may be partly filled when a later sector fails.
int psx_mod_read_disc_file(const char* path, uint8_t* buffer, uint32_t length, uint32_t* size) {
    if (size) *size = 0;
    if (path == nullptr || path[0] == '\0' || size == nullptr || (buffer == nullptr && length != 0))
        return 0;
    try {
        PS1::ISOReader local;
        PS1::ISOReader* reader = nullptr;
        uint32_t start = 0;
        uint32_t bytes = 0;
        if (!lookup_whole(path, local, reader, start, bytes)) return 0;
        if (buffer == nullptr) {
            *size = bytes;
            return 1;
        }
        // A short buffer is refused outright; the file is never cut to fit.
        if (length < bytes) return 0;
        void (*progress)() = runtime_hooks().progress_hook;
        const uint32_t sectors = (bytes + kModUserSectorBytes - 1) / kModUserSectorBytes;
        uint8_t sector[kModUserSectorBytes];
        for (uint32_t i = 0; i < sectors; ++i) {
            // Runs before sectors 0, 1024, 2048 and so on, and once more after the loop: a file of
            // 2500 sectors calls it four times.
            if (progress && i % kProgressSectors == 0) progress();
            if (!read_effective_user_sector(*reader, start + i, sector)) return 0;
            const uint32_t done = i * kModUserSectorBytes;
            // Going through `sector` lets the last copy stop at the file's end, so the buffer
            // needs room for the file only, not for whole sectors.
            std::memcpy(buffer + done, sector, std::min(kModUserSectorBytes, bytes - done));
        }
        if (progress) progress();
        *size = bytes;
        return 1;
    } catch (...) {
        return 0;
    }
}

int psx_mod_mounted_disc() {
    const RuntimeModsHooks& hooks = runtime_hooks();
    // Index 0 is the answer when no hook is installed.
    return hooks.mounted_disc_index ? hooks.mounted_disc_index() : 0;
}
