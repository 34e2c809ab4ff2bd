// Slot files: configuration and scopes, the one-time move of legacy files into per-BIOS folders,
// file names, thumbnails and the HD residency sidecar. Every file is replaced whole through the
// platform layer, so a failed write leaves the slot's earlier file as it was.
#include "savestate/api/savestate_slots.h"

#include "savestate/api/boot_state.h"
#include "savestate/api/savestate_requests.h"

#include "content/gpu_hd_textures.h"
#include "platform/platform_fs.h"
#include "psx/gpu/gpu.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kFolderMax = 512;
constexpr size_t kTokenMax = 32;
// Exactly enough for the largest int: "_disc" is 5 characters, 2147483647 has 10 digits, and the
// terminator makes 16.
constexpr size_t kDiscTokenMax = 16;
// Holds "_mods_" (6), a 64-digit hash and the terminator, 71 bytes in all.
constexpr size_t kContentTokenMax = 72;
constexpr size_t kPathMax = 600;
constexpr size_t kContentHashLength = 64;
// The quick slot has the highest number, so the range check in slot_usable covers it together with
// the numbered slots.
constexpr int kLastSlot = kSavestateQuickSlot;
// 16 MiB. A larger slot file is refused before any memory is taken for it, and
// savestate_slot_compatible then reports it as "missing".
constexpr size_t kSlotReadMax = 16u << 20;
constexpr size_t kSidecarMax = 64u << 20;
constexpr size_t kThumbPixels = size_t{kSavestateThumbW} * kSavestateThumbH;
// Three 32-bit words: magic, width and height. The pixels follow directly.
constexpr size_t kThumbHeaderBytes = 12;
constexpr size_t kLegacyPeekBytes = 12;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr int kDefaultDisplayW = 320;
constexpr int kDefaultDisplayH = 240;
constexpr const char kMarkerName[] = ".pst_bios_isolated";
constexpr std::string_view kSlotFilePrefix = "state_"; // every slot file's name begins so

// Where the slots live and what a state must match to load: the folders, the BIOS, disc and
// content tokens, the entry point and whether the title blocks states.
struct SavestateSlots {
    // Becomes 1 in savestate_configure even when no root is given; slot names are then relative to
    // the working directory.
    int configured = 0;
    char root[kFolderMax] = "";
    char dir[kFolderMax] = "";
    char bios_token[kTokenMax] = "";
    uint32_t openbios_wordsum = 0;
    uint32_t bios_checksum = 0;
    uint32_t entry_pc = 0;
    char disc_token[kDiscTokenMax] = "";
    char content_token[kContentTokenMax] = "";
    // Starts at 1 because having no content hash is a valid scope. It drops to 0 only for a
    // malformed hash.
    int content_scope_valid = 1;
    int title_blocked = 0;
};
SavestateSlots g_savestate_slots{};

