/*
 * Answers the launcher's questions about a BIOS path, a memory card, sidecar files, a netplay
 * launch and an input device. The BIOS check is the longest path: an empty path is judged by the
 * OpenBIOS state, and any other must first pass a gate on what this build can run before the file
 * is read and matched. Results go into records the launcher owns, and the BIOS, memory card and
 * warning callbacks catch exceptions at their boundary. Start-up has to set g_lnch_can_regen
 * before the BIOS check runs, since it changes the verdict.
 */
#include "startup/startup_launcher_callbacks.h"

#include "host/host_input_map.h"
#include "psx/core/psx_bios_module.h"
#include "psx/ports/psx_netplay.h"
#include "psx/sio/memcard_store.h"
#include "psx_bios_backend.h"
#include "startup/startup_bios_choice.h"
#include "startup/startup_bios_match.h"
#include "startup/startup_disc_choice.h"
#include "startup/startup_launcher_disc.h"
#include "startup/startup_paths.h"
#include "util/psx_hash.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

std::string g_lnch_argv0;
bool g_lnch_can_regen = false;
std::string g_rui_keybinds_path;
std::string g_rui_config_ini_path;

namespace {

// 512 KiB, the one size accepted for an image.
constexpr std::streamsize kBiosImageBytes = 524288;
constexpr size_t kMessageTextMax = 512;

template <typename... Args> std::string formatted(const char* format, Args... args) {
    char text[kMessageTextMax];
    // snprintf cuts longer text at 511 characters and still ends it with a zero.
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

void set_message(RecompLauncherCBiosVerify* out, const std::string& text) {
    copy_bounded(out->message, sizeof out->message, text);
}

bool modules_buildable() {
    return psx_bios_module_supported(exe_dir_from_argv(nullptr).c_str()) != 0;
}

void verify_no_bios(RecompLauncherCBiosVerify* out) {
    const char* label = psx_expected_bios_label();
    // A bundled image wins. Without one, an empty registry still counts as usable because the
    // rebuild will supply OpenBIOS. Otherwise usable keeps the 0 that ae_bios_verify wrote, and
    // the player is asked for an image.
    if (s_openbios_allowed && psx_bios_bundled() != nullptr) {
        out->usable = 1;
        set_message(out, "Using bundled OpenBIOS.");
    } else if (s_openbios_allowed && psx_bios_registry_seeded_count() == 0) {
        out->usable = 1;
        set_message(out, formatted("OpenBIOS will be emitted on Generate & rebuild (optional: "
                                   "pick %s). Play uses build-release/ after rebuild.",
                                   label));
    } else {
        set_message(out, formatted("PlayStation BIOS required (%s).", label));
    }
}

// The chosen image read and matched: its size, CRC-32, a backend, a module to prepare.
void verify_image(const char* path, bool buildable, RecompLauncherCBiosVerify* out) {
    fs::path file = resolve_bios_path(path, nullptr);
    // When the resolver finds nothing, the path is tried as given, so a wrong one ends in the "not
    // found" message.
    if (file.empty()) file = path;
    // Opening at the end makes tellg return the file size; the seek back to 0 is therefore needed
    // before reading.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) {
        set_message(out, "BIOS file not found.");
        return;
    }
    const std::streamoff size = in.tellg();
    // Checked before the buffer is allocated, so a huge file costs no memory. A failed tellg gives
    // -1 and is turned away here as well.
    if (size != kBiosImageBytes) {
        set_message(out, formatted("BIOS must be exactly %lld bytes (got %lld). Use %s.",
                                   static_cast<long long>(kBiosImageBytes),
                                   static_cast<long long>(size), psx_expected_bios_label()));
        return;
    }
    std::vector<char> image(static_cast<size_t>(kBiosImageBytes));
    in.seekg(0);
    if (!in.read(image.data(), kBiosImageBytes)) {
        set_message(out, "Failed to read BIOS file.");
        return;
    }
    const uint32_t crc = crc32_compute(image.data(), image.size());
    out->recognised = 1;
    set_message(out, formatted("CRC32 %08X (this build pins %s, whose identity is not recorded "
                               "here).",
                               crc, ""));
    // A matching backend needs no preparation, so this test comes before the module lookup and
    // ends the check.
    if (bios_backend_for_file(file, nullptr, nullptr) != nullptr) {
        out->usable = 1;
        return;
    }
    // Without module support the model stays null even for a known CRC, and the choice falls
    // through to regeneration or refusal.
    const char* model = buildable ? psx_bios_module_known_id(crc, kBiosImageBytes) : nullptr;
    if (model != nullptr) {
        out->recognised = 0;
        const std::string base = exe_dir_from_argv(nullptr).string();
        // A cached module can be played at once. An uncached one leaves usable at 0 and sets
        // needs_prepare instead.
        if (psx_bios_module_is_cached(file.c_str(), base.c_str())) {
            out->usable = 1;
            set_message(out, formatted("%s (CRC OK, ready).", model));
        } else {
            out->needs_prepare = 1;
            set_message(out, formatted("%s (CRC OK). Prepare it once for this build (about a "
                                       "minute); then it is ready every launch.",
                                       model));
        }
    } else if (g_lnch_can_regen) {
        out->needs_prepare = 1;
        set_message(out, "This BIOS is not compiled into the current build. Generate & rebuild "
                         "to switch (or use OpenBIOS).");
    } else {
        set_message(out, "This BIOS is not compiled into this build and cannot be added to it. "
                         "Use one this build accepts, or clear the field for OpenBIOS.");
    }
}

} // namespace

