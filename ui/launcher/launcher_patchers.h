// ROM patches applied in memory (IPS, IPS32 and BPS) and the whole-file reads and path names the
// media rows use around them. Nothing here draws or needs SDL, so tests and the probe call it
// directly. Patch files come from anywhere: every output is bounded by kPatchOutputCap, and a
// patch that would need more is refused before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The largest patched image (and the largest file read whole): twice the largest cartridge.
inline constexpr size_t kPatchOutputCap = 134217728;
// The MSU-1 target path's buffer.
inline constexpr size_t kMsu1TargetBytes = 600;

enum PatchFormat : int {
    kPatchUnknown = 0,
    kPatchIps = 1,
    kPatchIps32 = 2,
    kPatchBps = 3,
};

// The patch's format by its header; kPatchUnknown below 4 bytes or for any other header.
int ips_detect_format(const uint8_t* data, size_t size);
// Applies an IPS, IPS32 or BPS patch to the source. On success `out` holds the whole patched
// image; on failure it is left empty. A non-empty source must be given.
bool rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch,
                     size_t patch_size, std::vector<uint8_t>* out);
// IPS and IPS32 only ("PATCH" ... "EOF", "IPS32" ... "EEOF"; the terminator may be missing).
bool ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
               std::vector<uint8_t>* out);
// BPS: the patch's, source's and target's CRC-32 must all match.
bool bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
               std::vector<uint8_t>* out);
// Reads a whole file of at most kPatchOutputCap bytes; false (and `out` empty) otherwise.
bool lm_read_whole_file(const char* path, std::vector<uint8_t>* out);
// The file name's extension from its last '.' when it has fewer than 13 characters, else ".rom".
const char* lm_path_extension(const char* path);
// Folder, stem, ".msu1" and extension: game.sfc gives game.msu1.sfc. False (and `out` empty)
// when the result does not fit `out_size` bytes.
bool lm_msu1_target_path(const char* path, char* out, size_t out_size);
