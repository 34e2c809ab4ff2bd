/*
 * Turns the texture regions that draws sample into PNG dumps. A draw is merged into observations,
 * kept apart by palette, on the captured page or the uploads it overlaps, and news marks the
 * source dirty. Finalizing a source builds a key, a file name and an RGBA image for its
 * observations and queues the new ones to the pack's worker, which calls back into
 * texpack_write_dump. Checkpoints finalize dirty sources and keep their records, while a full
 * observation budget finalizes and frees the oldest. A worker error makes further draws fail until
 * the reset clears it.
 */
#include "content/texpack_dump.h"

#include "content/texpack_state.h"
#include "host_base/host_png.h"
#include "platform/platform_fs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxObservations = 8192;
constexpr size_t kMaxHistory = 8192;
constexpr size_t kMaxQueuedDumps = 8;
constexpr uint64_t kMaxQueuedDumpBytes = 32ull * 1024 * 1024;
constexpr uint32_t kCheckpointEvery = 256;
constexpr uint16_t kPaletteAlign = 16;
constexpr int kRgbaChannels = 4;
constexpr uint16_t kMaskBit = 0x8000;
constexpr uint8_t kSemiAlpha = 0x8F;
constexpr unsigned kChannelBits = 5;
constexpr uint16_t kChannelMask = 31;
constexpr const char* kDumpAllocation = "texture dump allocation failed";
constexpr const char* kCheckpointAllocation = "texture dump checkpoint allocation failed";

