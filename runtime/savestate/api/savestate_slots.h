// Save-state slot files: twelve numbered slots (0..11) and the quick slot (12) per game, BIOS
// family, disc and mod content plan. Each slot has a blob (".pst"), a thumbnail (".thumb",
// "PSTH" 128 x 96 ARGB) and an HD texture residency sidecar (".hdres"), all in the folder named
// by the BIOS token under the save-state root. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

inline constexpr int kSavestateQuickSlot = 12;
inline constexpr int kSavestateThumbW = 128;
inline constexpr int kSavestateThumbH = 96;
inline constexpr uint32_t kSavestateThumbMagic = 0x48545350u; // "PSTH"
// The BIOS family folders: the bundled OpenBIOS, and every other BIOS image.
inline constexpr char kSavestateOpenbiosToken[] = "openbios";
inline constexpr char kSavestateOtherBiosToken[] = "scph1001";

// Session set-up: the root folder (none: the working folder), the BIOS word sum and game entry
// PC written into and expected from every blob, the BIOS family folder ("openbios" or
// "scph1001") and the bundled OpenBIOS image's word sum. Moves legacy slot files into their BIOS
// folder once per root.
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc,
                         const char* bios_token, uint32_t openbios_wordsum);
// The disc number of a multi-disc game (0: none): "_disc%d" in the file names.
void savestate_set_disc_scope(int disc);
// The mods' content hash (64 lower-case hex digits), none/empty, or anything else for an
// invalid plan (every slot operation is refused). Returns the validity.
bool savestate_set_content_scope(const char* hash);
// 1 while the running title forbids save states; blocking cancels pending requests. Returns 1.
int savestate_set_title_blocked(int blocked);
int savestate_title_blocked();

// Accessors.
int savestate_configured();
int savestate_scope_valid();
const char* savestate_dir();
const char* savestate_root_dir();
const char* savestate_bios_token();
uint32_t savestate_openbios_wordsum();
void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc);

// Every slot operation refuses a slot outside 0..12, an unconfigured module and an invalid scope.
int savestate_slot_path(int slot, char* buffer, size_t size);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, time_t* out);
// The whole ".pst" (1 byte to 16 MiB) in a heap buffer the caller frees.
int savestate_read_slot(int slot, uint8_t** data, size_t* length);
int savestate_write_slot(int slot, const uint8_t* data, size_t length);
int savestate_slot_compatible(int slot, char* reason, size_t reason_size);
// 1 when the thumbnail was written; otherwise `error` (when given) says why.
int savestate_capture_thumb(int slot, std::string* error = nullptr);
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height);
int savestate_write_hd_residency(int slot);
int savestate_read_hd_residency(int slot);
// Creates the folder and all its ancestors; failures are ignored.
void ensure_dir(const char* path);

// The displayed frame as a 128 x 96 ARGB thumbnail (nearest sampling, alpha forced to 0xFF);
// a disabled display gives `disabled_fill` everywhere.
void savestate_sample_thumb(uint32_t* pixels, uint32_t disabled_fill);
