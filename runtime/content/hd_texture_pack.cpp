// The hash-named pack's catalogue: layout choice, the "Hashes.ini" labels, the key-named PNGs, the
// pack identity and the word and palette hashes.
#include "content/hd_texture_pack_state.h"

#include "content/texpack_name.h"
#include "content/texpack_state.h"
#include "platform/platform_fs.h"
#include "platform/platform_switch_read.h"
#include "util/psx_hash.h"
#include "util/util_fnv.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLabelsFile = "Hashes.ini";
constexpr std::string_view kReplacementSuffix = "-texture-replacements";
constexpr std::string_view kPngExtension = ".png";
constexpr std::string_view kIndexPalette = "index";
constexpr size_t kMaxHashDigits = 8;
// The width of one uint64_t key as it is fed to the identity hash.
constexpr unsigned kKeyBytes = 8;
constexpr unsigned kPaletteEntries4 = 16;
constexpr unsigned kPaletteEntries8 = 256;

constexpr const char* kOutNull = "out_pack is null";
constexpr const char* kRootUnset = "HD asset root is unset (FENWARP_HD_TEXTURE_ROOT)";
constexpr const char* kRootNotDirectory = "HD asset root is not a directory";
constexpr const char* kNoLayout = "no numeric PNGs or Hashes.ini + replacement directory found";
constexpr const char* kNotOneFolder =
    "pack root must contain exactly one *-texture-replacements directory";
constexpr const char* kScanFailed = "failed to scan replacement directory";
constexpr const char* kNoPngs = "replacement directory has no numeric PNGs";

static_assert(std::endian::native == std::endian::little,
              "word CRCs read the words' memory image as little-endian bytes");

// Writes the value only on success. "1aF" builds up as 0x1, 0x1A, 0x1AF.
bool parse_hex32(std::string_view text, uint32_t* value) {
    // Eight digits fill 32 bits exactly, so the shifts below never push out a digit that counts.
    if (text.empty() || text.size() > kMaxHashDigits) return false;
    uint32_t v = 0;
    for (const char c : text) {
        // The cast matters because the character tests are undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const unsigned digit = std::isdigit(static_cast<unsigned char>(c))
                                   ? static_cast<unsigned>(c - '0')
                                   : static_cast<unsigned>(std::tolower(c) - 'a' + 10);
        v = (v << 4) | digit;
    }
    *value = v;
    return true;
}

std::string trim(std::string_view text) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    // The emptiness test comes first, since text of nothing but spaces is used up entirely by this
    // loop.
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool directory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// An error while listing ends the listing; what came before counts.
std::vector<PlatformDirEntry> list(const fs::path& dir, bool* ok = nullptr) {
    std::vector<PlatformDirEntry> entries;
    const bool listed = platform_fs_list_dir(dir.string(), "*", entries);
    // Callers that pass no flag treat a failed listing like a short one; build passes one and
    // gives up.
    if (ok != nullptr) *ok = listed;
    return entries;
}

bool key_png_name(const std::string& name) {
    uint32_t t = 0;
    uint32_t p = 0;
    return hd_texture_parse_png_filename(name.c_str(), &t, &p) != 0;
}

// Chooses the replacement folder and the labels file; an empty text on success, else the message.
std::string choose_layout(const fs::path& root, fs::path& replacement_dir, fs::path& labels) {
    // A single key-named PNG directly in the root settles the flat layout, even when a suffixed
    // folder also exists. The labels file then may sit beside the PNGs or one level up, and
    // nothing checks that the latter exists because read_labels accepts a missing file.
    for (const PlatformDirEntry& e : list(root)) {
        if (key_png_name(e.name) && regular_file(root / e.name)) {
            replacement_dir = root;
            labels = regular_file(root / kLabelsFile) ? root / kLabelsFile
                                                      : root.parent_path() / kLabelsFile;
            return {};
        }
    }
    // The second layout needs the labels file to be present, although its contents are not
    // examined here.
    if (!regular_file(root / kLabelsFile)) return kNoLayout;
    std::vector<fs::path> found;
    for (const PlatformDirEntry& e : list(root)) {
        const std::string folded = texpack_fold_ascii(e.name);
        // The length test guards the subtraction, which would wrap around for names shorter than
        // the suffix.
        if (folded.size() >= kReplacementSuffix.size() &&
            folded.compare(folded.size() - kReplacementSuffix.size(), kReplacementSuffix.size(),
                           kReplacementSuffix) == 0 &&
            directory(root / e.name))
            found.push_back(root / e.name);
    }
    // None and several give the same message; no folder is preferred over another.
    if (found.size() != 1) return kNotOneFolder;
    replacement_dir = found.front().lexically_normal();
    labels = root / kLabelsFile;
    return {};
}

