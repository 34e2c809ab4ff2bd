/*
 * Applies the player's media choices to the launcher model and does the file work behind them.
 * Setters check the host's offer, the port or the path length where one applies, then change the
 * settings; operations on saves, passwords and patches read whole files into memory and replace
 * their targets through one atomic write. Derived fields such as the pak summary, the password
 * text and the patch result are cleared or rebuilt when their source changes. The ROM patch runs
 * in two stages: choosing a patch only records it, and the prepare step verifies, patches and
 * publishes the copy.
 */
#include "launcher/launcher_media.h"

#include "config/config_atomic_write.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_file.h"
#include "launcher/launcher_file_read.h"
#include "launcher/launcher_hashes.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_patchers.h"
#include "launcher/launcher_sidecars.h"
#include "launcher/launcher_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kBackupPathBytes = 600;
constexpr const char* kSystemDefault = "(system default)";
constexpr int32_t kSolarStepMax = 8;
constexpr int32_t kFullSunMin = 300;
constexpr int32_t kFullSunMax = 1200;
// Stored switches have three states: these two are explicit choices, and 0 means that none was
// made. For a pak, 0 follows whether a cartridge path is set.
constexpr int32_t kOn = 1;
constexpr int32_t kOff = -1;

// The password record: magic, version, twelve digits 1..8 and a check byte.
constexpr std::array<uint8_t, 8> kPasswordMagic = {'T', 'K', 'P', 'P', 'A', 'S', 'S', 0};
constexpr uint8_t kPasswordVersion = 1;
constexpr size_t kPasswordDigits = 12;
// The sum of the layout: 8 magic bytes, 1 version byte at 8, 12 digits at 9..20 and the check byte
// at 21. A change to one part moves the offsets after it.
constexpr size_t kPasswordRecordBytes = 22;
constexpr size_t kPasswordVersionAt = 8;
constexpr size_t kPasswordDigitsAt = 9;
constexpr size_t kPasswordCheckAt = 21;
constexpr uint8_t kPasswordSeed = 0x5A;
constexpr unsigned kPasswordMultiplier = 33;
constexpr int32_t kDefaultPasswordSaveSize = 2048;
constexpr const char* kPasswordFormat = "%u%u%u%u-%u%u%u%u-%u%u%u%u";

constexpr size_t kSha1Bytes = 20;
constexpr size_t kTmpPathBytes = 520;
constexpr std::string_view kTmpSuffix = ".tmp";
constexpr const char* kNeedsVerify = "The source ROM must verify before applying a patch.";
constexpr const char* kUnavailable = "Patch file or cache directory is unavailable.";
constexpr const char* kCannotRead = "Could not read the source ROM or patch file.";
constexpr const char* kRejected =
    "Patch rejected: wrong source, invalid data, or checksum failure.";
constexpr const char* kOtherRelease = "This executable was built for a different patch release.";
constexpr const char* kPathTooLong = "The patched-ROM cache path is too long.";
constexpr const char* kCannotWrite = "Could not write the patched-ROM cache.";
constexpr const char* kCannotPublish = "Could not publish the patched-ROM cache.";
constexpr const char* kPrepared = "Patch prepared and checksum-verified.";
constexpr const char* kSelectFirst = "Select a patch file first.";
// Compared with the error text of psx::atomic_write_file to tell a failed replace from a failed
// write. If the wording there changes, a failed replace is reported as kCannotWrite.
constexpr const char* kReplaceFailed = "atomic replace failed";

// Null passes because it stands for "no path". A path that is too long is refused rather than cut,
// since a cut path would name another file; the strict comparison leaves room for the NUL.
bool fits(const char* path) {
    return path == nullptr || std::strlen(path) < kLauncherPathBytes;
}

// Must pass before a port is used as an index into the pak arrays.
bool pak_port(const LauncherModel* m, int32_t port) {
    return port >= 0 && port < launcher_model_pak_ports(m);
}

