// HD FMV replacement: pack start-up, the fingerprint search and tracking of the lookup, the decode
// slots and their six worker threads.
#include "psx/content/fmv_hd.h"
#include "content/content_file.h"
#include "psx/content/fmv_hd_index.h"

#include "platform/platform_fs.h"
#include "platform/platform_switch_read.h"
#include "platform/platform_thread.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int kMaxMovies = 16;
constexpr size_t kFolderMax = 1023;
constexpr size_t kMoviePathMax = 1099;
constexpr int kSlots = 32;
constexpr int kWorkers = 6;
// Counts width * height * 4 bytes per image. A 1920x1080 frame takes 8,294,400 bytes, so all 32
// slots fit at that size (265,420,800 of 268,435,456). One image of kImageMax squared uses up the
// whole budget by itself.
constexpr uint64_t kDecodedBudget = 256ull << 20;
constexpr int kSourceMax = 16384;
constexpr int kImageMax = 8192;
constexpr uint32_t kFingerprintCells = 4096;
constexpr int kTrackBack = 3;
constexpr int kTrackAhead = 16;
// Tracking accepts a weaker match than a full search does: a distance of 12 keeps the current
// movie going, but would not start one.
constexpr int kTrackThreshold = 14;
constexpr int kSearchThreshold = 9;
constexpr int kHopeless = 27;
constexpr int kGood = 5;
// Must stay below kSlots. A longer window would evict its own first frames, since slot_for()
// reuses the finished slot that was used longest ago. With 28 of 32, four slots remain for the
// earlier frames deliver() may fall back on.
constexpr int kPrefetch = 28;
constexpr double kCyclesPerSecond = 33868800.0;
// Offsets tried around a movie's learned dy. The 0 has to come first: tracking passes a count of 1
// and so tests the learned offset alone, and search_movie() judges from that first try whether the
// rest are worth the time.
constexpr int kDys[] = {0, -8, 8, -16, 16, -4, 4};
// The weights add up to 256, so the shift by 8 brings white back to exactly 255 and the result
// fits a byte.
constexpr int kLumaR = 77, kLumaG = 150, kLumaB = 29, kLumaShift = 8;
constexpr int kNoBest = -1;

// A slot goes from kQueued to kDecoding and ends as kReady or kFailed. A failed frame is not tried
// again while it keeps its slot, because slot_for() finds it there and queues nothing.
enum SlotState : int32_t { kEmpty = 0, kQueued = 1, kReady = 2, kFailed = 3, kDecoding = 4 };

struct Movie {
    std::string folder;
    FmvHdIndex index;
    int32_t dy = 0; // learned vertical offset, reference-height units
};

struct Slot {
    int32_t movie = -1;
    int32_t frame = -1;
    int32_t state = kEmpty;
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t last_use = 0;
    uint64_t bytes = 0;
};

struct Best {
    int dist = kNoBest;
    int frame = -1;
    int dy = 0;
};

// The lookup, reset and report run one at a time; `s_mutex` guards what the workers share.
std::mutex s_lookup_mutex;
std::mutex s_mutex;
std::condition_variable s_cond;

// What the decode workers share, under `s_mutex` (the movies are loaded before the workers start
// and only read after).
struct FmvHdShared {
    std::vector<Movie> s_movies;
    Slot s_ring[kSlots];
    // Counts slot uses rather than time; the slot with the lowest last_use is the oldest.
    uint64_t s_clock = 0;
    // Includes the bytes reserved for images still being decoded, not just those held by ready
    // slots.
    uint64_t s_decoded_bytes = 0;
    bool s_stopping = false;
};
FmvHdShared s_shared;
// What the lookup, reset and report share, under `s_lookup_mutex`: the index budget spent, the
// frame shown and the one being tracked, the last timeline, the counts and the last search.
struct FmvHdLookup {
    uint64_t s_index_bytes = 0;
    // A copy of the pixels handed out. The caller reads it after s_mutex is released, when the
    // ring slot it came from may already be reused.
    std::vector<uint8_t> s_shown;
    int32_t s_shown_w = 0, s_shown_h = 0, s_shown_movie = -1, s_shown_frame = -1;
    uint64_t s_shown_serial = 0;
    int32_t s_cur_movie = -1, s_cur_src = -1;
    // Guest cycle at which the current source frame was first matched; sub_frame() measures from
    // here.
    uint64_t s_cur_since = 0;
    FmvTimeline s_last_timeline{};
    bool s_have_timeline = false;
    uint64_t s_queries = 0, s_hd_frames = 0, s_misses = 0;
    int32_t s_dbg_src_w = 0, s_dbg_src_h = 0, s_dbg_best = kNoBest, s_dbg_frame = -1;
    bool s_init = false;
};
FmvHdLookup s_lookup;
std::vector<std::thread> s_workers;
std::atomic<bool> s_enabled{false};

