/*
 * Decoded images live in a map keyed by entry id, and an item goes from queued through decoding to
 * ready or failed. A request adds the item and queues its id, the pack's worker thread reads and
 * decodes the file with the lock released, and a later acquire lends the pixels out through a
 * shared reference. The same thread writes queued dumps, which go ahead of decodes. Preloading
 * bypasses the worker and pins its results, whose bytes count against the caller's cap rather than
 * the decode budget. The worker's lock guards the map, the queues and the counters.
 */
#include "content/texpack_decode.h"

#include "content/content_file.h"
#include "content/texpack_state.h"
#include "content/texpreload.h"
#include "content/texture_image.h"
#include "platform/platform_thread.h"

#include <atomic>
#include <new>

namespace {

constexpr size_t kMaxRequests = 32;
constexpr size_t kMaxUnpinnedItems = 512;
constexpr const char* kWorkerName = "fenwarp-texpack";

uint64_t image_bytes(const TexPackImage& image) {
    return uint64_t{image.width} * image.height * 4;
}

// Decodes read bytes within the budget; null when the gate refuses them.
TexPackImageRef decode_bytes(const std::vector<uint8_t>& bytes, uint64_t budget) {
    DecodedTextureImage decoded;
    std::string error;
    if (!texture_image_decode(bytes.data(), bytes.size(), budget, &decoded, &error)) return nullptr;
    auto image = std::make_shared<TexPackImage>();
    image->width = decoded.width;
    image->height = decoded.height;
    image->pixels = std::move(decoded.pixels);
    return image;
}

// Evicts the least recently used ready item that is not pinned; false when there is none.
bool evict_one_locked(TexPackWorker& w) {
    auto victim = w.decodes.end();
    for (auto it = w.decodes.begin(); it != w.decodes.end(); ++it) {
        if (it->second.state != kTexPackReady || it->second.pinned) continue;
        if (victim == w.decodes.end() || it->second.last_use < victim->second.last_use) victim = it;
    }
    if (victim == w.decodes.end()) return false;
    w.decoded_bytes -= image_bytes(*victim->second.image);
    ++w.decode_evictions;
    w.decodes.erase(victim);
    return true;
}

// Settles a finished decode: a null image marks the item failed, otherwise older images are
// evicted until the new one fits. With a budget of 100 bytes, 80 in use and a 36-byte image,
// eviction goes on until at most 64 are in use. If nothing evictable is left and it still does not
// fit, the item fails, and later requests get -1 while it stays in the map.
void store_decoded_locked(TexPackWorker& w, uint64_t id, TexPackImageRef image) {
    const auto it = w.decodes.find(id);
    if (it == w.decodes.end()) return;
    TexPackDecode& item = it->second;
    if (!image) {
        item.state = kTexPackFailed;
        return;
    }
    const uint64_t b = image_bytes(*image);
    while (w.decoded_bytes + b > w.decode_budget && evict_one_locked(w)) {
    }
    if (w.decoded_bytes + b > w.decode_budget) {
        item.state = kTexPackFailed;
        return;
    }
    w.decoded_bytes += b;
    item.image = std::move(image);
    item.state = kTexPackReady;
    ++w.use_tick;
    ++w.decoded_images;
    item.last_use = w.use_tick;
}

// Expects a non-empty queue and the lock held, and returns with it held again. The lock is open
// during reading and decoding so that drawing threads are not blocked.
void decode_request(TexPackWorker& w, std::unique_lock<std::mutex>& lk) {
    const uint64_t id = w.requests.front();
    w.requests.pop_front();
    const auto it = w.decodes.find(id);
    if (it == w.decodes.end()) return;
    it->second.state = kTexPackDecoding;
    // Path and budget are copied because the map must not be touched once the lock is released.
    // The budget may change meanwhile, so the store checks the current one again.
    const std::string path = it->second.path;
    const uint64_t budget = w.decode_budget;
    lk.unlock();
    TexPackImageRef image;
    try {
        std::vector<uint8_t> bytes;
        if (content_file_read(path, &bytes)) image = decode_bytes(bytes, budget);
    } catch (...) {
        image = nullptr;
    }
    lk.lock();
    store_decoded_locked(w, id, std::move(image));
}

// Takes the oldest dump and writes it with the lock released. `busy` covers the time when the dump
// has left the queue but is not on disk yet, so an empty queue alone does not mean the work is
// done.
void write_dump(TexPackWorker& w, std::unique_lock<std::mutex>& lk) {
    TexPackDump dump = std::move(w.dumps.front());
    w.dumps.pop_front();
    w.busy = true;
    lk.unlock();
    // The pop has freed a queue slot that a waiting queue_dump may need. The bytes are given back
    // after the write, as the image stays in memory until then.
    w.wake.notify_all();
    const std::string failure = texpack_write_dump(dump);
    lk.lock();
    if (!failure.empty()) w.error = failure;
    w.queued_dump_bytes -= image_bytes(*dump.image);
    w.busy = false;
    lk.unlock();
    w.wake.notify_all();
    lk.lock();
}

// The worker thread: dumps first, then decode requests; on stop it still writes every queued dump
// and drops the undecoded requests.
void worker_main(TexPackWorker* w) {
    platform_thread_set_name(kWorkerName);
    platform_thread_set_priority(PlatformThreadPriority::BelowNormal);
    std::unique_lock<std::mutex> lk(w->lock);
    while (true) {
        w->wake.wait(lk, [&] { return w->stop || !w->requests.empty() || !w->dumps.empty(); });
        // Dumps are tested before `stop`, so a stop with three dumps and five requests queued
        // writes the three and then returns.
        if (!w->dumps.empty())
            write_dump(*w, lk);
        else if (w->stop)
            return;
        else
            decode_request(*w, lk);
    }
}

} // namespace

