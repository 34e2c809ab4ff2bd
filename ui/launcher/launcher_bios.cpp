/*
 * Judges whether the chosen BIOS can be used, stores a new choice, and records the ROM, disc and
 * BIOS paths in sidecar files. The verdict comes from a host callback, or from a plain test that
 * the file opens when the host supplies none. Setting a path has a fixed order: fit check, copy
 * into the model's settings, refresh, persist. The last two steps read the path back from the
 * model, so the copy has to come first.
 */
#include "launcher/launcher_bios.h"

#include "launcher/launcher_discs.h"
#include "launcher/launcher_sidecars.h"
#include "launcher/launcher_text.h"
#include "platform/platform_fs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kRomSidecar = "rom.cfg";
constexpr const char* kDiscSidecar = "disc.cfg";
constexpr const char* kBiosSidecar = "bios.cfg";
constexpr const char* kUsingOpenBios = "Using OpenBIOS.";
constexpr const char* kBiosNotFound = "BIOS file not found.";
constexpr const char* kBiosCheckFailed = "BIOS verification failed.";
// The longest joined disc list the sidecar takes, and the longest built-program folder.
constexpr size_t kMaxDiscListBytes = 4159;
constexpr size_t kMaxBuiltDirBytes = 1024;

void write_sidecars(const char* dir, const char* rom, const char* disc, const char* bios) {
    lm_write_sidecar_in_dir(dir, kRomSidecar, rom);
    lm_write_sidecar_in_dir(dir, kDiscSidecar, disc);
    lm_write_sidecar_in_dir(dir, kBiosSidecar, bios);
}

// The slots' effective paths joined by line feeds when they fit and one of them opens; else "".
std::string disc_list(const LauncherModel* m) {
    // Slots that do not open are listed too, so line n of the result still belongs to slot n.
    std::string joined;
    bool any_ready = false;
    for (int32_t i = 0; i < m->disc_count; ++i) {
        if (i > 0) joined += '\n';
        joined += launcher_model_disc_path(m, i);
        any_ready = any_ready || launcher_model_disc_ready(m, i);
    }
    if (!any_ready || joined.size() > kMaxDiscListBytes) return {};
    return joined;
}

std::string built_dir(const LauncherModel* m) {
    const std::string built = m->built_exe_path;
    // Either separator counts: "/out/bin/game" is cut at 8 and gives "/out/bin". A bare file name
    // has no folder and gives "", which the caller skips.
    const size_t cut = built.find_last_of("/\\");
    if (cut == std::string::npos || cut >= kMaxBuiltDirBytes) return {};
    return built.substr(0, cut);
}

} // namespace

std::string lm_full_path_that_fits(const char* path) {
    std::error_code ec;
    std::string full = std::filesystem::absolute(path, ec).string();
    if (ec || full.empty()) full = path;
    // The strict comparison leaves one byte for the terminating zero in a path field.
    return full.size() < kLauncherPathBytes ? full : std::string();
}

