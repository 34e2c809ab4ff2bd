// Resident pack blobs, the first-sector index and the ".pack" cache file: layout checks on load,
// a crash-safe publish on write, and pruning of older packs of the same format.
#include "psx/cdrom/resident_pack.h"
#include "psx/disc/disc_host_sha256.h"
#include "util/psx_hash.h"
#include "util/psx_le.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

// Keeps byte runs once per SHA-256 digest and moves whole packs between memory and disk. A pack
// under construction is split, with a buffer per blob, while a loaded pack holds its blobs in one
// data buffer; blob_bytes hides the difference. add_blob assigns 16-byte aligned offsets in both
// layouts, so write_pack_file can lay either out as the single run that load_pack_file reads back.
// index_lba has to run once the file list is complete, because sector lookups and the modified
// count depend on it.
const uint8_t* PSXResidentPack::blob_bytes(uint32_t index) const {
    if (index >= blobs.size()) return nullptr;
    // In split mode a blob's offset only says where it will lie in the cache file, so it must not
    // be used to address memory.
    if (split) return blob_buffers[index].data();
    return data.data() + blobs[index].offset;
}

namespace psx_resident {

namespace {

constexpr char kMagic[8] = {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'};

void put64(std::vector<uint8_t>& out, uint64_t value) {
    put32(out, static_cast<uint32_t>(value));
    put32(out, static_cast<uint32_t>(value >> 32));
}

// Header and tables length; 64-bit so large record counts cannot wrap.
uint64_t table_bytes(uint64_t f, uint64_t d, uint64_t b) {
    // With 2 files, 1 derived record and 3 blobs this is 64 + 40 + 28 + 144 = 276; the tables'
    // digest then fills bytes 276 to 307 and blob data starts at 308.
    return 64 + 20 * f + 28 * d + 48 * b;
}

bool read_all(std::FILE* file, uint8_t* out, uint64_t length) {
    return length == 0 || std::fread(out, 1, length, file) == length;
}

} // namespace

void sha(const uint8_t* data, uint64_t length, uint8_t digest[32]) {
    // The host hash reports false when it did not produce a digest, and the second routine then
    // fills it in.
    if (!FenwarpV4::host_sha256_bytes(data, length, digest))
        psx_sha256_compute(data, static_cast<size_t>(length), digest);
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Returns the index of the blob, old or new. A given digest must be that of the bytes, since it is
// trusted for deduplication and stored as is; without one it is computed here. A given take must
// hold exactly these bytes, as its whole content becomes the blob.
uint32_t add_blob(PSXResidentSink& sink, const uint8_t* bytes, uint32_t length,
                  const uint8_t* digest, std::vector<uint8_t>* take) {
    uint8_t d[32];
    if (digest)
        std::memcpy(d, digest, 32);
    else
        sha(bytes, length, d);
    // The length is passed explicitly because a digest may contain zero bytes.
    const std::string key(reinterpret_cast<const char*>(d), 32);
    if (auto it = sink.by_digest.find(key); it != sink.by_digest.end()) return it->second;
    PSXResidentPack& pack = *sink.pack;
    const uint64_t end = pack.split ? pack.total_bytes : pack.data.size();
    // Rounds up to a multiple of 16: after a 5-byte blob at offset 0 the next one starts at (5 +
    // 15) & ~15 = 16.
    const uint64_t offset = (end + 15) & ~uint64_t{15};
    // Checked before the pack changes, so a throw leaves its blobs and offsets consistent. The sum
    // is 64-bit and cannot wrap.
    if (offset + length > kPackSizeLimit) throw std::runtime_error("pack size limit");
    if (pack.split) {
        // Moving the buffer avoids a second copy of a large file. A duplicate returns earlier and
        // leaves take untouched.
        if (take)
            pack.blob_buffers.push_back(std::move(*take));
        else
            pack.blob_buffers.emplace_back(bytes, bytes + length);
        pack.total_bytes = offset + length;
    } else {
        pack.data.resize(offset, 0);
        pack.data.insert(pack.data.end(), bytes, bytes + length);
    }
    PSXResidentPack::Blob blob{offset, length, {}};
    std::memcpy(blob.sha256, d, 32);
    pack.blobs.push_back(blob);
    const uint32_t index = static_cast<uint32_t>(pack.blobs.size() - 1);
    sink.by_digest.emplace(key, index);
    return index;
}

void index_lba(PSXResidentPack& pack) {
    pack.lba_index.resize(pack.files.size());
    for (uint32_t i = 0; i < pack.lba_index.size(); ++i)
        pack.lba_index[i] = i;
    // Sorts indices rather than the files themselves, because file indices must keep matching the
    // request and the derived records.
    std::sort(pack.lba_index.begin(), pack.lba_index.end(),
              [&](uint32_t a, uint32_t b) { return pack.files[a].lba < pack.files[b].lba; });
    pack.modified = static_cast<uint32_t>(std::count_if(
        pack.files.begin(), pack.files.end(), [](const auto& f) { return f.stock == 0; }));
}

// Returns null for any mismatch, so the caller can rebuild the pack. Sizes are checked before they
// are used to allocate or index, then the tables' digest, then each record, and last each blob's
// digest.
std::unique_ptr<PSXResidentPack> load_pack_file(const std::string& path, const uint8_t key[32],
                                                uint32_t file_count) {
    std::error_code ec;
    const uint64_t file_size = fs::file_size(path, ec);
    if (ec || file_size < 64 || file_size > kPackSizeLimit) return nullptr;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return nullptr;
    std::vector<uint8_t> tables(64);
    if (!read_all(file.get(), tables.data(), 64)) return nullptr;
    if (std::memcmp(tables.data(), kMagic, 8) != 0 || psx_get_le32(&tables[8]) != 1) return nullptr;
    const uint32_t f = psx_get_le32(&tables[12]), d = psx_get_le32(&tables[16]),
                   b = psx_get_le32(&tables[20]);
    // The file name carries only half of the key, so the full 32 bytes are compared here.
    if (f != file_count || std::memcmp(&tables[24], key, 32) != 0) return nullptr;
    const uint64_t length = psx_get_le64(&tables[56]);
    const uint64_t head = table_bytes(f, d, b);
    // The first test bounds the table allocation by the real file size. The second demands an
    // exact fit, so a truncated file or one with trailing bytes is refused.
    if (head + 32 > file_size || head + 32 + length != file_size) return nullptr;
    tables.resize(head + 32);
    if (!read_all(file.get(), tables.data() + 64, head + 32 - 64)) return nullptr;
    uint8_t digest[32];
    sha(tables.data(), head, digest);
    if (std::memcmp(digest, tables.data() + head, 32) != 0) return nullptr;

    auto pack = std::make_unique<PSXResidentPack>();
    // The data arrives as one run, so blob offsets index straight into it.
    pack->split = false;
    const uint8_t* p = tables.data() + 64;
    for (uint32_t i = 0; i < f; ++i, p += 20)
        pack->files.push_back({psx_get_le32(p), psx_get_le32(p + 4), psx_get_le32(p + 8),
                               psx_get_le32(p + 12), psx_get_le32(p + 16)});
    for (uint32_t i = 0; i < d; ++i, p += 28) {
        PSXResidentPack::DerivedRec r{
            psx_get_le32(p), psx_get_le32(p + 4), {}, psx_get_le32(p + 24)};
        std::memcpy(r.key, p + 8, 16);
        pack->derived.push_back(r);
    }
    for (uint32_t i = 0; i < b; ++i, p += 48) {
        PSXResidentPack::Blob blob{psx_get_le64(p), psx_get_le32(p + 8), {}};
        std::memcpy(blob.sha256, p + 16, 32);
        // Subtracting after the first test avoids the wrap that offset + size could have with a
        // huge offset.
        if (blob.offset > length || blob.size > length - blob.offset) return nullptr;
        pack->blobs.push_back(blob);
    }
    for (const auto& fr : pack->files) {
        if (fr.blob >= b || pack->blobs[fr.blob].size != fr.stored) return nullptr;
        // A file is stored as whole 2,048-byte sectors with less than one sector of padding: size
        // 5,000 needs stored 6,144, which leaves 1,144. An empty file must have stored 0.
        if (fr.stored % 2048 != 0 || fr.stored < fr.size || fr.stored - fr.size > 2047)
            return nullptr;
    }
    // psx_resident_derived uses the blob number without a check of its own, so a bad one has to be
    // stopped here.
    for (const auto& dr : pack->derived)
        if (dr.blob >= b || dr.file >= file_count) return nullptr;
    pack->data.resize(length);
    if (!read_all(file.get(), pack->data.data(), length)) return nullptr;
    for (const auto& blob : pack->blobs) {
        sha(pack->data.data() + blob.offset, blob.size, digest);
        if (std::memcmp(digest, blob.sha256, 32) != 0) return nullptr;
    }
    // The index and the modified count are not in the cache file and are rebuilt on each load.
    index_lba(*pack);
    return pack;
}

// Writes the header, the tables, their digest and then the blob data to a temporary file, and
// renames it into place. Field order and widths must match load_pack_file byte for byte. Throws on
// failure, after trying to remove the temporary file.
void write_pack_file(const PSXResidentPack& pack, const std::string& path, const uint8_t key[32]) {
    fs::create_directories(fs::path(path).parent_path());
    // The process id keeps two processes that prepare the same pack from writing into one
    // temporary file.
    const std::string tmp = path + "." + std::to_string(::getpid()) + ".tmp";
    std::vector<uint8_t> head(kMagic, kMagic + 8);
    put32(head, 1);
    put32(head, static_cast<uint32_t>(pack.files.size()));
    put32(head, static_cast<uint32_t>(pack.derived.size()));
    put32(head, static_cast<uint32_t>(pack.blobs.size()));
    head.insert(head.end(), key, key + 32);
    put64(head, pack.data_bytes());
    for (const auto& f : pack.files) {
        put32(head, f.lba);
        put32(head, f.size);
        put32(head, f.stored);
        put32(head, f.stock);
        put32(head, f.blob);
    }
    for (const auto& d : pack.derived) {
        put32(head, d.file);
        put32(head, d.tag);
        head.insert(head.end(), d.key, d.key + 16);
        put32(head, d.blob);
    }
    for (const auto& b : pack.blobs) {
        put64(head, b.offset);
        put32(head, b.size);
        // Fills bytes 12 to 15 of the 48-byte record so that the digest starts at byte 16, where
        // the loader reads it.
        put32(head, 0);
        head.insert(head.end(), b.sha256, b.sha256 + 32);
    }
    uint8_t digest[32];
    // Covers everything written so far, header included, so the digest must be taken before it is
    // appended itself.
    sha(head.data(), head.size(), digest);
    head.insert(head.end(), digest, digest + 32);

    std::FILE* file = std::fopen(tmp.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok) ok = std::fwrite(head.data(), 1, head.size(), file) == head.size();
    if (ok && pack.split) {
        static const uint8_t zeros[16] = {};
        uint64_t at = 0;
        for (uint32_t i = 0; ok && i < pack.blobs.size(); ++i) {
            const auto& b = pack.blobs[i];
            // Recreates the alignment gaps that split buffers do not hold. Offsets are rounded up
            // to 16, so a gap is at most 15 bytes and zeros is long enough.
            if (b.offset > at) ok = std::fwrite(zeros, 1, b.offset - at, file) == b.offset - at;
            if (ok && b.size)
                ok = std::fwrite(pack.blob_buffers[i].data(), 1, b.size, file) == b.size;
            at = b.offset + b.size;
        }
    } else if (ok && !pack.data.empty()) {
        ok = std::fwrite(pack.data.data(), 1, pack.data.size(), file) == pack.data.size();
    }
    // The data has to reach the disk before the rename; otherwise a crash could leave the final
    // name on an incomplete file.
    if (ok) ok = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot write " + tmp);
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot publish " + path);
    }
}

// Here keep counts packs besides the current one, so keep = 3 leaves up to four. A folder that
// cannot be opened is ignored, but an error while listing throws.
void prune(const std::string& current, const std::string& format, uint32_t keep) {
    const std::string prefix = format + "-";
    const fs::path folder = fs::path(current).parent_path();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path p = it->path();
        const std::string name = p.filename().string();
        if (p == fs::path(current) || name.compare(0, prefix.size(), prefix) != 0 ||
            p.extension() != ".pack")
            continue;
        std::error_code tec;
        // A time that cannot be read comes back as the minimum value, which sorts that pack last
        // and makes it the first to go. The separate error code keeps a listing error in ec from
        // being overwritten.
        found.emplace_back(fs::last_write_time(p, tec), p);
    }
    if (ec) throw fs::filesystem_error("cannot list " + folder.string(), folder, ec);
    if (found.size() <= keep) return;
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = keep; i < found.size(); ++i) {
        std::error_code rec;
        fs::remove(found[i].second, rec);
    }
}

} // namespace psx_resident
