// A resident pack: chosen files of the effective disc and blobs derived from them, held in host
// memory as content-addressed blobs, and its ".pack" cache file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct PSXResidentPack {
    struct Blob {
        uint64_t offset;
        uint32_t size;
        uint8_t sha256[32];
    };
    struct FileRec {
        uint32_t lba, size, stored, stock, blob;
    };
    struct DerivedRec {
        uint32_t file, tag;
        uint8_t key[16];
        uint32_t blob;
    };

    std::vector<uint8_t> data;
    std::vector<std::vector<uint8_t>> blob_buffers;
    uint64_t total_bytes = 0;
    bool split = false;
    std::vector<FileRec> files;
    std::vector<DerivedRec> derived;
    std::vector<Blob> blobs;
    std::vector<uint32_t> lba_index;
    uint32_t modified = 0;

    const uint8_t* blob_bytes(uint32_t index) const;
    uint64_t data_bytes() const { return split ? total_bytes : data.size(); }
};

struct PSXResidentSink {
    PSXResidentPack* pack = nullptr;
    std::map<std::string, uint32_t> by_digest; // 32-byte digests, byte-wise order
    uint32_t file_count = 0;
    std::string error;
};

namespace psx_resident {

inline constexpr uint64_t kPackSizeLimit = 0x80000000ull;

void sha(const uint8_t* data, uint64_t length, uint8_t digest[32]);
void put32(std::vector<uint8_t>& out, uint32_t value);

// Adds bytes as a blob (identical content is kept once); throws "pack size limit".
uint32_t add_blob(PSXResidentSink& sink, const uint8_t* bytes, uint32_t length,
                  const uint8_t* digest = nullptr, std::vector<uint8_t>* take = nullptr);
void index_lba(PSXResidentPack& pack);

std::unique_ptr<PSXResidentPack> load_pack_file(const std::string& path, const uint8_t key[32],
                                                uint32_t file_count);
void write_pack_file(const PSXResidentPack& pack, const std::string& path, const uint8_t key[32]);
void prune(const std::string& current, const std::string& format, uint32_t keep);

} // namespace psx_resident