// Caller holds s_lookup_mutex. With s_cur_src at -1 the next search skips tracking and covers
// every movie; with s_shown_frame at -1 the next delivery copies its image again under a new
// serial. The learned dy of each movie is kept.
void reset_tracking() {
    s_lookup.s_shown_frame = s_lookup.s_shown_movie = s_lookup.s_cur_src = s_lookup.s_cur_movie =
        -1;
    s_lookup.s_cur_since = 0;
}

// The pack folder; empty when HD FMV is off.
std::string pack_folder() {
    const std::string env = fenwarp_switch::PSX_FMV_HD_DIR().value_or("");
    // "0" switches the feature off, while an unset or empty value selects the folder beside the
    // program.
    if (env == "0") return {};
    std::string folder = env;
    if (folder.empty()) {
        if (!platform_fs_exe_dir(folder)) return {};
        folder += "/fmv_hd";
    }
    return folder.size() > kFolderMax ? std::string() : folder;
}

// Skips a movie silently when a limit is reached or its index is rejected. A movie that would
// exceed the index budget does not end the loading, so a smaller one later in the list can still
// get in.
void load_movie(const std::string& folder) {
    if (s_shared.s_movies.size() >= kMaxMovies || folder.size() > kFolderMax) return;
    std::vector<uint8_t> data;
    Movie movie;
    movie.folder = folder;
    const bool legacy = fenwarp_switch::PSX_FMV_HD_LEGACY();
    if (!content_file_read(folder + "/index.bin", &data) ||
        !fmv_hd_parse_index(data.data(), data.size(), legacy, movie.index))
        return;
    const uint64_t bytes = fmv_hd_index_bytes(movie.index);
    if (s_lookup.s_index_bytes + bytes > kFmvHdIndexBudget) return;
    s_lookup.s_index_bytes += bytes;
    s_shared.s_movies.push_back(std::move(movie));
}

// Caller holds s_mutex.
Slot* slot_for(int movie, int frame, bool create) {
    // Unused slots hold movie -1 and frame -1, so they match no real request. A hit also renews
    // last_use, which protects the frame from eviction whatever its state.
    for (Slot& s : s_shared.s_ring)
        if (s.movie == movie && s.frame == frame) {
            s.last_use = ++s_shared.s_clock;
            return &s;
        }
    if (!create) return nullptr;
    Slot* victim = nullptr;
    // Queued and decoding slots are passed over because a worker holds, or is about to take, a
    // pointer to them. Empty slots have last_use 0 and the clock hands out values from 1, so they
    // are taken before any image is dropped. When all 32 are pending there is no victim and the
    // request is dropped; the next lookup asks again.
    for (Slot& s : s_shared.s_ring)
        if (s.state != kQueued && s.state != kDecoding &&
            (victim == nullptr || s.last_use < victim->last_use))
            victim = &s;
    if (victim == nullptr) return nullptr;
    // Give the bytes back before the slot is cleared, or the count would stay too high for good.
    // Failed and empty slots hold 0 bytes.
    s_shared.s_decoded_bytes -= victim->bytes;
    *victim = Slot{};
    victim->movie = movie;
    victim->frame = frame;
    victim->state = kQueued;
    victim->last_use = ++s_shared.s_clock;
    s_cond.notify_one();
    return victim;
}