// Cuts text that is too long but still terminates it; null is copied as an empty string.
void copy_text(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

bool is_separator(char c) {
    return c == '/';
}

// The gate for every slot path. A malformed content hash closes all slots, so that states are
// neither read from nor written to names that lack the content token.
bool slot_usable(int slot) {
    return g_savestate_slots.configured == 1 && slot >= 0 && slot <= kLastSlot &&
           g_savestate_slots.content_scope_valid == 1;
}

// The path of a slot's file with extension `ext`; false (and an empty buffer) when the slot is
// refused or the path does not fit.
bool slot_file(int slot, const char* ext, char* out, size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    if (!slot_usable(slot)) return false;
    // Entry point 0x80010000, disc 2, no content token and slot 3 give
    // "state_80010000_disc2_slot03.pst" below the folder; the quick slot ends in "_quick.pst"
    // instead. An empty folder also drops the separator, since a leading "/" would point at the
    // file system root.
    const char* sep = g_savestate_slots.dir[0] != '\0' ? "/" : "";
    char path[kPathMax];
    int n;
    if (slot == kSavestateQuickSlot)
        n = std::snprintf(path, sizeof path, "%s%sstate_%08X%s%s_quick.%s", g_savestate_slots.dir,
                          sep, g_savestate_slots.entry_pc, g_savestate_slots.disc_token,
                          g_savestate_slots.content_token, ext);
    else
        n = std::snprintf(path, sizeof path, "%s%sstate_%08X%s%s_slot%02d.%s",
                          g_savestate_slots.dir, sep, g_savestate_slots.entry_pc,
                          g_savestate_slots.disc_token, g_savestate_slots.content_token, slot, ext);
    // snprintf returns the length the full text needs, so a value at or above either size means a
    // cut name. Building in a local buffer first keeps `out` empty in that case, and a cut name
    // can't hit another file.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path || static_cast<size_t>(n) >= size)
        return false;
    std::memcpy(out, path, static_cast<size_t>(n) + 1);
    return true;
}

bool file_size(const char* path, size_t* size, time_t* mtime = nullptr) {
    struct stat st {};
    // Anything but a regular file counts as absent, so a folder with a slot's name is not taken
    // for a state. The outputs are written only on success.
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = static_cast<size_t>(st.st_size);
    if (mtime != nullptr) *mtime = st.st_mtime;
    return true;
}

// The whole file when its size is 1..limit.
bool read_file(const char* path, size_t limit, std::vector<uint8_t>& out) {
    size_t size = 0;
    if (!file_size(path, &size) || size == 0 || size > limit) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    out.resize(size);
    // The size was taken before the open, so a file that shrank in between gives a short read and
    // fails. `out` then keeps its new size with partial contents and must not be used.
    const bool ok = std::fread(out.data(), 1, size, f) == size;
    std::fclose(f);
    return ok;
}

// "state_", 1 to 8 hex digits, "_slot", two decimal digits, ".pst": the naming before scopes.
bool legacy_slot_name(const std::string& name) {
    // In "state_80010000_slot03.pst" the digits end at index 14 and the 11 characters
    // "_slot03.pst" remain. A name with a disc or content token leaves a longer rest and fails, as
    // does a ninth hex digit, which stays in the rest.
    constexpr size_t kPrefix = kSlotFilePrefix.size(), kMaxHex = 8;
    if (!name.starts_with(kSlotFilePrefix)) return false;
    size_t i = kPrefix;
    while (i < name.size() && i - kPrefix < kMaxHex &&
           std::isxdigit(static_cast<unsigned char>(name[i])))
        ++i;
    if (i == kPrefix) return false;
    const std::string rest = name.substr(i);
    return rest.size() == 11 && rest.compare(0, 5, "_slot") == 0 &&
           std::isdigit(static_cast<unsigned char>(rest[5])) &&
           std::isdigit(static_cast<unsigned char>(rest[6])) && rest.compare(7, 4, ".pst") == 0;
}

// The BIOS family folder of a legacy blob from its first 12 bytes.
const char* legacy_family(const std::string& path) {
    // Zeroed so that a short or unopenable file leaves defined values to compare. The test of
    // `got` below then sends such a file to the other-BIOS folder.
    uint8_t head[kLegacyPeekBytes] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    size_t got = 0;
    if (f != nullptr) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    uint32_t magic, version, sum;
    // Copied rather than cast, which avoids alignment and aliasing trouble. The words are taken in
    // the host's byte order.
    std::memcpy(&magic, head, 4);
    std::memcpy(&version, head + 4, 4);
    std::memcpy(&sum, head + 8, 4);
    // All conditions must hold for OpenBIOS. A configured word sum of 0 means that none is known,
    // so it must not match a blob that happens to hold 0 there.
    const bool openbios = got == sizeof head && magic == kBootStateMagic &&
                          version >= kBootStateVersionMin && version <= kBootStateVersionMax &&
                          g_savestate_slots.openbios_wordsum != 0 &&
                          sum == g_savestate_slots.openbios_wordsum;
    return openbios ? kSavestateOpenbiosToken : kSavestateOtherBiosToken;
}

// Runs once per root: the marker file ends every later call at the first stat. It relies on
// openbios_wordsum being set already, because legacy_family sorts the files by it.
void migrate_legacy(const char* root) {
    const std::string marker = std::string(root) + "/" + kMarkerName;
    struct stat st {};
    if (::stat(marker.c_str(), &st) == 0) return;
    ensure_dir(root);
    std::vector<PlatformDirEntry> entries;
    platform_fs_list_dir(root, "state_*.pst", entries);
    int moved = 0, skipped = 0;
    for (const PlatformDirEntry& e : entries) {
        // The pattern also matches names with scope tokens; the stricter name test keeps those
        // where they are.
        if (e.is_dir || !legacy_slot_name(e.name)) continue;
        const std::string from = std::string(root) + "/" + e.name;
        const std::string folder = std::string(root) + "/" + legacy_family(from);
        ensure_dir(folder.c_str());
        // A file already in the BIOS folder wins. The legacy one then stays in the root and counts
        // as skipped.
        if (platform_fs_move_noreplace(from, folder + "/" + e.name))
            ++moved;
        else
            ++skipped;
    }
    char text[64];
    const int n = std::snprintf(
        text, sizeof text, "fenwarp-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    // Written after the moves, so a run cut short is repeated at the next start and finds only the
    // files still in the root. It is also written when files were skipped, and those are not tried
    // again.
    platform_fs_replace_file(marker, text, static_cast<size_t>(n));
    if (moved > 0 || skipped > 0) {
        std::printf("fenwarp: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under "
                    "%s\n",
                    moved, skipped, root);
        std::fflush(stdout);
    }
}

// A write killed mid-way leaves its temporary beside the slot file or the marker; the files of
// ended processes are removed when the folder is configured.
void remove_stale_temps(const char* folder, bool with_marker) {
    platform_fs_remove_stale_temps_of(folder, [with_marker](std::string_view target) {
        return target.starts_with(kSlotFilePrefix) || (with_marker && target == kMarkerName);
    });
}

// Slot files of this game in g_savestate_slots.dir that carry no disc token.
int count_undiscd_files() {
    std::vector<PlatformDirEntry> entries;
    char pattern[64];
    // With entry point 0x80010000 this lists "state_80010000_slot01.pst", which counts, and
    // "state_80010000_disc2_slot01.pst", which the "_disc" test leaves out.
    std::snprintf(pattern, sizeof pattern, "state_%08X_*.pst", g_savestate_slots.entry_pc);
    platform_fs_list_dir(g_savestate_slots.dir, pattern, entries);
    int count = 0;
    for (const PlatformDirEntry& e : entries)
        if (!e.is_dir && e.name.find("_disc") == std::string::npos) ++count;
    return count;
}

} // namespace

// Creates the folder and its missing parents: "saves/a/b" makes "saves", "saves/a" and "saves/a/b"
// in turn. Results of mkdir are ignored because a folder that exists also reports an error; a real
// failure shows when a file is written there.
void ensure_dir(const char* path) {
    if (path == nullptr || path[0] == '\0') return;
    char p[kFolderMax];
    copy_text(p, sizeof p, path);
    size_t n = std::strlen(p);
    while (n >= 2 && is_separator(p[n - 1]))
        p[--n] = '\0';
    // Starts at 1 so that the leading "/" of an absolute path is not cut to an empty name.
    for (size_t i = 1; i < n; ++i) {
        if (!is_separator(p[i])) continue;
        // Ends the string at this separator for one mkdir; the separator is put back before the
        // scan goes on.
        p[i] = '\0';
        ::mkdir(p, 0777);
        p[i] = '/';
    }
    ::mkdir(p, 0777);
}

// Sets what every slot path is built from. The disc token must be set beforehand for the notice at
// the end, and the word sum has to be stored before migrate_legacy runs.
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc,
                         const char* bios_token, uint32_t openbios_wordsum) {
    g_savestate_slots.bios_checksum = bios_checksum;
    g_savestate_slots.entry_pc = entry_pc;
    g_savestate_slots.configured = 1;
    if (root == nullptr || root[0] == '\0') {
        g_savestate_slots.dir[0] = '\0';
        return;
    }
    // Without a BIOS token the root itself holds the slots: no folder per BIOS and no move of
    // legacy files.
    if (bios_token == nullptr || bios_token[0] == '\0') {
        copy_text(g_savestate_slots.dir, sizeof g_savestate_slots.dir, root);
        ensure_dir(g_savestate_slots.dir);
        remove_stale_temps(g_savestate_slots.dir, false);
        return;
    }
    copy_text(g_savestate_slots.root, sizeof g_savestate_slots.root, root);
    size_t n = std::strlen(g_savestate_slots.root);
    // Trailing separators go so that joining with "/" gives a single one. A root of just "/" is
    // kept.
    while (n > 1 && is_separator(g_savestate_slots.root[n - 1]))
        g_savestate_slots.root[--n] = '\0';
    copy_text(g_savestate_slots.bios_token, sizeof g_savestate_slots.bios_token, bios_token);
    g_savestate_slots.openbios_wordsum = openbios_wordsum;
    remove_stale_temps(g_savestate_slots.root, true);
    migrate_legacy(g_savestate_slots.root);
    const int w = std::snprintf(g_savestate_slots.dir, sizeof g_savestate_slots.dir, "%s/%s",
                                g_savestate_slots.root, g_savestate_slots.bios_token);
    // A joined path that does not fit is replaced by the root, since a cut one would name some
    // other folder.
    if (w < 0 || static_cast<size_t>(w) >= sizeof g_savestate_slots.dir)
        copy_text(g_savestate_slots.dir, sizeof g_savestate_slots.dir, g_savestate_slots.root);
    ensure_dir(g_savestate_slots.dir);
    remove_stale_temps(g_savestate_slots.dir, false);
    // Only a game with a disc token can miss older files this way: its slot names contain "_disc",
    // so states saved without it are no longer found.
    if (g_savestate_slots.disc_token[0] != '\0') {
        const int count = count_undiscd_files();
        if (count > 0) {
            std::printf("fenwarp: %d savestate(s) in %s predate per-disc naming and are not "
                        "listed; nothing in them says which disc they were taken on, so rename "
                        "with the disc token to use one.\n",
                        count, g_savestate_slots.dir);
            std::fflush(stdout);
        }
    }
}

