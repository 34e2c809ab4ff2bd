// Card images are the player's saves. A card file on disk is only ever replaced by a rename of a
// complete, flushed temporary copy, so a crash or a kill at any moment leaves either the old card
// or the new one. A file that could not be read in full is never written over.
#include "psx/sio/memcard_store.h"

#include "platform/platform_fs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int RESULT_FAILED = -1;
constexpr int RESULT_REFUSED = -2;

struct CardSlot {
    uint8_t image[MEMCARD_SIZE];
    std::string path; // empty: not bound
    int present = 0;
    int dirty = 0;
    std::vector<uint8_t> ext;
    int tail_unreadable = 0;
    int codec_error = 0;
    int last_flush = 0;
    // The file was not a formatted card when loaded: its bytes go to "<path>.bak" before the
    // first write, once, so that a file the player did not mean as a card is not lost.
    int keep_copy = 0;
    std::string last_error; // the failure last reported, so a run of failures is named once
};

// The two cards' images and files, and the extension codec the host installs (kept for the
// process).
struct MemcardStore {
    CardSlot cards[2];
    MemcardExtensionLoad s_ext_load = nullptr;
    MemcardExtensionSave s_ext_save = nullptr;
};
MemcardStore g_memcard_store;

bool valid_slot(int slot) {
    return slot == 0 || slot == 1;
}

void log_line(const char* what, const std::string& path) {
    std::fprintf(stderr, "fenwarp: memory card: %s: %s\n", what, path.c_str());
}

std::string backup_path(const CardSlot& c) {
    return c.path + ".bak";
}

// A failed or refused write names its reason once; the card protocol flushes after every
// sector, and the same reason would otherwise repeat for each.
void report_failure(CardSlot& c, const std::string& reason) {
    if (reason == c.last_error) return;
    c.last_error = reason;
    std::fprintf(stderr, "fenwarp: memory card: %s\n", reason.c_str());
}

void note_unformatted(CardSlot& c) {
    c.keep_copy = 0;
    if (memcard_is_formatted(c.image)) return;
    const std::string bak = backup_path(c);
    struct stat st {};
    if (::lstat(bak.c_str(), &st) == 0) {
        std::fprintf(stderr,
                     "fenwarp: memory card: %s is not a formatted memory card; %s already exists "
                     "and is not replaced\n",
                     c.path.c_str(), bak.c_str());
        return;
    }
    c.keep_copy = 1;
    std::fprintf(stderr,
                 "fenwarp: memory card: %s is not a formatted memory card; a copy is kept as %s "
                 "before the first write\n",
                 c.path.c_str(), bak.c_str());
}

// The file's bytes as they are on disk (the image in memory already holds the new sectors),
// published to the copy's name without replacing anything there. False when the card must not
// be written yet.
bool keep_copy_before_write(CardSlot& c) {
    if (!c.keep_copy) return true;
    MemcardFileContents contents;
    if (const int read = memcard_read_file(c.path, &contents); read != 0) {
        if (read == MEMCARD_READ_FAILED && errno == ENOENT) { // nothing left to keep
            c.keep_copy = 0;
            return true;
        }
        report_failure(c, "cannot read " + c.path + " to keep its copy, so it is not written: " +
                              (read == MEMCARD_READ_SHORT ? "it is shorter than 131072 bytes now"
                                                          : std::strerror(errno)));
        return false;
    }
    const std::string bak = backup_path(c);
    if (memcard_publish_file(bak, contents.image.data(), contents.tail.data(), contents.tail.size(),
                             false) != 0 &&
        errno != EEXIST) {
        report_failure(c, "cannot keep a copy of " + c.path + " as " + bak +
                              ", so it is not written: " + std::strerror(errno));
        return false;
    }
    c.keep_copy = 0;
    return true;
}

// Longer paths would be cut and so name another file: such a path is refused.
bool path_fits(const std::string& path) {
    if (path.size() <= MEMCARD_PATH_MAX) return true;
    log_line("path longer than 511 characters, socket left empty", path.substr(0, 64) + "...");
    return false;
}

void memcard_ensure_dir(const std::string& dir) {
    if (dir.empty() || dir.size() > MEMCARD_PATH_MAX) return;
    std::string d = dir;
    for (char& c : d)
        if (c == '\\') c = '/';
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
}

std::string default_path(const char* dir, int slot) {
    if (dir == nullptr || dir[0] == '\0') return {};
    return std::string(dir) + "/card" + std::to_string(slot + 1) + ".mcd";
}

