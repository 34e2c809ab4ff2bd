/*
 * Judges the selected game image and keeps the result in the LauncherModel, with texts for the
 * player. launcher_model_copy_game brings in the expected hashes and known dumps, borrowed by
 * pointer, so the game's tables must outlive their use. launcher_model_set_rom then clears the
 * previous result and measures the file: a cartridge image is read whole and goes to
 * lm_identify_rom, while a disc image goes to the host's callback in judge_disc. The headline, the
 * report and the verified check only read what those steps stored.
 */
#include "launcher/launcher_identify.h"

#include "launcher/launcher_bios.h"
#include "launcher/launcher_file.h"
#include "launcher/launcher_hashes.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_sidecars.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr const char* kNoFile = "(none)";
constexpr const char* kDefaultMediaWord = "ROM";
constexpr const char* kDiscConsole = "PLAYSTATION";
constexpr const char* kNoSize = "--";
constexpr double kBytesPerMiB = 1048576.0;
// One Mbit is 2^20 bits or 2^17 bytes, so shifting a byte count by 17 gives Mbit: 1048576 bytes
// are 1.00 MB and 8 Mbit.
constexpr int kMbitShift = 17;
constexpr size_t kCopierHeaderBytes = 512;
constexpr size_t kCopierBlockBytes = 1024;
constexpr size_t kNesHeaderBytes = 16;
constexpr size_t kHeadlineBytes = 64;
constexpr size_t kDescribeBytes = 256;
constexpr size_t kSha256Bytes = 32;
constexpr size_t kSha1Bytes = 20;
// Any serial-shaped text: a disc accepted without the host's verdict.
constexpr const char* kPlaceholderSerial = "SLUS-00000";
constexpr const char* kDefaultRegion = "NTSC-U";

// Copies `src` cut to fit `cap` bytes with its NUL (a null source gives "").
void copy_text(char* dst, size_t cap, const char* src) {
    // `cap` must be at least 1, since cap - 1 would wrap around for 0.
    const size_t n = src ? strnlen(src, cap - 1) : 0;
    // memmove, unlike memcpy, allows `src` to overlap `dst`.
    std::memmove(dst, src ? src : "", n);
    dst[n] = '\0';
}

bool given(const char* text) {
    return text && text[0];
}