// Callers hold the worker's lock, so the joinable test cannot let two of them start a thread each.
// The thread keeps a pointer to the pack's worker, which must stay in place while it runs.
void texpack_start_worker_locked(TexPack& pack) {
    if (!pack.worker.thread.joinable()) pack.worker.thread = std::thread(worker_main, &pack.worker);
}

int texpack_request_decode(TexPack* pack, uint64_t entry_id) {
    // Ids are one-based: id 1 is entries[0], and 0 is never valid.
    if (pack == nullptr || entry_id == 0 || entry_id > pack->entries.size() ||
        pack->entries[entry_id - 1].ambiguous)
        return -1;
    TexPackWorker& w = pack->worker;
    try {
        std::unique_lock<std::mutex> lk(w.lock);
        const auto found = w.decodes.find(entry_id);
        // Known items are answered before the budget test, so preloaded images stay available with
        // a budget of 0. Asking also refreshes last_use and thus delays eviction.
        if (found != w.decodes.end()) {
            found->second.last_use = ++w.use_tick;
            switch (found->second.state) {
            case kTexPackReady:
                return 1;
            case kTexPackFailed:
                return -1;
            default:
                return 0;
            }
        }
        if (w.decode_budget == 0) return -1;
        if (w.requests.size() >= kMaxRequests) return 0;
        // Failed items take up places here too, and dropping one lets its entry be tried again.
        // Queued and decoding items are passed over, since the worker still looks them up by id;
        // if there are no others the caller gets 0.
        if (w.decodes.size() - w.pinned_count >= kMaxUnpinnedItems) {
            auto victim = w.decodes.end();
            for (auto it = w.decodes.begin(); it != w.decodes.end(); ++it) {
                const TexPackDecode& d = it->second;
                if (d.pinned || (d.state != kTexPackReady && d.state != kTexPackFailed)) continue;
                if (victim == w.decodes.end() || d.last_use < victim->second.last_use) victim = it;
            }
            if (victim == w.decodes.end()) return 0;
            if (victim->second.state == kTexPackReady)
                w.decoded_bytes -= image_bytes(*victim->second.image);
            w.decodes.erase(victim);
        }
        // Started before the item is inserted: if thread creation throws, no item is left behind
        // waiting for a worker.
        texpack_start_worker_locked(*pack);
        TexPackDecode item;
        item.path = pack->entries[entry_id - 1].path;
        w.decodes.emplace(entry_id, std::move(item));
        w.requests.push_back(entry_id);
        lk.unlock();
        w.wake.notify_one();
        return 0;
    } catch (...) {
        return -1;
    }
}

int texpack_acquire_decoded(TexPack* pack, uint64_t entry_id, TexPackPixels* out) {
    if (out == nullptr) return -1;
    *out = TexPackPixels{};
    if (pack == nullptr) return -1;
    TexPackWorker& w = pack->worker;
    std::lock_guard<std::mutex> lk(w.lock);
    const auto found = w.decodes.find(entry_id);
    if (found == w.decodes.end()) return 0;
    TexPackDecode& item = found->second;
    if (item.state == kTexPackFailed) return -1;
    if (item.state != kTexPackReady) return 0;
    // The handle is a heap copy of the shared reference, so the pixels outlive eviction of the
    // item until the release deletes it.
    auto* holder = new (std::nothrow) TexPackImageRef(item.image);
    if (holder == nullptr) return -1;
    item.last_use = ++w.use_tick;
    out->pixels = item.image->pixels.data();
    out->width = item.image->width;
    out->height = item.image->height;
    out->stride = item.image->width * 4;
    out->handle = holder;
    return 1;
}

// Deletes the reference taken by the acquire and clears the struct, so a second call, or one after
// a failed acquire, deletes null and does nothing.
void texpack_pixels_release(TexPackPixels* pixels) {
    if (pixels == nullptr) return;
    delete static_cast<TexPackImageRef*>(pixels->handle);
    *pixels = TexPackPixels{};
}