void clear_extension(CardSlot& c) {
    c.ext.clear();
    c.ext.shrink_to_fit();
    c.tail_unreadable = 0;
    c.codec_error = 0;
}

void run_codec_load(int slot) {
    CardSlot& c = g_memcard_store.cards[slot];
    if (g_memcard_store.s_ext_load == nullptr) return;
    const uint8_t* ext = c.ext.empty() ? nullptr : c.ext.data();
    if (g_memcard_store.s_ext_load(slot, c.image, ext, static_cast<uint32_t>(c.ext.size())) < 0)
        c.codec_error = 1;
}

// 0 loaded, or the reader's code (MEMCARD_READ_FAILED with errno, MEMCARD_READ_SHORT).
int load_card_image(int slot, FILE* f) {
    CardSlot& c = g_memcard_store.cards[slot];
    clear_extension(c);
    MemcardFileContents contents;
    if (const int read = memcard_read_stream(f, &contents); read != 0) return read;
    std::memcpy(c.image, contents.image.data(), MEMCARD_SIZE);
    note_unformatted(c);
    if (contents.tail_dropped) {
        c.tail_unreadable = 1;
        return 0;
    }
    c.ext = std::move(contents.tail);
    run_codec_load(slot);
    return 0;
}

// A publish killed mid-way leaves its temporary beside the card (or its copy); those of ended
// processes are removed when the card is bound. The folder may hold the player's other files, so
// only this card's own temporaries are touched.
void remove_stale_temps(const CardSlot& c) {
    const std::filesystem::path path(c.path);
    const std::string card = path.filename().string(), copy = card + ".bak";
    const std::string dir = path.has_parent_path() ? path.parent_path().string() : ".";
    platform_fs_remove_stale_temps_of(
        dir, [&](std::string_view target) { return target == card || target == copy; });
}

// Loads the bound file; a missing file is created formatted. Returns presence.
bool bind_and_load(int slot) {
    CardSlot& c = g_memcard_store.cards[slot];
    struct stat st {};
    if (::stat(c.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        log_line("a folder, not a card file, socket left empty", c.path);
        return false;
    }
    FILE* f = std::fopen(c.path.c_str(), "rb");
    if (f != nullptr) {
        const int read = load_card_image(slot, f);
        const int saved = errno;
        std::fclose(f);
        if (read == MEMCARD_READ_SHORT)
            log_line("card file shorter than 131072 bytes, socket left empty", c.path);
        else if (read != 0)
            log_line(("cannot read the card file (" + std::string(std::strerror(saved)) +
                      "), socket left empty")
                         .c_str(),
                     c.path);
        return read == 0;
    }
    if (errno != ENOENT) {
        // The file exists but cannot be read: it must not be replaced by a blank card.
        log_line("cannot open the card file, socket left empty", c.path);
        return false;
    }
    memcard_format(c.image);
    if (memcard_publish_file(c.path, c.image, nullptr, 0, false) != 0) {
        log_line("cannot create the card file, socket left empty", c.path);
        return false;
    }
    run_codec_load(slot);
    return true;
}

void reset_slot(CardSlot& c) {
    std::memset(c.image, 0, sizeof(c.image));
    c.path.clear();
    c.present = 0;
    c.dirty = 0;
    clear_extension(c);
    c.last_flush = 0;
    c.keep_copy = 0;
    c.last_error.clear();
}

// The outcome of a publish: the result, and the reason named when it failed.
void record_flush(CardSlot& c, int result) {
    c.last_flush = result;
    if (result == 0)
        c.last_error.clear();
    else
        report_failure(c, "cannot write " + c.path + ": " + std::strerror(errno));
}

} // namespace

void memcard_init_slots(const char* dir, const MemcardSlotChoice* choices) {
    reset_slot(g_memcard_store.cards[0]);
    reset_slot(g_memcard_store.cards[1]);
    if (dir != nullptr) memcard_ensure_dir(dir);
    for (int slot = 0; slot < 2; ++slot) {
        if (choices != nullptr && !choices[slot].enabled) continue;
        std::string path;
        if (choices != nullptr && choices[slot].path != nullptr && choices[slot].path[0] != '\0')
            path = choices[slot].path;
        else
            path = default_path(dir, slot);
        if (path.empty() || !path_fits(path)) continue;
        g_memcard_store.cards[slot].path = path;
        remove_stale_temps(g_memcard_store.cards[slot]);
        g_memcard_store.cards[slot].present = bind_and_load(slot) ? 1 : 0;
    }
}