void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (!m) return;
    // Cleared up front because the early returns below set only some of these fields; flags of the
    // previous path would otherwise survive.
    m->bios_not_needed = m->bios_unusable_shown = m->bios_ok = 0;
    m->bios_recognised = m->bios_needs_prepare = 0;
    m->bios_status_text[0] = '\0';
    if (!m->bios_selectable) {
        m->bios_ok = 1;
        return;
    }
    const char* path = m->settings.bios_path;
    RecompLauncherCBiosVerify verdict{};
    int32_t answered = 0;
    // The callback that also receives the image is preferred over the one that sees the BIOS path
    // alone.
    if (m->bios_verify_with_image) {
        answered = m->bios_verify_with_image(m->bios_verify_user, path,
                                             m->rom_set ? m->rom_path : "", &verdict);
    } else if (m->bios_verify) {
        answered = m->bios_verify(path, &verdict);
    } else {
        if (!path[0]) {
            m->bios_ok = 1;
            lm_copy_text(m->bios_status_text, sizeof(m->bios_status_text), kUsingOpenBios);
        } else if (lm_file_opens(path)) {
            m->bios_ok = 1;
        } else {
            lm_copy_text(m->bios_status_text, sizeof(m->bios_status_text), kBiosNotFound);
        }
        return;
    }
    // Without an answer bios_ok stays 0, so launcher_model_bios_missing is true after this return.
    if (!answered) {
        lm_copy_text(m->bios_status_text, sizeof(m->bios_status_text), kBiosCheckFailed);
        return;
    }
    m->bios_not_needed = verdict.not_needed ? 1 : 0;
    // A game that needs no BIOS is OK whatever the file is: usable 0 with not_needed 1 gives 1.
    m->bios_ok = verdict.usable || verdict.not_needed ? 1 : 0;
    m->bios_recognised = verdict.recognised ? 1 : 0;
    // Ends the host's text inside its array before it is read as a string.
    verdict.message[sizeof(verdict.message) - 1] = '\0';
    if (!path[0]) {
        if (!verdict.message[0] && m->bios_ok && !m->bios_play_hint)
            lm_copy_text(verdict.message, sizeof(verdict.message), kUsingOpenBios);
    } else {
        // Concerns a chosen file only; with an empty path the flag stays 0 whatever the host
        // answered.
        m->bios_needs_prepare = verdict.needs_prepare ? 1 : 0;
    }
    if (verdict.message[0])
        lm_copy_text(m->bios_status_text, sizeof(m->bios_status_text), verdict.message);
}

bool launcher_model_bios_applies(const LauncherModel* m) {
    return m && m->bios_selectable && !m->bios_not_needed;
}

bool launcher_model_bios_missing(const LauncherModel* m) {
    return launcher_model_bios_applies(m) && !m->bios_ok;
}

void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    std::string stored;
    if (lm_given(path)) {
        // A path that does not fit would name another file: refused whole.
        stored = lm_full_path_that_fits(path);
        if (stored.empty()) return;
    }
    // With no path given, `stored` is still empty here and the copy clears the setting. A refused
    // path has already returned with the model unchanged.
    lm_copy_text(m->settings.bios_path, sizeof(m->settings.bios_path), stored.c_str());
    m->bios_uncommitted = 0;
    m->bios_previous_path[0] = m->bios_pending_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

void lm_persist_setup_sidecars(LauncherModel* m) {
    if (!m) return;
    const std::string rom = m->rom_path;
    const std::string bios = m->bios_selectable ? m->settings.bios_path : "";
    std::string disc = rom;
    // A single disc, or a set whose list comes back empty, records the ROM path as the disc.
    if (m->disc_count >= 2) {
        const std::string list = disc_list(m);
        if (!list.empty()) disc = list;
    }
    // This flag holds back the sidecar files only; the host callbacks below still run.
    if (!m->bios_change_needs_generate) {
        write_sidecars("", rom.c_str(), disc.c_str(), bios.c_str());
        std::string exe_dir;
        if (platform_fs_exe_dir(exe_dir))
            write_sidecars(exe_dir.c_str(), rom.c_str(), disc.c_str(), bios.c_str());
        const std::string built = built_dir(m);
        if (!built.empty()) write_sidecars(built.c_str(), rom.c_str(), disc.c_str(), bios.c_str());
    }
    if (m->disc_count >= 2 && m->persist_setup_discs) {
        std::array<const char*, kLauncherDiscSlots> paths{};
        const int32_t count = std::min(m->disc_count, static_cast<int32_t>(kLauncherDiscSlots));
        for (int32_t i = 0; i < count; ++i)
            paths[static_cast<size_t>(i)] = launcher_model_disc_path(m, i);
        // One callback at most is called: a set of two or more discs prefers this one and falls
        // back to persist_setup when the host did not supply it.
        m->persist_setup_discs(m->persist_user, paths.data(), count, bios.c_str());
    } else if (m->persist_setup) {
        m->persist_setup(m->persist_user, rom.c_str(), bios.c_str());
    }
}
