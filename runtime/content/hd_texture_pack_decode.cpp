// Decode cache of the hash-named pack: matched images decode on the pack's own worker thread within
// a byte budget (least recently used evicted first) and are lent by shared ownership; preloading
// decodes up to a cap on several threads and pins what it loads.
#include "content/hd_texture_pack_state.h"

#include "content/content_file.h"
#include "content/texpreload.h"
#include "content/texture_image.h"
#include "platform/platform_thread.h"

#include <stb/stb_image.h>

#include <atomic>
#include <climits>
#include <new>

namespace {

// Limits how many keys may wait in the queue, not how many images may be cached.
constexpr size_t kMaxQueued = 32;
constexpr uint64_t kBytesPerPixel = 4;
constexpr int kChannels = 4;
constexpr const char* kWorkerName = "hd-decode";

// The header's size when it is positive and its RGBA bytes fit `budget`.
bool header_fits(const std::vector<uint8_t>& bytes, uint64_t budget, int* w, int* h) {
    int channels = 0;
    // The decoder takes its length as int, so a larger file is refused before the cast could
    // change its size.
    if (bytes.size() > static_cast<size_t>(INT_MAX) ||
        !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), w, h, &channels))
        return false;
    // The signs are checked before the casts to unsigned. The product then cannot overflow: two
    // sides of 2^31 - 1 at 4 bytes a pixel still stay below 2^64.
    return *w > 0 && *h > 0 &&
           uint64_t(static_cast<unsigned>(*w)) * static_cast<unsigned>(*h) * kBytesPerPixel <=
               budget;
}

// Decodes to RGBA of the header's size; null when the decoder fails or disagrees.
HdDecodedImageRef decode(const std::vector<uint8_t>& bytes, int w, int h) {
    int dw = 0;
    int dh = 0;
    int channels = 0;
    stbi_uc* raw = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &dw, &dh,
                                         &channels, kChannels);
    if (raw == nullptr) return nullptr;
    HdDecodedImageRef result;
    // The copy may throw while the decoder's buffer is still held. Catching here lets the single
    // stbi_image_free below run on every path.
    try {
        // The budget was checked against the header's size, so an image that decodes to another
        // size is dropped instead of being counted wrongly.
        if (dw == w && dh == h) {
            auto image = std::make_shared<HdDecodedImage>();
            image->width = static_cast<uint32_t>(w);
            image->height = static_cast<uint32_t>(h);
            image->pixels.assign(raw,
                                 raw + uint64_t(image->width) * image->height * kBytesPerPixel);
            result = std::move(image);
        }
    } catch (...) {
        result = nullptr;
    }
    stbi_image_free(raw);
    return result;
}

// Gives the same figure header_fits tested, so 512 x 256 counts as 524288 bytes.
uint64_t pixel_bytes(const HdDecodedImage& image) {
    return uint64_t{image.width} * image.height * kBytesPerPixel;
}

// Makes space for `room` more bytes; the caller must hold the cache lock. With a budget of 100, 90
// used and room 20, it evicts until at most 80 are used. It may give up early, so a caller that
// adds an image has to test the total again.
void evict_locked(HdDecodeCache& cache, uint64_t room) {
    while (cache.budget < cache.used_bytes + room) {
        auto victim = cache.items.end();
        for (auto it = cache.items.begin(); it != cache.items.end(); ++it) {
            // Queued and decoding items hold no pixels yet and belong to the worker, failed ones
            // free nothing, and preloaded ones are not part of used_bytes.
            if (it->second.state != kHdReady || it->second.preloaded) continue;
            if (victim == cache.items.end() || it->second.last_use < victim->second.last_use)
                victim = it;
        }
        if (victim == cache.items.end()) return;
        cache.used_bytes -= victim->second.bytes;
        // Only the cache's reference goes away. Pixels still lent through a handle live until that
        // handle is released, and a later request for the key queues it anew.
        cache.items.erase(victim);
    }
}

// Holds the lock except while it reads and decodes a file, so requests and lookups are not blocked
// by the slow part. Each key ends as ready or failed, and a failed one is not tried again by
// requests.
void decode_worker(HdDecodeCache* cache) {
    platform_thread_set_name(kWorkerName);
    platform_thread_set_priority(PlatformThreadPriority::BelowNormal);
    std::unique_lock<std::mutex> lock(cache->lock);
    for (;;) {
        // Tested before the queue, so on stop the keys still waiting are left undecoded.
        if (cache->stop) return;
        if (cache->queue.empty()) {
            // The wait has no condition of its own; going round the loop tests stop and the queue
            // again, which also covers a wake-up without cause.
            cache->wake.wait(lock);
            continue;
        }
        const uint64_t key = cache->queue.front();
        cache->queue.pop_front();
        auto it = cache->items.find(key);
        if (it == cache->items.end()) continue;
        it->second.state = kHdDecoding;
        // Path and budget are copied because the item and the budget may only be read under the
        // lock, which is about to be released.
        const std::string path = it->second.path;
        const uint64_t budget = cache->budget;
        lock.unlock();
        HdDecodedImageRef image;
        try {
            std::vector<uint8_t> bytes;
            int w = 0;
            int h = 0;
            if (content_file_read(path, &bytes) && header_fits(bytes, budget, &w, &h))
                image = decode(bytes, w, h);
        } catch (...) {
            image = nullptr;
        }
        lock.lock();
        // The map may have changed while unlocked, and an insertion can invalidate the old
        // iterator, so the key is looked up again.
        it = cache->items.find(key);
        if (it == cache->items.end()) continue;
        HdDecodeItem& item = it->second;
        const uint64_t size = image ? pixel_bytes(*image) : 0;
        // The budget may have been lowered during the decode. An image larger than the whole
        // budget must not push out others, since it could not be kept anyway.
        if (image && size <= cache->budget) evict_locked(*cache, size);
        // Eviction can stop without enough room, hence this second test. An image that does not
        // fit is marked failed just like an unreadable file.
        if (image && cache->used_bytes + size <= cache->budget) {
            item.image = std::move(image);
            item.bytes = size;
            item.last_use = ++cache->use_tick;
            item.state = kHdReady;
            cache->used_bytes += size;
        } else {
            item.state = kHdFailed;
        }
    }
}