// Decodes one image file; empty pixels when it cannot (or the budget is spent).
void decode_frame(const std::string& folder, int frame, Slot& slot, int movie) {
    char name[32];
    std::snprintf(name, sizeof name, "/frames/%06d.jpg", frame);
    std::vector<uint8_t> file;
    if (!content_file_read(folder + name, &file)) {
        std::snprintf(name, sizeof name, "/frames/%06d.png", frame);
        content_file_read(folder + name, &file);
    }
    int w = 0, h = 0, comp = 0;
    // Reads the size from the image header alone, so that the budget can be checked before any
    // pixels are allocated.
    const bool header =
        !file.empty() &&
        stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &comp) != 0 &&
        w >= 1 && w <= kImageMax && h >= 1 && h <= kImageMax;
    const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
    std::unique_lock<std::mutex> lock(s_mutex);
    // Tested again after each locking, because a stop may have been requested in between. The
    // result is then dropped and the slot left as it is for shutdown_locked() to clear.
    const auto still_ours = [&] {
        return !s_shared.s_stopping && slot.movie == movie && slot.frame == frame &&
               slot.state == kDecoding;
    };
    if (!header || s_shared.s_stopping || s_shared.s_decoded_bytes + bytes > kDecodedBudget) {
        if (still_ours()) slot.state = kFailed;
        return;
    }
    // Reserved before unlocking. Otherwise several workers could each see room for one more image
    // and together exceed the budget.
    s_shared.s_decoded_bytes += bytes;
    lock.unlock();
    int dw = 0, dh = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> image(
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &dw, &dh, &comp, 4),
        stbi_image_free);
    // The reservation and the copy below both rely on the size in the header, so a decoded image
    // of another size counts as failed.
    if (dw != w || dh != h) image.reset();
    lock.lock();
    // From here on the reservation either passes to the slot through slot.bytes or is returned.
    if (!still_ours() || image == nullptr) {
        s_shared.s_decoded_bytes -= bytes;
        if (still_ours()) slot.state = kFailed;
        return;
    }
    slot.pixels.assign(image.get(), image.get() + bytes);
    slot.width = w;
    slot.height = h;
    slot.bytes = bytes;
    slot.state = kReady;
}

void worker() {
    platform_thread_set_name("psx-fmv-hd");
    std::unique_lock<std::mutex> lock(s_mutex);
    while (!s_shared.s_stopping) {
        Slot* job = nullptr;
        // Takes the first queued slot in ring order, which need not be the earliest frame.
        for (Slot& s : s_shared.s_ring)
            if (s.state == kQueued) {
                job = &s;
                break;
            }
        if (job == nullptr) {
            // The wait releases s_mutex. After any wake-up, spurious ones included, the loop
            // checks the stop flag and scans the ring anew. A request made while all workers are
            // busy is found by that same scan.
            s_cond.wait(lock);
            continue;
        }
        // Set before unlocking: it keeps other workers from taking the job and slot_for() from
        // reusing the slot, so the pointer stays valid during the decoding.
        job->state = kDecoding;
        const int movie = job->movie, frame = job->frame;
        const std::string folder = s_shared.s_movies[static_cast<size_t>(movie)].folder;
        lock.unlock();
        decode_frame(folder, frame, *job, movie);
        lock.lock();
    }
}

void stop_workers() {
    s_enabled = false;
    {
        // The flag is set under the mutex so that a worker between its test and its wait cannot
        // miss the notification. The lock has to be released before the joins, since each worker
        // needs it to finish.
        std::lock_guard<std::mutex> lock(s_mutex);
        s_shared.s_stopping = true;
    }
    s_cond.notify_all();
    for (std::thread& t : s_workers)
        if (t.joinable()) t.join();
    s_workers.clear();
    // No worker is left to read this. Left at true, it would make the workers of the next start()
    // return at once.
    s_shared.s_stopping = false;
}

// Caller holds s_lookup_mutex. The workers are joined first, so the ring and the movies can then
// be cleared without s_mutex. The query, hit and miss counts carry on across a shutdown.
void shutdown_locked() {
    stop_workers();
    for (Slot& s : s_shared.s_ring)
        s = Slot{};
    s_shared.s_movies.clear();
    // Swapping with an empty vector frees the memory, which clear() would keep. Pixels handed out
    // earlier become invalid here.
    std::vector<uint8_t>().swap(s_lookup.s_shown);
    s_shared.s_decoded_bytes = s_lookup.s_index_bytes = s_shared.s_clock = s_lookup.s_shown_serial =
        0;
    s_lookup.s_shown_w = s_lookup.s_shown_h = 0;
    reset_tracking();
    s_lookup.s_last_timeline = FmvTimeline{};
    s_lookup.s_have_timeline = false;
    s_lookup.s_init = false;
}

