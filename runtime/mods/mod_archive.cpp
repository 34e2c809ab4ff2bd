// Package archives: the ZIP reader, unpacking into a staging folder, publication into the
// installed root, and removal of an installed version.
#include <fstream>
#include <system_error>

#include "mods/mod_inflate.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_selection.h"
#include "mods/mod_values.h"
#include "platform/platform_fs.h"
#include "util/psx_hash.h"
#include "util/util_escape.h"

namespace FenwarpV4 {

namespace fs = std::filesystem;

namespace {

constexpr size_t kEndRecordBytes = 22;
// The end record's comment length is a 16-bit field, so this bounds how far before the end of the
// file the record can start.
constexpr size_t kMaxCommentBytes = 65535;
constexpr size_t kCentralRecordBytes = 46;
constexpr size_t kLocalHeaderBytes = 30;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kMaxEntries = 4096;
// Limit on the sum of the declared uncompressed sizes of all entries, 256 MiB; a sum of exactly
// this value still passes.
constexpr uint64_t kMaxExpandedBytes = 268435456;
constexpr uint16_t kEncryptedFlag = 1;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr unsigned char kFirstPrintable = 0x20;

// One central directory record, with name separators already turned into "/"; a directory keeps
// its trailing slash. The sizes and checksum used later come from here, not from the local header.
struct ZipEntry {
    std::string name;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool directory = false;
};

// Thrown by the helpers below and caught in install_archive, which turns the message into its
// error text and returns false.
struct Refusal {
    std::string message;
};

// Little-endian read without a bounds check, like u32 below; the caller must first make sure that
// the bytes lie inside the buffer.
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}

// Besides the shared safe-name rule, an archive entry may hold no control byte: a NUL would cut
// the name short on its way to the file system, and the others have no place in package files.
bool safe_entry_name(const std::string& name) {
    for (unsigned char c : name)
        if (c < kFirstPrintable) return false;
    return safe_archive_name(name);
}

size_t find_end_record(const std::vector<uint8_t>& bytes) {
    // Needs at least 22 bytes, which read_directory checks first; with fewer the subtraction would
    // wrap.
    const size_t last = bytes.size() - kEndRecordBytes;
    if (u32(bytes, last) == kEndSignature) return last;
    const size_t window = kEndRecordBytes + kMaxCommentBytes;
    const size_t lowest = bytes.size() > window ? bytes.size() - window : 0;
    // The comparison uses the value before the decrement, so the body sees last - 1 down to lowest
    // inclusive. For a 100000-byte file that is 99977 down to 34443.
    for (size_t at = last; at-- > lowest;)
        if (u32(bytes, at) == kEndSignature) return at;
    throw Refusal{"ZIP end record is missing"};
}

std::vector<ZipEntry> read_directory(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < kEndRecordBytes) throw Refusal{"not a ZIP archive"};
    const size_t end = find_end_record(bytes);
    const size_t count = u16(bytes, end + 10);
    // Held in 64 bits so that the sum of two 32-bit fields cannot wrap past the size check below.
    const uint64_t directory_size = u32(bytes, end + 12);
    const uint64_t directory_offset = u32(bytes, end + 16);
    if (count > kMaxEntries || directory_offset + directory_size > bytes.size())
        throw Refusal{"ZIP central directory is invalid"};
    std::vector<ZipEntry> entries;
    uint64_t expanded = 0;
    size_t at = static_cast<size_t>(directory_offset);
    for (size_t i = 0; i < count; ++i) {
        // The position never exceeds bytes.size() here: the offset was checked above and next is
        // checked before it is taken over, so the subtraction cannot wrap.
        if (bytes.size() - at < kCentralRecordBytes || u32(bytes, at) != kCentralSignature)
            throw Refusal{"ZIP entry record is invalid"};
        if (u16(bytes, at + 8) & kEncryptedFlag)
            throw Refusal{"encrypted ZIP entries are not supported"};
        ZipEntry entry;
        entry.method = u16(bytes, at + 10);
        if (entry.method != kStored && entry.method != kDeflated)
            throw Refusal{"ZIP compression method is not supported"};
        const size_t name_length = u16(bytes, at + 28);
        // A record is 46 fixed bytes followed by name, extra field and comment. A 13-byte name
        // with neither of the others puts the next record 59 bytes on.
        const uint64_t next = uint64_t{at} + kCentralRecordBytes + name_length +
                              u16(bytes, at + 30) + u16(bytes, at + 32);
        if (next > bytes.size()) throw Refusal{"ZIP entry name is truncated"};
        entry.crc32 = u32(bytes, at + 16);
        entry.compressed_size = u32(bytes, at + 20);
        entry.uncompressed_size = u32(bytes, at + 24);
        entry.local_header_offset = u32(bytes, at + 42);
        const auto name_start = bytes.begin() + static_cast<ptrdiff_t>(at + kCentralRecordBytes);
        entry.name.assign(name_start, name_start + static_cast<ptrdiff_t>(name_length));
        // Done before the name test, so a path written with backslashes is judged in the same form
        // in which it is later unpacked.
        for (char& c : entry.name)
            if (c == '\\') c = '/';
        entry.directory = !entry.name.empty() && entry.name.back() == '/';
        const std::string tested =
            entry.directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
        if (!safe_entry_name(tested))
            throw Refusal{"unsafe ZIP path: " + util_escape_controls(entry.name)};
        // Checked from declared sizes, before anything is expanded; entry_data later refuses an
        // entry whose real size differs.
        expanded += entry.uncompressed_size;
        if (expanded > kMaxExpandedBytes) throw Refusal{"expanded archive exceeds the size limit"};
        entries.push_back(std::move(entry));
        at = static_cast<size_t>(next);
    }
    // Only a file at the root counts: "mods/manifest.toml" or a directory entry "manifest.toml/"
    // does not.
    for (const ZipEntry& entry : entries)
        if (!entry.directory && entry.name == "manifest.toml") return entries;
    throw Refusal{"archive root does not contain manifest.toml"};
}

