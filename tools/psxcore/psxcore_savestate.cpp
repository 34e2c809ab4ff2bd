/*
 * Sets up the save-state session at start-up and, after the run, writes one requested overlay as a
 * PNG. psxcore_savestate_option splits the request into a kind, a slot for the menu and a file;
 * psxcore_savestate_finish opens that overlay, takes its pixels and hands them to write_overlay.
 * The session folder and the overlay request are separate options, and each step returns early
 * when its own is empty.
 */
#include "psxcore_savestate.h"

#include "psxcore.h"

#include "psx_bios_backend.h"
#include "savestate/api/psx_rewind.h"
#include "savestate/api/savestate_menu.h"
#include "savestate/api/savestate_requests.h"
#include "savestate/api/savestate_session.h"
#include "savestate/api/savestate_slots.h"
#include "startup/startup_load_slot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned kSlideStartMs = 1000;
constexpr unsigned kSlideDoneMs = 200;
constexpr std::string_view kMenuKind = "save_states:";
constexpr std::string_view kRewindKind = "rewind:";

// "save_states:SLOT:FILE" or "rewind:FILE".
bool parse_overlay(const std::string& spec, PsxcoreSavestateOptions& o) {
    // Only the first colon ends the kind, so the file name may contain more of them:
    // "rewind:a:b.png" names the file "a:b.png".
    const size_t colon = spec.find(':');
    if (colon == std::string::npos) return false;
    o.overlay = spec.substr(0, colon);
    std::string rest = spec.substr(colon + 1);
    if (o.overlay == "save_states") {
        // The menu lists the numbered slots, the ones PSX_LOAD_SLOT may name.
        const size_t second = rest.find(':');
        if (second == std::string::npos) return false;
        const std::optional<int> slot = parse_load_slot(rest.substr(0, second).c_str());
        if (!slot) return false;
        o.overlay_slot = *slot;
        rest = rest.substr(second + 1);
    } else if (o.overlay != "rewind") {
        return false;
    }
    o.overlay_file = rest;
    return !rest.empty();
}

bool write_overlay(const std::string& path, const uint32_t* pixels, int w, int h) {
    // Widened before multiplying, so the size is not computed in int.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        // Pixels hold red in bits 16 to 23, then green, then blue; the top byte is dropped.
        // 0xFF102030 becomes the bytes 10 20 30.
        rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    return psxcore_write_png(path, w, h, rgb.data());
}

} // namespace

int psxcore_savestate_option(int argc, char** argv, int& i, PsxcoreSavestateOptions& o) {
    const bool dir = std::strcmp(argv[i], "--savestate-dir") == 0;
    // --dump-overlay is shared with the native shard loader, whose kinds are other words.
    const std::string_view value = i + 1 < argc ? argv[i + 1] : "";
    // A --dump-overlay without a value, or with another kind, is not claimed here and returns 0.
    // The -1 for a missing value therefore arises only for --savestate-dir.
    const bool overlay = std::strcmp(argv[i], "--dump-overlay") == 0 &&
                         (value.starts_with(kMenuKind) || value.starts_with(kRewindKind));
    if (!dir && !overlay) return 0;
    if (i + 1 >= argc) return -1;
    if (dir) {
        o.dir = argv[++i];
        return 1;
    }
    return parse_overlay(argv[++i], o) ? 1 : -1;
}

bool psxcore_savestate_finish(const PsxcoreSavestateOptions& o) {
    if (o.overlay.empty()) return true;
    uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    if (o.overlay == "save_states") {
        psx_savestate_menu_set_state(1, o.overlay_slot);
        psx_savestate_menu_overlay_image(&pixels, &w, &h);
    } else if (psx_rewind_toggle()) {
        // Two ticks, at 1000 ms and 1200 ms, carry the slide to its end before the image is taken.
        psx_rewind_present_tick(kSlideStartMs);
        psx_rewind_present_tick(kSlideStartMs + kSlideDoneMs);
        psx_rewind_overlay_image(&pixels, &w, &h);
    }
    // Pixels are still null when the rewind view did not open, so that case ends in the same
    // message as a failed write.
    if (pixels == nullptr || !write_overlay(o.overlay_file, pixels, w, h)) {
        std::fprintf(stderr, "psxcore: cannot write the %s overlay %s\n", o.overlay.c_str(),
                     o.overlay_file.c_str());
        return false;
    }
    return true;
}

void psxcore_savestate_start(const PsxcoreSavestateOptions& o, const PsxBiosBackend* backend,
                             uint32_t entry_pc) {
    if (o.dir.empty()) return;
    // No host preferences: the environment decides; psxcore mounts a single disc.
    savestate_session_setup(o.dir.c_str(), entry_pc, backend, 0, SavestateRewindPrefs{});
    stage_env_load_slot();
}
