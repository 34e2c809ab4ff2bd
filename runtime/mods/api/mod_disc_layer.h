// The mod disc layer: the committed plan's disc writes applied to every sector read, sectors and
// CD audio tracks that plugins add after the disc's end, replaced files, and reads of files as
// the game will see them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {
class ISOReader;
}

constexpr uint32_t kModRawSectorBytes = 2352;
constexpr uint32_t kModUserSectorBytes = 2048;
constexpr uint32_t kModExtentSectorBytes = 2336;
// Exclusive end of an appended extent: the last usable sector is 449,849 (99:59:74).
constexpr uint64_t kModDiscSectorLimit = 449850;
// Exclusive end of an added audio track.
constexpr uint64_t kModAudioSectorLimit = 449849;
constexpr uint32_t kModMaxAudioTracks = 98;
constexpr uint32_t kModMaxDiscFileBytes = 737280000;

// One track of the CD audio layout a plugin asks for: bytes of a resource, or a stock track.
struct PSXModCddaTrack {
    const char* resource_id;
    uint64_t offset;
    uint32_t sectors;
    uint32_t stock_track;
};

namespace FenwarpV4 {

void build_disc_index();
void patch_committed_disc_sector(uint32_t sector, int raw, uint8_t* data, uint32_t length);
int append_audio_track(uint32_t count, uint32_t stock_start, const uint8_t* data,
                       uint32_t* out_start);

// The disc image the drive holds, seen with the plan's derived disc in place of its stock image.
std::filesystem::path mounted_disc_path();
bool find_effective_file(PS1::ISOReader& reader, const std::string& path, uint32_t& lba,
                         uint32_t& size, bool& folder, uint64_t* record_position);
bool read_effective_user_sector(PS1::ISOReader& reader, uint32_t sector, uint8_t* out);

bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_bytes,
                                        std::vector<uint8_t>& out, uint32_t* lba, uint32_t* size,
                                        std::string* error);

// Per-thread disc-read scope: while one is open, file reads on the thread share one reader.
struct ModDiscReadSessionState {
    int depth = 0;
    std::string image_path;
    std::unique_ptr<PS1::ISOReader> reader;
    ~ModDiscReadSessionState();
};
ModDiscReadSessionState& mod_disc_read_session_state();

// Opens and closes the calling thread's scope (ModDiscReadScope, mod_core_hooks.h); the last
// close drops the shared reader.
void mod_disc_read_scope_open();
void mod_disc_read_scope_close();

PS1::ISOReader* mod_disc_read_reader(const std::string& image_path, PS1::ISOReader& local);

} // namespace FenwarpV4

// Plugin calls (valid only while the plan's plugins are activated, except the reads).
int psx_mod_current_resource_bytes(const char* resource, uint64_t* address, uint64_t* size);
int psx_mod_append_disc_extent(const char* resource, uint64_t offset, uint32_t count,
                               uint32_t* start);
int psx_mod_append_cdda_tracks(const PSXModCddaTrack* tracks, uint32_t count, uint32_t* starts,
                               uint32_t* counts);
int psx_mod_replace_disc_file(const char* path, const uint8_t* data, uint32_t size,
                              uint32_t* start);
int psx_mod_read_disc_file(const char* path, uint8_t* buffer, uint32_t length, uint32_t* size);
int psx_mod_disc_file_extent(const char* path, uint32_t* lba, uint32_t* size);
int psx_mod_mounted_disc();

// Queries of the disc interface; each answers as if nothing were added until disc patches are
// enabled.
uint32_t mod_runtime_disc_extent_start();
uint32_t mod_runtime_disc_sector_count(uint32_t stock_count);
int mod_runtime_read_disc_extent(uint32_t sector, int raw, uint8_t* buffer, uint32_t length);
void mod_runtime_patch_disc_sector(uint32_t sector, int raw, uint8_t* data, uint32_t length);
int mod_runtime_cdda_track_count();
uint32_t mod_runtime_cdda_track_start(int index);
int mod_runtime_read_cdda_sector(uint32_t sector, uint8_t* buffer, uint32_t length,
                                 uint32_t* stock_sector);
