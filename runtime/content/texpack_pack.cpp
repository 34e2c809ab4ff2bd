/*
 * Builds a texture pack from a folder of replacement images, indexes its entries for the matcher,
 * and handles flushing, destruction and status reports. Creation settles the folders, scans and
 * sorts the files, parses their names into entries and reads the configuration last; the pack is
 * handed out only if all of that succeeds. Files that cannot be used become notes instead of
 * failures. Dump work is shared with a worker thread, so its queue, counters and error text are
 * accessed under the worker's lock, and destruction has to drain and join it before freeing the
 * pack.
 */
#include "content/texpack_state.h"

#include "util/host_paths.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNotesBytes = 2047;
constexpr size_t kMaxScanEntries = 1048576;
constexpr size_t kMaxCandidates = 262144;
constexpr int kMaxNesting = 16;
constexpr unsigned kRectShiftX = 48;
constexpr unsigned kRectShiftY = 32;
constexpr unsigned kRectShiftWidth = 16;
constexpr const char* kNoteSeparator = "; ";
constexpr const char* kRootUnset = "texture pack root is unset";
constexpr const char* kRootNotDirectory = "texture pack root is not a directory";
constexpr const char* kAllocationFailed = "texture pack allocation failed";
// Wider than what the parser accepts: a vram-write- image passes this filter and is then noted as
// an unsupported name instead of being skipped in silence.
constexpr std::string_view kCandidatePrefixes[] = {"texupload-", "texpage-", "vram-write-"};

bool candidate_name(const std::string& name) {
    for (std::string_view prefix : kCandidatePrefixes)
        if (name.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// Packs four 16-bit fields side by side into 64 bits. They cannot overlap, so different rectangles
// never share a key.
uint64_t rect_key(const TexPackKey& key) {
    return (uint64_t{key.offset_x} << kRectShiftX) | (uint64_t{key.offset_y} << kRectShiftY) |
           (uint64_t{key.width} << kRectShiftWidth) | uint64_t{key.height};
}

// Collects the candidate image files below the replacements folder, noting what it passes over.
std::vector<fs::path> scan_replacements(TexPack& pack) {
    std::vector<fs::path> candidates;
    std::error_code ec;
    const fs::file_status st = fs::status(pack.replacements_dir, ec);
    // A missing folder, or a path that is something other than a folder, means a pack without
    // replacements. Only a failure to inspect the path is an error.
    if (!fs::is_directory(st)) {
        if (!ec || st.type() == fs::file_type::not_found) return candidates;
        throw std::runtime_error("cannot inspect replacement directory: " + ec.message());
    }
    fs::recursive_directory_iterator it(pack.replacements_dir,
                                        fs::directory_options::skip_permission_denied, ec);
    size_t visited = 0;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Counts everything the walk meets, folders and unrelated files included, so a huge tree
        // is stopped even when it holds few images.
        if (++visited > kMaxScanEntries)
            throw std::runtime_error("texture replacement directory scan limit exceeded");
        std::error_code type_ec;
        // A link to a folder is not treated as a folder, which keeps the walk from following
        // loops.
        const bool is_dir = it->is_directory(type_ec) && !it->is_symlink(type_ec);
        // Items directly in the replacements folder have depth 0. At depth 16 a folder is noted
        // and not entered, while a file is noted and still goes through the tests below.
        if (it.depth() >= kMaxNesting) {
            texpack_note(pack, "replacement nesting exceeds 16 levels");
            if (is_dir) it.disable_recursion_pending();
        }
        if (!it->is_regular_file(type_ec)) continue;
        // Unrelated files are dropped without a note; the extension is tested only for names that
        // look like replacements.
        if (!candidate_name(it->path().filename().string())) continue;
        if (!texpack_image_extension(it->path().filename().string())) {
            texpack_note(pack, "unsupported replacement image format");
            continue;
        }
        if (candidates.size() == kMaxCandidates)
            throw std::runtime_error("texture replacement file limit (262144) exceeded");
        candidates.push_back(it->path());
    }
    // A failed step also ends the loop. Without this test a scan cut short would look like a
    // complete one and give a smaller pack.
    if (ec) throw std::runtime_error("cannot scan replacement directory: " + ec.message());
    return candidates;
}

// Settles root, replacements and dumps folders; false when the root is no folder.
bool settle_root(TexPack& pack, const char* text) {
    std::error_code ec;
    fs::path root = FenwarpV4::host_absolute(text, ec);
    if (ec) return false;
    // Resolves "." and ".." in the text first, so the comparison with the folder name below sees
    // the real last component.
    root = root.lexically_normal();
    const fs::file_status st = fs::status(root, ec);
    // A root that does not exist yet is accepted. One that exists as something else, or cannot be
    // inspected, is not.
    if (fs::exists(st) && !fs::is_directory(st)) return false;
    if (ec && st.type() != fs::file_type::not_found) return false;
    // The user may name either the pack folder or the replacements folder in it:
    // "packs/Replacements" gives the root "packs". The case of the letters does not matter, but
    // the spelling given is kept as the path.
    if (texpack_fold_ascii(root.filename().string()) == "replacements") {
        pack.replacements_dir = root;
        root = root.parent_path();
    } else {
        pack.replacements_dir = root / "replacements";
    }
    pack.root = root.string();
    pack.dumps_dir = root / "dumps";
    return true;
}

} // namespace

