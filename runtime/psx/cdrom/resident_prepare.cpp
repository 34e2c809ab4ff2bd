// Preparing a resident pack from a plugin's request: validation, the cache key, reuse of a cached
// pack that still matches the effective disc, building from disc files, derived blobs, and
// publishing the cache file. Keeps a registry of records by title and format.
#include "mods/api/mod_counters.h"
#include "platform/platform_env.h"
#include "platform/platform_switch_read.h"
#include "psx/cdrom/resident.h"
#include "psx/cdrom/resident_registry.h"
#include "psx/ports/mod_core_hooks.h"
#include "util/psx_hash.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace psx_resident {

// Turns a plugin's request into a pack, from the cache file when it still fits the disc and from
// the disc files otherwise. psx_resident_prepare validates the request, hashes it with the
// fingerprint into a key, and tries the file named after that key. If that fails, read_file loads
// each file and runs the derive callback, which adds blobs through psx_resident_emit. Trouble with
// the cache costs only the cache file, while a read or derive error fails the whole request. The
// records live for the whole process and own the packs, which the status report also reads.
std::vector<Record>& records() {
    static std::vector<Record> registry;
    return registry;
}

} // namespace psx_resident

namespace {

using namespace psx_resident;

constexpr uint32_t kDefaultMaxFileBytes = 737280000;

bool request_valid(const PSXResidentSpec* request) {
    // 72 is the size of the struct with 8-byte pointers. A larger value passes, so fields can be
    // appended without turning newer callers away.
    if (request == nullptr || request->size < 72) return false;
    if (!request->title || !request->title[0] || !request->format || !request->format[0])
        return false;
    if (!request->files || request->file_count == 0 || request->require_original >= 2) return false;
    // The format becomes the start of a file name, so only characters that are plain in one are
    // allowed.
    for (const char* c = request->format; *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_';
        if (!ok) return false;
    }
    // The title becomes one folder name. Without dots and separators it can neither name a parent
    // folder nor add a level.
    for (const char* c = request->title; *c; ++c)
        if (*c == '.' || *c == '/' || *c == ':' || *c == '\\') return false;
    for (uint32_t i = 0; i < request->file_count; ++i) {
        const PSXResidentFileSpec& f = request->files[i];
        if (!f.path || !f.path[0]) return false;
        if (f.sha256 && std::strlen(f.sha256) != 64) return false;
    }
    return true;
}

// Two requests share a cache file only if all these pieces agree. The derive callback and its user
// pointer are not among them, so a cache hit returns the blobs stored earlier whatever derive
// would emit now.
void cache_key(const PSXResidentSpec& request, const std::string& fingerprint, uint8_t key[32]) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    auto piece = [&](const std::string& s) {
        psx_sha256_update(&ctx, s.data(), s.size());
        // The zero byte ends each piece, so "ab" then "c" hashes differently from "a" then "bc".
        const uint8_t zero = 0;
        psx_sha256_update(&ctx, &zero, 1);
    };
    // The same text as the magic of the cache file; changing it changes every key.
    piece("PSXRES01");
    piece(fingerprint);
    piece(request.title);
    piece(request.format);
    piece(std::to_string(request.require_original) + "/" + std::to_string(request.max_file_bytes));
    for (uint32_t i = 0; i < request.file_count; ++i) {
        const PSXResidentFileSpec& f = request.files[i];
        piece(f.path);
        piece(std::to_string(f.size));
        piece(f.sha256 ? f.sha256 : "");
    }
    psx_sha256_final(&ctx, key);
}

std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// The cache folder: PSX_RESIDENT_CACHE/<title>, else the per-user cache folder/<title>/seamless.
fs::path cache_folder(const std::string& title) {
    const auto own = fenwarp_switch::PSX_RESIDENT_CACHE();
    // An empty value counts as unset, here and for the two variables below.
    if (own && !own->empty()) return fs::path(*own) / title;
    const auto xdg = platform_env_get("XDG_CACHE_HOME");
    if (xdg && !xdg->empty()) return fs::path(*xdg) / title / "seamless";
    const auto home = platform_env_get("HOME");
    if (home && !home->empty()) return fs::path(*home) / ".cache" / title / "seamless";
    // Caught in psx_resident_prepare, which then builds the pack in memory only.
    throw std::runtime_error("no cache directory");
}