// Both kinds of slash count on any platform: "roms\a/b.bin" gives "b.bin". A path that ends in a
// slash gives an empty name, and a null path is not allowed.
const char* file_name_of(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// "ZIP", "7-Zip", "RAR" or "gzip" when the data starts like one of those archives.
const char* archive_kind(const uint8_t* d, size_t n) {
    static constexpr uint8_t kSevenZip[] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    static constexpr uint8_t kRar[] = {'R', 'a', 'r', '!', 0x1A, 0x07};
    // Each length is checked before the bytes are compared, so a file shorter than a signature
    // simply does not match.
    if (n >= 4 && d[0] == 'P' && d[1] == 'K' &&
        ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
        return "ZIP";
    if (n >= sizeof(kSevenZip) && std::memcmp(d, kSevenZip, sizeof(kSevenZip)) == 0) return "7-Zip";
    if (n >= sizeof(kRar) && std::memcmp(d, kRar, sizeof(kRar)) == 0) return "RAR";
    if (n >= 2 && d[0] == 0x1F && d[1] == 0x8B) return "gzip";
    return nullptr;
}

// Every hash the dump lists has to agree, and an entry that lists none never matches. SHA-1 and
// CRC32 are passed over while the model has no such text of its own; a listed SHA-256 is compared
// in any case.
bool dump_matches(const LauncherModel* m, const RecompLauncherCKnownDump& k) {
    if (!given(k.sha256_hex) && !given(k.sha1_hex) && !given(k.crc32_hex)) return false;
    if (given(k.sha256_hex) && !lps_streq_ci(k.sha256_hex, m->rom_sha256_hex)) return false;
    if (given(k.sha1_hex) && m->rom_sha1_hex[0] && !lps_streq_ci(k.sha1_hex, m->rom_sha1_hex))
        return false;
    if (given(k.crc32_hex) && m->rom_crc32_hex[0] && !lps_streq_ci(k.crc32_hex, m->rom_crc32_hex))
        return false;
    return true;
}

bool any_accepted_dump(const LauncherModel* m) {
    for (size_t i = 0; i < m->known_dump_count; ++i)
        if (m->known_dumps[i].accepted) return true;
    return false;
}

// Counts only the hashes the game states for itself; accepted entries of the known dumps are asked
// for separately through any_accepted_dump.
bool has_expected_fingerprint(const LauncherModel* m) {
    return m->has_rom_crc32 || m->rom_sha256_count > 0 || m->rom_sha1_count > 0;
}

void set_verdict(LauncherModel* m, int32_t verdict, const char* message) {
    m->rom_verdict = verdict;
    copy_text(m->rom_message, sizeof(m->rom_message), message);
}

// Measures the image and, for a cartridge console, reads and judges it.
void measure(LauncherModel* m) {
    LauncherFile f = launcher_file_open(m->rom_path, "rb");
    // Stays 0 when the file cannot be opened or the seek fails, and a failed ftello gives -1;
    // either way the reading below is skipped.
    off_t size = 0;
    if (f && fseeko(f.get(), 0, SEEK_END) == 0) size = ftello(f.get());
    if (size > 0) {
        // The size in full: a disc image beyond 2 GiB still reads right.
        std::snprintf(m->rom_size_text, sizeof(m->rom_size_text), "%.2f MB (%lld Mbit)",
                      static_cast<double>(size) / kBytesPerMiB,
                      static_cast<long long>(size >> kMbitShift));
        if (!m->media_is_disc) {
            // With nothrow, an image too large for memory gives a null pointer and ends as
            // unreadable instead of throwing. Disc images are only measured, never loaded here.
            std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
            // Measuring left the position at the end of the file; without this the read would
            // return nothing.
            std::rewind(f.get());
            if (data && std::fread(data.get(), 1, static_cast<size_t>(size), f.get()) ==
                            static_cast<size_t>(size))
                lm_identify_rom(m, data.get(), static_cast<size_t>(size));
            else
                set_verdict(m, kRomUnreadable, "This file could not be read.");
        }
    }
    // Still undecided means that no bytes were read, as both branches above settle a verdict. `f`
    // tells an empty file from one that did not open.
    if (!m->media_is_disc && m->rom_verdict == kRomUndecided)
        set_verdict(m, kRomUnreadable,
                    f ? "This file is empty."
                      : "This file could not be opened. It may have been moved or deleted.");
    if (!m->rom_size_text[0]) copy_text(m->rom_size_text, sizeof(m->rom_size_text), kNoSize);
}

// Takes over the host's findings when its callback exists and answers non-zero. Otherwise the disc
// is accepted with a placeholder serial and the game's region label, or the default region.
void judge_disc(LauncherModel* m) {
    // Cleared before the test for an image, so deselecting a disc also removes its old findings.
    m->disc_serial[0] = m->disc_region[0] = m->disc_title[0] = m->disc_message[0] = '\0';
    m->disc_identified = m->disc_verdict = m->disc_track_count = m->disc_content_ok = 0;
    if (!m->rom_set) return;
    RecompLauncherCDiscVerify v{};
    if (m->disc_verify && m->disc_verify(m->rom_path, &v) != 0) {
        // A plain %s would read the source up to its NUL even beyond what fits; the precision
        // stops the read after the bytes that have room.
        std::snprintf(m->disc_serial, sizeof(m->disc_serial), "%.*s",
                      static_cast<int>(sizeof(m->disc_serial) - 1), v.serial);
        std::snprintf(m->disc_region, sizeof(m->disc_region), "%.*s",
                      static_cast<int>(sizeof(m->disc_region) - 1), v.region);
        std::snprintf(m->disc_title, sizeof(m->disc_title), "%.*s",
                      static_cast<int>(sizeof(m->disc_title) - 1), v.title);
        std::snprintf(m->disc_message, sizeof(m->disc_message), "%.*s",
                      static_cast<int>(sizeof(m->disc_message) - 1), v.message);
        m->disc_identified = v.identified;
        m->disc_verdict = v.verdict;
        m->disc_track_count = v.track_count;
        m->disc_content_ok = v.content_ok;
        // This reaches beyond the disc's own fields: choosing an image can by itself set the
        // launch result.
        if (v.regional_handoff) {
            m->regional_handoff_pending = 1;
            m->launch_result = 2;
        }
        return;
    }
    copy_text(m->disc_serial, sizeof(m->disc_serial), kPlaceholderSerial);
    copy_text(m->disc_region, sizeof(m->disc_region),
              given(m->region_label) ? m->region_label : kDefaultRegion);
    m->disc_identified = 1;
    m->disc_verdict = 1;
}

} // namespace

// Appends to the text already in `buf`, which must be NUL-terminated, and cuts what does not fit.
// With 6 characters in a buffer of 10, 3 more are added and the NUL takes the last byte. A full
// buffer stays as it is, so calls can follow each other unchecked.
void lm_appendf(char* buf, size_t cap, const char* fmt, ...) {
    if (!buf || cap == 0) return;
    const size_t used = std::strlen(buf);
    if (used + 1 >= cap) return;
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf + used, cap - used, fmt, args);
    va_end(args);
}