// Text too long for the buffer is cut and still terminated. Callers may pass a null buffer when
// they do not want the text.
void texpack_error_text(char* buffer, size_t size, const std::string& text) {
    if (buffer != nullptr && size != 0) std::snprintf(buffer, size, "%s", text.c_str());
}

void texpack_note(TexPack& pack, const std::string& text) {
    ++pack.note_count;
    // Tested before appending, so the last note is stored whole and the text may end somewhat
    // above the limit. With 2040 bytes stored one more note still goes in; later ones are only
    // counted.
    if (pack.notes.size() > kMaxNotesBytes) return;
    if (!pack.notes.empty()) pack.notes += kNoteSeparator;
    pack.notes += text;
}

// Indexes one entry under its canonical name. A second file with the same name is not stored: the
// first entry stays and is marked ambiguous, which makes a match that uses it return 2.
void texpack_add_entry(TexPack& pack, const TexPackKey& key, const std::string& path) {
    char name[kTexPackNameBytes] = {};
    if (texpack_format_name(&key, name, sizeof name) == 0) name[0] = '\0';
    const auto found = pack.names.find(name);
    if (found != pack.names.end()) {
        TexPackEntry& first = pack.entries[found->second];
        // Counts names, not files, so three files for one key raise the counter once.
        if (!first.ambiguous) {
            first.ambiguous = true;
            ++pack.ambiguous_count;
        }
        return;
    }
    if (pack.entries.size() >= kTexPackMaxEntries)
        throw std::runtime_error("texture replacement entry limit (262144) exceeded");
    // The maps store this index before the entry exists, so the entry must be appended at the end
    // of this same call, and entries must not be reordered or removed later.
    const size_t index = pack.entries.size();
    pack.names.emplace(name, index);
    if (key.kind == kTexPackPage) {
        // Creates the group on first use. Later entries with this key write the same four values
        // again, since the key is made of them.
        TexPackPageGroup& group = pack.page_groups[key.mode][rect_key(key)];
        group.x = key.offset_x;
        group.y = key.offset_y;
        group.width = key.width;
        group.height = key.height;
        group.by_hash[key.source_hash].push_back(index);
    } else {
        pack.upload_groups[key.mode][key.source_hash].push_back(index);
    }
    pack.entries.push_back(TexPackEntry{key, path, false});
}

// Returns 1 with a pack the caller must give to texpack_destroy, or 0 with a null pack and an
// error text. The output is cleared before the work starts, so a failed call leaves no stale
// pointer.
int texpack_create(const char* root, TexPack** out, char* error, size_t error_size) {
    if (out == nullptr) {
        texpack_error_text(error, error_size, kRootUnset);
        return 0;
    }
    *out = nullptr;
    if (root == nullptr || root[0] == '\0') {
        texpack_error_text(error, error_size, kRootUnset);
        return 0;
    }
    try {
        // Owned here until the end, so an early return or an exception frees the half-built pack.
        auto pack = std::make_unique<TexPack>();
        if (!settle_root(*pack, root)) {
            texpack_error_text(error, error_size, kRootNotDirectory);
            return 0;
        }
        std::vector<fs::path> candidates = scan_replacements(*pack);
        // Directory order is not specified. Sorting makes entry indexes, and the file that wins
        // among duplicates, the same on each run over the same files.
        std::sort(candidates.begin(), candidates.end());
        for (const fs::path& file : candidates) {
            TexPackKey key;
            if (texpack_parse_name(file.filename().string().c_str(), &key) != 0)
                texpack_add_entry(*pack, key, file.string());
            else
                texpack_note(*pack, "invalid or unsupported replacement filename");
        }
        texpack_read_config(*pack, pack->root);
        *out = pack.release();
        return 1;
    } catch (const std::exception& e) {
        texpack_error_text(error, error_size, e.what());
    } catch (...) {
        texpack_error_text(error, error_size, kAllocationFailed);
    }
    return 0;
}