// Key -> label of the labels file; a missing or unreadable file gives none.
std::map<uint64_t, std::string> read_labels(const fs::path& file) {
    std::map<uint64_t, std::string> labels;
    std::ifstream in(file, std::ios::binary);
    std::string raw;
    while (in && std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string line = trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == '[') continue;
        // Splits at the first '=', so the label may contain more: "1a2b-index = Door = left" gives
        // the label "Door = left" for texture hash 0x1A2B and any palette.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        uint32_t t = 0;
        uint32_t p = 0;
        if (!hd_texture_parse_key_text(trim(std::string_view(line).substr(0, eq)).c_str(), &t, &p))
            continue;
        std::string label = trim(std::string_view(line).substr(eq + 1));
        if (label.empty()) continue;
        // A repeated key takes its last label. Lines with an empty label were skipped above, so
        // they do not erase an earlier one.
        labels[hd_texture_key(t, p)] = std::move(label);
    }
    return labels;
}

// Sorts the keys and hashes them in that order.
uint32_t compute_identity(HdTexturePack& pack) {
    std::vector<uint64_t>& keys = pack.sorted_keys;
    keys.clear();
    keys.reserve(pack.entries.size());
    for (const auto& [key, entry] : pack.entries)
        keys.push_back(key);
    // Sorting makes the hash independent of the order in which the map yields its entries.
    std::sort(keys.begin(), keys.end());
    uint32_t hash = kFnv1a32Basis;
    for (const uint64_t key : keys)
        hash = fnv1a32_le(hash, key, kKeyBytes);
    // 0 is what hd_texture_pack_identity answers for a null pack, so a real hash of 0 is moved to
    // 1.
    return hash == 0 ? 1 : hash;
}

// Builds the pack; an empty text on success, else the message.
std::string build(const char* root_text, std::unique_ptr<HdTexturePack>& pack) {
    std::string given = root_text != nullptr ? root_text : "";
    // The switch is consulted only when the caller gave no root, so an explicit root takes
    // precedence.
    if (given.empty()) given = fenwarp_switch::FENWARP_HD_TEXTURE_ROOT().value_or("");
    if (given.empty()) return kRootUnset;
    std::error_code ec;
    const fs::path root = fs::absolute(fs::path(given), ec).lexically_normal();
    if (ec || !directory(root)) return kRootNotDirectory;
    fs::path replacement_dir;
    fs::path labels_file;
    if (std::string failure = choose_layout(root, replacement_dir, labels_file); !failure.empty())
        return failure;

    // Failures after this point leave a partly filled pack behind the returned message; the
    // caller's unique_ptr frees it.
    pack = std::make_unique<HdTexturePack>();
    pack->root = root.string();
    pack->replacement_dir = replacement_dir.lexically_normal().string();
    const std::map<uint64_t, std::string> labels = read_labels(labels_file);
    // Counts labels whether or not a PNG exists for them, so it can exceed the number of entries.
    pack->labelled_keys = labels.size();

    bool listed = false;
    std::vector<std::string> paths;
    for (const PlatformDirEntry& e : list(replacement_dir, &listed)) {
        const fs::path path = replacement_dir / e.name;
        if (key_png_name(e.name) && regular_file(path))
            paths.push_back(path.lexically_normal().string());
    }
    if (!listed) return kScanFailed;
    if (paths.empty()) return kNoPngs;
    // The first file of a key supplies its entry, so sorting makes that choice independent of the
    // listing order.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        uint32_t t = 0;
        uint32_t p = 0;
        // The result needs no test because only names that already parsed were put in the list.
        hd_texture_parse_png_filename(fs::path(path).filename().string().c_str(), &t, &p);
        ++pack->png_files;
        const uint64_t key = hd_texture_key(t, p);
        const auto found = pack->entries.find(key);
        // Different names can mean one key: "1a-2.png" and "001A-2.png", or "1a-index.png" and
        // "1a-ffffffff.png". The entry keeps the first path and is marked ambiguous.
        if (found != pack->entries.end()) {
            // Tested before the flag is set so that a key counts once. Three files for one key
            // give png_files 3 and ambiguous_keys 1.
            if (!found->second.ambiguous) ++pack->ambiguous_keys;
            found->second.ambiguous = true;
            continue;
        }
        const auto label = labels.find(key);
        pack->entries.emplace(
            key, HdEntry{t, p, path, label != labels.end() ? label->second : std::string{}, false});
        pack->texture_hashes.insert(t);
    }
    // Has to follow the loop, as it reads the finished entries and fills sorted_keys from them.
    pack->identity = compute_identity(*pack);
    return {};
}

} // namespace