// Sets s_init before anything can fail, so a missing or empty pack is not looked for again on each
// lookup until a shutdown. The movies are complete before the first worker starts, because workers
// read the list while other code reads it without s_mutex.
void start() {
    s_lookup.s_init = true;
    const std::string folder = pack_folder();
    std::vector<uint8_t> list;
    if (folder.empty() || !content_file_read(folder + "/liste.txt", &list)) return;
    for (const std::string& name : fmv_hd_parse_list(std::string(list.begin(), list.end()))) {
        const std::string path = folder + "/" + name;
        if (path.size() <= kMoviePathMax) load_movie(path);
    }
    if (s_shared.s_movies.empty()) return;
    try {
        for (int i = 0; i < kWorkers; ++i)
            s_workers.emplace_back(worker);
    } catch (const std::system_error&) {
        // Joins the workers that did start and drops the movies. It also clears s_init, which is
        // why that is set again afterwards.
        shutdown_locked();
        s_lookup.s_init = true; // no retry
        return;
    }
    s_enabled = true;
}

struct Region {
    int x = 0, y = 0, w = 0, h = 0;
};

// The part of the source a movie's fingerprint covers at vertical offset dy; false when it leaves
// the frame.
bool region_for(const FmvHdIndex& m, int aw, int height, int dy, Region& r) {
    const int rw = m.ref_w != 0 ? static_cast<int>(m.ref_w) : aw;
    const int rh = m.ref_h != 0 ? static_cast<int>(m.ref_h) : height;
    const auto cw = static_cast<int64_t>(m.crop_w), ch = static_cast<int64_t>(m.crop_h);
    r.w = static_cast<int>(cw * aw / rw);
    if (r.w <= 0 || r.w >= aw) r.w = aw;
    r.h = static_cast<int>(ch * height / rh);
    if (r.h <= 0 || r.h >= height) r.h = height;
    r.x =
        m.crop_x >= 0 ? static_cast<int>(static_cast<int64_t>(m.crop_x) * aw / rw) : (aw - r.w) / 2;
    if (r.x + r.w > aw) r.x = aw - r.w;
    // A crop height of 0 is the whole height, so centring it starts at the top.
    const int64_t y0 = m.crop_y != -1 ? m.crop_y : (rh - (ch != 0 ? ch : rh)) / 2;
    r.y = static_cast<int>((y0 + dy) * height / rh);
    return r.y >= 0 && r.y + r.h <= height;
}

void fingerprint(const uint32_t* pixels, int width, const FmvHdIndex& m, const Region& r,
                 std::vector<uint8_t>& out) {
    out.assign(static_cast<size_t>(m.fp_w) * m.fp_h, 0);
    for (uint32_t i = 0; i < m.fp_h; ++i) {
        // Each cell ends where the next begins, so the grid covers the region without gaps or
        // overlap even when it does not divide evenly: 100 rows in 16 cells start at 0, 6, 12, 18,
        // 25. A region smaller than the grid leaves some cells without pixels; these become 0.
        const int y_lo = r.y + static_cast<int>(static_cast<int64_t>(r.h) * i / m.fp_h);
        const int y_hi = r.y + static_cast<int>(static_cast<int64_t>(r.h) * (i + 1) / m.fp_h);
        for (uint32_t j = 0; j < m.fp_w; ++j) {
            const int x_lo = r.x + static_cast<int>(static_cast<int64_t>(r.w) * j / m.fp_w);
            const int x_hi = r.x + static_cast<int>(static_cast<int64_t>(r.w) * (j + 1) / m.fp_w);
            uint64_t sum = 0, count = 0;
            for (int y = y_lo; y < y_hi; ++y)
                for (int x = x_lo; x < x_hi; ++x) {
                    const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
                    const uint32_t b = p & 0xFF, g = p >> 8 & 0xFF, red = p >> 16 & 0xFF;
                    sum += (kLumaR * red + kLumaG * g + kLumaB * b) >> kLumaShift;
                    ++count;
                }
            out[i * m.fp_w + j] = count != 0 ? static_cast<uint8_t>(sum / count) : 0;
        }
    }
}