// Zero and negative numbers mean no disc scope, and slot names then carry no disc part. Call it
// before savestate_configure, which uses the token for its notice.
void savestate_set_disc_scope(int disc) {
    if (disc <= 0)
        g_savestate_slots.disc_token[0] = '\0';
    else
        std::snprintf(g_savestate_slots.disc_token, sizeof g_savestate_slots.disc_token, "_disc%d",
                      disc);
}

// A null or empty hash means no content scope and is valid. Anything else must be exactly 64
// lowercase hex digits, so one hash maps to one file name even where names differ by case. A
// malformed hash returns false and closes every slot until a valid scope is set.
bool savestate_set_content_scope(const char* hash) {
    int valid = 1;
    char token[kContentTokenMax] = "";
    if (hash != nullptr && hash[0] != '\0') {
        bool hex = std::strlen(hash) == kContentHashLength;
        for (size_t i = 0; hex && i < kContentHashLength; ++i)
            hex = std::isdigit(static_cast<unsigned char>(hash[i])) ||
                  (hash[i] >= 'a' && hash[i] <= 'f');
        if (hex)
            std::snprintf(token, sizeof token, "_mods_%s", hash);
        else
            valid = 0;
    }
    // Setting the same scope again leaves pending requests alone. A real change cancels them,
    // since they were made for slots that now resolve to other files.
    if (valid != g_savestate_slots.content_scope_valid ||
        std::strcmp(token, g_savestate_slots.content_token) != 0) {
        g_savestate_slots.content_scope_valid = valid;
        copy_text(g_savestate_slots.content_token, sizeof g_savestate_slots.content_token, token);
        savestate_cancel_pending();
    }
    return valid == 1;
}

