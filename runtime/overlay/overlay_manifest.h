// Shard files and their range manifests: the shard name form, the sibling file names, the
// manifest grammar and the structural check of one entry. Pure: reads files, keeps no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kOverlayManifestMaxRanges = 16;
inline constexpr uint32_t kOverlaySegKuseg = 0x00000000u;
inline constexpr uint32_t kOverlaySegKseg0 = 0x80000000u;
inline constexpr uint32_t kOverlaySegKseg1 = 0xA0000000u;
inline constexpr uint32_t kOverlaySegMask = 0xE0000000u;
inline constexpr uint32_t kOverlayOffsetMask = 0x1FFFFFFFu;
// The RAM window shard code may live in.
inline constexpr uint32_t kOverlayRamWindow = 0x800000u;
// A manifest larger than this is refused unread.
inline constexpr uint64_t kOverlayManifestMaxBytes = 64ull << 20;

enum OverlayProvenance : int {
    kProvenanceMalformed = -1,
    kProvenanceNone = 0,
    kProvenanceHosted = 1,
    kProvenanceOrphan = 2,
};

// One "F" record with its "R" records.
struct OverlayManifestEntry {
    uint32_t address = 0;
    uint32_t crc = 0;
    uint32_t valid = 0;
    uint32_t range_start[kOverlayManifestMaxRanges] = {};
    uint32_t range_len[kOverlayManifestMaxRanges] = {};
    uint32_t nranges = 0;
};

struct OverlayManifest {
    std::vector<OverlayManifestEntry> entries;
    uint32_t segment = kOverlaySegKseg0;
    uint64_t pair_id = 0;
    bool pair_present = false;
    int provenance = kProvenanceNone;
};

// Reads and checks the manifest at `path`. False (and `out` reset, segment kseg0) when the file
// cannot be read or is rejected.
bool parse_manifest(const std::string& path, OverlayManifest& out);
// The same over the file's bytes.
bool parse_manifest_text(const std::string& text, OverlayManifest& out);
bool man_structurally_valid(const OverlayManifestEntry& entry);

// Exactly eight hex digits of either case.
bool parse_hex8(const char* text, uint32_t* value);
// "RRRRRRRR_TTTTTTTT.so" or "RRRRRRRR_TTTTTTTT_XXXXXXXX.so" (hex digits of either case, the
// suffix case-sensitive): region and tag stored.
bool psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* tag);
// The sibling of a shard library: its name with the library suffix replaced by `extension`
// (".ranges", ".resident"); empty when the path does not end in the suffix.
std::string overlay_sibling_path(const std::string& library, const char* extension);
// The segment a shard directory holds: "seg-kuseg" and "seg-kseg1" parents (any case) name kuseg
// and kseg1, anything else kseg0.
uint32_t overlay_segment_of_path(const std::string& library);
// Whether the library's ".resident" marker exists and carries the resident text.
bool cache_path_is_bios_resident(const std::string& library);
