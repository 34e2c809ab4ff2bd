// The pack record shared by the files of the texupload/texpage layout (not for outside callers).
#pragma once

#include "content/texpack_name.h"
#include "content/texpack_pack.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

inline constexpr uint64_t kTexPackDefaultBudget = 64ull * 1024 * 1024;
inline constexpr uint64_t kTexPackDefaultRectHashCapacity = 256;
inline constexpr size_t kTexPackMaxEntries = 262144;
inline constexpr size_t kTexPackModes = 3;

struct TexPackEntry {
    TexPackKey key;
    std::string path;
    bool ambiguous = false;
};

// The page entries of one rectangle of a texture page, by the rectangle's hash.
struct TexPackPageGroup {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    std::unordered_map<uint64_t, std::vector<size_t>> by_hash;
};

struct TexPack {
    std::string root;
    std::string notes;
    std::string diagnostic;
    std::filesystem::path replacements_dir;
    std::filesystem::path dumps_dir;
    std::vector<TexPackEntry> entries;
    std::array<std::unordered_map<uint64_t, std::vector<size_t>>, kTexPackModes> upload_groups;
    std::array<std::unordered_map<uint64_t, TexPackPageGroup>, kTexPackModes> page_groups;
    std::unordered_map<std::string, size_t> names;
    TexPackConfig config;
    uint64_t snapshot_budget = kTexPackDefaultBudget;
    uint64_t rect_hash_capacity = kTexPackDefaultRectHashCapacity;
    uint64_t decode_budget = kTexPackDefaultBudget;
    uint64_t revision = 1;
    std::string dump_error;
    uint64_t note_count = 0;
    uint64_t ambiguous_count = 0;
};

// Records a diagnostic note: always counted, its text kept while the notes are short enough.
void texpack_note(TexPack& pack, const std::string& text);
// Indexes one image file under the key's canonical name; throws past the entry limit.
void texpack_add_entry(TexPack& pack, const TexPackKey& key, const std::string& path);
// Reads the root's config.yaml into the pack's settings, notes and alias entries.
void texpack_read_config(TexPack& pack, const std::filesystem::path& root);