void launcher_model_copy_game(LauncherModel* m, const RecompLauncherCGameInfo* game) {
    // Set before the null test, so that a model without a game still has a word for its messages.
    m->media_word = kDefaultMediaWord;
    m->media_is_disc = 0;
    if (!game) return;
    m->title = game->title;
    m->region_label = game->region_label;
    if (given(game->media_word)) m->media_word = game->media_word;
    // A game that names no console counts as a disc game.
    m->media_is_disc = !game->console_name || std::strcmp(game->console_name, kDiscConsole) == 0;
    m->has_rom_crc32 = game->has_rom_crc32 ? 1 : 0;
    m->rom_crc32 = game->rom_crc32;
    // Pointer and count are accepted only as a pair. A count above 0 then guarantees a non-null
    // table, and the loops in this code test the count alone. The same holds for the SHA-1 list
    // and the dumps.
    const bool sha256 = game->rom_sha256 && game->rom_sha256_count > 0;
    m->rom_sha256 = sha256 ? static_cast<const uint8_t*>(game->rom_sha256) : nullptr;
    m->rom_sha256_count = sha256 ? game->rom_sha256_count : 0;
    const bool sha1 = game->rom_sha1 && game->rom_sha1_count > 0;
    // The SHA-1 list is an array of hexadecimal strings, unlike the SHA-256 list, which is raw
    // digests of 32 bytes laid end to end.
    m->rom_sha1 = sha1 ? static_cast<const char* const*>(game->rom_sha1) : nullptr;
    m->rom_sha1_count = sha1 ? game->rom_sha1_count : 0;
    const bool dumps = game->known_dumps && game->known_dump_count > 0;
    m->known_dumps = dumps ? game->known_dumps : nullptr;
    m->known_dump_count = dumps ? static_cast<size_t>(game->known_dump_count) : 0;
    m->rom_advice = game->rom_advice;
    m->rom_describe = game->rom_describe;
    m->rom_describe_user = game->rom_describe_user;
    m->disc_verify = game->disc_verify;
    m->disc_locked = game->disc_locked ? 1 : 0;
}

void launcher_model_set_rom(LauncherModel* m, const char* path) {
    // A locked image can only be selected again, which judges it afresh; another path or a null
    // one is ignored.
    if (m->disc_locked && (!path || std::strcmp(path, m->rom_path) != 0)) return;
    m->job_error[0] = '\0';
    m->rom_set = given(path);
    // A caller may pass the model's own rom_path to judge the same file again; there is nothing to
    // copy then.
    if (path != m->rom_path) copy_text(m->rom_path, sizeof(m->rom_path), path);
    // A patched image belongs to the earlier selection. If it were kept,
    // launcher_model_effective_rom_path would go on returning it for the new one.
    m->patched_rom_path[0] = m->patched_rom_sha1[0] = '\0';
    copy_text(m->rom_file_name, sizeof(m->rom_file_name),
              m->rom_set ? file_name_of(m->rom_path) : kNoFile);
    m->rom_size_text[0] = '\0';
    m->crc_match = m->sha256_match = m->sha1_match = 0;
    // measure relies on this reset: it reports an unreadable file only while the verdict is
    // undecided.
    m->rom_verdict = kRomUndecided;
    m->rom_sha256_hex[0] = m->rom_sha1_hex[0] = m->rom_crc32_hex[0] = '\0';
    m->known_dump_name[0] = m->rom_message[0] = '\0';
    if (m->rom_set)
        measure(m);
    else
        copy_text(m->rom_size_text, sizeof(m->rom_size_text), kNoSize);
    // Also runs without an image, to clear the previous disc's findings.
    if (m->media_is_disc) judge_disc(m);
    // The host's BIOS verdict may depend on the image.
    if (m->bios_selectable && m->bios_verify_with_image) launcher_model_refresh_bios_status(m);
    m->msu1_patch_offer = lm_msu1_patch_offered(m);
}

