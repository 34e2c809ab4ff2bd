// Finding a BIOS image file by its model token, so that "bios/SCPH-1001.bin" also finds
// "bios/psx-1001.ROM" and "bios/openbios.bin" finds "bios/OpenBIOS.BIN" on a case-sensitive
// file system.
#pragma once

#include <filesystem>
#include <string>

namespace FenwarpV4 {

// The file's stem after its last "-" (the whole stem without one), ASCII letters upper-cased.
std::string bios_model_token(const std::filesystem::path& path);

// Whether the file has a ".bin" or ".rom" extension (any case) and the model token `token`;
// never for an empty token.
bool bios_name_matches(const std::filesystem::path& path, const std::string& token);

// The path itself when it names an existing non-folder; else the first regular file (in name
// order) with the same model token in the path's folder, then in that folder's "bios"
// subfolder; else the path unchanged.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

} // namespace FenwarpV4