// Returns ambiguous entries as well, so callers must test the flag themselves. The pointer refers
// into the pack's map and must not outlive it.
const HdEntry* hd_texture_pack_entry(const HdTexturePack& pack, uint64_t key) {
    const auto it = pack.entries.find(key);
    return it != pack.entries.end() ? &it->second : nullptr;
}

// Both outputs stay untouched unless the whole text parses, so a valid first half alone changes
// nothing.
int hd_texture_parse_key_text(const char* text, uint32_t* texture_hash, uint32_t* palette_hash) {
    if (text == nullptr || texture_hash == nullptr || palette_hash == nullptr) return 0;
    const std::string_view whole(text);
    const size_t dash = whole.find('-');
    // Exactly one dash is allowed, which refuses "1a-2-3" as well as "1a".
    if (dash == std::string_view::npos || whole.find('-', dash + 1) != std::string_view::npos)
        return 0;
    const std::string after = texpack_fold_ascii(whole.substr(dash + 1));
    uint32_t t = 0;
    uint32_t p = kHdTextureIndexPalette;
    if (!parse_hex32(whole.substr(0, dash), &t)) return 0;
    // For "index" the second test is skipped and p keeps its preset value. An empty second half,
    // as in "1a-", fails in parse_hex32.
    if (after != kIndexPalette && !parse_hex32(after, &p)) return 0;
    *texture_hash = t;
    *palette_hash = p;
    return 1;
}

int hd_texture_parse_png_filename(const char* name, uint32_t* texture_hash,
                                  uint32_t* palette_hash) {
    if (name == nullptr) return 0;
    const std::string_view whole(name);
    // Only the last dot separates the extension, so "1a-2.old.png" leaves "1a-2.old", which is
    // then refused as a hash.
    const size_t dot = whole.rfind('.');
    if (dot == std::string_view::npos || texpack_fold_ascii(whole.substr(dot)) != kPngExtension)
        return 0;
    return hd_texture_parse_key_text(std::string(whole.substr(0, dot)).c_str(), texture_hash,
                                     palette_hash);
}

int hd_texture_pack_create(const char* root, HdTexturePack** out, char* error, size_t error_size) {
    if (error != nullptr && error_size != 0) error[0] = '\0';
    if (out == nullptr) {
        texpack_error_text(error, error_size, kOutNull);
        return 0;
    }
    *out = nullptr;
    // Holds the pack until release, so a returned message or an exception frees whatever was built
    // and *out stays null.
    std::unique_ptr<HdTexturePack> pack;
    try {
        const std::string failure = build(root, pack);
        if (!failure.empty()) {
            texpack_error_text(error, error_size, failure);
            return 0;
        }
    } catch (const std::exception& e) {
        texpack_error_text(error, error_size, e.what());
        return 0;
    }
    *out = pack.release();
    return 1;
}

