/*
 * Keeps a list of the VRAM rectangles that still hold uploaded pixels, each tied to a snapshot of
 * those pixels. A write first invalidates what it overlaps: uploads are split or dropped, and page
 * sources, rectangle hashes and cached matches go, after which snapshots without a user are
 * finalized and freed. The new pixels are then captured, evicting the oldest snapshots when the
 * budget is full. A copy inside VRAM takes two calls, one before the pixels move and one after.
 * The pack's snapshot_bytes has to follow each change to its sources. Nothing here locks the
 * tracking state, so calls on one pack must not overlap.
 */
#include "content/texpack_tracking.h"

#include "content/texpack_state.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr size_t kMaxUploads = 8192;
constexpr size_t kMaxSources = 8192;
// A split adds up to three pieces, so splitting stops while that many would not fit.
constexpr size_t kSplitRoom = 3;
constexpr const char* kSnapshotTooLarge = "upload snapshot exceeds bounded authoring budget";
constexpr const char* kNotFinalized = "texture dump could not be finalized";

// Two bytes per VRAM word, widened before multiplying. It has to give the same figure that capture
// added to snapshot_bytes, or the running total drifts.
uint64_t source_bytes(const TexPackSource& source) {
    return uint64_t{source.rect.width} * source.rect.height * 2;
}

// Must run when a source is evicted while still referenced. A remaining upload would keep the
// pixels alive through its shared pointer after their bytes had left the budget.
void drop_source_users(TexPack& pack, const TexPackSource* source) {
    std::erase_if(pack.uploads, [&](const TexPackUpload& u) { return u.source.get() == source; });
    std::erase_if(pack.page_sources,
                  [&](const TexPackPageSource& p) { return p.source.get() == source; });
}

// Finalizes and drops every live source nothing refers to any more.
void retire_unused(TexPack& pack) {
    // Gathering the users once keeps the sweep to one lookup per source, however many split
    // uploads share a snapshot.
    std::unordered_set<const TexPackSource*> used;
    for (const TexPackUpload& u : pack.uploads)
        used.insert(u.source.get());
    for (const TexPackPageSource& p : pack.page_sources)
        used.insert(p.source.get());
    for (auto it = pack.sources.begin(); it != pack.sources.end();) {
        if (used.count(it->get()) != 0) {
            ++it;
            continue;
        }
        // A source that cannot be finalized stays in the list with its bytes still counted, so a
        // later sweep or eviction tries again. An error already recorded is kept.
        if (!texpack_finalize_source(pack, **it, false)) {
            if (pack.dump_error.empty()) pack.dump_error = kNotFinalized;
            ++it;
            continue;
        }
        pack.snapshot_bytes -= source_bytes(**it);
        it = pack.sources.erase(it);
    }
}

// The palette words a cached query reads in modes 0 and 1, as one VRAM row segment.
TexPackRect palette_segment(uint16_t clut_x, uint16_t clut_y, uint8_t mode) {
    // The empty rectangle returned here overlaps nothing, so a direct colour query depends on its
    // page alone.
    if (mode > kTexPackP8 || clut_x >= kTexPackVramWidth) return {};
    // The segment is cut at the right edge and does not wrap: a 256-entry palette starting 16
    // words before the edge gives a width of 16.
    return {clut_x, clut_y, std::min(kTexPackPaletteEntries[mode], kTexPackVramWidth - clut_x), 1};
}

TexPackRect cached_page(const HdTextureDrawQuery& q) {
    return {q.page_x, q.page_y, texpack_page_words(q.mode), kTexPackPageRows};
}

// Lets a write that touches only palette words count against a source whose own pixels are
// untouched. Observations in modes without a palette are passed over.
bool observation_palette_meets(const TexPackSource& source, const TexPackRect& r) {
    for (const TexPackObservation& o : source.observations)
        if (o.mode <= kTexPackP8 && texpack_meets({o.clut_x, o.clut_y, o.palette_count, 1}, r))
            return true;
    return false;
}

bool page_source_meets(const TexPackPageSource& p, const TexPackRect& r) {
    return texpack_meets(p.source->rect, r) || observation_palette_meets(*p.source, r);
}

// A cached result depends on both the page's texels and its palette row, so a write to either
// makes it stale.
bool cache_record_meets(const TexPackMatchCache& c, const TexPackRect& r) {
    return texpack_meets(cached_page(c.query), r) ||
           texpack_meets(palette_segment(c.query.clut_x, c.query.clut_y, c.query.mode), r);
}

