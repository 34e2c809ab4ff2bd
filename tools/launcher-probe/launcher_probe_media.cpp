/*
 * Applies a ROM patch and prints the result's checksums, prints and edits the launcher's settings
 * file, and plants test values in the game description. `media_probe_option` parses options into
 * the globals below, and `media_probe_apply` then puts pointers to them into the description, so
 * all options must be parsed first. `fake_pak_inspect` reads the same globals whenever the
 * launcher calls it. The settings command works on field offsets from the launcher's own key
 * table.
 */
#include "launcher_probe_media.h"

#include "config/config_atomic_write.h"
#include "launcher/launcher_hashes.h"
#include "launcher/launcher_patchers.h"
#include "launcher/launcher_settings_file.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

constexpr int kUsage = 2;
constexpr size_t kSha1Bytes = 20;
constexpr std::string_view kPatchIo = "rom_patch_io[";
constexpr size_t kPatchIoCount = 3;
constexpr size_t kPakParts = 4;

// An unset entry leaves the description's field alone, while `rom_patch_io[1]=` sets it to an
// empty string.
std::array<std::optional<std::string>, kPatchIoCount> g_patch_io;
bool g_pak_inspect = false;
bool g_pak_fail = false;
std::array<std::string, kPakParts> g_pak_parts;

// The call is traced on stderr, apart from the results on stdout. With `fail` it returns 0 and
// leaves `info` untouched; otherwise `info` must point to a `LauncherPakInfo`, and texts too long
// for its fields are cut.
int32_t fake_pak_inspect(const char* rom_path, const char* save_path, void* info) {
    std::fprintf(stderr, "pak_inspect cart=%s save=%s\n", rom_path ? rom_path : "(null)",
                 save_path ? save_path : "(null)");
    if (g_pak_fail) return 0;
    auto* out = static_cast<LauncherPakInfo*>(info);
    std::snprintf(out->name, sizeof(out->name), "%s", g_pak_parts[0].c_str());
    std::snprintf(out->save_owner, sizeof(out->save_owner), "%s", g_pak_parts[1].c_str());
    std::snprintf(out->save_id, sizeof(out->save_id), "%s", g_pak_parts[2].c_str());
    out->kind = static_cast<int32_t>(std::strtol(g_pak_parts[3].c_str(), nullptr, 10));
    return 1;
}

// NAME|OWNER|ID|KIND, or "fail".
bool parse_pak_inspect(const std::string& value) {
    // Set for `fail` too, because the failure has to come from an installed inspector.
    g_pak_inspect = true;
    g_pak_fail = value == "fail";
    if (g_pak_fail) return true;
    size_t at = 0;
    for (size_t i = 0; i < kPakParts; ++i) {
        // The last part takes the rest of the text, so only the first three need a bar after them.
        // `Name|Own|ID|2` splits at 4, 8 and 11, leaving `2` as the kind.
        const size_t bar = i + 1 < kPakParts ? value.find('|', at) : value.size();
        if (bar == std::string::npos) return false;
        g_pak_parts[i] = value.substr(at, bar - at);
        at = bar + 1;
    }
    return true;
}

// patch SOURCE PATCH [OUT]: "patch ok=.. detect=.. size=.. sha1=.. crc32=.."; OUT is written only
// on success.
int cmd_patch(const std::vector<std::string>& command) {
    std::vector<uint8_t> source;
    std::vector<uint8_t> patch;
    std::vector<uint8_t> out;
    // A failed read does not return early: the format is still detected from whatever was read,
    // and `ok` then becomes false.
    const bool read = lm_read_whole_file(command[1].c_str(), &source) &&
                      lm_read_whole_file(command[2].c_str(), &patch);
    const int detect = ips_detect_format(patch.data(), patch.size());
    const bool ok =
        read && rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out);
    // A patch that does not apply is a result like any other and exits with 0; only a failed write
    // of OUT gives 1.
    if (!ok) {
        std::printf("patch ok=0 detect=%d size=0 sha1=- crc32=-\n", detect);
        return 0;
    }
    uint8_t digest[kSha1Bytes];
    // Forty hexadecimal digits and the terminator.
    char sha1[41];
    recompui_sha1_compute(out.data(), out.size(), digest);
    recompui_sha1_hex(digest, sha1);
    std::printf("patch ok=1 detect=%d size=%zu sha1=%s crc32=%08x\n", detect, out.size(), sha1,
                recompui_crc32_compute(out.data(), out.size()));
    std::string error;
    if (command.size() > 3 &&
        !psx::atomic_write_file(
            command[3], std::string_view(reinterpret_cast<const char*>(out.data()), out.size()),
            &error)) {
        std::fprintf(stderr, "launcher-probe: cannot write %s: %s\n", command[3].c_str(),
                     error.c_str());
        return 1;
    }
    return 0;
}