void lm_identify_rom(LauncherModel* m, const uint8_t* data, size_t size) {
    const uint8_t* payload = data;
    size_t n = size;
    // The header is recognised by size alone: 524800 bytes leave 512 over a multiple of 1024, so
    // the first 512 are skipped and 524288 are hashed. The hashes thus do not depend on whether a
    // copier header is present.
    if (n % kCopierBlockBytes == kCopierHeaderBytes) {
        payload += kCopierHeaderBytes;
        n -= kCopierHeaderBytes;
    }
    // Tested on what is left after the first cut, so both headers can be removed in turn. A 40976
    // byte file with this header is hashed as 40960 bytes. The size test makes sure that something
    // remains to hash.
    if (n > kNesHeaderBytes && payload[0] == 'N' && payload[1] == 'E' && payload[2] == 'S' &&
        payload[3] == 0x1A) {
        payload += kNesHeaderBytes;
        n -= kNesHeaderBytes;
    }
    uint8_t sha256[kSha256Bytes];
    uint8_t sha1[kSha1Bytes];
    recompui_sha256_compute(payload, n, sha256);
    recompui_sha1_compute(payload, n, sha1);
    const uint32_t crc = recompui_crc32_compute(payload, n);
    launcher_hex_lower(sha256, sizeof(sha256), m->rom_sha256_hex);
    recompui_sha1_hex(sha1, m->rom_sha1_hex);
    std::snprintf(m->rom_crc32_hex, sizeof(m->rom_crc32_hex), "%08X", crc);

    m->crc_match = m->has_rom_crc32 && m->rom_crc32 == crc;
    m->sha256_match = 0;
    // Digest i starts at byte i * 32. One match among several is enough, and the loop ends there.
    for (size_t i = 0; i < m->rom_sha256_count && !m->sha256_match; ++i)
        m->sha256_match = std::memcmp(m->rom_sha256 + i * kSha256Bytes, sha256, kSha256Bytes) == 0;
    m->sha1_match = 0;
    for (size_t i = 0; i < m->rom_sha1_count && !m->sha1_match; ++i)
        m->sha1_match = given(m->rom_sha1[i]) && lps_streq_ci(m->rom_sha1[i], m->rom_sha1_hex);

    const RecompLauncherCKnownDump* kept = nullptr;
    for (size_t i = 0; i < m->known_dump_count; ++i) {
        const RecompLauncherCKnownDump& k = m->known_dumps[i];
        // The first match stays unless it is not accepted and a later one is. If a rejected entry
        // and then two accepted ones match, the first accepted one is kept.
        if (dump_matches(m, k) && (!kept || (k.accepted && !kept->accepted))) kept = &k;
    }
    if (kept) copy_text(m->known_dump_name, sizeof(m->known_dump_name), kept->name);

    // Each kind of hash the game states must match, though only one entry of each list. With a
    // CRC32 and two SHA-1 values given, the file needs that CRC32 and either SHA-1.
    if (has_expected_fingerprint(m) && (!m->has_rom_crc32 || m->crc_match) &&
        (m->rom_sha256_count == 0 || m->sha256_match) && (m->rom_sha1_count == 0 || m->sha1_match))
        return set_verdict(m, kRomVerified, "");
    if (!kept) {
        // Looks at `data` rather than `payload`: an archive whose size happens to leave 512 bytes
        // over has lost its signature in `payload`. Files that match a known dump are not tested.
        if (const char* kind = archive_kind(data, size)) {
            m->rom_verdict = kRomArchive;
            // lm_appendf adds to what is there, so the message has to be emptied first.
            m->rom_message[0] = '\0';
            lm_appendf(m->rom_message, sizeof(m->rom_message),
                       "This is a %s archive, not a %s. Extract it first, then select the %s "
                       "file that was inside.",
                       kind, m->media_word, m->media_word);
            return;
        }
    }
    // An accepted dump verifies the file even when the game's own hashes did not.
    if (kept && kept->accepted) return set_verdict(m, kRomVerified, "");
    // With nothing to compare against, the file can be called neither right nor wrong, even if it
    // matches a dump that is not accepted.
    if (!has_expected_fingerprint(m) && !any_accepted_dump(m))
        return set_verdict(m, kRomNotVerified, "");

    char requirement[kLauncherRequirementBytes];
    lm_rom_requirement(m, requirement);
    const char* title = given(m->title) ? m->title : "This game";
    m->rom_message[0] = '\0';
    if (!kept) {
        m->rom_verdict = kRomUnknown;
        char name[kDescribeBytes] = {};
        // The host may put a name to a file that no dump matches. It sees the bytes without the
        // headers, and its answer counts only when it returns non-zero and the name is not empty.
        if (m->rom_describe &&
            m->rom_describe(m->rom_describe_user, payload, n, name, sizeof(name)) != 0 && name[0])
            lm_appendf(m->rom_message, sizeof(m->rom_message),
                       "This file matches no known dump. %s %s needs %s.", name, title,
                       requirement);
        else
            lm_appendf(m->rom_message, sizeof(m->rom_message),
                       "This file matches no known dump: it may be another revision or region, "
                       "a hack, a translation or a bad dump. %s needs %s.",
                       title, requirement);
    } else {
        m->rom_verdict = kRomWrong;
        lm_appendf(m->rom_message, sizeof(m->rom_message), "This is %s. %s needs %s.",
                   given(kept->name) ? kept->name : "a different ROM", title, requirement);
        if (given(kept->note))
            lm_appendf(m->rom_message, sizeof(m->rom_message), " %s", kept->note);
    }
    // The advice follows both the unknown and the wrong verdict; an archive has returned before
    // this point.
    if (given(m->rom_advice))
        lm_appendf(m->rom_message, sizeof(m->rom_message), " %s", m->rom_advice);
}