// A check without side effects that lets invalidation leave the revision alone when a write
// touches nothing tracked. It has to cover the same four lists that apply_piece edits.
bool anything_meets(const TexPack& pack, const TexPackRect& r) {
    for (const TexPackUpload& u : pack.uploads)
        if (texpack_meets(u.rect, r)) return true;
    for (const TexPackPageSource& p : pack.page_sources)
        if (page_source_meets(p, r)) return true;
    for (const TexPackRectHash& h : pack.rect_hashes)
        if (texpack_meets({h.x, h.y, h.width, h.height}, r)) return true;
    for (const TexPackMatchCache& c : pack.match_cache)
        if (cache_record_meets(c, r)) return true;
    return false;
}

// Cuts the tracked uploads with one piece of an invalidated rectangle; true when one changed.
bool cut_uploads(TexPack& pack, const TexPackRect& r) {
    // Spares the common case, a write that misses the uploads, from rebuilding the whole list.
    if (std::none_of(pack.uploads.begin(), pack.uploads.end(),
                     [&](const TexPackUpload& u) { return texpack_meets(u.rect, r); }))
        return false;
    // Survivors and pieces are added in the old order, so the back of the list remains the most
    // recent upload, which joining in texpack_track_upload relies on.
    std::vector<TexPackUpload> kept;
    bool changed = false;
    for (const TexPackUpload& u : pack.uploads) {
        if (!texpack_meets(u.rect, r)) {
            if (kept.size() < kMaxUploads)
                kept.push_back(u);
            else
                changed = true;
            // An upload lost to the size limit also counts as a change, because its source may now
            // have no user and need retiring.
            continue;
        }
        changed = true;
        const TexPackRect& a = u.rect;
        const bool covered = r.x <= a.x && r.y <= a.y && r.x + r.width >= a.x + a.width &&
                             r.y + r.height >= a.y + a.height;
        // With MaxVRAMWriteSplits at its default of 0, any overlap drops the whole upload. The
        // room test admits a split at 8188 kept entries at most, so four pieces end exactly at
        // 8192.
        if (u.splits >= pack.config.MaxVRAMWriteSplits || covered ||
            kept.size() >= kMaxUploads - kSplitRoom)
            continue;
        // Top and bottom bound the rows shared with the cut. For an upload at 0,0 of 100x100 cut
        // by 20,30 of 40x10, they are 30 and 40, and right is 60. The pieces are 100x30 above,
        // 100x60 below, 20x10 on the left and 40x10 on the right: 9600 words, the original less
        // the 400 cut out.
        const uint32_t top = std::max(a.y, r.y), bottom = std::min(a.y + a.height, r.y + r.height);
        const uint32_t right = std::min(a.x + a.width, r.x + r.width);
        const uint32_t splits = u.splits + 1;
        // Pieces share the original source, whose rectangle still describes the full capture. A
        // piece's place in the snapshot is therefore its position minus the source's.
        if (a.y < r.y) kept.push_back({u.source, {a.x, a.y, a.width, r.y - a.y}, splits});
        if (a.y + a.height > bottom)
            kept.push_back({u.source, {a.x, bottom, a.width, a.y + a.height - bottom}, splits});
        if (a.x < r.x) kept.push_back({u.source, {a.x, top, r.x - a.x, bottom - top}, splits});
        if (a.x + a.width > right)
            kept.push_back({u.source, {right, top, a.x + a.width - right, bottom - top}, splits});
    }
    pack.uploads = std::move(kept);
    return changed;
}

// Only uploads and page sources hold references to sources, so only their removal sets the flag
// that leads to a retire sweep. Hashes and cached matches are dropped without setting it.
void apply_piece(TexPack& pack, const TexPackRect& r, bool& changed) {
    changed |= cut_uploads(pack, r);
    const size_t pages = pack.page_sources.size();
    std::erase_if(pack.page_sources,
                  [&](const TexPackPageSource& p) { return page_source_meets(p, r); });
    changed |= pack.page_sources.size() != pages;
    std::erase_if(pack.rect_hashes, [&](const TexPackRectHash& h) {
        return texpack_meets({h.x, h.y, h.width, h.height}, r);
    });
    std::erase_if(pack.match_cache,
                  [&](const TexPackMatchCache& c) { return cache_record_meets(c, r); });
}

// The whole VRAM must be present, because capture computes row offsets from its start and checks
// no bounds itself.
bool vram_ok(const uint16_t* vram, size_t vram_words) {
    return vram != nullptr && vram_words >= kTexPackVramWords;
}

bool inside_vram(unsigned x, unsigned y, unsigned width, unsigned height) {
    return width != 0 && height != 0 && x + width <= kTexPackVramWidth &&
           y + height <= kTexPackVramHeight;
}