// The view borrows the vector's bytes, so the vector must outlive it and stay unchanged meanwhile.
std::string_view view_of(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool write_whole(const char* path, std::string_view content) {
    return psx::atomic_write_file(path, content, nullptr);
}

// "<save>.bak", or false when it does not fit (a cut path would name another file).
bool backup_path(const char* save, char (&out)[kBackupPathBytes]) {
    const int n = std::snprintf(out, sizeof out, "%s.bak", save);
    // snprintf returns the length it needed, not what it wrote, so a result of 600 or more means
    // the name was cut. The longest save path that fits has 595 characters.
    return n > 0 && static_cast<size_t>(n) < sizeof out;
}

// Copies the existing save to its backup; true when there was no save or the copy completed.
bool back_up_save(const char* save) {
    if (!lm_file_opens(save)) return true;
    char bak[kBackupPathBytes];
    return backup_path(save, bak) && lm_copy_file(save, bak);
}

// Spaces and tabs trimmed at both ends, cut to `cap` - 1 bytes.
void set_trimmed(char* out, size_t cap, const char* text) {
    std::string_view v = text ? text : "";
    const size_t first = v.find_first_not_of(" \t");
    v = first == std::string_view::npos ? std::string_view() : v.substr(first);
    const size_t last = v.find_last_not_of(" \t");
    v = last == std::string_view::npos ? std::string_view() : v.substr(0, last + 1);
    const size_t n = std::min(v.size(), cap - 1);
    std::memcpy(out, v.data(), n);
    out[n] = '\0';
}

// A rolling check in which each step multiplies by 33, keeps the low byte and mixes in the next
// digit. Starting with digits 1, 1: 0x5A ^ 1 = 0x5B, times 33 keeps 0xBB, and ^ 1 gives 0xBA.
// Since 33 is odd, no step loses information, so changing any single digit changes the result.
// Reader and writer must share this function or stored records stop matching.
uint8_t password_check(const uint8_t* digits) {
    unsigned v = kPasswordSeed ^ digits[0];
    for (size_t i = 1; i < kPasswordDigits; ++i)
        v = ((v * kPasswordMultiplier) & 0xFF) ^ digits[i];
    return static_cast<uint8_t>(v);
}

size_t password_offset(const LauncherModel* m) {
    return m->password_offset > 0 ? static_cast<size_t>(m->password_offset) : 0;
}

// Twelve digits 1..8 separated only by blanks, line ends and '-'.
bool parse_password(const char* text, uint8_t (&digits)[kPasswordDigits]) {
    if (text == nullptr) return false;
    size_t n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p >= '1' && *p <= '8') {
            if (n == kPasswordDigits) return false;
            digits[n++] = static_cast<uint8_t>(*p - '0');
        } else if (!std::strchr(" \t\r\n-", *p)) {
            return false;
        }
    }
    return n == kPasswordDigits;
}

