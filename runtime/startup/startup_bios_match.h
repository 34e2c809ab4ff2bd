// Matching a BIOS image file to a compiled-in backend, and where a BIOS name is looked for.
#pragma once

#include "psx_bios_backend.h"

#include <cstdint>
#include <filesystem>

// No BIOS image is this large; a bigger file is not read and matches nothing.
constexpr uint64_t kBiosFileReadLimit = 1u << 20;

// The first registered backend whose image has the file's size and CRC-32, or null. `size` gets
// the file's size whenever it could be opened; `crc32` the CRC-32 of a file that was read whole.
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, uint32_t* crc32,
                                            uint64_t* size);
// The BIOS file a name stands for: as given (against the working folder), by its model token, then
// upward from the program's folder; the name itself when nothing is found. Empty for empty.
std::filesystem::path resolve_bios_path(const char* text, const char* argv0);