// Blocking drops the requests already pending. The flag is separate from slot_usable, so slot
// paths still resolve while it is set; code that must respect the block asks
// savestate_title_blocked.
int savestate_set_title_blocked(int blocked) {
    g_savestate_slots.title_blocked = blocked != 0 ? 1 : 0;
    if (g_savestate_slots.title_blocked) savestate_cancel_pending();
    return 1;
}

int savestate_title_blocked() {
    return g_savestate_slots.title_blocked;
}

int savestate_configured() {
    return g_savestate_slots.configured;
}

int savestate_scope_valid() {
    return g_savestate_slots.content_scope_valid;
}

// Points into the shared configuration, so the text changes with the next savestate_configure.
// Empty when no root was given.
const char* savestate_dir() {
    return g_savestate_slots.dir;
}

const char* savestate_root_dir() {
    return g_savestate_slots.root;
}

const char* savestate_bios_token() {
    return g_savestate_slots.bios_token;
}

uint32_t savestate_openbios_wordsum() {
    return g_savestate_slots.openbios_wordsum;
}

void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc) {
    if (bios_checksum != nullptr) *bios_checksum = g_savestate_slots.bios_checksum;
    if (entry_pc != nullptr) *entry_pc = g_savestate_slots.entry_pc;
}

int savestate_slot_path(int slot, char* buffer, size_t size) {
    return slot_file(slot, "pst", buffer, size) ? 1 : 0;
}