// Sets the password text only after every check has passed. Each early return leaves the text as
// the caller prepared it, which is empty when it comes from launcher_model_password_reload.
void read_password_save(LauncherModel* m) {
    LauncherFile f = launcher_file_open(m->password_save_path, "rb");
    if (!f) return;
    const size_t offset = password_offset(m);
    if (offset > 0 && std::fseek(f.get(), static_cast<long>(offset), SEEK_SET) != 0) return;
    uint8_t r[kPasswordRecordBytes];
    if (std::fread(r, 1, sizeof r, f.get()) != sizeof r ||
        std::memcmp(r, kPasswordMagic.data(), kPasswordMagic.size()) != 0 ||
        r[kPasswordVersionAt] != kPasswordVersion)
        return;
    const uint8_t* d = r + kPasswordDigitsAt;
    // The range is checked apart from the check byte, which can match for digits outside 1..8 too.
    for (size_t i = 0; i < kPasswordDigits; ++i)
        if (d[i] < 1 || d[i] > 8) return;
    if (r[kPasswordCheckAt] != password_check(d)) return;
    std::snprintf(m->password_text, sizeof(m->password_text), kPasswordFormat, d[0], d[1], d[2],
                  d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
}

// Takes the first line only, up to the size of the text field, and strips its line end in either
// LF or CR LF form.
void read_password_text(LauncherModel* m) {
    LauncherFile f = launcher_file_open(m->password_text_path, "rb");
    if (!f || !std::fgets(m->password_text, sizeof(m->password_text), f.get())) {
        m->password_text[0] = '\0';
        return;
    }
    size_t n = std::strlen(m->password_text);
    while (n > 0 && (m->password_text[n - 1] == '\n' || m->password_text[n - 1] == '\r'))
        m->password_text[--n] = '\0';
}

// The save with the record written at its offset, padded with zeros to its size first; a save
// that is there but cannot be read is kept as it is.
bool write_password_save(const LauncherModel* m, const uint8_t (&digits)[kPasswordDigits]) {
    std::string save;
    // Only a failed read stops here. Any other result goes on with whatever was read, so an empty
    // `save` is simply built up from zeros below.
    if (launcher_file_read(m->password_save_path, &save) == LauncherRead::kFailed) return false;
    const size_t offset = password_offset(m);
    // The record must fit even when the configured size is too small: offset 2040 with the default
    // 2048 gives 2040 + 22 = 2062 bytes.
    const size_t size =
        std::max(static_cast<size_t>(m->password_save_size > 0 ? m->password_save_size
                                                               : kDefaultPasswordSaveSize),
                 offset + kPasswordRecordBytes);
    // Grows but never shrinks, so a longer save keeps its tail, and bytes outside the 22 of the
    // record stay as they were.
    if (save.size() < size) save.resize(size, '\0');
    char* r = save.data() + offset;
    std::memcpy(r, kPasswordMagic.data(), kPasswordMagic.size());
    r[kPasswordVersionAt] = static_cast<char>(kPasswordVersion);
    std::memcpy(r + kPasswordDigitsAt, digits, kPasswordDigits);
    r[kPasswordCheckAt] = static_cast<char>(password_check(digits));
    return write_whole(m->password_save_path, save);
}

// Returns false so that a failing step can set its status and leave in one statement.
bool fail_patch(LauncherModel* m, const char* status) {
    lm_copy_text(m->rom_patch_status, sizeof(m->rom_patch_status), status);
    return false;
}

std::string sha1_hex(const std::vector<uint8_t>& bytes) {
    uint8_t digest[kSha1Bytes];
    char hex[kLauncherSha1HexBytes];
    recompui_sha1_compute(bytes.data(), bytes.size(), digest);
    recompui_sha1_hex(digest, hex);
    return hex;
}

// Forgets the patched copy in the model only; the file in the cache and the patch settings stay.
void clear_patch_result(LauncherModel* m) {
    m->patched_rom_path[0] = m->patched_rom_sha1[0] = '\0';
}

} // namespace

// The port is used unchecked, so callers test it first. The old summary is cleared before anything
// can return, so a removed or unreadable cartridge can't keep showing the previous one's data.
void lm_inspect_pak(LauncherModel* m, int32_t port) {
    std::memset(m->pak_info[port], 0, sizeof(m->pak_info[port]));
    m->pak_valid[port] = 0;
    const char* cart = m->settings.pak_rom_path[port];
    const char* save = m->settings.pak_save_path[port];
    if (!m->pak_rom_inspect || !cart[0]) return;
    // The inspector fills a local buffer, so whatever it wrote before answering 0 never reaches
    // the model.
    uint8_t info[kLauncherPakInfoBytes] = {};
    if (m->pak_rom_inspect(cart, save[0] ? save : nullptr, info) == 0) return;
    std::memcpy(m->pak_info[port], info, sizeof(info));
    m->pak_valid[port] = 1;
}