int32_t ae_bios_verify(const char* path, RecompLauncherCBiosVerify* out) {
    if (out == nullptr) return 0;
    // Clearing the record first lets the branches below set only the flags that hold; an early
    // return means not usable.
    std::memset(out, 0, sizeof *out);
    try {
        if (path == nullptr || *path == '\0') {
            verify_no_bios(out);
            return 1;
        }
        const bool buildable = modules_buildable();
        // One of these is enough to go on: regeneration, module support, an empty registry or a
        // selectable BIOS. With none of them the file is not even opened.
        if (!(g_lnch_can_regen || buildable || psx_bios_registry_seeded_count() == 0 ||
              psx_bios_has_selectable())) {
            set_message(out, "This build runs its bundled OpenBIOS only; a retail BIOS cannot be "
                             "selected. Clear the BIOS field to play.");
            return 1;
        }
        verify_image(path, buildable, out);
    } catch (const std::exception& e) {
        set_message(out, std::string("BIOS check failed: ") + e.what());
    } catch (...) {
        set_message(out, "BIOS check failed.");
    }
    // The return value says that the record was filled, not that the BIOS is good; a caught
    // exception also ends here with its message.
    return 1;
}

int32_t ae_memcard_inspect(const char* path, RecompLauncherCMemcard* out) {
    if (path == nullptr || *path == '\0' || out == nullptr) return 0;
    try {
        MemcardSummary summary{};
        if (memcard_summary_path(path, &summary) != 0) return 0; // 0 is success
        // Filled locally and copied out at the end, so a failure leaves the caller's record
        // untouched.
        RecompLauncherCMemcard card{};
        card.formatted = summary.valid;
        card.used_blocks = summary.used_blocks;
        // The length comes from the launcher's array, so the summary's in_use must be at least as
        // large.
        std::memcpy(card.block_used, summary.in_use, sizeof card.block_used);
        std::memcpy(out, &card, sizeof card);
        return 1;
    } catch (...) {
        return 0; // no exception may cross into the launcher
    }
}

void ae_rui_set_sidecar_paths(const char* argv0) {
    // A null argv0 gives an empty folder, and both names then become relative to the working
    // folder.
    const fs::path folder = argv0 ? exe_dir_from_argv(argv0) : fs::path();
    g_rui_keybinds_path = (folder / "keybinds.ini").string();
    g_rui_config_ini_path = (folder / "config.ini").string();
}

void launcher_warning(const char* title, const char* text) {
    try {
        startup_report(ReportKind::warning, title ? title : "", text ? text : "");
    } catch (...) {
        // Only a report: nothing to undo.
    }
}

int32_t np_launch_hub_decision(const RecompLauncherCNetplayLaunch* launch,
                               const PsxLobbyJoinInfo* join) {
    // A launch block that is not ready gives 0 even while the lobby still holds a hub join.
    if (launch == nullptr || launch->ready == 0 || join == nullptr) return 0;
    return join->joined != 0 && join->ice_hub != 0 ? 1 : 0;
}

int32_t ae_np_launch_is_ice_hub(const RecompLauncherCNetplayLaunch* launch) {
    return np_launch_hub_decision(launch, psx_lobby_join_info());
}

namespace FenwarpV4 {

int32_t launcher_source_from_device(const std::string& device) {
    const std::string name = normalize_launcher_device(device);
    if (name.empty() || name == "none") return 0;
    // Any name other than these counts as a gamepad; nothing here checks that such a device is
    // connected.
    return name == "keyboard" ? 1 : 2;
}

} // namespace FenwarpV4