bool contains(const TexPackRect& outer, const TexPackRect& inner) {
    return outer.x <= inner.x && outer.y <= inner.y &&
           outer.x + outer.width >= inner.x + inner.width &&
           outer.y + outer.height >= inner.y + inner.height;
}

// Appends an upload of a fresh capture; false when the capture failed.
bool append_capture(TexPack& pack, const TexPackRect& capture, const TexPackRect& rect,
                    uint32_t splits, const uint16_t* vram) {
    // Capturing can evict other sources and erase their uploads, so callers must not hold
    // references into the upload list across this call.
    TexPackSourceRef source = texpack_capture_source(pack, capture, vram, kTexPackUpload);
    if (!source) return false;
    pack.uploads.push_back({std::move(source), rect, splits});
    return true;
}

} // namespace

TexPackSourceRef texpack_capture_source(TexPack& pack, const TexPackRect& rect,
                                        const uint16_t* vram, uint8_t kind) {
    const uint64_t bytes = uint64_t{rect.width} * rect.height * 2;
    // Tested before any eviction, so a rectangle that could never fit does not cost the pack its
    // existing snapshots.
    if (bytes > pack.snapshot_budget) {
        pack.dump_error = kSnapshotTooLarge;
        return nullptr;
    }
    while (true) {
        // The upload count is tested here too because append_capture adds an entry straight after
        // a successful capture and makes no check of its own.
        if (pack.snapshot_bytes + bytes <= pack.snapshot_budget &&
            pack.uploads.size() < kMaxUploads && pack.sources.size() < kMaxSources) {
            auto source = std::make_shared<TexPackSource>();
            source->rect = rect;
            source->owner = &pack;
            source->kind = kind;
            source->pixels.resize(size_t{rect.width} * rect.height);
            // Rows are packed without the VRAM stride, so the hash depends on the pixels and the
            // order of the words, not on where the rectangle lies.
            for (uint32_t row = 0; row < rect.height; ++row)
                std::copy_n(vram + size_t{rect.y + row} * kTexPackVramWidth + rect.x, rect.width,
                            source->pixels.begin() + size_t{row} * rect.width);
            source->hash = texpack_hash_words_le(source->pixels.data(), source->pixels.size());
            pack.snapshot_bytes += bytes;
            pack.sources.push_back(source);
            return source;
        }
        if (pack.sources.empty()) return nullptr;
        // This reference keeps the source alive until its bytes have been subtracted, after its
        // users and its place in the deque are gone.
        const TexPackSourceRef oldest = pack.sources.front();
        // If the oldest source cannot be finalized the capture is given up, not the source, so its
        // observations stay available for a later attempt.
        if (!texpack_finalize_source(pack, *oldest, false)) return nullptr;
        drop_source_users(pack, oldest.get());
        pack.snapshot_bytes -= source_bytes(*oldest);
        pack.sources.pop_front();
        // Cached matches may have been found through the evicted source, so none are kept.
        pack.match_cache.clear();
    }
}

void texpack_invalidate(TexPack* pack, unsigned x, unsigned y, unsigned width, unsigned height) {
    // Sizes count modulo 65536, so a width of 65536 becomes 0 and the call does nothing.
    width &= 0xFFFFu;
    height &= 0xFFFFu;
    if (pack == nullptr || width == 0 || height == 0) return;
    // A size beyond VRAM wraps onto itself and would yield overlapping pieces, so all tracking is
    // reset. A size equal to VRAM still takes the normal path.
    if (width > kTexPackVramWidth || height > kTexPackVramHeight) {
        texpack_reset_tracking(pack);
        return;
    }
    x %= kTexPackVramWidth;
    y %= kTexPackVramHeight;
    // A rectangle crossing the right or bottom edge wraps to the other side as up to four pieces.
    // If VRAM is 1024 words wide, x 1000 with width 50 gives columns 1000 to 1023 and 0 to 25.
    // Without wrapping, the last three pieces have a zero side and are skipped.
    const uint32_t w1 = std::min(width, kTexPackVramWidth - x);
    const uint32_t h1 = std::min(height, kTexPackVramHeight - y);
    const TexPackRect pieces[] = {{x, y, w1, h1},
                                  {0, y, width - w1, h1},
                                  {x, 0, w1, height - h1},
                                  {0, 0, width - w1, height - h1}};
    bool any = false;
    for (const TexPackRect& r : pieces)
        any |= r.width != 0 && r.height != 0 && anything_meets(*pack, r);
    if (!any) return;
    // Raised before the lists are edited, so the new revision is visible even if an allocation
    // fails halfway.
    ++pack->revision;
    try {
        bool changed = false;
        for (const TexPackRect& r : pieces)
            if (r.width != 0 && r.height != 0) apply_piece(*pack, r, changed);
        if (changed) retire_unused(*pack);
    } catch (...) {
        pack->match_cache.clear();
    }
}