// Mean absolute difference per cell, 0 to 255, rounded down: a sum of 1300 over 256 cells gives 5.
// The index parser requires at least one cell, so the division is defined.
int distance(const std::vector<uint8_t>& live, const FmvHdIndex& m, int frame) {
    const size_t cells = live.size();
    const uint8_t* fp = m.fingerprints.data() + static_cast<size_t>(frame) * cells;
    uint64_t sum = 0;
    for (size_t i = 0; i < cells; ++i)
        sum += static_cast<uint64_t>(std::abs(static_cast<int>(live[i]) - fp[i]));
    return static_cast<int>(sum / cells);
}

// For a version-3 movie, whether source frame f is the one playing at the delivered LBA.
bool frame_at_lba(const FmvHdIndex& m, int f, int32_t delivered) {
    if (!m.v3) return true;
    const auto d = static_cast<int64_t>(delivered);
    const auto i = static_cast<size_t>(f);
    return m.lbas[i] <= d && (i + 1 == m.lbas.size() || m.lbas[i + 1] > d);
}

struct SearchInput {
    const uint32_t* pixels;
    int width, height, aw;
    const FmvTimeline* tl;
};

struct Accepted {
    int movie = -1, frame = -1, dist = kNoBest, smallest = kNoBest;
};

// One movie over frames [lo, hi] at the given offsets; its best match.
Best search_movie(const SearchInput& in, const Movie& movie, int lo, int hi, size_t offsets) {
    const FmvHdIndex& m = movie.index;
    Best best;
    std::vector<uint8_t> live;
    for (size_t i = 0; i < offsets; ++i) {
        // If the first offset gives nothing close, shifting is not expected to help. kNoBest is -1
        // and passes this test, so the search goes on when the first region left the frame.
        if (i == 1 && best.dist > kHopeless) break;
        if (i >= 1 && best.dist != kNoBest && best.dist < kGood) break;
        const int dy = movie.dy + kDys[i];
        Region r;
        if (!region_for(m, in.aw, in.height, dy, r)) continue;
        fingerprint(in.pixels, in.width, m, r, live);
        for (int f = lo; f <= hi; ++f) {
            if (!frame_at_lba(m, f, in.tl->delivered_lba)) continue;
            const int d = distance(live, m, f);
            // Strictly smaller, so on a tie the earlier offset and the lower frame win.
            if (best.dist == kNoBest || d < best.dist) best = {d, f, dy};
        }
    }
    return best;
}

bool movie_playing(const FmvHdIndex& m, const FmvTimeline& tl) {
    return (!m.v3 || (m.lba_first <= tl.stream_lba && tl.stream_lba <= m.lba_last)) &&
           m.fp_w * m.fp_h <= kFingerprintCells;
}

// Notes the smallest distance even when it is over the threshold, for the debug output, and
// replaces the accepted match only with a closer one. Workers read nothing but a movie's folder,
// so dy can be written without s_mutex.
void consider(Accepted& a, int movie_index, const Best& best, int threshold) {
    if (best.dist == kNoBest) return;
    if (a.smallest == kNoBest || best.dist < a.smallest) {
        a.smallest = best.dist;
        s_lookup.s_dbg_best = best.dist;
        s_lookup.s_dbg_frame = best.frame;
    }
    if (best.dist <= threshold && (a.dist == kNoBest || best.dist < a.dist)) {
        s_shared.s_movies[static_cast<size_t>(movie_index)].dy = best.dy;
        a = {movie_index, best.frame, best.dist, a.smallest};
    }
}

Accepted search(const SearchInput& in) {
    Accepted a;
    // Tries the neighbourhood of the last match first: from source frame 100 that is 97 to 116, at
    // the learned offset. Every movie is searched at all offsets only if this finds nothing.
    if (s_lookup.s_cur_src >= 0 && s_lookup.s_cur_movie >= 0) {
        const Movie& movie = s_shared.s_movies[static_cast<size_t>(s_lookup.s_cur_movie)];
        const int last = static_cast<int>(movie.index.frames) - 1;
        if (movie_playing(movie.index, *in.tl))
            consider(a, s_lookup.s_cur_movie,
                     search_movie(in, movie, std::max(s_lookup.s_cur_src - kTrackBack, 0),
                                  std::min(s_lookup.s_cur_src + kTrackAhead, last), 1),
                     kTrackThreshold);
    }
    if (a.movie >= 0) return a;
    for (size_t i = 0; i < s_shared.s_movies.size(); ++i) {
        const Movie& movie = s_shared.s_movies[i];
        if (!movie_playing(movie.index, *in.tl)) continue;
        consider(
            a, static_cast<int>(i),
            search_movie(in, movie, 0, static_cast<int>(movie.index.frames) - 1, std::size(kDys)),
            kSearchThreshold);
    }
    return a;
}

