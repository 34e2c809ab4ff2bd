// The one bounded reader of pack files: HD texture replacement images and the HD FMV pack's
// movie list, indexes and frame images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// Largest pack file read.
inline constexpr uint64_t kContentFileMaxBytes = 64ull << 20;

// Reads a whole file of 1 byte to kContentFileMaxBytes into *out. False, with *out empty, when
// the file cannot be opened or read, is empty or longer than that, when its size changed while it
// was read, or when the memory cannot be had.
bool content_file_read(const std::filesystem::path& path, std::vector<uint8_t>* out);
