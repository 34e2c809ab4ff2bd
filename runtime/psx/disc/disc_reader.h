// A disc image on the host as a disc addressed by LBA: a cue sheet with BINARY track files, a
// single raw (2352-byte) or cooked (2048-byte) image, or a CHD image. Offers the track table,
// cooked and raw sector reads, synthesised subchannel Q records and ISO9660 file lookups.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "psx/disc/disc_chd_state.h"
#include "util/util_regular_file.h"

namespace PS1 {

struct CDTrack {
    int32_t number = 0;
    bool audio = false;
    uint32_t start_lba = 0;  // LBA of INDEX 01
    uint32_t pregap_lba = 0; // where the track's pregap begins; start_lba without one
};

struct BinSegment {
    std::string path;
    UtilFile file;
    uint32_t sector_count = 0;
    bool raw = false;
};

struct BinSpan {
    uint32_t lba = 0;
    uint32_t count = 0;
    int32_t segment = -1; // -1: silence that no file stores
    uint32_t file_sector = 0;
};

struct ISOFileEntry {
    std::string name;
    uint32_t lba = 0;
    uint32_t size = 0;
    bool is_directory = false;
};

// One's complement of the CRC-16 (polynomial 0x1021, initial 0) of a 10-byte Q block.
uint32_t subq_crc(const uint8_t* data10);

class ISOReader {
  public:
    ISOReader() = default;
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return is_open; }
    std::string GetVolumeID() const { return volume_id; }
    std::string GetBinPath() const { return bin_path; }
    uint32_t GetSectorCount() const;
    int TrackCount() const { return static_cast<int>(tracks.size()); }
    uint32_t TrackStartLBA(int number) const;
    uint32_t TrackPregapLBA(int number) const;
    bool TrackIsAudio(int number) const;
    std::optional<BinSpan> SpanForLBA(uint32_t lba) const;
    bool ReadSector(uint32_t lba, uint8_t* buffer);
    bool ReadRawSector(uint32_t lba, uint8_t* buffer);
    // The sector for fingerprints of the image: the whole 2,352 bytes where the image stores
    // whole sectors (and for gaps it does not store), the 2,048 bytes of user data where it
    // stores less. `size` receives which; `buffer` holds 2,352 bytes.
    bool ReadStoredSector(uint32_t lba, uint8_t* buffer, uint32_t& size);
    bool ReadSubChannelQ(uint32_t lba, uint8_t* buffer, bool* valid) const;
    static bool FirstFileIsRaw(const std::string& path, bool* raw);
    // Why the last Open failed, in words for the player; empty when it did not say.
    const std::string& OpenFailure() const { return open_failure; }
    // Why the first sector read that failed on damage since Open failed: a CHD hunk that does
    // not decompress or match its CRC ("hunk 12 does not decompress"); empty while none has, and
    // for reads outside the disc. Valid until the image is closed.
    const char* ReadFailure() const;

    // ISO9660 access on the open image.
    bool ParseVolumeDescriptor();
    uint64_t GetRootDirectory() const { return uint64_t{root_size} << 32 | root_lba; }
    static uint32_t Read733(const uint8_t* field);
    static bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& entry);
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& directory);
    bool FindFile(const std::string& path, ISOFileEntry& entry);
    uint64_t ReadFile(const std::string& path, uint8_t* buffer, uint64_t max_bytes);
    uint32_t GetFileSize(const std::string& path);

  private:
    bool OpenChd(const std::string& path);
    bool ReadChdSector(uint32_t lba, uint8_t* buffer);
    bool ReadChdRawSector(uint32_t lba, uint8_t* buffer);

    bool is_open = false;
    std::string volume_id;
    std::string bin_path;
    uint32_t root_lba = 0;
    uint32_t root_size = 0;
    std::vector<CDTrack> tracks;
    std::vector<BinSegment> segments;
    std::vector<BinSpan> spans;
    uint32_t total_sectors = 0;
    std::unique_ptr<CHDState> chd;
    std::string open_failure;
};

} // namespace PS1