void hd_texture_pack_destroy(HdTexturePack* pack) {
    if (pack == nullptr) return;
    {
        // Setting the flag under the lock keeps a worker that tests it under the same lock from
        // missing the wake. The scope ends before the join, because a worker waiting for a lock
        // held here could never finish.
        std::lock_guard<std::mutex> lock(pack->decode.lock);
        pack->decode.stop = true;
    }
    pack->decode.wake.notify_all();
    // The thread must have ended before the delete, since it works on state inside the pack. A
    // worker that was never started is not joinable and is passed over.
    if (pack->decode.worker.joinable()) pack->decode.worker.join();
    delete pack;
}

void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* info) {
    if (info == nullptr) return;
    *info = HdTexturePackInfo{};
    if (pack == nullptr) return;
    // The two strings are borrowed from the pack and become invalid when it is destroyed.
    info->root = pack->root.c_str();
    info->replacement_dir = pack->replacement_dir.c_str();
    info->png_files = pack->png_files;
    // entries holds one item per distinct key. Five PNGs of which two share a key give 4 entries,
    // 1 ambiguous and 3 usable.
    info->usable_keys = pack->entries.size() - pack->ambiguous_keys;
    info->ambiguous_keys = pack->ambiguous_keys;
    info->labelled_keys = pack->labelled_keys;
}

uint32_t hd_texture_pack_identity(const HdTexturePack* pack) {
    return pack != nullptr ? pack->identity : 0;
}

int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t texture_hash) {
    // Says yes for a texture hash under any palette, even when its only entry is ambiguous, so a
    // later lookup may still return 2 or 0.
    return pack != nullptr && pack->texture_hashes.count(texture_hash) != 0 ? 1 : 0;
}

int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash,
                           HdTextureLookup* out) {
    if (out != nullptr) *out = HdTextureLookup{};
    if (pack == nullptr) return -1;
    // Matches the exact pair, with no fallback to the entry for any palette; that one is found by
    // passing kHdTextureIndexPalette.
    const HdEntry* entry = hd_texture_pack_entry(*pack, hd_texture_key(texture_hash, palette_hash));
    if (entry == nullptr) return 0;
    if (entry->ambiguous) return 2;
    if (out != nullptr)
        *out = HdTextureLookup{entry->texture_hash, entry->palette_hash, entry->path.c_str(),
                               entry->label.c_str()};
    return 1;
}

bool hd_texture_pack_entry_at(const HdTexturePack* pack, size_t index, HdTextureLookup* out,
                              int* ambiguous) {
    if (pack == nullptr || index >= pack->sorted_keys.size()) return false;
    // at() finds each listed key because compute_identity took the list from this same map.
    const HdEntry& e = pack->entries.at(pack->sorted_keys[index]);
    // Unlike hd_texture_pack_lookup, this fills the record for an ambiguous key too, with the path
    // that sorted first.
    if (out != nullptr)
        *out = HdTextureLookup{e.texture_hash, e.palette_hash, e.path.c_str(), e.label.c_str()};
    if (ambiguous != nullptr) *ambiguous = e.ambiguous ? 1 : 0;
    return true;
}

uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count) {
    if (words == nullptr || count == 0) return 0;
    return crc32_compute(words, count * sizeof(uint16_t));
}

uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_words, unsigned clut_x,
                              unsigned clut_y, unsigned mode) {
    // Requiring the full VRAM image up front keeps every masked index below inside the array.
    if (vram == nullptr || vram_words < kHdVramWords || mode > 1) return 0;
    const unsigned entries = mode == 0 ? kPaletteEntries4 : kPaletteEntries8;
    // Gathers the palette into one contiguous run for the CRC, since a palette that wraps is split
    // in VRAM. In mode 0 only the first 16 places are filled and hashed.
    uint16_t palette[kPaletteEntries8];
    const size_t row = size_t{clut_y & (kHdVramHeight - 1)} * kHdVramWidth;
    // The column wraps within the same row instead of running into the next. With 1024 words to a
    // row, clut_x 1016 in mode 0 reads words 1016 to 1023 and then 0 to 7.
    for (unsigned i = 0; i < entries; ++i)
        palette[i] = vram[row + ((clut_x + i) & (kHdVramWidth - 1))];
    return hd_texture_crc32_words_le(palette, entries);
}