// Which of the per_source HD frames is due within the current source frame. At rate 15/1 with 4
// per source, 1,500,000 cycles are 0.0443 s and t is 2.66, so step 2. The result stops at
// per_source - 1 when the source frame lasts longer, and a negative elapsed time gives 0.
int sub_frame(const FmvHdIndex& m, uint64_t guest_cycle) {
    const auto r = static_cast<double>(m.per_source);
    if (m.per_source < 2 || m.rate_num == 0) return 0;
    const double den = m.rate_den != 0 ? m.rate_den : 1.0;
    const double elapsed =
        static_cast<double>(static_cast<int64_t>(guest_cycle - s_lookup.s_cur_since)) /
        kCyclesPerSecond;
    const double t = m.rate_num * elapsed / den * r;
    if (t >= r) return static_cast<int>(m.per_source) - 1;
    return t > 0 ? static_cast<int>(t) : 0;
}

// Requests the frames from hd on and hands out hd, or the nearest earlier ready one.
int deliver(int movie, int hd, FmvHdFrame* out) {
    const FmvHdIndex& m = s_shared.s_movies[static_cast<size_t>(movie)].index;
    const int64_t total = static_cast<int64_t>(m.frames) * m.per_source;
    std::lock_guard<std::mutex> lock(s_mutex);
    // Runs on every delivery: frames already in the ring just have their last_use renewed, and the
    // missing ones are queued.
    for (int64_t f = hd; f < std::min<int64_t>(hd + kPrefetch, total); ++f)
        slot_for(movie, static_cast<int>(f), true);
    Slot* ready = slot_for(movie, hd, false);
    if (ready == nullptr || ready->state != kReady) {
        ready = nullptr;
        // Goes back two source frames at most: with per_source 2 and hd 100, frames 99 down to 96
        // are tried.
        const int64_t floor = std::max<int64_t>(0, hd - 2 * static_cast<int64_t>(m.per_source));
        for (int64_t f = hd - 1; f >= floor && ready == nullptr; --f) {
            Slot* s = slot_for(movie, static_cast<int>(f), false);
            if (s != nullptr && s->state == kReady) ready = s;
        }
    }
    if (ready == nullptr) return 0;
    // The serial grows only with a new copy, so a caller can skip its upload while it stays the
    // same.
    if (ready->movie != s_lookup.s_shown_movie || ready->frame != s_lookup.s_shown_frame) {
        s_lookup.s_shown = ready->pixels;
        s_lookup.s_shown_w = ready->width;
        s_lookup.s_shown_h = ready->height;
        s_lookup.s_shown_movie = ready->movie;
        s_lookup.s_shown_frame = ready->frame;
        ++s_lookup.s_shown_serial;
    }
    *out = FmvHdFrame{s_lookup.s_shown.data(), s_lookup.s_shown_w, s_lookup.s_shown_h,
                      s_lookup.s_shown_serial};
    return 1;
}

} // namespace