// Names what the game accepts, for use inside a sentence. Accepted dumps are joined with " or ",
// each with the first hash it has in the order SHA-256, SHA-1, CRC32. Without such dumps the
// game's own hash is quoted, and with neither the text stays empty. `out` must hold
// kLauncherRequirementBytes.
void lm_rom_requirement(const LauncherModel* m, char* out) {
    out[0] = '\0';
    bool wrote = false;
    for (size_t i = 0; i < m->known_dump_count; ++i) {
        const RecompLauncherCKnownDump& k = m->known_dumps[i];
        if (!k.accepted) continue;
        lm_appendf(out, kLauncherRequirementBytes, "%s%s", wrote ? " or " : "",
                   given(k.name) ? k.name : "the supported ROM");
        if (given(k.sha256_hex))
            lm_appendf(out, kLauncherRequirementBytes, " (SHA-256 %s)", k.sha256_hex);
        else if (given(k.sha1_hex))
            lm_appendf(out, kLauncherRequirementBytes, " (SHA-1 %s)", k.sha1_hex);
        else if (given(k.crc32_hex))
            lm_appendf(out, kLauncherRequirementBytes, " (CRC32 %s)", k.crc32_hex);
        wrote = true;
    }
    if (wrote) return;
    if (m->rom_sha256_count > 0) {
        char hex[kLauncherSha256HexBytes];
        // Only the first digest is quoted, even when the game lists several.
        launcher_hex_lower(m->rom_sha256, kSha256Bytes, hex);
        lm_appendf(out, kLauncherRequirementBytes, "the ROM it was built from (SHA-256 %s)", hex);
    } else if (m->rom_sha1_count > 0) {
        lm_appendf(out, kLauncherRequirementBytes, "the ROM it was built from (SHA-1 %s)",
                   m->rom_sha1[0] ? m->rom_sha1[0] : "");
    } else if (m->has_rom_crc32) {
        lm_appendf(out, kLauncherRequirementBytes, "the ROM it was built from (CRC32 %08X)",
                   m->rom_crc32);
    }
}

bool launcher_model_rom_has_fingerprint(const LauncherModel* m) {
    return m && (has_expected_fingerprint(m) || any_accepted_dump(m));
}