void memcard_init(const char* dir) {
    memcard_init_slots(dir, nullptr);
}

int memcard_is_present(int slot) {
    return valid_slot(slot) ? g_memcard_store.cards[slot].present : 0;
}

int memcard_read_sector(int slot, uint32_t sector, uint8_t* out) {
    if (!valid_slot(slot) || sector >= MEMCARD_SECTORS || !g_memcard_store.cards[slot].present)
        return -1;
    std::memcpy(out, g_memcard_store.cards[slot].image + sector * MEMCARD_FRAME, MEMCARD_FRAME);
    return 0;
}

int memcard_write_sector(int slot, uint32_t sector, const uint8_t* data) {
    if (!valid_slot(slot) || sector >= MEMCARD_SECTORS || !g_memcard_store.cards[slot].present)
        return -1;
    std::memcpy(g_memcard_store.cards[slot].image + sector * MEMCARD_FRAME, data, MEMCARD_FRAME);
    g_memcard_store.cards[slot].dirty = 1;
    return 0;
}

void memcard_flush(int slot) {
    if (!valid_slot(slot)) return;
    CardSlot& c = g_memcard_store.cards[slot];
    if (!c.dirty || c.path.empty()) return;
    if (c.tail_unreadable || c.codec_error) {
        c.last_flush = RESULT_REFUSED;
        report_failure(c, c.path + " is not written: " +
                              (c.tail_unreadable
                                   ? "the bytes after its card image could not be read in"
                                   : "the card extension did not accept its extension data"));
        return;
    }
    if (!keep_copy_before_write(c)) {
        c.last_flush = RESULT_FAILED;
        return;
    }
    if (g_memcard_store.s_ext_save != nullptr) {
        std::vector<uint8_t> buf;
        try {
            buf.resize(MEMCARD_SIZE);
        } catch (const std::bad_alloc&) {
            c.last_flush = RESULT_FAILED;
            return;
        }
        int n = g_memcard_store.s_ext_save(slot, c.image, buf.data(), MEMCARD_SIZE);
        if (n < 0 || static_cast<uint32_t>(n) > MEMCARD_SIZE) {
            c.last_flush = RESULT_REFUSED;
            report_failure(c, c.path + " is not written: the card extension gave no data");
            return;
        }
        buf.resize(static_cast<size_t>(n));
        record_flush(c, memcard_publish_file(c.path, c.image, buf.data(), buf.size(), true));
        if (c.last_flush == 0) {
            c.dirty = 0;
            c.ext = std::move(buf);
        }
        return;
    }
    record_flush(c, memcard_publish_file(c.path, c.image, c.ext.data(), c.ext.size(), true));
    if (c.last_flush == 0) c.dirty = 0;
}

void memcard_flush_all() {
    memcard_flush(0);
    memcard_flush(1);
}

int memcard_last_flush_result(int slot) {
    return valid_slot(slot) ? g_memcard_store.cards[slot].last_flush : RESULT_FAILED;
}

int memcard_format_file(const char* path) {
    if (path == nullptr || path[0] == '\0' || !path_fits(path)) return -1;
    return memcard_publish_formatted(path, true);
}

int memcard_summary_path(const char* path, MemcardSummary* out) {
    if (out == nullptr) return -1;
    *out = MemcardSummary{};
    out->total_blocks = MEMCARD_BLOCKS;
    if (path == nullptr || path[0] == '\0') return 0;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    out->file_opened = 1;
    std::vector<uint8_t> image(MEMCARD_SIZE);
    size_t n = std::fread(image.data(), 1, MEMCARD_SIZE, f);
    std::fclose(f);
    out->file_size = n;
    if (n == MEMCARD_SIZE && memcard_is_formatted(image.data())) {
        out->valid = 1;
        for (uint32_t b = 0; b < MEMCARD_BLOCKS; ++b) {
            if ((image[(b + 1) * MEMCARD_FRAME] & 0xF0) == 0x50) {
                out->in_use[b] = 1;
                ++out->used_blocks;
            }
        }
    }
    struct stat st {};
    if (::stat(path, &st) == 0) {
        out->modified_time = static_cast<int64_t>(st.st_mtime);
        out->file_size = static_cast<uint64_t>(st.st_size);
    }
    return 0;
}

