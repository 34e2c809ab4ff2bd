// Which BIOS image a session loads: the sources in order (command line or settings, "bios.cfg",
// the file dialog, the bundled OpenBIOS image), the match to a compiled-in or module backend and
// the messages that tell the player what this build accepts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Whether the bundled OpenBIOS image may stand in when no other BIOS is usable (game.toml's
// [runtime] openbios).
extern bool s_openbios_allowed;
// Where the bundled OpenBIOS image lies, relative to the program's folder.
extern std::string s_bundled_bios_rel;

// The usual file name of the expected BIOS image.
const char* psx_expected_bios_label();
// The images this build accepts, as shown to the player.
std::string bios_accepted_images();
// The "BIOS Mismatch" text for a file of that size and CRC-32 (at most 511 characters).
std::string bios_mismatch_text(uint64_t size, uint32_t crc32);
// True when a backend for the file's image exists (or was built) and was activated; refusals
// are reported here.
bool validate_bios_for_launch(const std::filesystem::path& path);
// The BIOS file to load with its backend active; empty when no usable BIOS exists.
std::filesystem::path resolve_bios_for_runtime(const std::string& argument, const char* argv0,
                                               bool given);