// One preload job. Each index is handled by one call, which writes only its own element, so the
// vector itself needs no lock while the workers run.
struct PreloadWork {
    uint64_t key = 0;
    std::string path;
    HdDecodedImageRef image;
    bool over_budget = false;
};

} // namespace

// Returns 1 when the image is ready, 0 when it is pending or should be asked for again, and -1
// when it cannot be had. It does not wait for the decode; the caller repeats the request and then
// takes the pixels with hd_texture_pack_acquire_decoded.
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t texture_hash,
                                   uint32_t palette_hash) {
    if (pack == nullptr || pack->entries.empty()) return -1;
    const uint64_t key = hd_texture_key(texture_hash, palette_hash);
    const HdEntry* entry = hd_texture_pack_entry(*pack, key);
    if (entry == nullptr || entry->ambiguous) return -1;
    HdDecodeCache& cache = pack->decode;
    std::unique_lock<std::mutex> lock(cache.lock);
    const auto it = cache.items.find(key);
    if (it != cache.items.end()) {
        if (it->second.state == kHdReady) {
            // A request counts as a use, so an image asked for regularly is among the last to be
            // evicted.
            it->second.last_use = ++cache.use_tick;
            return 1;
        }
        return it->second.state == kHdFailed ? -1 : 0;
    }
    // Tested after the lookup, so a zero budget stops new decodes but still reports preloaded
    // images as ready.
    if (cache.budget == 0) return -1;
    // Nothing is recorded for the key when the queue is full, so the same request can succeed
    // later.
    if (cache.queue.size() >= kMaxQueued) return 0;
    try {
        // The worker starts first: it waits for this lock, and a failed start changes nothing.
        if (!cache.worker_started) {
            cache.worker = std::thread(decode_worker, &cache);
            // Set only once the thread exists; if its constructor throws, the next request tries
            // to start it again.
            cache.worker_started = true;
        }
        HdDecodeItem item;
        item.path = entry->path;
        cache.items.emplace(key, std::move(item));
        cache.queue.push_back(key);
    } catch (...) {
        // If the push failed after the item was inserted, the item would stay queued for ever with
        // nobody to decode it, so it is removed again.
        if (cache.queue.empty() || cache.queue.back() != key) cache.items.erase(key);
        return 0;
    }
    // Unlocking first spares the worker from waking only to wait for this lock.
    lock.unlock();
    cache.wake.notify_one();
    return 0;
}

// Lends the pixels without copying them. Returns 1 with `out` filled, 0 when the image is not
// ready or was never requested, and -1 on failure; it starts no decode itself. Each successful
// call needs one hd_texture_pixels_release.
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t texture_hash,
                                    uint32_t palette_hash, HdTexturePixels* out) {
    if (out != nullptr) *out = HdTexturePixels{};
    if (pack == nullptr || out == nullptr) return -1;
    HdDecodeCache& cache = pack->decode;
    std::lock_guard<std::mutex> lock(cache.lock);
    const auto it = cache.items.find(hd_texture_key(texture_hash, palette_hash));
    if (it == cache.items.end()) return 0;
    if (it->second.state == kHdFailed) return -1;
    if (it->second.state != kHdReady || !it->second.image) return 0;
    // The handle is a shared reference on the heap, which keeps the pixels alive after an
    // eviction. The non-throwing new turns lack of memory into -1.
    auto* holder = new (std::nothrow) HdDecodedImageRef(it->second.image);
    if (holder == nullptr) return -1;
    it->second.last_use = ++cache.use_tick;
    const HdDecodedImage& image = **holder;
    *out = HdTexturePixels{image.pixels.data(), image.width, image.height,
                           static_cast<uint32_t>(image.width * kBytesPerPixel), holder};
    return 1;
}

// Clearing the struct after the delete makes a second release of the same struct harmless, as
// deleting null does nothing.
void hd_texture_pixels_release(HdTexturePixels* pixels) {
    if (pixels == nullptr) return;
    delete static_cast<HdDecodedImageRef*>(pixels->handle);
    *pixels = HdTexturePixels{};
}

