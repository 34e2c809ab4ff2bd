// The disc that is mounted and the pristine text of the game's boot program that the guest core
// checks its compiled code against (the text image guard).
#pragma once

// required_disc_sha256() and required_disc_fps(), which start-up fills from game.toml.
#include "psx/disc/disc_content.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PS1 {
class ISOReader;
}

// The executable's header precedes its text.
constexpr uint32_t kExeHeaderBytes = 2048;
// The guard never holds more text than this; the guest core clips to RAM anyway.
constexpr uint32_t kTextImageReadLimit = 8u << 20;

// The path to launch: the chosen path made absolute (unchanged when that fails).
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);
// The image to mount, as UTF-8: the mods' private patched image when there is one, else `path`.
std::string session_disc_path(const std::filesystem::path& path);

// The boot program on a disc: the last component of `exe_path` when the disc has it, else
// SYSTEM.CNF's first "cdrom:" path without folders; empty when neither names a file on the disc.
std::string disc_boot_file_name(PS1::ISOReader& iso, const std::string& exe_path);
// The text of `bytes` after the header (at most the read limit), registered as the guard's
// reference at `load_address` for the rest of the process; prints the "armed" line with `what`.
void text_image_guard_register(uint32_t load_address, const uint8_t* text, uint32_t count,
                               const std::string& what);
// Arms the guard from the local boot executable, else from the disc's boot program; else warns.
void arm_text_image_guard(const std::filesystem::path& exe_path, uint32_t load_address,
                          const std::string& disc_path);
