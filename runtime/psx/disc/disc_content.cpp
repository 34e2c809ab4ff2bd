/*
 * Decides whether a disc image is one the game accepts. The check has two stages: the track layout
 * is compared by fingerprint first, then the content by SHA-256, and a stage whose list is empty
 * is skipped. Hashing decodes a CHD sector by sector but reads other images straight from their
 * data file. The required lists are shared by the whole process and have to be filled before
 * required_original_disc_matches is called, since empty lists accept any path.
 */
#include "psx/disc/disc_content.h"

#include "psx/disc/disc_path.h"
#include "psx/disc/disc_reader.h"
#include "psx/disc/disc_toc.h"
#include "util/psx_hash.h"
#include "util/psx_hash_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace FenwarpV4 {

namespace {

constexpr size_t kRawSectorBytes = 2352;
constexpr size_t kUserSectorBytes = 2048;
// On an ISO 9660 disc the volume descriptors begin at sector 16, after the system area.
constexpr uint32_t kVolumeDescriptorSector = 16;

bool has_chd_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".chd";
}

void set(std::string* out, const std::string& text) {
    if (out) *out = text;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// `digest` is cleared first and set only at the end, so after a failure it is empty and never
// holds a partial result.
bool disc_content_sha256(const std::string& path, std::string& digest, std::string* error) {
    digest.clear();
    if (path.empty()) return true;
    const DiscPathResolution resolved = resolve_disc_path(path);
    uint8_t out[32];
    // A CHD is hashed by its decoded sectors, because its file bytes also depend on how it was
    // compressed.
    if (has_chd_extension(resolved.mount_path)) {
        const std::string image = resolved.mount_path.string();
        PS1::ISOReader reader;
        if (!reader.Open(image)) {
            set(error, "cannot decode image fingerprint: " + image);
            return false;
        }
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        uint8_t sector[kRawSectorBytes];
        uint32_t size = 0;
        for (uint32_t lba = 0; lba < reader.GetSectorCount(); ++lba) {
            // One unreadable sector gives up the whole digest, as skipping it would yield the hash
            // of different content.
            if (!reader.ReadStoredSector(lba, sector, size)) {
                const std::string why = reader.ReadFailure();
                set(error, "cannot finish decoding image fingerprint: " + image +
                               (why.empty() ? std::string() : " (" + why + ")"));
                return false;
            }
            psx_sha256_update(&ctx, sector, size);
        }
        psx_sha256_final(&ctx, out);
    } else {
        const std::string file = resolved.data_path.string();
        const int result = psx_sha256_file(resolved.data_path, out);
        // These two results mean that hashing never began; other failures are reported as not
        // finished.
        if (result == kPsxSha256FileCannotOpen || result == kPsxSha256FileNotRegular) {
            set(error, "cannot fingerprint image: " + file);
            return false;
        }
        if (result != kPsxSha256FileOk) {
            set(error, "cannot finish fingerprinting image: " + file);
            return false;
        }
    }
    digest = psx_sha256_hex(out);
    return true;
}

bool required_disc_content_matches(const std::string& path, const std::vector<std::string>& hashes,
                                   std::string* why, const std::vector<std::string>& fingerprints) {
    if (hashes.empty() && fingerprints.empty()) return true;
    if (!fingerprints.empty()) {
        bool verified = false;
        if (!path.empty()) {
            PS1::ISOReader reader;
            uint8_t pvd[kUserSectorBytes];
            // Byte 0 is the descriptor type, 1 for the primary one, then come the identifier CD001
            // and version 1. An image without this is reported as unverifiable, not as a wrong
            // layout.
            if (reader.Open(resolve_disc_path(path).mount_path.string()) &&
                reader.ReadSector(kVolumeDescriptorSector, pvd) && pvd[0] == 1 &&
                std::equal(pvd + 1, pvd + 6, "CD001") && pvd[6] == 1) {
                // Says only that the disc could be read. A fingerprint that is not in the list
                // returns at once, so past this block it implies a match as well.
                verified = true;
                if (!contains(fingerprints, disc_toc_fingerprint(reader))) {
                    set(why, "Unsupported disc layout. Use the original disc and track layout; "
                             "apply changes through Mods.");
                    return false;
                }
            }
        }
        if (!verified) {
            set(why, "Cannot verify the required original disc layout. Select the original "
                     "supported disc image.");
            return false;
        }
        // With no digests required, the layout alone decides and the image is not hashed.
        if (hashes.empty()) return true;
    }
    std::string digest;
    std::string reason;
    // `reason` stays empty when no path was given, and the message then falls back to asking for
    // an image.
    if (!path.empty() && disc_content_sha256(path, digest, &reason)) {
        if (contains(hashes, digest)) return true;
        set(why, "Unsupported disc image. Use the verified original disc; apply changes through "
                 "Mods. Disc SHA-256: " +
                     digest);
        return false;
    }
    set(why,
        "Cannot verify the required original disc. " +
            (reason.empty() ? std::string("Select the original supported disc image.") : reason));
    return false;
}

// Returns the list itself, so what a caller adds is seen by later checks. Being local to the
// function, it is constructed on first use, whatever the order of static initialisation. There is
// no lock around changes.
std::vector<std::string>& required_disc_sha256() {
    static std::vector<std::string> hashes;
    return hashes;
}

std::vector<std::string>& required_disc_fps() {
    static std::vector<std::string> fingerprints;
    return fingerprints;
}

bool required_original_disc_matches(const std::string& path, std::string* why) {
    return required_disc_content_matches(path, required_disc_sha256(), why, required_disc_fps());
}

} // namespace FenwarpV4