void texpack_set_decode_budget(TexPack* pack, uint64_t bytes) {
    if (pack == nullptr) return;
    TexPackWorker& w = pack->worker;
    std::lock_guard<std::mutex> lk(w.lock);
    w.decode_budget = bytes;
    while (w.decoded_bytes > w.decode_budget && evict_one_locked(w)) {
    }
}

namespace {

enum class Loaded : uint8_t { No, OverBudget, Yes };

struct PreloadItem {
    uint64_t id = 0;
    std::string path;
    Loaded status = Loaded::No;
    TexPackImageRef image;
};

// One preload body: read, probe, reserve within the shared budget, decode.
void preload_one(PreloadItem& item, uint64_t budget, uint64_t room,
                 std::atomic<uint64_t>& reserved) {
    std::vector<uint8_t> bytes;
    if (!content_file_read(item.path, &bytes)) return;
    TextureImageProbe probe;
    std::string error;
    if (!texture_image_probe(bytes.data(), bytes.size(), budget, &probe, &error)) return;
    const uint64_t b = uint64_t{probe.width} * probe.height * 4;
    // Claims b bytes of the room shared by the preload threads; a failed exchange reloads `now`
    // and the test runs again. With room 100 and 60 reserved, two threads wanting 30 each end as
    // one at 90 and one over budget.
    uint64_t now = reserved.load();
    do {
        if (now + b > room) {
            item.status = Loaded::OverBudget;
            return;
        }
    } while (!reserved.compare_exchange_weak(now, now + b));
    try {
        // The decode gets just the reserved size as its budget, and a result of another size is
        // dropped so that reservations match the bytes kept.
        TexPackImageRef image = decode_bytes(bytes, b);
        if (!image || image->pixels.size() != b) {
            reserved.fetch_sub(b);
            return;
        }
        item.image = std::move(image);
        item.status = Loaded::Yes;
    } catch (...) {
        reserved.fetch_sub(b);
        throw;
    }
}

} // namespace

int texpack_preload(TexPack* pack, uint64_t cap_bytes, unsigned workers,
                    TexPackPreloadStats* stats) {
    TexPackPreloadStats local;
    TexPackPreloadStats& st = stats != nullptr ? *stats : local;
    st = TexPackPreloadStats{};
    if (pack == nullptr) return -1;
    TexPackWorker& w = pack->worker;
    try {
        std::vector<PreloadItem> work;
        uint64_t budget = 0, pinned = 0;
        uint32_t resident = 0;
        {
            std::lock_guard<std::mutex> lk(w.lock);
            budget = w.decode_budget;
            for (const auto& [id, item] : w.decodes)
                if (item.pinned) pinned += image_bytes(*item.image);
            for (size_t i = 0; i < pack->entries.size(); ++i) {
                if (pack->entries[i].ambiguous) continue;
                ++st.candidates;
                const auto found = w.decodes.find(i + 1);
                if (found != w.decodes.end() && found->second.pinned)
                    ++resident;
                else
                    work.push_back({i + 1, pack->entries[i].path, Loaded::No, nullptr});
            }
            st.resident = resident;
            st.resident_bytes = pinned;
            // Also keeps the unsigned subtraction for `room` from wrapping.
            if (cap_bytes < pinned) {
                st.not_loaded = st.candidates - resident;
                return -1;
            }
        }
        std::atomic<uint64_t> reserved{0};
        const uint64_t room = cap_bytes - pinned;
        // Runs without the lock; each body writes to its own element of `work`, which is not
        // resized meanwhile.
        st.errors = static_cast<uint32_t>(psx_texpreload::run(
            work.size(), workers, [&](size_t i) { preload_one(work[i], budget, room, reserved); }));
        std::lock_guard<std::mutex> lk(w.lock);
        for (PreloadItem& item : work) {
            if (item.status == Loaded::OverBudget) ++st.over_budget;
            if (item.status != Loaded::Yes) continue;
            const auto found = w.decodes.find(item.id);
            // The worker will still store into a queued or decoding item and add its bytes to
            // decoded_bytes, so pinning it here would break the accounting. It counts as not
            // loaded this time.
            if (found != w.decodes.end() &&
                (found->second.pinned || found->second.state == kTexPackQueued ||
                 found->second.state == kTexPackDecoding))
                continue;
            TexPackDecode& d = w.decodes[item.id];
            // An unpinned ready image leaves the evictable total when the pinned one takes its
            // place.
            if (d.state == kTexPackReady && d.image) w.decoded_bytes -= image_bytes(*d.image);
            const uint64_t b = image_bytes(*item.image);
            d.state = kTexPackReady;
            d.path = item.path;
            d.image = std::move(item.image);
            d.pinned = true;
            d.last_use = ++w.use_tick;
            ++w.pinned_count;
            ++w.decoded_images;
            ++resident;
            pinned += b;
        }
        st.resident = resident;
        st.not_loaded = st.candidates - st.over_budget - resident;
        st.resident_bytes = pinned;
        return resident == st.candidates ? 1 : 0;
    } catch (...) {
        return -1;
    }
}