int gpu_fmv_hd_lookup(const uint32_t* pixels, int width, int height, int active_width,
                      const FmvTimeline* timeline, FmvHdFrame* out) {
    std::lock_guard<std::mutex> lookup(s_lookup_mutex);
    if (!s_lookup.s_init) start();
    if (out == nullptr || pixels == nullptr || timeline == nullptr || width < 1 ||
        width > kSourceMax || height < 1 || height > kSourceMax || !s_enabled)
        return 0;
    const FmvTimeline& tl = *timeline;
    const FmvTimeline& last = s_lookup.s_last_timeline;
    // A new epoch or stream, or time running backwards, means the next frame need not follow the
    // last one, so the old match is given up.
    if (s_lookup.s_have_timeline &&
        (tl.epoch != last.epoch || tl.stream_generation != last.stream_generation ||
         tl.guest_cycle < last.guest_cycle || tl.host_frame < last.host_frame))
        reset_tracking();
    // Has to be worked out before the assignment below, because `last` refers to the very timeline
    // that it overwrites.
    const bool serial_changed = !s_lookup.s_have_timeline || tl.decode_serial != last.decode_serial;
    s_lookup.s_last_timeline = tl;
    s_lookup.s_have_timeline = true;
    ++s_lookup.s_queries;
    s_lookup.s_dbg_src_w = width;
    s_lookup.s_dbg_src_h = height;
    s_lookup.s_dbg_best = kNoBest;
    s_lookup.s_dbg_frame = -1;
    const int aw = active_width > 0 && active_width < width ? active_width : width;
    const Accepted a = search({pixels, width, height, aw, timeline});
    // Drops the match as well, so the next lookup makes a full search.
    if (a.movie < 0) {
        ++s_lookup.s_misses;
        reset_tracking();
        return 0;
    }
    // A new decode restarts the sub-frame clock even if the same source frame matches again.
    if (a.movie != s_lookup.s_cur_movie || a.frame != s_lookup.s_cur_src || serial_changed) {
        s_lookup.s_cur_movie = a.movie;
        s_lookup.s_cur_src = a.frame;
        s_lookup.s_cur_since = tl.guest_cycle;
        s_lookup.s_shown_movie = s_lookup.s_shown_frame = -1;
    }
    const FmvHdIndex& m = s_shared.s_movies[static_cast<size_t>(a.movie)].index;
    const int hd = static_cast<int>(static_cast<int64_t>(a.frame) * m.per_source +
                                    sub_frame(m, tl.guest_cycle));
    // A match whose images are not decoded yet counts neither as a miss nor as an HD frame, so the
    // two need not add up to the queries.
    if (!deliver(a.movie, hd, out)) return 0;
    ++s_lookup.s_hd_frames;
    return 1;
}

void gpu_fmv_hd_reset_tracking() {
    std::lock_guard<std::mutex> lookup(s_lookup_mutex);
    reset_tracking();
}

void gpu_fmv_hd_shutdown() {
    std::lock_guard<std::mutex> lookup(s_lookup_mutex);
    shutdown_locked();
}

int gpu_fmv_hd_debug_json(char* buf, int size) {
    std::lock_guard<std::mutex> lookup(s_lookup_mutex);
    const int dy = s_lookup.s_cur_movie >= 0
                       ? s_shared.s_movies[static_cast<size_t>(s_lookup.s_cur_movie)].dy
                       : 0;
    const FmvTimeline& t = s_lookup.s_last_timeline;
    // A null buffer or a size of 0 only measures the length. With no distance found,
    // last_best_dist prints as 4294967295, since -1 is cast to unsigned.
    return std::snprintf(
        buf, buf != nullptr && size > 0 ? static_cast<size_t>(size) : 0,
        "\"init\":%d,\"enabled\":%d,\"movies\":%d,\"queries\":%" PRIu64 ",\"hd_frames\":%" PRIu64
        ",\"misses\":%" PRIu64 ",\"last_src\":[%d,%d],\"last_best_dist\":%u,"
        "\"last_best_frame\":%d,\"cur_src\":%d,\"dy\":%d,\"guest_cycle\":%" PRIu64
        ",\"epoch\":%" PRIu64 ",\"stream_generation\":%" PRIu64
        ",\"stream_lba\":%d,\"delivered_lba\":%d,\"decode_serial\":%u",
        s_lookup.s_init ? 1 : 0, s_enabled ? 1 : 0, static_cast<int>(s_shared.s_movies.size()),
        s_lookup.s_queries, s_lookup.s_hd_frames, s_lookup.s_misses, s_lookup.s_dbg_src_w,
        s_lookup.s_dbg_src_h, static_cast<unsigned>(s_lookup.s_dbg_best), s_lookup.s_dbg_frame,
        s_lookup.s_cur_src, dy, t.guest_cycle, t.epoch, t.stream_generation, t.stream_lba,
        t.delivered_lba, t.decode_serial);
}