void launcher_model_set_tpak_rom(LauncherModel* m, int32_t port, const char* path) {
    if (!pak_port(m, port) || !fits(path)) return;
    lm_copy_text(m->settings.pak_rom_path[port], kLauncherPathBytes, path);
    // Choosing a cartridge switches the pak on even if the player had turned it off; an empty path
    // leaves the switch alone.
    if (lm_given(path)) m->settings.pak_enabled[port] = kOn;
    lm_inspect_pak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int32_t port, const char* path) {
    if (!pak_port(m, port) || !fits(path)) return;
    lm_copy_text(m->settings.pak_save_path[port], kLauncherPathBytes, path);
    // The inspector is given the save path as well, so a new save calls for a new summary.
    lm_inspect_pak(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int32_t port) {
    if (!pak_port(m, port)) return;
    m->settings.pak_rom_path[port][0] = m->settings.pak_save_path[port][0] = '\0';
    // Back to "no choice made", which reads as off while no cartridge path is set.
    m->settings.pak_enabled[port] = 0;
    std::memset(m->pak_info[port], 0, sizeof(m->pak_info[port]));
    m->pak_valid[port] = 0;
}

bool launcher_model_tpak_enabled(const LauncherModel* m, int32_t port) {
    if (!pak_port(m, port)) return false;
    const int32_t enabled = m->settings.pak_enabled[port];
    // An explicit choice wins; only 0 looks at the cartridge path. So -1 with a cartridge is off,
    // and 0 with one is on.
    return enabled > 0 || (enabled == 0 && m->settings.pak_rom_path[port][0]);
}

void launcher_model_toggle_tpak(LauncherModel* m, int32_t port) {
    if (!pak_port(m, port)) return;
    // Flips what the player sees, not the stored number: 0 with a cartridge counts as on and
    // becomes -1, while 0 without one becomes 1. The result is always an explicit choice.
    m->settings.pak_enabled[port] = launcher_model_tpak_enabled(m, port) ? kOff : kOn;
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    lm_copy_text(m->settings.audio_device, sizeof(m->settings.audio_device), name);
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
    return m->settings.audio_device[0] ? m->settings.audio_device : kSystemDefault;
}

// The source is read completely before the target is touched, so an unreadable source changes
// nothing.
bool lm_copy_file(const char* from, const char* to) {
    std::vector<uint8_t> bytes;
    return lm_given(to) && lm_read_whole_file(from, &bytes) && write_whole(to, view_of(bytes));
}

void launcher_model_import_sram(LauncherModel* m, const char* path) {
    if (!lm_given(m->sram_path) || !lm_given(path)) return;
    // The backup must come first and succeed; without it the import is dropped and the current
    // save stays.
    if (back_up_save(m->sram_path)) lm_copy_file(path, m->sram_path);
}

void launcher_model_clear_sram(LauncherModel* m) {
    if (!lm_given(m->sram_path) || !lm_file_opens(m->sram_path)) return;
    // The save is removed only once its backup is complete.
    if (back_up_save(m->sram_path)) std::remove(m->sram_path);
}

void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m->offer_msu1) m->settings.msu1_enabled = m->settings.msu1_enabled ? 0 : 1;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir) {
    if (fits(dir)) lm_copy_text(m->settings.msu1_dir, kLauncherPathBytes, dir);
}

// All conditions must hold: the host offers MSU-1 and names a patch, an image is loaded with a
// matching CRC, and the offer has not been skipped or already used.
bool lm_msu1_patch_offered(const LauncherModel* m) {
    return m->offer_msu1 && lm_given(m->msu1_patch_path) && m->rom_set && m->crc_match &&
           !m->msu1_patch_skipped;
}