int texpack_track_upload(TexPack* pack, unsigned x, unsigned y, unsigned width, unsigned height,
                         const uint16_t* vram, size_t vram_words) {
    if (pack == nullptr) return 0;
    // Runs before the arguments are checked: even an upload that is then refused has overwritten
    // VRAM, and the old tracking there no longer holds. The capture below reads the new pixels
    // from vram, so they must already be written.
    texpack_invalidate(pack, x, y, width, height);
    width &= 0xFFFFu;
    height &= 0xFFFFu;
    if (!vram_ok(vram, vram_words) || !inside_vram(x, y, width, height)) return 0;
    try {
        const TexPackRect rect{x, y, width, height};
        bool tracked = false;
        if (!pack->uploads.empty()) {
            const TexPackUpload& newest = pack->uploads.back();
            // Copied by value because the upload, and possibly its source, is gone by the time the
            // joined rectangle is built.
            const TexPackRect l = newest.source->rect;
            const TexPackConfig& c = pack->config;
            const bool fresh = newest.splits == 0 && !newest.source->used;
            // Joins an upload that continues the previous one, as when an image arrives in strips:
            // 64x1 at 320,0 followed by 64x1 at 320,1 becomes 64x2 at 320,0. The limit applies to
            // the new strip, not the joined size, and the default of 0 turns joining off. A split
            // or already used upload is left alone.
            const bool below = x == l.x && width == l.width &&
                               height <= c.MaxVRAMWriteCoalesceHeight && y == l.y + l.height;
            const bool beside = y == l.y && height == l.height &&
                                width <= c.MaxVRAMWriteCoalesceWidth && x == l.x + l.width;
            if (fresh && (below || beside)) {
                // The earlier strip is released first so that its bytes do not count against the
                // larger capture. Its pixels are read again from VRAM as part of the joined
                // rectangle.
                pack->uploads.pop_back();
                retire_unused(*pack);
                const TexPackRect joined{l.x, l.y, below ? l.width : l.width + width,
                                         below ? l.height + height : l.height};
                if (!append_capture(*pack, joined, joined, 0, vram)) return 0;
                tracked = true;
            }
        }
        if (!tracked && !append_capture(*pack, rect, rect, 0, vram)) return 0;
        pack->match_cache.clear();
        return 1;
    } catch (...) {
        return 0;
    }
}

int texpack_begin_copy(TexPack* pack, unsigned src_x, unsigned src_y, unsigned dst_x,
                       unsigned dst_y, unsigned width, unsigned height, const uint16_t* vram,
                       size_t vram_words) {
    if (pack == nullptr || !vram_ok(vram, vram_words)) return 0;
    // Discards what a begin without a matching end left behind.
    pack->copy_updates.clear();
    pack->copy_pending = false;
    width &= 0xFFFFu;
    height &= 0xFFFFu;
    if (!inside_vram(src_x, src_y, width, height) || !inside_vram(dst_x, dst_y, width, height)) {
        // A copy that leaves VRAM is not followed, but its destination is still invalidated, with
        // wrapping.
        texpack_invalidate(pack, dst_x, dst_y, width, height);
        return 0;
    }
    const TexPackRect dst{dst_x, dst_y, width, height};
    try {
        if (pack->config.ConvertCopiesToWrites != 0) {
            for (const TexPackUpload& u : pack->uploads) {
                if (!texpack_meets(u.rect, dst)) continue;
                // Finalized before the copy runs, so the dumps are made while the snapshot and its
                // observations still belong together.
                if (!texpack_finalize_source(*pack, *u.source, false)) return 0;
                // Only an upload that encloses the whole destination is remembered for recapture.
                // One that is partly overlapped goes through the usual splitting.
                if (contains(u.rect, dst))
                    pack->copy_updates.push_back({u.source->rect, u.rect, u.splits});
            }
            // Removed before the invalidation below, which would otherwise cut these uploads into
            // pieces that end_copy then duplicates.
            std::erase_if(pack->uploads,
                          [&](const TexPackUpload& u) { return contains(u.rect, dst); });
        }
        texpack_invalidate(pack, dst_x, dst_y, width, height);
        pack->pending_copy = dst;
        // Set last, so texpack_end_copy acts only on a begin that went all the way through.
        pack->copy_pending = true;
        return 1;
    } catch (...) {
        pack->copy_updates.clear();
        return 0;
    }
}