void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes) {
    if (pack == nullptr) return;
    std::lock_guard<std::mutex> lock(pack->decode.lock);
    pack->decode.budget = bytes;
    // A smaller budget takes effect at once. Preloaded images stay, because they are neither
    // counted nor evicted.
    evict_locked(pack->decode, 0);
}

// Works in three steps: list the missing entries under the lock, decode them unlocked, then
// publish them under the lock. Returns 1 when each candidate is resident, 0 when some are not, and
// -1 on failure. A pack without candidates gives 1.
int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap_bytes, unsigned workers,
                            HdTexturePreloadStats* stats) {
    HdTexturePreloadStats local;
    HdTexturePreloadStats& st = stats != nullptr ? *stats : local;
    st = HdTexturePreloadStats{};
    if (pack == nullptr) return -1;
    HdDecodeCache& cache = pack->decode;
    try {
        uint64_t budget = 0;
        uint64_t pinned = 0;
        uint32_t preloaded = 0;
        std::vector<PreloadWork> work;
        {
            std::lock_guard<std::mutex> lock(cache.lock);
            // Here the decode budget only limits the size of a single image; the sum of all
            // preloaded images is held to cap_bytes.
            budget = cache.budget;
            for (const auto& [key, item] : cache.items)
                if (item.preloaded) pinned += item.bytes;
            for (const auto& [key, entry] : pack->entries) {
                if (entry.ambiguous) continue;
                ++st.candidates;
                const auto it = cache.items.find(key);
                if (it != cache.items.end() && it->second.preloaded)
                    ++preloaded;
                else
                    work.push_back(PreloadWork{key, entry.path, nullptr, false});
            }
            // Images pinned by an earlier call are not released to meet a smaller cap. This test
            // also keeps the subtraction for `remaining` from wrapping.
            if (pinned > cap_bytes) {
                st.resident = preloaded;
                st.not_loaded = st.candidates - preloaded;
                st.resident_bytes = pinned;
                return -1;
            }
        }
        const uint64_t remaining = cap_bytes - pinned;
        std::atomic<uint64_t> reserved{0};
        st.errors = static_cast<uint32_t>(psx_texpreload::run(work.size(), workers, [&](size_t i) {
            PreloadWork& item = work[i];
            uint64_t taken = 0;
            try {
                std::vector<uint8_t> bytes;
                int w = 0;
                int h = 0;
                if (!content_file_read(item.path, &bytes) || !header_fits(bytes, budget, &w, &h))
                    return;
                const uint64_t size =
                    uint64_t(static_cast<unsigned>(w)) * static_cast<unsigned>(h) * kBytesPerPixel;
                // Space is reserved before decoding, so threads together cannot pass the cap. With
                // 100 remaining and 70 reserved, an image of 40 is refused, while one of 30 still
                // fits. A failed exchange reloads `now`, so the limit is tested again with the
                // fresh value.
                uint64_t now = reserved.load();
                do {
                    if (now + size > remaining) {
                        item.over_budget = true;
                        return;
                    }
                } while (!reserved.compare_exchange_weak(now, now + size));
                taken = size;
                item.image = decode(bytes, w, h);
                if (!item.image) {
                    // A failed decode gives its bytes back, so later images can use them.
                    reserved.fetch_sub(taken);
                    taken = 0;
                }
            } catch (...) {
                if (taken != 0) reserved.fetch_sub(taken);
                item.image = nullptr;
                // Rethrown so that the runner sees the failure; its return value becomes
                // st.errors.
                throw;
            }
        }));
        std::lock_guard<std::mutex> lock(cache.lock);
        uint32_t published = 0;
        for (PreloadWork& item : work) {
            if (item.over_budget) ++st.over_budget;
            if (!item.image) continue;
            const auto it = cache.items.find(item.key);
            // The worker will still write its result into a queued or decoding item and add it to
            // used_bytes, so such an item must not be replaced here. It then counts as not loaded.
            if (it != cache.items.end() && (it->second.preloaded || it->second.state == kHdQueued ||
                                            it->second.state == kHdDecoding))
                continue;
            // The image the worker had cached is about to be replaced by a pinned one, so its
            // bytes leave the evictable total.
            if (it != cache.items.end() && it->second.state == kHdReady)
                cache.used_bytes -= it->second.bytes;
            HdDecodeItem& slot = cache.items[item.key];
            slot.state = kHdReady;
            slot.path = item.path;
            slot.bytes = pixel_bytes(*item.image);
            slot.image = std::move(item.image);
            slot.last_use = ++cache.use_tick;
            slot.preloaded = true;
            pinned += slot.bytes;
            ++published;
        }
        st.resident = preloaded + published;
        // Covers unreadable files, failed decodes and skipped items. Of 10 candidates with 2 over
        // the cap and 7 resident, 1 is not loaded.
        st.not_loaded = st.candidates - st.over_budget - st.resident;
        st.resident_bytes = pinned;
        return st.resident == st.candidates ? 1 : 0;
    } catch (...) {
        return -1;
    }
}