// Finalizes the sources and then blocks until the worker has finished its queue. Returns 1 when
// all went well and -1 otherwise.
int texpack_flush_dumps(TexPack* pack, char* error, size_t error_size) {
    if (pack == nullptr) return -1;
    bool finalized = true;
    try {
        for (const TexPackSourceRef& source : pack->sources)
            finalized = texpack_finalize_source(*pack, *source, false) && finalized;
    } catch (const std::exception& e) {
        texpack_error_text(error, error_size, e.what());
        return -1;
    } catch (...) {
        texpack_error_text(error, error_size, "texture dump finalization allocation failed");
        return -1;
    }
    TexPackWorker& w = pack->worker;
    std::unique_lock<std::mutex> lk(w.lock);
    // Both conditions are needed: the queue can be empty while the worker is still busy with the
    // last dump it took. The wait also takes place when finalizing failed, and that failure is
    // reported after the worker's own error.
    w.wake.wait(lk, [&] { return w.dumps.empty() && !w.busy; });
    if (!w.error.empty()) {
        texpack_error_text(error, error_size, w.error);
        return -1;
    }
    if (!finalized) {
        texpack_error_text(error, error_size, pack->dump_error);
        return -1;
    }
    return 1;
}

// The order matters: flush the dumps, ask the thread to stop, join it, then free. The worker state
// lives inside the pack, so freeing it before the join would leave the thread using dead memory.
void texpack_destroy(TexPack* pack) {
    if (pack == nullptr) return;
    // The result is ignored because destruction goes ahead either way; a caller who needs the
    // error flushes first.
    texpack_flush_dumps(pack, nullptr, 0);
    TexPackWorker& w = pack->worker;
    {
        // Setting the flag under the lock means a thread between testing its condition and going
        // to sleep cannot miss the wake-up.
        std::lock_guard<std::mutex> lk(w.lock);
        w.stop = true;
    }
    w.wake.notify_all();
    if (w.thread.joinable()) w.thread.join();
    delete pack;
}

// Fills a snapshot of counters and texts. The root and diagnostic pointers belong to the pack, and
// the diagnostic text is rebuilt by the next call, so copy it to keep it.
void texpack_get_info(TexPack* pack, TexPackInfo* info) {
    if (info == nullptr) return;
    *info = TexPackInfo{};
    if (pack == nullptr) return;
    TexPackWorker& w = pack->worker;
    // Copied under the lock so that the joining of texts below does not hold up the worker. If the
    // copy cannot be allocated, the text is left out and the counters stay.
    std::string worker_error;
    {
        std::lock_guard<std::mutex> lk(w.lock);
        info->decoded_images = w.decoded_images;
        info->decode_evictions = w.decode_evictions;
        info->decoded_bytes = w.decoded_bytes;
        try {
            worker_error = w.error;
        } catch (...) {
            worker_error.clear();
        }
    }
    try {
        pack->diagnostic.clear();
        for (const std::string* part : {&pack->notes, &pack->dump_error, &worker_error}) {
            if (part->empty()) continue;
            if (!pack->diagnostic.empty()) pack->diagnostic += kNoteSeparator;
            pack->diagnostic += *part;
        }
    } catch (...) {
        pack->diagnostic.clear(); // the counters still report what is known
    }
    for (const TexPackSourceRef& source : pack->sources) {
        // Counts only sources that belong to this pack, have changed and have at least one
        // observation.
        if (source->owner != pack || !source->dirty || source->observations.empty()) continue;
        ++info->pending_dump_sources;
        info->pending_observations += source->observations.size();
    }
    info->dumped_textures = pack->dumped_textures;
    info->snapshot_bytes = pack->snapshot_bytes;
    info->root = pack->root.c_str();
    info->diagnostic = pack->diagnostic.c_str();
    info->replacement_count = pack->entries.size();
    info->ambiguous_count = pack->ambiguous_count;
    // This is the number of notes, so a budget note from the matcher adds to it as well as a
    // skipped file.
    info->ignored_count = pack->note_count;
}

void texpack_get_config(const TexPack* pack, TexPackConfig* config) {
    if (config == nullptr) return;
    constexpr TexPackConfig kZero{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    *config = pack == nullptr ? kZero : pack->config;
}

void texpack_get_budgets(const TexPack* pack, TexPackBudgets* budgets) {
    if (budgets == nullptr) return;
    *budgets = TexPackBudgets{};
    if (pack == nullptr) return;
    budgets->rect_hash_capacity = pack->rect_hash_capacity;
    budgets->snapshot_budget = pack->snapshot_budget;
    budgets->decode_budget = pack->worker.decode_budget;
}

int texpack_linear_filter(const TexPack* pack) {
    // Reduces whatever nonzero value the configuration holds to 1; a null pack reads as off.
    return pack != nullptr && pack->config.ReplacementScaleLinearFilter != 0 ? 1 : 0;
}

uint64_t texpack_revision(const TexPack* pack) {
    return pack == nullptr ? 0 : pack->revision;
}