void launcher_model_rom_headline(const LauncherModel* m, char* out, size_t cap) {
    if (!out || cap == 0) return;
    const char* w = m->media_word ? m->media_word : kDefaultMediaWord;
    switch (m->rom_verdict) {
    case kRomVerified:
        std::snprintf(out, cap, "%s verified", w);
        break;
    case kRomNotVerified:
        std::snprintf(out, cap, "%s not verified", w);
        break;
    case kRomWrong:
        std::snprintf(out, cap, "Wrong %s", w);
        break;
    case kRomArchive:
        std::snprintf(out, cap, "Archive, not a %s", w);
        break;
    case kRomUnreadable:
        std::snprintf(out, cap, "%s unreadable", w);
        break;
    case kRomUnknown:
        std::snprintf(out, cap, "%s not recognized", w);
        break;
    default:
        // Both formats take exactly one string, so `w` fits whichever is chosen.
        std::snprintf(out, cap, m->rom_set ? "%s not recognized" : "No %s loaded", w);
        break;
    }
}

size_t launcher_model_rom_report(const LauncherModel* m, char* out, size_t cap) {
    if (!out || cap == 0) return 0;
    out[0] = '\0';
    char headline[kHeadlineBytes];
    launcher_model_rom_headline(m, headline, sizeof(headline));
    lm_appendf(out, cap, "%s: %s\n", m->title ? m->title : "", headline);
    lm_appendf(out, cap, "File: %s\n", m->rom_path[0] ? m->rom_path : kNoFile);
    // lm_identify_rom fills the three hash texts together, so the SHA-256 stands for all of them.
    // They are empty when the image was not read.
    if (m->rom_sha256_hex[0]) {
        lm_appendf(out, cap, "SHA-256: %s\n", m->rom_sha256_hex);
        lm_appendf(out, cap, "SHA-1: %s\n", m->rom_sha1_hex);
        lm_appendf(out, cap, "CRC32: %s\n", m->rom_crc32_hex);
    }
    if (m->known_dump_name[0]) lm_appendf(out, cap, "Identified as: %s\n", m->known_dump_name);
    char requirement[kLauncherRequirementBytes];
    lm_rom_requirement(m, requirement);
    if (requirement[0]) lm_appendf(out, cap, "Required: %s\n", requirement);
    if (m->rom_message[0]) lm_appendf(out, cap, "%s\n", m->rom_message);
    // This is the length actually stored, after any cutting to `cap`.
    return std::strlen(out);
}

const char* launcher_model_rom_path(const LauncherModel* m) {
    return m->rom_path;
}

const char* launcher_model_effective_rom_path(const LauncherModel* m) {
    if (!m) return "";
    // The patched image takes precedence until another selection clears it.
    return m->patched_rom_path[0] ? m->patched_rom_path : m->rom_path;
}

bool launcher_model_rom_verified(const LauncherModel* m) {
    return m->rom_set && m->rom_verdict == kRomVerified;
}

// Returns 1 only when a sidecar supplied a path in `out`, and 0 both when the given path is usable
// and when no sidecar helps.
int lm_load_cached_rom_path(const RecompLauncherCGameInfo* game, const char* path, char* out) {
    static constexpr const char* kRomSidecar = "rom.cfg";
    static constexpr const char* kDiscSidecar = "disc.cfg";
    const char* sidecar =
        game && given(game->rom_sidecar_name) ? game->rom_sidecar_name : kRomSidecar;
    if (given(path)) {
        // Opening the file shows that the given path still works, so no remembered one is looked
        // for. A path that no longer opens falls through to the sidecars.
        LauncherFile f = launcher_file_open(path, "rb");
        if (f) return 0;
    }
    const char* name = file_name_of(sidecar);
    if (lm_try_cached_rom_name(sidecar, out)) return 1;
    // The default names are fallbacks, each skipped when the game's own sidecar has that file
    // name. A game that names none tries "rom.cfg" once and then "disc.cfg".
    if (!lps_streq_ci(name, kRomSidecar) && lm_try_cached_rom_name(kRomSidecar, out)) return 1;
    if (!lps_streq_ci(name, kDiscSidecar) && lm_try_cached_rom_name(kDiscSidecar, out)) return 1;
    return 0;
}