// Works from the stored offer flag. The patch is applied in memory and written to a separate
// target, so a failure up to that point leaves the model unchanged and the offer open.
void launcher_model_apply_msu1_patch(LauncherModel* m) {
    if (!m->msu1_patch_offer || !m->rom_set || !lm_given(m->msu1_patch_path)) return;
    std::vector<uint8_t> image;
    std::vector<uint8_t> patch;
    if (!lm_read_whole_file(m->rom_path, &image) || !lm_read_whole_file(m->msu1_patch_path, &patch))
        return;
    std::vector<uint8_t> out;
    if (!ips_apply(image.data(), image.size(), patch.data(), patch.size(), &out)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
        return;
    }
    char target[kMsu1TargetBytes];
    // The target becomes the model's ROM path below, so it must also fit that shorter limit, not
    // just this buffer.
    if (!lm_msu1_target_path(m->rom_path, target, sizeof target) ||
        std::strlen(target) >= kLauncherRomPathBytes || !write_whole(target, view_of(out))) {
        std::fprintf(stderr, "launcher: cannot write %s\n", target);
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
    // Set before the new image is loaded, because lm_msu1_patch_offered reads it; otherwise the
    // patched image could be offered the patch again.
    m->msu1_patch_skipped = 1;
    launcher_model_set_rom(m, target);
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
    if (!m->msu1_patch_offer) return;
    m->msu1_patch_offer = 0;
    // Clearing the offer alone would not last: this flag keeps lm_msu1_patch_offered false when it
    // is asked again.
    m->msu1_patch_skipped = 1;
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* zip) {
    if (m->offer_solar_sensor)
        set_trimmed(m->settings.solar_zip, sizeof(m->settings.solar_zip), zip);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* country) {
    if (m->offer_solar_sensor)
        set_trimmed(m->settings.solar_country, sizeof(m->settings.solar_country), country);
}

void launcher_model_set_solar_source(LauncherModel* m, int32_t source) {
    if (m->offer_solar_sensor) m->settings.solar_source = source ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int32_t step) {
    if (m->offer_solar_sensor) m->settings.solar_manual_step = std::clamp(step, 0, kSolarStepMax);
}

// Out-of-range values move to the nearer end, so 100 becomes 300 and 5000 becomes 1200.
void launcher_model_set_solar_full_sun(LauncherModel* m, int32_t full_sun) {
    if (m->offer_solar_sensor)
        m->settings.solar_full_sun = std::clamp(full_sun, kFullSunMin, kFullSunMax);
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (m->offer_integer_scale) m->settings.integer_scale = m->settings.integer_scale ? 0 : 1;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (m->offer_hd_pack) m->settings.hd_pack = m->settings.hd_pack ? 0 : 1;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir) {
    if (fits(dir)) lm_copy_text(m->settings.hd_pack_dir, kLauncherPathBytes, dir);
}

// The model's flag changes first and is then stored in one of two places: the settings, as 1 or
// -1, when bindings_file_owner is set, otherwise the launcher's bindings. The bindings call takes
// both light-gun flags, so the unchanged one is passed along.
void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    if (!m->offer_light_gun) return;
    m->light_gun_mouse_on = m->light_gun_mouse_on ? 0 : 1;
    if (m->bindings_file_owner)
        m->settings.light_gun_mouse = m->light_gun_mouse_on ? kOn : kOff;
    else
        launcher_binds_set_zapper(m->light_gun_mouse_on, m->light_gun_crosshair_on);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    if (!m->offer_light_gun) return;
    m->light_gun_crosshair_on = m->light_gun_crosshair_on ? 0 : 1;
    if (m->bindings_file_owner)
        m->settings.light_gun_crosshair = m->light_gun_crosshair_on ? kOn : kOff;
    else
        launcher_binds_set_zapper(m->light_gun_mouse_on, m->light_gun_crosshair_on);
}

// Clearing first means a missing or invalid source shows as an empty password. The save path takes
// precedence: when it is set but holds no valid record, the text file is not tried.
void launcher_model_password_reload(LauncherModel* m) {
    m->password_text[0] = '\0';
    if (lm_given(m->password_save_path))
        read_password_save(m);
    else if (lm_given(m->password_text_path))
        read_password_text(m);
}

// Text that doesn't parse, or a failed write, leaves both the file and the shown password as they
// were. The password save takes twelve digits only, while the text file takes the text as given,
// with null written as an empty line.
void launcher_model_password_commit(LauncherModel* m, const char* text) {
    if (lm_given(m->password_save_path)) {
        uint8_t digits[kPasswordDigits];
        if (!parse_password(text, digits) || !write_password_save(m, digits)) return;
    } else if (lm_given(m->password_text_path)) {
        const std::string line = std::string(text ? text : "") + "\n";
        if (!write_whole(m->password_text_path, line)) return;
    } else {
        return;
    }
    // Reading back shows what was really stored, in its standard form: "123456781234" appears as
    // "1234-5678-1234".
    launcher_model_password_reload(m);
}

// A non-empty path also switches the patch on, and an empty one switches it off. The result of an
// earlier patch is dropped because it no longer belongs to this path.
void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
    if (!m->offer_rom_patch || !fits(path)) return;
    lm_copy_text(m->settings.rom_patch_path, kLauncherPathBytes, path);
    m->settings.rom_patch_enabled = lm_given(path) ? 1 : 0;
    clear_patch_result(m);
    m->rom_patch_status[0] = '\0';
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
    RecompLauncherCSettings& s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_cache[0] = s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = '\0';
    clear_patch_result(m);
    m->rom_patch_status[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (!m->offer_rom_patch) return;
    // The patch can't be on without a file, so the switch is forced off and the status says why.
    if (!m->settings.rom_patch_path[0]) {
        m->settings.rom_patch_enabled = 0;
        lm_copy_text(m->rom_patch_status, sizeof(m->rom_patch_status), kSelectFirst);
        return;
    }
    m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
    // Either direction invalidates the prepared copy; it is built again by
    // launcher_model_prepare_rom_patch.
    clear_patch_result(m);
}