// True for a non-empty regular file; the contents are not looked at. Whether the state can load is
// the question savestate_slot_compatible answers.
int savestate_slot_exists(int slot) {
    char path[kPathMax];
    size_t size = 0;
    return slot_file(slot, "pst", path, sizeof path) && file_size(path, &size) && size > 0 ? 1 : 0;
}

int savestate_slot_mtime(int slot, time_t* out) {
    char path[kPathMax];
    size_t size = 0;
    time_t mtime = 0;
    if (!slot_file(slot, "pst", path, sizeof path) || !file_size(path, &size, &mtime) || size == 0)
        return 0;
    // Written only on success, so a caller's value survives a missing or empty slot.
    if (out != nullptr) *out = mtime;
    return 1;
}

// On success the caller owns the buffer and releases it with std::free, as
// savestate_slot_compatible does. The outputs are cleared first, so a failure leaves null and 0.
// The size passed to malloc is at least 1 because read_file refuses empty files.
int savestate_read_slot(int slot, uint8_t** data, size_t* length) {
    if (data == nullptr || length == nullptr) return 0;
    *data = nullptr;
    *length = 0;
    char path[kPathMax];
    std::vector<uint8_t> bytes;
    if (!slot_file(slot, "pst", path, sizeof path) || !read_file(path, kSlotReadMax, bytes))
        return 0;
    *data = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (*data == nullptr) return 0;
    std::memcpy(*data, bytes.data(), bytes.size());
    *length = bytes.size();
    return 1;
}

int savestate_write_slot(int slot, const uint8_t* data, size_t length) {
    char path[kPathMax];
    if (!slot_file(slot, "pst", path, sizeof path)) {
        std::printf("savestate: write_slot=%d failed (not configured / bad slot) dir='%s' "
                    "configured=%d\n",
                    slot, g_savestate_slots.dir, g_savestate_slots.configured);
        return 0;
    }
    // Repeated for each write, because the folder may have been removed since it was configured.
    ensure_dir(g_savestate_slots.dir);
    std::string error;
    if (!platform_fs_replace_file(path, data, length, &error)) {
        std::printf("savestate: write_slot fwrite('%s') 0/%zu failed: %s\n", path, length,
                    error.c_str());
        return 0;
    }
    return 1;
}

// Checks the slot without loading it. `reason` ends up as "not_configured", "missing" or whatever
// boot_state_check_buffer writes; "missing" also covers a refused slot and an empty or oversized
// file.
int savestate_slot_compatible(int slot, char* reason, size_t reason_size) {
    if (reason != nullptr && reason_size > 0) reason[0] = '\0';
    if (g_savestate_slots.configured != 1) {
        copy_text(reason, reason_size, "not_configured");
        return 0;
    }
    uint8_t* blob = nullptr;
    size_t length = 0;
    if (!savestate_read_slot(slot, &blob, &length)) {
        copy_text(reason, reason_size, "missing");
        return 0;
    }
    const int ok = boot_state_check_buffer(blob, length, g_savestate_slots.bios_checksum,
                                           g_savestate_slots.entry_pc, reason, reason_size);
    std::free(blob);
    return ok;
}

