// The launcher's disc verdict: which regional executable owns the disc, its serial and region,
// and whether this build accepts it. Start-up's disc check mode uses the same verdict.
#pragma once

#include "config/config_launcher_records.h"

#include <cstdint>
#include <string>

// What start-up and the launcher exchange about the disc.
struct LauncherDiscState {
    // What start-up tells the launcher before it opens: the game's serial and its optional
    // whole-image checksum.
    std::string lnch_expected_serial;
    uint32_t lnch_expected_crc = 0;
    bool lnch_has_crc = false;
    // The last path given to the disc verdict.
    std::string launcher_disc_path;
    // The session disc's fingerprint and whether it suits netplay; cleared by each verdict.
    std::string session_disc_fp;
    bool session_netplay_disc_ok = false;
};
extern LauncherDiscState g_launcher_disc;

// 0 for a null or empty path or a null record (nothing written); else fills the record and 1.
int32_t ae_disc_verify(const char* path, RecompLauncherCDiscVerify* out);

// Copies at most size - 1 bytes and a NUL; nothing for a null buffer or a size of 0.
void copy_bounded(char* buffer, size_t size, const std::string& text);
