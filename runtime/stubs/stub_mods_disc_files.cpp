// The mod runtime's disc-file reads without a mod plan: files are found by ISO9660 on the image
// the CD-ROM drive mounted. A file of its own because it calls into the console: only programs that
// link the console link it.
#include "stubs/stub_mods.h"

#include "psx/cdrom/cdrom.h"
#include "psx/disc/disc_reader.h"

#include <exception>

namespace FenwarpV4 {

namespace {

constexpr uint32_t kMaxDiscFileBytes = 737280000;

// Built on first use and shared by the getter and the setter below.
std::string& stub_fingerprint() {
    static std::string fingerprint;
    return fingerprint;
}

// Finds `path` on the mounted image; false with a reason when it cannot.
bool find_disc_file(const std::string& path, PS1::ISOReader& local, PS1::ISOReader** reader,
                    PS1::ISOFileEntry& entry, std::string& reason) {
    // The image path is asked for again on each look-up, so a newly mounted disc is picked up
    // without any notice to this code.
    const std::string image = cdrom_mounted_image_path();
    if (image.empty()) {
        reason = "no disc mounted";
        return false;
    }
    *reader = mod_disc_read_reader(image, local);
    // The reader is either `local` or the one the thread's session owns, so the caller must keep
    // `local` alive while using it.
    if (*reader == nullptr) {
        reason = "cannot open disc";
        return false;
    }
    // A directory of that name counts as not found, since callers want file data.
    if (!(*reader)->FindFile(path, entry) || entry.is_directory) {
        reason = "not found on the disc";
        return false;
    }
    return true;
}

} // namespace

std::string mod_runtime_fingerprint() {
    return stub_fingerprint();
}

void stub_mods_set_fingerprint(const std::string& fingerprint) {
    stub_fingerprint() = fingerprint;
}

ModDiscReadSessionState::~ModDiscReadSessionState() = default;

ModDiscReadSessionState& mod_disc_read_session_state() {
    // One state per thread: a session opened on one thread never lends its reader to another.
    static thread_local ModDiscReadSessionState state;
    return state;
}

ModDiscReadSession::ModDiscReadSession() {
    // Only counts; the image is opened by the first read inside the session.
    ++mod_disc_read_session_state().depth;
}

ModDiscReadSession::~ModDiscReadSession() {
    ModDiscReadSessionState& s = mod_disc_read_session_state();
    // Nested sessions share the reader: leaving the inner one takes the depth from 2 to 1 and
    // keeps it, and leaving the outer one reaches 0 and releases it.
    if (--s.depth <= 0) {
        s.depth = 0;
        s.reader.reset();
        s.image_path.clear();
    }
}

PS1::ISOReader* mod_disc_read_reader(const std::string& image_path, PS1::ISOReader& local) {
    ModDiscReadSessionState& s = mod_disc_read_session_state();
    // Outside a session nothing is cached: each call opens the image again in the caller's own
    // reader.
    if (s.depth <= 0) return local.Open(image_path) ? &local : nullptr;
    if (s.reader && s.image_path == image_path) return s.reader.get();
    // The new reader is opened before it replaces the old one, so a failed open keeps the
    // session's earlier image. A successful switch destroys the earlier reader, which ends the
    // life of pointers returned for it.
    auto reader = std::make_unique<PS1::ISOReader>();
    if (!reader->Open(image_path)) return nullptr;
    s.reader = std::move(reader);
    s.image_path = image_path;
    return s.reader.get();
}

// A `max_bytes` of 0 sets no limit of the caller's own. `lba` and `size` are written only on
// success, but `out` may already hold part of the file when a sector fails.
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_bytes,
                                        std::vector<uint8_t>& out, uint32_t* lba, uint32_t* size,
                                        std::string* error) {
    std::string reason;
    try {
        PS1::ISOReader local;
        PS1::ISOReader* reader = nullptr;
        PS1::ISOFileEntry entry;
        if (find_disc_file(path, local, &reader, entry, reason)) {
            if (entry.size == 0 || entry.size > kMaxDiscFileBytes ||
                (max_bytes != 0 && entry.size > max_bytes)) {
                reason = "unsupported size " + std::to_string(entry.size);
            } else {
                // Rounds up to whole sectors: a file of 2049 bytes takes 2 sectors, so `out` gets
                // 4096 bytes while `size` reports 2049. The size limit above keeps this sum within
                // 32 bits.
                const uint32_t sectors = (entry.size + 2047) / 2048;
                out.assign(static_cast<size_t>(sectors) * 2048, 0);
                // An empty reason doubles as the go-ahead: the first unreadable sector fills it
                // and ends the loop.
                for (uint32_t i = 0; i < sectors && reason.empty(); ++i)
                    if (!reader->ReadSector(entry.lba + i, out.data() + size_t{i} * 2048))
                        reason = "unreadable sector " + std::to_string(entry.lba + i);
                if (reason.empty()) {
                    if (lba) *lba = entry.lba;
                    if (size) *size = entry.size;
                    return true;
                }
            }
        }
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (error) *error = path + ": " + reason;
    return false;
}

} // namespace FenwarpV4

// Outputs are zeroed before the checks, so a failure leaves 0 in whichever were supplied.
// Exceptions also become 0 and do not reach the caller.
int psx_mod_disc_file_extent(const char* path, uint32_t* lba, uint32_t* size) {
    if (lba) *lba = 0;
    if (size) *size = 0;
    if (path == nullptr || lba == nullptr || size == nullptr || path[0] == '\0') return 0;
    try {
        PS1::ISOReader local;
        PS1::ISOReader* reader = nullptr;
        PS1::ISOFileEntry entry;
        std::string reason;
        if (!FenwarpV4::find_disc_file(path, local, &reader, entry, reason)) return 0;
        if (entry.size == 0 || entry.size > FenwarpV4::kMaxDiscFileBytes) return 0;
        *lba = entry.lba;
        *size = entry.size;
        return 1;
    } catch (...) {
        return 0;
    }
}
