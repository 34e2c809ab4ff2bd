// The launcher's state for one run: copies of the game description it uses, the chosen game
// image and its identification, and the last disc verdict. One instance lives for one launcher
// call; the record never leaves the process, so later parts of the launcher add their groups here.
#pragma once

#include "config/startup_launcher_records.h"

#include <cstddef>
#include <cstdint>

inline constexpr size_t kLauncherRomPathBytes = 512;
inline constexpr size_t kLauncherRomMessageBytes = 1024;
inline constexpr size_t kLauncherJobErrorBytes = 256;
inline constexpr size_t kLauncherSha256HexBytes = 65;
inline constexpr size_t kLauncherSha1HexBytes = 41;
inline constexpr size_t kLauncherCrc32HexBytes = 9;

// Verdicts of the game image.
enum LauncherRomVerdict : int32_t {
    kRomUndecided = 0,
    kRomVerified = 1,
    kRomNotVerified = 2,
    kRomWrong = 3,
    kRomUnknown = 4,
    kRomArchive = 5,
    kRomUnreadable = 6,
};

struct LauncherModel {
    // Group 1: the game description's fields the launcher uses.
    const char* title;
    const char* region_label;
    const char* media_word; // "ROM" when the game gives none
    uint8_t media_is_disc;  // the host judges images (disc consoles); else the model hashes them
    uint8_t has_rom_crc32;
    uint32_t rom_crc32;
    const uint8_t* rom_sha256; // 32 raw bytes each
    size_t rom_sha256_count;
    const char* const* rom_sha1;
    size_t rom_sha1_count;
    const RecompLauncherCKnownDump* known_dumps;
    size_t known_dump_count;
    const char* rom_advice;
    LauncherRomDescribeFn rom_describe;
    void* rom_describe_user;
    LauncherDiscVerifyFn disc_verify;
    uint8_t regional_handoff_pending;
    int32_t launch_result;
    char job_error[kLauncherJobErrorBytes];

    // Group 2: the game image and its identification.
    uint8_t rom_set;
    char rom_path[kLauncherRomPathBytes];
    char rom_file_name[128];
    char rom_size_text[48];
    uint8_t crc_match;
    uint8_t sha256_match;
    uint8_t sha1_match;
    int32_t rom_verdict;
    char rom_sha256_hex[kLauncherSha256HexBytes];
    char rom_sha1_hex[kLauncherSha1HexBytes];
    char rom_crc32_hex[kLauncherCrc32HexBytes];
    char known_dump_name[128];
    char rom_message[kLauncherRomMessageBytes];
    char patched_rom_path[kLauncherRomPathBytes];
    char patched_rom_sha1[kLauncherSha1HexBytes];

    // Group 4: a copy of the last disc verdict, and whether the disc choice is fixed.
    char disc_serial[kDiscSerialBytes];
    char disc_region[kDiscRegionBytes];
    int32_t disc_identified;
    int32_t disc_verdict;
    int32_t disc_track_count;
    int32_t disc_content_ok;
    char disc_title[kDiscTitleBytes];
    char disc_message[kVerdictMessageBytes];
    uint8_t disc_locked;
};
