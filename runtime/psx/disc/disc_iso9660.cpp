// ISO9660 file access on an open disc image: the primary volume descriptor at LBA 16, directory
// listings and short-path lookups (a root name, or a name one directory below the root).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "psx/disc/disc_reader.h"
#include "util/psx_le.h"

namespace PS1 {
namespace {

constexpr uint32_t kSectorBytes = 2048;

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Comparing the sizes first avoids two upper case copies for names that cannot match.
bool equal_ci(const std::string& a, const std::string& b) {
    return a.size() == b.size() && upper(a) == upper(b);
}

} // namespace

uint32_t ISOReader::Read733(const uint8_t* field) {
    return psx_get_le32(field);
}

// The root directory record lies at offset 156 of the descriptor, so its LBA is at 156 + 2 and its
// size at 156 + 10, the same offsets ParseDirectoryRecord uses. Spaces and NULs are dropped
// throughout the volume name, inner ones included. On failure the members keep their values.
bool ISOReader::ParseVolumeDescriptor() {
    uint8_t pvd[kSectorBytes];
    if (!ReadSector(16, pvd)) return false;
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return false;
    volume_id.clear();
    for (int i = 40; i < 72; ++i)
        if (pvd[i] != 0x00 && pvd[i] != ' ') volume_id.push_back(static_cast<char>(pvd[i]));
    root_lba = Read733(pvd + 158);
    root_size = Read733(pvd + 166);
    return true;
}

// The caller must have checked that the whole record, as long as its first byte says, lies in the
// buffer. A false return leaves `entry` untouched.
bool ISOReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& entry) {
    const uint32_t length = record[0];
    if (length <= 32) return false;
    // The identifier may not reach past its own record, whatever its length byte says.
    const uint32_t id_len = std::min<uint32_t>(record[32], length - 33);
    if (id_len == 0) return false;
    entry.lba = Read733(record + 2);
    entry.size = Read733(record + 10);
    entry.is_directory = (record[25] & 0x02) != 0;
    const char* id = reinterpret_cast<const char*>(record + 33);
    // The single bytes 0 and 1 are how ISO9660 names a directory itself and its parent.
    if (id_len == 1 && (id[0] == 0 || id[0] == 1)) {
        entry.name = id[0] == 0 ? "." : "..";
        return true;
    }
    // The version suffix is cut off, so "SYSTEM.CNF;1" is stored as "SYSTEM.CNF".
    const char* semi = static_cast<const char*>(std::memchr(id, ';', id_len));
    entry.name.assign(id, semi ? static_cast<size_t>(semi - id) : id_len);
    return true;
}

// Loads the whole directory and then walks its records. A sector that cannot be read gives an
// empty list rather than a partial one.
std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> out;
    if (lba == 0 || size == 0 || !is_open) return out;
    // A directory size read from the disc never sizes more than the sectors the image has.
    const uint32_t count = GetSectorCount();
    if (lba >= count) return out;
    // Rounds up to whole sectors, 2049 bytes taking 2, in 64 bits so that a size near the 32-bit
    // limit does not wrap.
    const uint64_t wanted = (uint64_t{size} + kSectorBytes - 1) / kSectorBytes;
    const uint64_t sectors = std::min<uint64_t>(wanted, count - lba);
    std::vector<uint8_t> buf(static_cast<size_t>(sectors) * kSectorBytes, 0);
    for (uint64_t i = 0; i < sectors; ++i)
        if (!ReadSector(lba + static_cast<uint32_t>(i),
                        &buf[static_cast<size_t>(i) * kSectorBytes]))
            return out;
    const size_t limit = std::min<size_t>(size, buf.size());
    size_t off = 0;
    while (off < limit) {
        const uint32_t reclen = buf[off];
        if (reclen == 0) {
            // Records do not cross sectors, so a zero length means the rest of this one is
            // padding: from offset 2010 the walk goes on at 2048. A zero at the very start of a
            // sector ends the listing.
            if (off % kSectorBytes == 0) break;
            off = (off / kSectorBytes + 1) * kSectorBytes;
            continue;
        }
        if (off + reclen > buf.size()) break;
        ISOFileEntry entry;
        if (reclen >= 33 && ParseDirectoryRecord(&buf[off], entry) && entry.name != "." &&
            entry.name != "..")
            out.push_back(std::move(entry));
        off += reclen;
    }
    return out;
}

// An empty name means the root. A name with a separator is refused, as only directories directly
// below the root are searched.
std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory) {
    if (!is_open) return {};
    if (directory.empty()) return ListFilesByLBA(root_lba, root_size);
    if (directory.find_first_of("/\\") != std::string::npos) return {};
    for (const ISOFileEntry& e : ListFilesByLBA(root_lba, root_size)) {
        // A recorded size of 0 would list nothing, so one sector is read instead.
        if (e.is_directory && equal_ci(e.name, directory))
            return ListFilesByLBA(e.lba, e.size == 0 ? kSectorBytes : e.size);
    }
    return {};
}

// Splits at the first '/', or at the first backslash when there is no '/'. A leading separator
// leaves an empty directory part and so means the root. The first entry that matches, letter case
// ignored, wins.
bool ISOReader::FindFile(const std::string& path, ISOFileEntry& entry) {
    if (!is_open) return false;
    size_t sep = path.find('/');
    if (sep == std::string::npos) sep = path.find('\\');
    std::vector<ISOFileEntry> list;
    std::string name = path;
    if (sep == std::string::npos) {
        list = ListFiles("");
    } else {
        name = path.substr(sep + 1);
        list = ListFiles(path.substr(0, sep));
    }
    for (const ISOFileEntry& e : list) {
        if (equal_ci(e.name, name)) {
            entry = e;
            return true;
        }
    }
    return false;
}

// Copies at most `max_bytes` and returns the count, which falls short when a sector cannot be read
// and is 0 when the file is not found. Sectors pass through a local buffer because the last part
// may be smaller: 5000 bytes are copied as 2048, 2048 and 904.
uint64_t ISOReader::ReadFile(const std::string& path, uint8_t* buffer, uint64_t max_bytes) {
    ISOFileEntry entry;
    if (!buffer || !FindFile(path, entry)) return 0;
    const uint64_t n = std::min<uint64_t>(max_bytes, entry.size);
    uint64_t copied = 0;
    uint8_t sector[kSectorBytes];
    for (uint32_t lba = entry.lba; copied < n; ++lba) {
        if (!ReadSector(lba, sector)) break;
        const uint64_t part = std::min<uint64_t>(kSectorBytes, n - copied);
        std::memcpy(buffer + copied, sector, static_cast<size_t>(part));
        copied += part;
    }
    return copied;
}

// A result of 0 can mean either a missing file or an empty one.
uint32_t ISOReader::GetFileSize(const std::string& path) {
    ISOFileEntry entry;
    return FindFile(path, entry) ? entry.size : 0;
}

} // namespace PS1