// Scales the display by picking one source pixel per thumbnail pixel, without blending. `pixels`
// must hold kSavestateThumbW * kSavestateThumbH entries.
void savestate_sample_thumb(uint32_t* pixels, uint32_t disabled_fill) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // A size of 0 would make every sample read the same column or row, so 320 x 240 stands in.
    const int w = info.width != 0 ? info.width : kDefaultDisplayW;
    const int h = info.visible_height != 0 ? info.visible_height : kDefaultDisplayH;
    for (int y = 0; y < kSavestateThumbH; ++y)
        for (int x = 0; x < kSavestateThumbW; ++x)
            pixels[y * kSavestateThumbW + x] =
                info.disabled ? disabled_fill
                              : (gpu_display_pixel_argb(&info, x * w / kSavestateThumbW,
                                                        y * h / kSavestateThumbH) |
                                 kOpaque);
}

int savestate_capture_thumb(int slot, std::string* error) {
    char path[kPathMax];
    if (!slot_file(slot, "thumb", path, sizeof path)) {
        if (error != nullptr) *error = "no thumbnail file name for this slot";
        return 0;
    }
    std::vector<uint32_t> file(kThumbHeaderBytes / 4 + kThumbPixels);
    file[0] = kSavestateThumbMagic;
    file[1] = kSavestateThumbW;
    file[2] = kSavestateThumbH;
    // The pixels start after the three header words, so one buffer and one write produce the whole
    // file.
    savestate_sample_thumb(file.data() + kThumbHeaderBytes / 4, kOpaque);
    return platform_fs_replace_file(path, file.data(), file.size() * 4, error) ? 1 : 0;
}

int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height) {
    // Nothing is rescaled here: a caller that asks for other dimensions gets 0 rather than a
    // wrongly filled buffer.
    if (pixels == nullptr || width != kSavestateThumbW || height != kSavestateThumbH) return 0;
    char path[kPathMax];
    if (!slot_file(slot, "thumb", path, sizeof path)) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    uint32_t header[kThumbHeaderBytes / 4] = {};
    bool ok = std::fread(header, 1, sizeof header, f) == sizeof header &&
              header[0] == kSavestateThumbMagic && header[1] == kSavestateThumbW &&
              header[2] == kSavestateThumbH;
    if (ok) {
        // Read into a separate buffer first, so that a truncated file leaves the caller's pixels
        // untouched.
        std::vector<uint32_t> read(kThumbPixels);
        ok = std::fread(read.data(), 4, kThumbPixels, f) == kThumbPixels;
        if (ok) std::memcpy(pixels, read.data(), kThumbPixels * 4);
    }
    std::fclose(f);
    return ok ? 1 : 0;
}

int savestate_write_hd_residency(int slot) {
    char path[kPathMax];
    if (!slot_file(slot, "hdres", path, sizeof path)) return 0;
    uint8_t* blob = nullptr;
    size_t length = 0;
    // With nothing to save, the slot's earlier sidecar is deleted; it would otherwise be paired
    // with a state it does not belong to. The result is 0 in that case too.
    if (!gpu_hd_textures_residency_save(&blob, &length) || blob == nullptr || length == 0) {
        std::free(blob);
        std::remove(path);
        return 0;
    }
    const bool ok = platform_fs_replace_file(path, blob, length);
    std::free(blob);
    return ok ? 1 : 0;
}

int savestate_read_hd_residency(int slot) {
    char path[kPathMax];
    std::vector<uint8_t> blob;
    if (!slot_file(slot, "hdres", path, sizeof path) || !read_file(path, kSidecarMax, blob))
        return 0;
    // A missing, empty or oversized sidecar returned 0 silently above. Only one that was read and
    // then refused is worth a message.
    if (gpu_hd_textures_residency_load(blob.data(), blob.size())) return 1;
    std::printf("savestate: slot %d HD texture residency not restored (different pack or VRAM); "
                "replacements resume on new uploads\n",
                slot);
    return 0;
}
