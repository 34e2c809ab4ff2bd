// The fixed-layout verdict records that the launcher window and the host fill for each other.
// Host and launcher are built apart and agree only on these layouts: names, offsets and sizes.
#pragma once

#include <cstddef>
#include <cstdint>

// These sizes are part of the agreed layout. Changing one moves the fields behind it or alters a
// record's size, and the assertions below then stop the build.
constexpr size_t kDiscSerialBytes = 16;
constexpr size_t kDiscRegionBytes = 8;
constexpr size_t kDiscTitleBytes = 65;
constexpr size_t kVerdictMessageBytes = 160;
constexpr size_t kMemcardBlocks = 15;

// The fixed 32-bit type matches the `verdict` field of the disc record. Values start at 1, so a
// zero-filled record holds none of these verdicts.
enum DiscVerdict : int32_t {
    kDiscVerdictAccepted = 1,
    kDiscVerdictRemark = 2,
    kDiscVerdictRejected = 3,
};

struct RecompLauncherCDiscVerify {
    char serial[kDiscSerialBytes];
    char region[kDiscRegionBytes];
    int32_t identified;
    int32_t verdict;
    int32_t track_count;
    int32_t content_ok;
    char title[kDiscTitleBytes];
    char message[kVerdictMessageBytes];
    // Fills the gap left by the 65-byte title: the message starts at 105 and ends at 265, and
    // three bytes bring the next 32-bit field to 268, or 0x10C.
    uint8_t reserved0[3];
    uint32_t reserved1;
    int32_t regional_handoff;
};
static_assert(sizeof(RecompLauncherCDiscVerify) == 276);
static_assert(offsetof(RecompLauncherCDiscVerify, region) == 0x010);
static_assert(offsetof(RecompLauncherCDiscVerify, identified) == 0x018);
static_assert(offsetof(RecompLauncherCDiscVerify, verdict) == 0x01C);
static_assert(offsetof(RecompLauncherCDiscVerify, track_count) == 0x020);
static_assert(offsetof(RecompLauncherCDiscVerify, content_ok) == 0x024);
static_assert(offsetof(RecompLauncherCDiscVerify, title) == 0x028);
static_assert(offsetof(RecompLauncherCDiscVerify, message) == 0x069);
static_assert(offsetof(RecompLauncherCDiscVerify, reserved1) == 0x10C);
static_assert(offsetof(RecompLauncherCDiscVerify, regional_handoff) == 0x110);

// No filler is needed here: 8 bytes of integers plus the 160-byte message end at 168, or 0xA8,
// already a multiple of four.
struct RecompLauncherCBiosVerify {
    int32_t usable;
    int32_t recognised;
    char message[kVerdictMessageBytes];
    int32_t needs_prepare;
    int32_t not_needed;
};
static_assert(sizeof(RecompLauncherCBiosVerify) == 176);
static_assert(offsetof(RecompLauncherCBiosVerify, recognised) == 0x04);
static_assert(offsetof(RecompLauncherCBiosVerify, message) == 0x08);
static_assert(offsetof(RecompLauncherCBiosVerify, needs_prepare) == 0xA8);
static_assert(offsetof(RecompLauncherCBiosVerify, not_needed) == 0xAC);

#pragma pack(push, 1)
// Packing keeps the size at 4 + 4 + 15 = 23 bytes; normal alignment would round it up to 24.
struct RecompLauncherCMemcard {
    int32_t formatted;
    int32_t used_blocks;
    uint8_t block_used[kMemcardBlocks];
};
#pragma pack(pop)
static_assert(sizeof(RecompLauncherCMemcard) == 23);
static_assert(offsetof(RecompLauncherCMemcard, used_blocks) == 0x04);
static_assert(offsetof(RecompLauncherCMemcard, block_used) == 0x08);