// Compares only position and size, without reading contents again. Indexing pack.files is in range
// because load_pack_file has matched the file count.
bool disc_check(const PSXResidentPack& pack, const PSXResidentSpec& request) {
    for (uint32_t i = 0; i < request.file_count; ++i) {
        uint32_t lba = 0, size = 0;
        if (!mod_hooks().disc_file_extent(request.files[i].path, &lba, &size)) return false;
        if (lba != pack.files[i].lba || size != pack.files[i].size) return false;
    }
    return true;
}

// Adds one file and its derived blobs to the pack. Files must be read in request order, because a
// file's index is its position in the pack. Throws on a read error, on a file that differs where
// originals are required, and on a failed derive.
void read_file(const PSXResidentSpec& request, uint32_t i, uint32_t limit, PSXResidentSink& sink,
               Record& rec) {
    const PSXResidentFileSpec& f = request.files[i];
    std::vector<uint8_t> buffer;
    uint32_t lba = 0, size = 0;
    if (!mod_hooks().read_disc_file_sectors(f.path, limit, buffer, &lba, &size, &rec.error))
        throw std::runtime_error(rec.error);
    uint8_t digest[32];
    sha(buffer.data(), buffer.size(), digest);
    // The digest covers the buffer as read, stored bytes long, not just the first size bytes. A
    // size of 0 in the request accepts any length.
    const bool stock = f.sha256 && (f.size == 0 || f.size == size) && hex(digest, 32) == f.sha256;
    // A file without an expected digest has nothing to differ from, so it passes even here and is
    // recorded as modified.
    if (!stock && request.require_original == 1 && f.sha256)
        throw std::runtime_error(std::string(f.path) + ": differs from the original disc");
    const uint32_t stored = static_cast<uint32_t>(buffer.size());
    // add_blob may move the buffer away, so its size and digest are taken beforehand.
    const uint32_t blob = add_blob(sink, buffer.data(), stored, digest, &buffer);
    sink.pack->files.push_back({lba, size, stored, stock ? 1u : 0u, blob});
    if (!request.derive) return;
    const size_t before = sink.pack->derived.size();
    // Fetched from the pack because the local buffer is empty after a move. The address holds
    // while derive emits blobs: in split mode each has its own buffer, and growing the outer list
    // does not relocate their contents.
    const uint8_t* bytes = sink.pack->blob_bytes(blob);
    if (!request.derive(&sink, i, bytes, stored, stock ? 1 : 0, request.user))
        throw std::runtime_error(!sink.error.empty() ? sink.error
                                                     : std::string(f.path) + ": derive failed");
    // psx_resident_emit only checks that the file number is in range. This stops a callback for
    // file 2 from attaching a blob to file 0.
    for (size_t k = before; k < sink.pack->derived.size(); ++k)
        if (sink.pack->derived[k].file != i)
            throw std::runtime_error(std::string(f.path) + ": derived blob names another file");
}

} // namespace

const PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* request) {
    if (!request_valid(request)) {
        mod_hooks().counter_add("resident.invalid_spec", 1);
        return nullptr;
    }
    const ModDiscReadScope disc_reads;
    auto& registry = records();
    Record* rec = nullptr;
    for (Record& r : registry)
        if (r.title == request->title && r.format == request->format) rec = &r;
    if (!rec) {
        // May relocate the records, so rec is taken afterwards. Packs are held by pointer and stay
        // where they are.
        registry.push_back(Record{request->title, request->format, "", "", "", nullptr, 0.0});
        rec = &registry.back();
    }
    // Frees the previous pack before anything else is tried, so a failed request does not leave
    // the old one available.
    rec->pack.reset();
    rec->error.clear();
    rec->path.clear();
    const auto start = std::chrono::steady_clock::now();
    const uint32_t keep = request->keep_packs ? request->keep_packs : 3;
    try {
        uint8_t key[32];
        const std::string fingerprint = mod_hooks().fingerprint();
        cache_key(*request, fingerprint, key);
        // Without a fingerprint the key would not tell one disc state from another, so nothing is
        // read from or written to the cache.
        bool caching = !fingerprint.empty();
        std::string write_message;
        std::unique_ptr<PSXResidentPack> cached;
        fs::path file;
        if (caching) {
            try {
                file = cache_folder(request->title) /
                       (std::string(request->format) + "-" + hex(key, 16) + ".pack");
                rec->path = file.string();
                cached = load_pack_file(rec->path, key, request->file_count);
                if (cached && !disc_check(*cached, *request)) cached.reset();
                std::error_code ec;
                // Counts a file that exists but was refused; a plain miss is not counted. The link
                // itself is examined, so a dangling one counts as present.
                if (!cached && fs::symlink_status(file, ec).type() != fs::file_type::not_found &&
                    !ec)
                    mod_hooks().counter_add("resident.cache_rejected", 1);
            } catch (const std::bad_alloc&) {
                // Running out of memory is not a cache problem, so it goes to the outer handler
                // and fails the request.
                throw;
            } catch (const std::exception& e) {
                // Any other cache error skips the later write and surfaces as the "memory only"
                // state.
                caching = false;
                write_message = e.what();
            }
        }
        if (cached) {
            rec->state = "verified";
            std::error_code ec;
            // Marks the pack as recently used so that prune keeps it. The error is ignored since
            // it affects only that order.
            fs::last_write_time(file, fs::file_time_type::clock::now(), ec);
            rec->pack = std::move(cached);
            // A pruning failure leaves the verified pack usable; it is only reported.
            try {
                prune(rec->path, request->format, keep);
            } catch (const std::exception& e) {
                rec->error = e.what();
            }
            mod_hooks().counter_add("resident.verified", 1);
        } else {
            auto pack = std::make_unique<PSXResidentPack>();
            // Separate buffers let disc files be moved in without a copy and keep their addresses
            // fixed during derive.
            pack->split = true;
            PSXResidentSink sink;
            sink.pack = pack.get();
            sink.file_count = request->file_count;
            const uint32_t limit =
                request->max_file_bytes ? request->max_file_bytes : kDefaultMaxFileBytes;
            for (uint32_t i = 0; i < request->file_count; ++i)
                read_file(*request, i, limit, sink, *rec);
            // Needs the complete file list; until it has run, psx_resident_find_lba finds nothing
            // in a pack with files.
            index_lba(*pack);
            rec->pack = std::move(pack);
            if (caching) {
                // The pack is already in the record, so an exception here changes only the
                // reported state.
                try {
                    write_pack_file(*rec->pack, rec->path, key);
                    prune(rec->path, request->format, keep);
                } catch (const std::exception& e) {
                    write_message = e.what();
                }
            }
            if (!write_message.empty()) {
                rec->state = "prepared (memory only: " + write_message + ")";
                mod_hooks().counter_add("resident.cache_write_failed", 1);
            } else {
                rec->state = caching ? "prepared" : "prepared (uncached: no mod plan)";
            }
            mod_hooks().counter_add("resident.prepared", 1);
        }
    } catch (const std::exception& e) {
        rec->pack.reset();
        rec->state = "failed";
        // Keeps a message the disc read has already stored.
        if (rec->error.empty()) rec->error = e.what();
        mod_hooks().counter_add("resident.prepare_failed", 1);
    }
    rec->ms = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count()) /
              1000000.0;
    return rec->pack.get();
}

// Returns 0 instead of throwing, so no exception passes through the plugin's callback; the reason
// waits in sink->error for read_file. The key, if given, must have 16 readable bytes, and without
// one the stored key is all zeros.
int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t tag, const uint8_t* key,
                      const uint8_t* data, uint32_t length) {
    if (sink == nullptr || file >= sink->file_count || (data == nullptr && length != 0)) return 0;
    try {
        static const uint8_t empty = 0;
        // An empty blob may come with a null pointer; the static byte gives add_blob a valid
        // address and none of it is stored.
        const uint32_t blob = add_blob(*sink, data ? data : &empty, length);
        PSXResidentPack::DerivedRec r{file, tag, {}, blob};
        if (key) std::memcpy(r.key, key, 16);
        sink->pack->derived.push_back(r);
        return 1;
    } catch (const std::exception& e) {
        sink->error = e.what();
        return 0;
    }
}