std::vector<uint8_t> entry_data(const std::vector<uint8_t>& bytes, const ZipEntry& entry) {
    const uint64_t header = entry.local_header_offset;
    if (header + kLocalHeaderBytes > bytes.size() || u32(bytes, header) != kLocalSignature)
        throw Refusal{"ZIP local entry is invalid"};
    // The local header's own name and extra lengths are used, as its extra field may differ in
    // length from the central one. With header 0, name 13 and extra 0 the payload starts at 43.
    const uint64_t start =
        header + kLocalHeaderBytes + u16(bytes, header + 26) + u16(bytes, header + 28);
    if (start > bytes.size() || entry.compressed_size > bytes.size() - start)
        throw Refusal{"ZIP entry payload is invalid"};
    const uint8_t* payload = bytes.data() + start;
    std::vector<uint8_t> data;
    if (entry.method == kStored) {
        if (entry.compressed_size != entry.uncompressed_size)
            throw Refusal{"stored ZIP entry has inconsistent size"};
        data.assign(payload, payload + entry.compressed_size);
    } else if (!inflate_entry(payload, entry.compressed_size, entry.uncompressed_size, data)) {
        throw Refusal{"cannot inflate ZIP entry: " + entry.name};
    }
    // The checksum covers the expanded bytes, so it also checks the inflater's result.
    if (crc32_compute(data.data(), data.size()) != entry.crc32)
        throw Refusal{"ZIP entry checksum failed: " + entry.name};
    return data;
}

void unpack(const std::vector<uint8_t>& bytes, const std::vector<ZipEntry>& entries,
            const fs::path& staging) {
    for (const ZipEntry& entry : entries) {
        const fs::path destination = staging / safe_archive_path(entry.name);
        std::error_code ec;
        if (entry.directory) {
            fs::create_directories(destination, ec);
            if (ec) throw Refusal{"cannot create archive directory: " + ec.message()};
            continue;
        }
        const std::vector<uint8_t> data = entry_data(bytes, entry);
        // Archives may list files without entries for their folders, so parents are made here too.
        fs::create_directories(destination.parent_path(), ec);
        if (ec) throw Refusal{"cannot create archive parent directory: " + ec.message()};
        std::ofstream out(destination, std::ios::binary | std::ios::trunc);
        if (out && !data.empty())
            out.write(reinterpret_cast<const char*>(data.data()),
                      static_cast<std::streamsize>(data.size()));
        // Closing flushes the buffer, so a write that fails only then, such as on a full disk, is
        // still seen by the test below. An empty entry skips the write but leaves an empty file.
        out.close();
        if (!out) throw Refusal{"cannot extract archive entry: " + entry.name};
    }
}

// Only the version folder directly below installed/<id> may receive a package.
bool directly_below(const fs::path& destination, const fs::path& id_folder) {
    const fs::path normal = destination.lexically_normal();
    // Both tests matter. Version "1.0/x" fails on the parent; version "." normalises to id_folder
    // with a trailing separator, passes the parent test and fails because its file name is then
    // empty.
    return normal.parent_path() == id_folder.lexically_normal() &&
           normal.filename() == destination.filename();
}

// The manifest was read inside the staging folder, so the files it names point there; after the
// rename they live below the published folder.
void rebase_paths(ModPackage& package, const fs::path& staging, const fs::path& published) {
    const auto rebase = [&](fs::path& path) {
        // For example staging/art/a.bin becomes published/art/a.bin. This is purely textual, so it
        // works although the staging folder has been moved away by then.
        path = published / path.lexically_relative(staging);
    };
    for (ModOverlay& overlay : package.overlays)
        rebase(overlay.file);
    for (ModDerivedDisc& disc : package.derived_discs)
        rebase(disc.patch);
    package.directory = published;
}

bool version_active(const ModPackage& package, const ModSelection& selection) {
    for (const ModFeature& feature : package.features)
        if (feature_enabled_under(package, selection, feature.id)) return true;
    return false;
}

void fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

} // namespace