int texpack_end_copy(TexPack* pack, const uint16_t* vram, size_t vram_words) {
    if (pack == nullptr || !vram_ok(vram, vram_words) || !pack->copy_pending) return 0;
    // Cleared before any work, so one begin allows one end at most, even when a capture fails.
    pack->copy_pending = false;
    try {
        for (const TexPackCopyUpdate& update : pack->copy_updates) {
            // Recaptures the full area of the former source, now with the copied pixels, and
            // restores the upload's own rectangle and split count. Copying thus uses up none of
            // the allowed splits.
            if (!append_capture(*pack, update.capture, update.rect, update.splits, vram)) {
                pack->copy_updates.clear();
                return 0;
            }
        }
    } catch (...) {
        pack->copy_updates.clear();
        return 0;
    }
    pack->copy_updates.clear();
    pack->match_cache.clear();
    ++pack->revision;
    return 1;
}

void texpack_reset_tracking(TexPack* pack) {
    if (pack == nullptr) return;
    // Flushed while the sources still exist, since their observations are what the dumps are made
    // from.
    const bool flushed = texpack_flush_dumps(pack, nullptr, 0) == 1;
    pack->uploads.clear();
    pack->page_sources.clear();
    pack->copy_updates.clear();
    pack->copy_pending = false;
    // After a failed flush the sources stay, with their bytes counted but no users, so later
    // sweeps or evictions can try to finalize them again.
    if (flushed) {
        pack->sources.clear();
        pack->snapshot_bytes = 0;
        pack->observation_count = 0;
    }
    pack->rect_hashes.clear();
    pack->match_cache.clear();
    ++pack->revision;
}

int texpack_copy_tracking(TexPack* dst, TexPack* src) {
    if (dst == nullptr || src == nullptr) return 0;
    if (dst == src) return 1;
    try {
        // The new state is built in local containers, and the lists of dst are replaced only after
        // the budget check and the flush succeed.
        const bool same_root = dst->root == src->root;
        std::unordered_map<const TexPackSource*, TexPackSourceRef> clones;
        std::deque<TexPackSourceRef> sources;
        uint64_t bytes = 0, observations = 0;
        auto clone = [&](const TexPackSourceRef& s) {
            // Looked up by source address, so split uploads sharing one snapshot share one clone
            // too and its bytes are counted once. Sources without an upload or page source are not
            // carried over.
            auto& slot = clones[s.get()];
            if (slot) return slot;
            slot = std::make_shared<TexPackSource>(*s);
            slot->owner = dst;
            // Under another root the dumps already made for src do not exist, so a clone with
            // observations is marked as having work to do.
            if (!same_root && !slot->observations.empty()) slot->dirty = true;
            sources.push_back(slot);
            bytes += source_bytes(*slot);
            observations += slot->observations.size();
            return slot;
        };
        std::vector<TexPackUpload> uploads;
        for (const TexPackUpload& u : src->uploads)
            uploads.push_back({clone(u.source), u.rect, u.splits});
        std::vector<TexPackPageSource> pages;
        for (const TexPackPageSource& p : src->page_sources)
            pages.push_back({clone(p.source), p.mode, p.clut_x, p.clut_y});
        // Nothing is evicted to make the copy fit: a destination with too small a budget refuses
        // it and keeps its own tracking.
        if (bytes > dst->snapshot_budget) return 0;
        // The sources of dst are about to be replaced, so their pending dumps must be written
        // first.
        if (texpack_flush_dumps(dst, nullptr, 0) != 1) return 0;
        dst->uploads = std::move(uploads);
        dst->page_sources = std::move(pages);
        dst->sources = std::move(sources);
        dst->snapshot_bytes = bytes;
        dst->observation_count = observations;
        // Both packs then point at the same history object, so a name dumped through one is known
        // to the other.
        if (same_root) dst->dump_history = src->dump_history;
        dst->copy_updates.clear();
        dst->copy_pending = false;
        dst->rect_hashes.clear();
        dst->match_cache.clear();
        ++dst->revision;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Returns the full count even when out is null or capacity is smaller, so a caller can ask for the
// size first. Entries come in tracking order.
size_t texpack_list_uploads(const TexPack* pack, TexPackUploadInfo* out, size_t capacity) {
    if (pack == nullptr) return 0;
    for (size_t i = 0; i < pack->uploads.size() && i < capacity && out != nullptr; ++i) {
        const TexPackUpload& u = pack->uploads[i];
        out[i] = {u.rect.x, u.rect.y, u.rect.width, u.rect.height, u.splits};
    }
    return pack->uploads.size();
}