char* field_at(RecompLauncherCSettings& s, const LauncherSettingKey& k) {
    return reinterpret_cast<char*>(&s) + k.offset;
}

std::string field_text(RecompLauncherCSettings& s, const LauncherSettingKey& k) {
    // Every kind other than text is read as a 32-bit integer, copied by `memcpy` because the
    // address is only a byte offset into the record.
    if (k.kind == LauncherSettingKind::kText) return std::string(field_at(s, k));
    int32_t v = 0;
    std::memcpy(&v, field_at(s, k), sizeof v);
    return std::to_string(v);
}

// FIELD=VALUE into the record; false for an unknown field.
bool assign_field(RecompLauncherCSettings& s, const std::string& assignment) {
    const size_t eq = assignment.find('=');
    size_t count = 0;
    const LauncherSettingKey* keys = launcher_settings_keys(&count);
    for (size_t i = 0; eq != std::string::npos && i < count; ++i) {
        // Compares the whole field name, so a mere prefix does not match. The split is at the
        // first '=', so `a=b=c` gives field `a` the value `b=c`.
        if (assignment.compare(0, eq, keys[i].field) != 0) continue;
        const std::string value = assignment.substr(eq + 1);
        if (keys[i].kind == LauncherSettingKind::kText) {
            // Cuts a value that is too long to the field's size, terminator included.
            std::snprintf(field_at(s, keys[i]), keys[i].text_bytes, "%s", value.c_str());
        } else {
            const auto v = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
            std::memcpy(field_at(s, keys[i]), &v, sizeof v);
        }
        return true;
    }
    return false;
}

} // namespace

int media_probe_settings_file(RecompLauncherCSettings settings, const RecompLauncherCGameInfo& info,
                              const std::vector<std::string>& command) {
    std::printf("supported=%d\n", launcher_settings_supported(&info) ? 1 : 0);
    launcher_settings_load(&settings, &info);
    size_t count = 0;
    const LauncherSettingKey* keys = launcher_settings_keys(&count);
    for (size_t i = 0; i < count; ++i)
        std::printf("%s=%s\n", keys[i].field, field_text(settings, keys[i]).c_str());
    // The record as loaded is kept, since the save call takes both it and the changed one.
    RecompLauncherCSettings changed = settings;
    for (size_t i = 1; i < command.size(); ++i) {
        if (!assign_field(changed, command[i])) {
            std::fprintf(stderr, "launcher-probe: unknown settings field %s\n", command[i].c_str());
            // Returns before the save, so one unknown field means none of the assignments are
            // written.
            return kUsage;
        }
    }
    launcher_settings_save(&changed, &settings, &info);
    return 0;
}

// Returns 1 when the option was taken, 0 when it belongs to someone else and -1 when it is
// malformed.
int media_probe_option(const std::string& arg, const std::string& value) {
    if (arg == "--pak-inspect") return parse_pak_inspect(value) ? 1 : -1;
    if (arg != "--game" || value.rfind(kPatchIo, 0) != 0) return 0;
    const size_t close = value.find("]=");
    // Allows exactly one character between the brackets. In `rom_patch_io[2]=a.ips` the digit is
    // at 13, `]=` at 14 and the path starts at 16.
    if (close != kPatchIo.size() + 1) return -1;
    const size_t n = static_cast<size_t>(value[kPatchIo.size()] - '0');
    // Also catches characters below '0', whose negative difference becomes a huge `size_t`.
    if (n >= kPatchIoCount) return -1;
    g_patch_io[n] = value.substr(close + 2);
    return 1;
}

void media_probe_apply(RecompLauncherCGameInfo& info) {
    // The description borrows these strings, so `g_patch_io` must not change while it is in use.
    for (size_t i = 0; i < kPatchIoCount; ++i)
        if (g_patch_io[i]) info.rom_patch_io[i] = g_patch_io[i]->c_str();
    if (g_pak_inspect) info.pak_rom_inspect = fake_pak_inspect;
}

bool media_probe_handles(const std::string& command) {
    return command == "patch";
}

int media_probe_run(const std::vector<std::string>& command) {
    if (command[0] == "patch" && (command.size() == 3 || command.size() == 4))
        return cmd_patch(command);
    std::fprintf(stderr, "usage: launcher-probe patch SOURCE PATCH [OUT]\n");
    return kUsage;
}