bool ModPackageManager::install_archive(const fs::path& archive, std::string* installed_id,
                                        std::string* installed_version, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_file(archive, bytes, error)) return false;
    std::vector<ZipEntry> entries;
    try {
        entries = read_directory(bytes);
    } catch (const Refusal& refusal) {
        fail(error, refusal.message);
        return false;
    }
    std::error_code ec;
    const fs::path staging_root = root / ".staging";
    fs::create_directories(staging_root, ec);
    if (ec) {
        fail(error, "cannot create install staging root: " + ec.message());
        return false;
    }
    // The name comes from the archive's CRC-32, so the same archive gives the same folder; one
    // that already exists is refused, not reused or deleted.
    const fs::path staging =
        staging_root / ("install-" + std::to_string(crc32_compute(bytes.data(), bytes.size())));
    // symlink_status does not follow links, so a dangling link counts as existing too.
    if (fs::exists(fs::symlink_status(staging, ec))) {
        fail(error, "install staging path already exists; remove " + staging.string());
        return false;
    }
    // create_directory returns false without an error when the folder already exists, hence both
    // tests.
    if (!fs::create_directory(staging, ec) || ec) {
        fail(error, "cannot create staging directory: " + ec.message());
        return false;
    }
    // From here on the staging folder belongs to this call, and the handler below removes it on a
    // refusal.
    try {
        unpack(bytes, entries, staging);
        ModPackage package;
        std::string reason;
        if (!read_manifest(staging / "manifest.toml", package, &reason)) throw Refusal{reason};
        if (!developer_features && !strip_developer_features(package))
            throw Refusal{"this package contains only developer-channel features, which are not "
                          "available in this build"};
        const fs::path id_folder = installed_root() / package.id;
        const fs::path destination = id_folder / package.version;
        if (!directly_below(destination, id_folder))
            throw Refusal{"cannot publish installed package: the version does not name one "
                          "folder"};
        if (fs::exists(fs::symlink_status(destination, ec)))
            throw Refusal{"package version is already installed"};
        fs::create_directories(id_folder, ec);
        if (ec) throw Refusal{"cannot create package directory: " + ec.message()};
        std::string moved;
        // The package appears under installed_root() only once it has been unpacked and its
        // manifest read. Nothing after this step throws a Refusal, so the handler's clean-up runs
        // only while the files are still in staging.
        if (!platform_fs_move_noreplace(staging.string(), destination.string(), &moved))
            throw Refusal{"cannot publish installed package: " + moved};
        rebase_paths(package, staging, destination);
        package.origin = ModPackageOrigin::installed;
        if (installed_id) *installed_id = package.id;
        if (installed_version) *installed_version = package.version;
        std::string id = package.id;
        std::string version = package.version;
        // Creates the id's version map if this is its first version; remove_version drops that map
        // again when it empties.
        catalog[id][version] = std::move(package);
        return true;
    } catch (const Refusal& refusal) {
        fs::remove_all(staging, ec);
        fail(error, refusal.message);
        return false;
    }
}

bool ModPackageManager::remove_version(const std::string& package_id, const std::string& version,
                                       std::string* error) {
    std::vector<ModResolution::ImplicitFeature> implicit;
    const std::map<std::string, ModSelection> effective = effective_selections(&implicit);
    const ModSelection& own = selection_or_empty(effective, package_id);
    const ModPackage* designated = find_selected(catalog, package_id, own);
    if (designated && designated->version == version && version_active(*designated, own)) {
        // If a listed implicit feature belongs to this package, the message names the feature that
        // required it; otherwise the general text below is used.
        for (const ModResolution::ImplicitFeature& entry : implicit) {
            if (entry.package != package_id) continue;
            fail(error, "cannot remove a version required by " + entry.required_by_package + "/" +
                            entry.required_by_feature);
            return false;
        }
        fail(error, "cannot remove an active package version");
        return false;
    }
    for (const auto& [id, versions] : catalog) {
        if (id == package_id) continue;
        const ModSelection& selection = selection_or_empty(effective, id);
        const ModPackage* other = find_selected(catalog, id, selection);
        if (!other || !version_active(*other, selection)) continue;
        // Refuses as soon as one active package accepts this version, even if another installed
        // version would satisfy it as well.
        for (const ModRequirement& requirement : other->dependencies) {
            if (requirement.id == package_id && version_satisfies(version, requirement.version)) {
                fail(error, "cannot remove a version required by " + id);
                return false;
            }
        }
    }
    const auto entry = catalog.find(package_id);
    if (entry == catalog.end() || entry->second.count(version) == 0) {
        fail(error, "package version is not installed");
        return false;
    }
    const auto found = entry->second.find(version);
    if (found->second.origin == ModPackageOrigin::bundled) {
        fail(error, "cannot remove a bundled package; it ships with the game");
        return false;
    }
    std::error_code ec;
    // Files go first and the catalog entry after: if deletion fails, the entry stays and the call
    // can be repeated. A folder that is already gone is no error for remove_all, so its entry is
    // still dropped.
    fs::remove_all(found->second.directory, ec);
    if (ec) {
        fail(error, "cannot remove package version: " + ec.message());
        return false;
    }
    entry->second.erase(found);
    if (entry->second.empty()) catalog.erase(entry);
    return true;
}

} // namespace FenwarpV4