void memcard_set_extension_codec(MemcardExtensionLoad load, MemcardExtensionSave save) {
    if (load != nullptr && save != nullptr) {
        g_memcard_store.s_ext_load = load;
        g_memcard_store.s_ext_save = save;
        // Cards loaded without the codec's load step must be loaded again before publishing.
        for (CardSlot& c : g_memcard_store.cards)
            if (c.present) c.codec_error = 1;
    } else {
        g_memcard_store.s_ext_load = nullptr;
        g_memcard_store.s_ext_save = nullptr;
        for (CardSlot& c : g_memcard_store.cards)
            c.codec_error = 0;
    }
}

int memcard_extension_codec_active() {
    return (g_memcard_store.s_ext_load != nullptr && g_memcard_store.s_ext_save != nullptr) ? 1 : 0;
}

int memcard_export_raw(int slot, uint8_t* out) {
    if (!valid_slot(slot) || !g_memcard_store.cards[slot].present || out == nullptr) return -1;
    std::memcpy(out, g_memcard_store.cards[slot].image, MEMCARD_SIZE);
    return 0;
}

int memcard_import_raw(int slot, const uint8_t* image) {
    if (!valid_slot(slot) || g_memcard_store.cards[slot].path.empty() || image == nullptr)
        return -1;
    CardSlot& c = g_memcard_store.cards[slot];
    std::memcpy(c.image, image, MEMCARD_SIZE);
    clear_extension(c);
    run_codec_load(slot);
    c.present = 1;
    c.dirty = 1;
    memcard_flush(slot);
    return c.last_flush;
}

int memcard_rebind_dir(const char* dir) {
    if (dir == nullptr || dir[0] == '\0') return -1;
    memcard_ensure_dir(dir);
    for (int slot = 0; slot < 2; ++slot) {
        CardSlot& c = g_memcard_store.cards[slot];
        if (!c.present && c.path.empty()) continue;
        std::string path = default_path(dir, slot);
        if (!path_fits(path)) continue;
        c.path = path;
        c.dirty = 1;
        memcard_flush(slot);
    }
    return 0;
}

int memcard_rebind_paths(const char* path1, const char* path2) {
    const char* paths[2] = {path1, path2};
    for (int slot = 0; slot < 2; ++slot)
        if (paths[slot] != nullptr && paths[slot][0] != '\0' && path_fits(paths[slot]))
            g_memcard_store.cards[slot].path = paths[slot];
    return 0;
}

int memcard_rebind_path(int slot, const char* path) {
    if (!valid_slot(slot)) return -1;
    CardSlot& c = g_memcard_store.cards[slot];
    if (path == nullptr || path[0] == '\0') {
        c.path.clear();
        c.present = 0;
        c.dirty = 0;
        return 0;
    }
    if (!path_fits(path)) return -1;
    c.path = path;
    memcard_ensure_dir(std::filesystem::path(c.path).parent_path().string());
    return 0;
}

int memcard_reload_bound() {
    for (int slot = 0; slot < 2; ++slot) {
        CardSlot& c = g_memcard_store.cards[slot];
        FILE* f = c.path.empty() ? nullptr : std::fopen(c.path.c_str(), "rb");
        if (f != nullptr) {
            c.present = load_card_image(slot, f) == 0 ? 1 : 0;
            c.dirty = 0;
            std::fclose(f);
        } else {
            clear_extension(c);
            c.present = 0;
            c.dirty = 0;
        }
    }
    return 0;
}

int memcard_debug_info(int slot, const char** path, uint8_t* first_two, int* present, int* dirty) {
    if (!valid_slot(slot)) return -1;
    const CardSlot& c = g_memcard_store.cards[slot];
    if (path != nullptr) *path = c.path.c_str();
    if (first_two != nullptr) {
        first_two[0] = c.image[0];
        first_two[1] = c.image[1];
    }
    if (present != nullptr) *present = c.present;
    if (dirty != nullptr) *dirty = c.dirty;
    return 0;
}

size_t memcard_debug_read_buffer(int slot, uint32_t offset, size_t length, uint8_t* out) {
    if (!valid_slot(slot) || !g_memcard_store.cards[slot].present || offset >= MEMCARD_SIZE ||
        length == 0 || out == nullptr)
        return 0;
    size_t n = std::min<size_t>(length, MEMCARD_SIZE - offset);
    std::memcpy(out, g_memcard_store.cards[slot].image + offset, n);
    return n;
}