// Every failure sets a status and returns false before the patched path is set. The order matters:
// the source is verified before it is read, and the result is checked before it is written to the
// cache.
bool launcher_model_prepare_rom_patch(LauncherModel* m) {
    RecompLauncherCSettings& s = m->settings;
    // With no patch in use there is nothing to wait for: the cache setting gets the plain ROM's
    // path, the patch checksums are emptied and the answer is true.
    if (!m->offer_rom_patch || !s.rom_patch_enabled) {
        clear_patch_result(m);
        lm_copy_text(s.rom_patch_cache, kLauncherPathBytes, m->rom_path);
        s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = '\0';
        return true;
    }
    // The source's SHA-1 is required as well as the verdict, because it becomes part of the cache
    // file's name.
    if (!m->rom_set || m->rom_verdict != kRomVerified || !m->rom_sha1_hex[0])
        return fail_patch(m, kNeedsVerify);
    if (!s.rom_patch_path[0] || !lm_given(m->rom_patch_cache_dir))
        return fail_patch(m, kUnavailable);
    std::vector<uint8_t> image;
    std::vector<uint8_t> patch;
    if (!lm_read_whole_file(m->rom_path, &image) || !lm_read_whole_file(s.rom_patch_path, &patch))
        return fail_patch(m, kCannotRead);
    std::vector<uint8_t> out;
    if (!rom_patch_apply(image.data(), image.size(), patch.data(), patch.size(), &out))
        return fail_patch(m, kRejected);
    const std::string patch_sha1 = sha1_hex(patch);
    const std::string out_sha1 = sha1_hex(out);
    // A build may be tied to one patch result. Without an expected hash any result is accepted;
    // with one, the hex digits are compared without regard to case.
    if (lm_given(m->rom_patch_expected_sha1) &&
        !lps_streq_ci(m->rom_patch_expected_sha1, out_sha1.c_str()))
        return fail_patch(m, kOtherRelease);
    std::snprintf(s.rom_patch_crc32, sizeof(s.rom_patch_crc32), "%08x",
                  recompui_crc32_compute(out.data(), out.size()));
    const std::string_view dir = m->rom_patch_cache_dir;
    const bool slash = dir.back() == '/' || dir.back() == '\\';
    // Named after the hashes of source and patch, so the same pair maps to the same file and
    // another patch gets its own. The directories "cache" and "cache/" give the same path.
    const std::string cache = std::string(dir) + (slash ? "" : "/") + m->rom_sha1_hex + "-" +
                              patch_sha1 + lm_path_extension(m->rom_path);
    // Two limits apply: the model's ROM path size, and 520 bytes with ".tmp" added, so by the
    // second a path of 515 characters passes and one of 516 is refused.
    if (cache.size() >= kLauncherRomPathBytes || cache.size() + kTmpSuffix.size() >= kTmpPathBytes)
        return fail_patch(m, kPathTooLong);
    std::string error;
    if (!psx::atomic_write_file(cache, view_of(out), &error))
        return fail_patch(m, error == kReplaceFailed ? kCannotPublish : kCannotWrite);
    // Filled in only after the file is in place, so patched_rom_path set here names a completely
    // written copy. The rom_patch_cache setting receives the source ROM's path, not the copy's.
    lm_copy_text(m->patched_rom_path, sizeof(m->patched_rom_path), cache.c_str());
    lm_copy_text(m->patched_rom_sha1, sizeof(m->patched_rom_sha1), out_sha1.c_str());
    lm_copy_text(s.rom_patch_sha1, sizeof(s.rom_patch_sha1), out_sha1.c_str());
    lm_copy_text(s.rom_patch_cache, kLauncherPathBytes, m->rom_path);
    lm_copy_text(m->rom_patch_status, sizeof(m->rom_patch_status), kPrepared);
    return true;
}