// Numbers temporary dump files across packs and threads; seeded with the clock at start-up so
// runs do not reuse names.
std::atomic<uint64_t> dump_sequence{
    static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
// At most one dump PNG is encoded and written at a time, across all packs.
std::mutex png_writer_mutex;

// Scales a five-bit channel to eight bits, rounded to nearest: 0 gives 0, 16 gives 4095 / 31 = 132
// and 31 gives 255.
uint8_t expand(uint16_t c, unsigned shift) {
    return static_cast<uint8_t>((((c >> shift) & kChannelMask) * 255u + 15u) / 31u);
}

// The region of an observation that is dumped, in source words and rows.
TexPackRect dump_region(const TexPack& pack, const TexPackSource& s, const TexPackObservation& o) {
    if (s.kind == kTexPackPage && pack.config.DumpFullTexturePages != 0)
        return {0, 0, s.rect.width, s.rect.height};
    return {o.x, o.y, o.width, o.height};
}

// The palette index (modes 0 and 1) or colour (mode 2) of texel t of row r of the region.
uint16_t texel(const TexPackSource& s, const TexPackRect& g, uint8_t mode, uint32_t r, uint32_t t) {
    // Texels lie in a word from the low bits up. With 4-bit texels, four to a word, t = 6 is in
    // word g.x + 1 at bits 8 to 11.
    const unsigned shift = texpack_texel_shift(mode);
    const uint16_t w = s.pixels[size_t{g.y + r} * s.rect.width + g.x + (t >> shift)];
    if (mode == kTexPackC16) return w;
    const unsigned bits = mode == kTexPackP4 ? 4 : 8;
    const unsigned z = texpack_texels_per_word(mode);
    return static_cast<uint16_t>((w >> ((t % z) * bits)) & ((1u << bits) - 1));
}

// Builds the identity that names the dump. Region offsets and widths are held in 16-bit words and
// multiplied by the texels per word, so they come out in texels, while source_width stays in
// words.
TexPackKey observation_key(const TexPack& pack, const TexPackSource& s, const TexPackObservation& o,
                           const TexPackRect& g) {
    const unsigned z = texpack_texels_per_word(o.mode);
    TexPackKey key;
    // An upload is identified by the hash stored with it, a page by a hash over the rows of the
    // dumped region.
    key.source_hash = s.kind == kTexPackUpload
                          ? s.hash
                          : texpack_hash_rows(s.pixels.data() + size_t{g.y} * s.rect.width + g.x,
                                              s.rect.width, g.width, g.height);
    key.source_width = static_cast<uint16_t>(s.rect.width);
    key.source_height = static_cast<uint16_t>(s.rect.height);
    key.offset_x = static_cast<uint16_t>(g.x * z);
    key.offset_y = static_cast<uint16_t>(g.y);
    key.width = static_cast<uint16_t>(g.width * z);
    key.height = static_cast<uint16_t>(g.height);
    key.kind = s.kind;
    key.mode = o.mode;
    // Forced alpha gives the same pixels with or without semi-transparency, so the flag is dropped
    // to avoid two names for one image.
    key.semi_transparent = o.semi_transparent && pack.config.DumpTextureForceAlphaChannel == 0;
    if (o.mode == kTexPackC16) return key;
    if (pack.config.ReducePaletteRange == 0) {
        key.palette_hash = o.palette_hash;
        key.palette_max = static_cast<uint8_t>(kTexPackPaletteEntries[o.mode] - 1);
        return key;
    }
    uint16_t low = UINT16_MAX, high = 0;
    for (uint32_t r = 0; r < g.height; ++r)
        for (uint32_t t = 0; t < g.width * z; ++t) {
            const uint16_t index = texel(s, g, o.mode, r, t);
            low = std::min(low, index);
            high = std::max(high, index);
        }
    // A palette cut off at the right edge of VRAM has fewer entries than the mode allows: with 16
    // words left, indices above 15 are held to 15. Indices 3 to 9 give a range of 3 to 9 and a
    // hash over seven words.
    const uint16_t last = static_cast<uint16_t>(o.palette_count - 1);
    key.palette_min = static_cast<uint8_t>(std::min(low, last));
    key.palette_max = static_cast<uint8_t>(std::min(high, last));
    // Kept as packs name them: the words from the palette's first word, not from palette_min.
    key.palette_hash =
        texpack_hash_words_le(o.palette.data(), key.palette_max - key.palette_min + 1u);
    return key;
}

TexPackImageRef observation_image(const TexPack& pack, const TexPackSource& s,
                                  const TexPackObservation& o, const TexPackRect& g) {
    const unsigned z = texpack_texels_per_word(o.mode);
    auto image = std::make_shared<TexPackImage>();
    image->width = g.width * z;
    image->height = g.height;
    image->pixels.resize(size_t{image->width} * image->height * kRgbaChannels);
    const bool force = pack.config.DumpTextureForceAlphaChannel != 0;
    uint8_t* p = image->pixels.data();
    for (uint32_t r = 0; r < g.height; ++r)
        for (uint32_t t = 0; t < image->width; ++t) {
            const uint16_t v = texel(s, g, o.mode, r, t);
            // Colour 0 becomes fully transparent, but 0x8000, black with the mask bit, is not 0
            // and stays visible: kSemiAlpha if a semi-transparent draw used it, else 255. Forced
            // alpha overrides all of this.
            const uint16_t c = o.mode == kTexPackC16 ? v : o.palette[v];
            *p++ = expand(c, 0);
            *p++ = expand(c, kChannelBits);
            *p++ = expand(c, 2 * kChannelBits);
            *p++ = force                                    ? 255
                   : c == 0                                 ? 0
                   : ((c & kMaskBit) && o.semi_transparent) ? kSemiAlpha
                                                            : 255;
        }
    return image;
}

// Queues one dump image to the worker, waiting for room; false when the worker has failed.
bool queue_dump(TexPack& pack, const std::string& name, TexPackImageRef image) {
    TexPackWorker& w = pack.worker;
    const uint64_t bytes = image->pixels.size();
    std::unique_lock<std::mutex> lk(w.lock);
    texpack_start_worker_locked(pack);
    // Blocks the caller until a slot and enough bytes are free, which bounds the memory held by
    // unwritten images. An error also ends the wait.
    w.wake.wait(lk, [&] {
        return !w.error.empty() || (w.dumps.size() < kMaxQueuedDumps &&
                                    w.queued_dump_bytes + bytes <= kMaxQueuedDumpBytes);
    });
    if (!w.error.empty()) {
        pack.dump_error = w.error;
        return false;
    }
    TexPackDumpHistory& history = *pack.dump_history;
    // The name is recorded when queued, not when written, so the same dump is not queued twice in
    // the meantime. Beyond kMaxHistory the oldest name is forgotten; dumping it again then ends at
    // the existing file in texpack_write_dump.
    if (history.order.size() >= kMaxHistory) {
        history.names.erase(history.order.front());
        history.order.pop_front();
    }
    history.names.insert(name);
    history.order.push_back(name);
    w.dumps.push_back({(pack.dumps_dir / (name + ".png")).string(), std::move(image)});
    w.queued_dump_bytes += bytes;
    ++pack.dumped_textures;
    lk.unlock();
    w.wake.notify_one();
    return true;
}

// Decides whether two uses share an observation. The palette words are compared as well as the
// hash, so a collision cannot merge different palettes. Direct colour has no palette, so the
// palette position is ignored.
bool same_palette(const TexPackObservation& o, const TexPackObservation& c) {
    if (c.mode == kTexPackC16)
        return o.mode == kTexPackC16 && o.palette_hash == 0 && o.palette == c.palette;
    return o.mode == c.mode && o.palette_hash == c.palette_hash && o.palette == c.palette &&
           o.clut_x == c.clut_x && o.clut_y == c.clut_y;
}

// Makes room below the observation budget by finalizing the oldest sources.
bool make_observation_room(TexPack& pack) {
    for (const TexPackSourceRef& s : pack.sources) {
        if (pack.observation_count < kMaxObservations) return true;
        if (s->owner != &pack || s->observations.empty()) continue;
        if (!texpack_finalize_source(pack, *s, false)) return false;
    }
    if (pack.observation_count < kMaxObservations) return true;
    pack.dump_error = "palette record budget exhausted";
    return false;
}

// Records that a draw sampled rectangle `r` (VRAM) of the source with the query's palette.
bool record_usage(TexPack& pack, TexPackSource& s, const TexPackRect& r,
                  const HdTextureDrawQuery& q, bool semi) {
    s.used = true;
    TexPackObservation c;
    c.x = r.x - s.rect.x;
    c.y = r.y - s.rect.y;
    c.width = r.width;
    c.height = r.height;
    c.mode = q.mode;
    c.clut_x = q.clut_x;
    c.clut_y = q.clut_y;
    c.page_x = q.page_x;
    c.page_y = q.page_y;
    c.semi_transparent = semi;
    if (q.mode != kTexPackC16) {
        if (q.clut_x % kPaletteAlign != 0 || q.clut_x >= kTexPackVramWidth ||
            q.clut_y >= kTexPackVramHeight)
            return false;
        // Cut at the end of the VRAM row so the copy does not run into the next one.
        c.palette_count = static_cast<uint16_t>(
            std::min(kTexPackPaletteEntries[q.mode], kTexPackVramWidth - q.clut_x));
        std::copy_n(q.vram + size_t{q.clut_y} * kTexPackVramWidth + q.clut_x, c.palette_count,
                    c.palette.begin());
        c.palette_hash = texpack_hash_words_le(c.palette.data(), c.palette_count);
    }
    for (TexPackObservation& o : s.observations) {
        if (!same_palette(o, c)) continue;
        const TexPackRect before{o.x, o.y, o.width, o.height};
        if (o.width == 0 || o.height == 0) {
            o.x = c.x, o.y = c.y, o.width = c.width, o.height = c.height;
        } else {
            // Grows the box to hold both rectangles, gaps included: x 0, width 4 and x 8, width 4
            // become x 0, width 12. The right and bottom edges are taken first, since they need
            // the old x and y.
            const uint32_t x2 = std::max(o.x + o.width, c.x + c.width);
            const uint32_t y2 = std::max(o.y + o.height, c.y + c.height);
            o.x = std::min(o.x, c.x);
            o.y = std::min(o.y, c.y);
            o.width = x2 - o.x;
            o.height = y2 - o.y;
        }
        const bool grew = before.x != o.x || before.y != o.y || before.width != o.width ||
                          before.height != o.height;
        // A first semi-transparent use counts as news as well, since it can change the key and the
        // alpha values. `dirty` has the next checkpoint look at the source again.
        const bool result = grew || (semi && !o.semi_transparent);
        o.semi_transparent |= semi;
        s.dirty |= result;
        return result;
    }
    // Making room may clear this source's own observations, so no reference to one may be kept
    // across the call.
    if (pack.observation_count >= kMaxObservations && !make_observation_room(pack)) return false;
    s.observations.push_back(c);
    ++pack.observation_count;
    s.dirty = true;
    return true;
}

// The page source for the query's page (and palette position), captured on first use.
TexPackSource* page_source(TexPack& pack, const HdTextureDrawQuery& q) {
    // A page is looked up by mode, position and, for paletted modes, palette position, so one page
    // used with two palette positions is captured twice. The reference held in page_sources keeps
    // the returned pointer valid.
    for (const TexPackPageSource& p : pack.page_sources)
        if (p.mode == q.mode && p.source->rect.x == q.page_x && p.source->rect.y == q.page_y &&
            (q.mode == kTexPackC16 || (p.clut_x == q.clut_x && p.clut_y == q.clut_y)))
            return p.source.get();
    const TexPackRect page{q.page_x, q.page_y, texpack_page_words(q.mode), kTexPackPageRows};
    TexPackSourceRef source = texpack_capture_source(pack, page, q.vram, kTexPackPage);
    if (!source) return nullptr;
    pack.page_sources.push_back({source, q.mode, q.clut_x, q.clut_y});
    return source.get();
}

// The rectangles must overlap; otherwise the unsigned differences can wrap to huge sizes.
// dump_draw tests that with texpack_meets first.
TexPackRect intersection(const TexPackRect& a, const TexPackRect& b) {
    const uint32_t x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    return {x, y, std::min(a.x + a.width, b.x + b.width) - x,
            std::min(a.y + a.height, b.y + b.height) - y};
}

int dump_draw(TexPack& pack, const HdTextureDrawQuery& q, bool semi, char* error,
              size_t error_size) {
    TexPackRect draw;
    if (!texpack_query_rect(&q, draw)) return 0;
    {
        std::lock_guard<std::mutex> lk(pack.worker.lock);
        if (!pack.worker.error.empty()) {
            texpack_error_text(error, error_size, pack.worker.error);
            return -1;
        }
    }
    // Overlapped uploads count as used even when the draw itself is not recorded, as for direct
    // colour with DumpC16Textures off.
    for (const TexPackUpload& u : pack.uploads)
        if (texpack_meets(u.rect, draw)) u.source->used = true;
    if (q.mode == kTexPackC16 && pack.config.DumpC16Textures == 0) return 0;
    bool result = false;
    if (pack.config.DumpTexturePages != 0) {
        if (TexPackSource* source = page_source(pack, q))
            result = record_usage(pack, *source, draw, q, semi);
    } else {
        for (const TexPackUpload& u : pack.uploads)
            if (texpack_meets(u.rect, draw))
                result |= record_usage(pack, *u.source, intersection(draw, u.rect), q, semi);
    }
    if (!pack.dump_error.empty()) {
        texpack_error_text(error, error_size, pack.dump_error);
        return -1;
    }
    // The count is tested first, so the clock is read for this on one draw in 256; the deadline
    // then keeps these checkpoints at least a second apart.
    if (++pack.dump_draw_count % kCheckpointEvery == 0 &&
        std::chrono::steady_clock::now() >= pack.checkpoint_deadline) {
        if (texpack_checkpoint_dumps(&pack, error, error_size) < 0) return -1;
        pack.checkpoint_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
    return result ? 1 : 0;
}

} // namespace

// Queues a PNG for the source's observations that pass the size limits and have no name in the
// history yet. After a failure the records and `dirty` stay, so a later call tries again, and
// names already queued are skipped by the history. With keep_records, later draws can go on
// widening the same observations; without it, their number goes back to the pack's budget.
bool texpack_finalize_source(TexPack& pack, TexPackSource& source, bool keep_records) {
    if (source.owner != &pack) return true;
    bool ok = true;
    const TexPackConfig& config = pack.config;
    for (const TexPackObservation& o : source.observations) {
        const TexPackRect g = dump_region(pack, source, o);
        const unsigned z = texpack_texels_per_word(o.mode);
        // Widths are compared in texels, not words: 8 words of 4-bit texels count as 32.
        if ((o.mode == kTexPackC16 && config.DumpC16Textures == 0) ||
            g.width * z < config.DumpTextureWidthThreshold ||
            g.height < config.DumpTextureHeightThreshold)
            continue;
        const TexPackKey key = observation_key(pack, source, o, g);
        char name[kTexPackNameBytes] = {};
        if (texpack_format_name(&key, name, sizeof name) == 0) continue;
        if (pack.dump_history->names.count(name) != 0) continue;
        if (!queue_dump(pack, name, observation_image(pack, source, o, g))) ok = false;
    }
    if (!ok) return false;
    source.dirty = false;
    if (!keep_records) {
        pack.observation_count -= source.observations.size();
        source.observations.clear();
    }
    return true;
}

int texpack_dump_draw(TexPack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                      char* error, size_t error_size) {
    if (pack == nullptr || query == nullptr) return -1;
    try {
        return dump_draw(*pack, *query, semi_transparent != 0, error, error_size);
    } catch (const std::exception& e) {
        texpack_error_text(error, error_size, e.what());
    } catch (...) {
        texpack_error_text(error, error_size, kDumpAllocation);
    }
    return -1;
}

int texpack_checkpoint_dumps(TexPack* pack, char* error, size_t error_size) {
    if (pack == nullptr) return -1;
    try {
        bool ok = true;
        // A failing source does not stop the loop; the other dirty ones are still tried.
        for (const TexPackSourceRef& s : pack->sources)
            if (s->dirty && !texpack_finalize_source(*pack, *s, true)) ok = false;
        if (ok) return 1;
        texpack_error_text(error, error_size, pack->dump_error);
    } catch (const std::exception& e) {
        texpack_error_text(error, error_size, e.what());
    } catch (...) {
        texpack_error_text(error, error_size, kCheckpointAllocation);
    }
    return -1;
}

// Flushes first, so an error from the pending writes is cleared along with older ones. The history
// gets a new object rather than being cleared, which leaves other holders of the old one as they
// are.
void texpack_reset_dump(TexPack* pack) {
    if (pack == nullptr) return;
    texpack_flush_dumps(pack, nullptr, 0);
    try {
        pack->dump_history = std::make_shared<TexPackDumpHistory>();
    } catch (...) {
        pack->dump_history->names.clear(); // a shared history is emptied rather than kept
        pack->dump_history->order.clear();
    }
    pack->dump_error.clear();
    std::lock_guard<std::mutex> lk(pack->worker.lock);
    pack->worker.error.clear();
}

namespace {

// Writes the PNG under the temporary name; false when writing, syncing or closing failed.
bool write_temporary(std::FILE* file, const TexPackImage& image) {
    bool ok = false;
    {
        std::lock_guard<std::mutex> lk(png_writer_mutex);
        ok = png_write_channels(file, image.pixels.data(), static_cast<int>(image.width),
                                static_cast<int>(image.height), kRgbaChannels);
    }
    // Data reaches the disk before the rename, so a crash never leaves a short file published.
    ok = platform_fs_sync_stream(file) && ok;
    // fclose comes first in the test so that the file is closed even after a failed write.
    return std::fclose(file) == 0 && ok;
}

} // namespace

std::string texpack_write_dump(const TexPackDump& dump) {
    const std::string temporary = dump.path + ".partial-" + std::to_string(++dump_sequence);
    bool created = false;
    try {
        std::error_code ec;
        fs::create_directories(fs::path(dump.path).parent_path(), ec);
        if (ec) return "cannot create texture dump directory: " + ec.message();
        // The link itself is examined, so a dangling symbolic link counts as existing too.
        if (fs::exists(fs::symlink_status(dump.path, ec))) return {};
        std::FILE* file = platform_fs_create_exclusive(temporary);
        if (file == nullptr) return "cannot create temporary texture dump PNG";
        // From here on an exception must also remove the file; before this point the name is not
        // this call's to delete.
        created = true;
        if (!write_temporary(file, *dump.image)) {
            fs::remove(temporary, ec);
            return "cannot write texture dump PNG";
        }
        int code = 0;
        // Another writer may have published the name since the test above. The move then refuses
        // with EEXIST, which counts as done, and just the temporary file is removed.
        if (platform_fs_move_noreplace(temporary, dump.path, nullptr, &code)) return {};
        fs::remove(temporary, ec);
        return code == EEXIST ? std::string() : "cannot publish texture dump PNG";
    } catch (const std::exception& e) {
        std::error_code ec;
        if (created) fs::remove(temporary, ec);
        return e.what();
    } catch (...) {
        std::error_code ec;
        if (created) fs::remove(temporary, ec);
        return kDumpAllocation;
    }
}
