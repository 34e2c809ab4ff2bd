// Game image identification: the launcher records the chosen image, measures it and decides
// whether it is the image the build needs. Disc consoles ask the host (`disc_verify`); for
// cartridge consoles the model hashes the file and compares it with the game's fingerprints and
// known dumps.
#pragma once

#include "launcher/launcher_model.h"

#include <cstddef>
#include <cstdint>

// The requirement text's buffer size.
inline constexpr size_t kLauncherRequirementBytes = 640;

// Copies the game description's image fields into the model (no description: "ROM", a
// cartridge console and no fingerprints).
void launcher_model_copy_game(LauncherModel* m, const RecompLauncherCGameInfo* game);
// Chooses, measures and judges an image; a null or empty path clears the choice.
void launcher_model_set_rom(LauncherModel* m, const char* path);
// Hashes and judges a cartridge image held in memory.
void lm_identify_rom(LauncherModel* m, const uint8_t* data, size_t size);
// What the build needs, into `out` (kLauncherRequirementBytes).
void lm_rom_requirement(const LauncherModel* m, char* out);
// Appends formatted text when at least one byte is free (cut to fit).
void lm_appendf(char* buf, size_t cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
bool launcher_model_rom_has_fingerprint(const LauncherModel* m);
void launcher_model_rom_headline(const LauncherModel* m, char* out, size_t cap);
// The multi-line report; its length, or 0 for no buffer.
size_t launcher_model_rom_report(const LauncherModel* m, char* out, size_t cap);
const char* launcher_model_rom_path(const LauncherModel* m);
// The patched copy when a ROM patch produced one, else the chosen image; "" for no model.
const char* launcher_model_effective_rom_path(const LauncherModel* m);
bool launcher_model_rom_verified(const LauncherModel* m);
// The image remembered by an earlier run (the game's sidecar, then "rom.cfg", then "disc.cfg"),
// unless `path` already names a file that opens: 1 and the path in `out` (1,024 bytes).
int lm_load_cached_rom_path(const RecompLauncherCGameInfo* game, const char* path, char* out);
