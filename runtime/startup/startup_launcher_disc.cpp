#include "startup/startup_launcher_disc.h"

#include "psx/disc/disc_content.h"
#include "psx/disc/disc_identify.h"
#include "psx/trace/debug_fntrace.h"
#include "startup/startup_disc_choice.h"
#include "startup/startup_regional.h"

#include <algorithm>
#include <cstring>

LauncherDiscState g_launcher_disc{};

namespace {

void verify_disc(const char* path, RecompLauncherCDiscVerify* out) {
    g_launcher_disc.launcher_disc_path = path;
    std::memset(out, 0, sizeof *out);
    // Before the game runs, another executable of a regional package may own the disc.
    if (!fntrace_is_game_started()) {
        const int owner = FenwarpV4::regional::picked(path);
        if (owner != 0) {
            out->verdict = owner > 0 ? kDiscVerdictAccepted : kDiscVerdictRejected;
            out->regional_handoff = owner > 0 ? 1 : 0;
            return;
        }
    }
    const std::string expected =
        expected_serial_for_disc(path, g_launcher_disc.lnch_expected_serial);
    const FenwarpV4::DiscIdentity id = FenwarpV4::identify_disc(
        path, expected, g_launcher_disc.lnch_expected_crc, g_launcher_disc.lnch_has_crc,
        g_launcher_disc.lnch_has_crc, nullptr);
    // Only what the disc holds: the expected serial (and the region read from it) would show a
    // disc that gives none as the right one.
    if (!id.boot_serial.empty()) {
        copy_bounded(out->serial, sizeof out->serial, id.boot_serial);
        copy_bounded(out->region, sizeof out->region, id.region);
    }
    out->identified = id.iso9660 ? 1 : 0;
    out->content_ok = 1;
    g_launcher_disc.session_disc_fp.clear();
    g_launcher_disc.session_netplay_disc_ok = false;
    if (!id.opened || !id.iso9660 || (!expected.empty() && !id.serial_matches))
        out->verdict = kDiscVerdictRejected;
    else if (g_launcher_disc.lnch_has_crc && id.crc_computed && !id.crc_matches)
        out->verdict = kDiscVerdictRemark;
    else
        out->verdict = kDiscVerdictAccepted;
    std::string why;
    if (!FenwarpV4::required_original_disc_matches(path, &why)) {
        out->verdict = kDiscVerdictRejected;
        out->content_ok = 0;
        g_launcher_disc.session_netplay_disc_ok = false;
        copy_bounded(out->message, sizeof out->message, why);
    }
}

} // namespace

void copy_bounded(char* buffer, size_t size, const std::string& text) {
    if (buffer == nullptr || size == 0) return;
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

int32_t ae_disc_verify(const char* path, RecompLauncherCDiscVerify* out) {
    if (path == nullptr || *path == '\0' || out == nullptr) return 0;
    try {
        verify_disc(path, out);
    } catch (...) {
        // No exception may cross into the launcher: the disc counts as rejected.
        std::memset(out, 0, sizeof *out);
        out->verdict = kDiscVerdictRejected;
    }
    return 1;
}
