/*
 * Encodes a capture view as a JSON document and commits it to disk. write_and_commit_snapshot runs
 * the whole path on the calling thread: text to a temporary file, signature read back from it,
 * copy to a store folder under the signature's name, rename over the latest file unless a newer
 * sequence is there, then a history record. Several threads may run it at once, so the store and
 * the latest file share one lock and the history has another. Queued snapshots take the same path
 * on a low-priority thread that retries on a zero signature, and overlay_capture_wait_pending
 * drains that queue and joins the thread.
 */
#include "overlay_loader/overlay_capture_writer.h"

#include "overlay_loader/overlay_autocapture.h"

#include "platform/platform_clock.h"
#include "platform/platform_fs.h"
#include "platform/platform_thread.h"
#include "psx/core/psx_code_tracking.h"
#include "psx_cycles.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kSignaturePrime = 0x100000001B3ull;
constexpr size_t kChunk = 64 * 1024;
constexpr uint32_t kPageShift = 12;
constexpr uint32_t kPageBytes = 1u << kPageShift;
constexpr uint32_t kLowPages = 16; // the first 64 KiB of RAM
constexpr uint32_t kGuardBytes = 4;
constexpr uint32_t kKseg0 = 0x80000000u;
constexpr uint32_t kKseg1 = 0xA0000000u;
constexpr uint32_t kPageMask = 0x7FF000;
constexpr size_t kGameIdMax = 63;
constexpr uint32_t kRetryStepMs = 100;
constexpr uint32_t kRetrySlowAfter = 4;
constexpr uint32_t kRetrySlowMs = 1000;
// After shutdown began a snapshot gets this many failed attempts before it is dropped.
constexpr uint32_t kShutdownAttempts = 4;
constexpr const char* kAddendumName = "overlay_captures.addendum.jsonl";

std::mutex s_commit_mutex;
// Highest sequence that reached the latest file; guarded by s_commit_mutex.
uint64_t s_latest_commit_seq = 0;
// When nonzero it replaces each computed signature, which makes different documents collide and
// reach the suffixed names of store_name.
std::atomic<uint64_t> s_forced_signature{0};

// last_sig counts only while written is true; the pair keeps a document that repeats the last
// recorded one from being recorded again.
struct HistoryState {
    bool enabled = false;
    std::string persist_dir;
    std::string game_id;
    std::string session;
    std::string addendum;
    uint32_t sequence = 0;
    uint64_t last_sig = 0;
    bool written = false;
};
// Serialises the history steps of concurrent writers; taken after the commit lock is released.
std::mutex s_history_mutex;
HistoryState s_history;

struct PreserveNode {
    std::unique_ptr<CaptureSnapshot> snapshot;
    uint32_t failures = 0;
};
// The preservation queue and its writer. Never destroyed: a process that ends without the
// overlay shutdown leaves the writer waiting on the condition, and neither a running thread nor a
// condition with a waiter may be destroyed.
struct PreserveQueue {
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<PreserveNode> queue;
    bool stop = false;
    std::thread thread;
};
PreserveQueue& s_preserve = *new PreserveQueue;

void append_hex_address(std::string& out, uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "\"0x%08X\"", address);
    out += text;
}

// One address list: "[" elements joined by ", " "]".
void append_list(std::string& out, const std::vector<uint32_t>& offsets, uint32_t base) {
    out += '[';
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (i) out += ", ";
        // The offsets lie below 8 MiB and the base has no bits there, so OR adds them: 0x10004 in
        // kseg0 is 0x80010004.
        append_hex_address(out, base | offsets[i]);
    }
    out += ']';
}

// One window object for the run [p0, p1) of selected pages, or nothing when no word of it was
// executed or entered.
void write_window(std::string& out, uint32_t p0, uint32_t p1, bool* first_object,
                  const CaptureView& view) {
    const uint32_t offset = p0 * kPageBytes;
    const uint32_t run = (p1 - p0) * kPageBytes;
    const uint64_t run_end = static_cast<uint64_t>(p1) * kPageBytes;
    // Four bytes past the run are included when RAM reaches that far: pages 16 and 17 give 8192 +
    // 4 bytes, while a run that ends with RAM gives no guard.
    const uint32_t guard = run_end + kGuardBytes <= view.ram_size ? kGuardBytes : 0;
    std::vector<uint32_t> executed;
    std::vector<uint32_t> dispatched;
    std::vector<uint32_t> segments[3];
    for (uint32_t o = offset; o < offset + run; o += 4) {
        if (capture_word_bit(view.executed_pcs, o)) executed.push_back(o);
        // The segment planes are read only for words with a dispatch bit, so the three lists hold
        // no offset that dispatched lacks; one word may be in several.
        if (!capture_word_bit(view.dispatch_pcs, o)) continue;
        dispatched.push_back(o);
        for (int plane = 0; plane < 3; ++plane)
            if (capture_word_bit(view.dispatch_segments[plane], o)) segments[plane].push_back(o);
    }
    // Returns before first_object is touched, so a skipped window leaves no stray comma.
    if (executed.empty() && dispatched.empty()) return;
    if (!*first_object) out += ",\n";
    *first_object = false;
    char line[96];
    out += "  {\n    \"schema\": \"fenwarp overlay capture v3\",\n";
    std::snprintf(line, sizeof line, "    \"load_addr\": \"0x%08X\",\n",
                  kKseg0 | (offset & g_psx_ram_mask & kPageMask));
    out += line;
    std::snprintf(line, sizeof line, "    \"size\": %u,\n    \"guard_bytes\": %u,\n", run + guard,
                  guard);
    out += line;
    out += "    \"bytes_b64\": \"";
    out += capture_base64(view.ram + offset, run + guard);
    out += "\",\n    \"executed_pcs\": ";
    append_list(out, executed, kKseg0);
    out += ",\n    \"dispatch_entry_pcs\": ";
    append_list(out, dispatched, kKseg0);
    out += ",\n    \"dispatch_entry_segments\": {\"kuseg\": ";
    append_list(out, segments[0], 0);
    out += ", \"kseg0\": ";
    append_list(out, segments[1], kKseg0);
    out += ", \"kseg1\": ";
    append_list(out, segments[2], kKseg1);
    out += "},\n    \"function_entry_pcs\": [],\n    \"seeds\": ";
    append_list(out, dispatched, kKseg0);
    out += "\n  }";
}

bool page_selected(const CaptureView& view, uint32_t page) {
    // Pages past the end of the bitmap count as unselected, so the array is not read there.
    return (page >> 5) < view.page_words && ((view.pages[page >> 5] >> (page & 31)) & 1u);
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    // A bare file name gives ".", and "/x" gives an empty string, which becomes the root once the
    // caller adds its slash.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool make_folder(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

// Copies `from` to `temp`, forces it to disk and moves it over `to`; the temporary is removed
// on failure.
bool copy_durable(const std::string& from, const std::string& temp, const std::string& to) {
    FILE* in = std::fopen(from.c_str(), "rb");
    FILE* out = in ? std::fopen(temp.c_str(), "wb") : nullptr;
    bool ok = in && out;
    std::vector<char> chunk(kChunk);
    while (ok) {
        const size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        if (n > 0 && std::fwrite(chunk.data(), 1, n, out) != n) ok = false;
        if (n < chunk.size()) {
            // A short read is the end of the file or an error, and ferror tells them apart.
            ok = ok && !std::ferror(in);
            break;
        }
    }
    if (in) std::fclose(in);
    if (out) {
        ok = ok && platform_fs_sync_stream(out);
        // fclose stands first so that the stream is closed even after a failure. The rename comes
        // only after sync and close, so the final name does not point to a partly written copy.
        ok = std::fclose(out) == 0 && ok;
    }
    ok = ok && platform_fs_rename_replace(temp, to);
    if (!ok) std::remove(temp.c_str());
    return ok;
}

// Byte-for-byte equality of two files, read in chunks.
bool files_equal(const std::string& a, const std::string& b) {
    FILE* fa = std::fopen(a.c_str(), "rb");
    FILE* fb = std::fopen(b.c_str(), "rb");
    bool equal = fa && fb;
    std::vector<char> ca(kChunk);
    std::vector<char> cb(kChunk);
    while (equal) {
        const size_t na = std::fread(ca.data(), 1, kChunk, fa);
        const size_t nb = std::fread(cb.data(), 1, kChunk, fb);
        if (na != nb || std::memcmp(ca.data(), cb.data(), na) != 0 || std::ferror(fa) ||
            std::ferror(fb)) {
            equal = false;
            break;
        }
        if (na < kChunk) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return equal;
}

// The signature of a file read back in chunks; 0 on a read error.
uint64_t file_signature(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    uint64_t hash = kCaptureSignatureInit;
    std::vector<uint8_t> chunk(kChunk);
    size_t n = 0;
    // Hashing chunk by chunk gives the value of a single pass, since each call continues from the
    // last hash.
    while ((n = std::fread(chunk.data(), 1, kChunk, f)) > 0)
        hash = capture_signature(hash, chunk.data(), n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return 0;
    const uint64_t forced = s_forced_signature.load();
    return forced ? forced : hash;
}

std::string temp_name(const std::string& path, uint64_t sequence) {
    // Process id and sequence keep concurrent writers apart, and the name stays in the target's
    // folder, so the rename does not cross file systems: "a.json.4242.7.tmp".
    return path + "." + std::to_string(static_cast<unsigned long>(getpid())) + "." +
           std::to_string(sequence) + ".tmp";
}

std::string hex16(uint64_t value) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

// Picks the store file for a document: the first name that is free or already holds the same
// bytes; `exists` tells which.
std::string store_name(const std::string& folder, uint64_t sig, const std::string& document,
                       bool* exists) {
    // A second document with the same signature but other bytes goes to the name with "-1", a
    // third to "-2". The caller holds the commit lock until the copy is made, or two writers could
    // pick the same free name.
    for (uint32_t suffix = 0;; ++suffix) {
        const std::string name = folder + "/" + hex16(sig) +
                                 (suffix ? "-" + std::to_string(suffix) : std::string()) + ".json";
        struct stat st {};
        if (::stat(name.c_str(), &st) != 0) {
            *exists = false;
            return name;
        }
        if (files_equal(name, document)) {
            *exists = true;
            return name;
        }
    }
}

// The JSON string form of a path in the referenced record.
std::string record_path(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x01 && c <= 0x1F) {
            char text[8];
            std::snprintf(text, sizeof text, "\\u%04X", c);
            out += text;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Streams a document with the whitespace outside its strings dropped; false when it ends
// inside a string or cannot be read.
bool compact_document(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Both flags live outside the read loop because a string or an escape may straddle two chunks.
    // The escaped flag keeps a quote behind a backslash from ending the string.
    bool in_string = false;
    bool escaped = false;
    std::vector<char> chunk(kChunk);
    size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, kChunk, f)) > 0) {
        for (size_t i = 0; i < n; ++i) {
            const char c = chunk[i];
            if (in_string) {
                out += c;
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    in_string = false;
            } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                out += c;
                in_string = c == '"';
            }
        }
    }
    const bool ok = !std::ferror(f) && !in_string;
    std::fclose(f);
    return ok;
}

// Appends one record line, first ending an unfinished last line.
bool append_record(const std::string& addendum, const std::string& line) {
    FILE* f = std::fopen(addendum.c_str(), "a+b");
    if (!f) return false;
    bool ok = true;
    // The seek fails on an empty file, so a new addendum gets no leading newline. On a file cut
    // off in mid-line the newline is added, so the broken record spoils just itself.
    if (std::fseek(f, -1, SEEK_END) == 0) {
        const int last = std::fgetc(f);
        // C requires a reposition between reading and writing on an update stream.
        std::fseek(f, 0, SEEK_END);
        if (last != EOF && last != '\n') ok = std::fputc('\n', f) != EOF;
    }
    ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size();
    ok = platform_fs_sync_stream(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Records a committed document in the history.
void record_history(const std::string& store_file, uint64_t sig, const char* reason) {
    std::lock_guard<std::mutex> lock(s_history_mutex);
    HistoryState& h = s_history;
    // Only a repeat of the last recorded signature is skipped, so documents A, B, A give three
    // records.
    if (!h.enabled || (h.written && h.last_sig == sig)) return;
    // Raised before anything is written, so a failed record leaves a gap in the numbers.
    ++h.sequence;
    char head[256];
    const std::string prefix = std::string("{\"schema\":\"fenwarp overlay capture addendum v");
    std::snprintf(head, sizeof head,
                  "\",\"game\":\"%s\",\"session\":\"%s\",\"sequence\":%u,\"reason\":\"%s\","
                  "\"fnv64\":\"%s\",",
                  h.game_id.c_str(), h.session.c_str(), h.sequence, reason, hex16(sig).c_str());
    bool persisted = false;
    std::string line;
    if (!h.persist_dir.empty()) {
        char name[64];
        std::snprintf(name, sizeof name, "_%04u_", h.sequence);
        const std::string copy =
            h.persist_dir + "/" + h.game_id + "_" + h.session + name + hex16(sig) + ".json";
        const std::string temp = copy + ".tmp-p" + std::to_string(getpid());
        persisted = copy_durable(store_file, temp, copy);
        if (persisted)
            line = prefix + "2" + head + "\"snapshot\":\"" + record_path(copy) + "\"}\n";
        else
            std::fprintf(stderr, "fenwarp: failed to persist overlay capture snapshot %s\n",
                         copy.c_str());
    }
    bool ok = true;
    // Without a persist folder, or when the copy failed, the record is version 1 and carries the
    // whole document in itself instead of a path.
    if (line.empty()) {
        line = prefix + "1" + head + "\"captures\":";
        ok = compact_document(store_file, line);
        line += "}\n";
    }
    ok = ok && append_record(h.addendum, line);
    if (!ok) {
        std::fprintf(stderr, "fenwarp: failed to append overlay capture history %s\n",
                     h.addendum.c_str());
        return;
    }
    // After a failed copy the signature is not remembered, so the next commit of the same document
    // tries to persist it again.
    if (persisted || h.persist_dir.empty()) {
        h.last_sig = sig;
        h.written = true;
    }
}

void preserve_write_thread_main() {
    platform_thread_set_name("overlay-preserve-write");
    platform_thread_set_priority(PlatformThreadPriority::Lowest);
    std::unique_lock<std::mutex> lock(s_preserve.mutex);
    for (;;) {
        s_preserve.cond.wait(lock, [] { return !s_preserve.queue.empty() || s_preserve.stop; });
        // An empty queue here means stop, so the thread leaves only after everything queued is
        // written or dropped.
        if (s_preserve.queue.empty()) return;
        PreserveNode node = std::move(s_preserve.queue.front());
        s_preserve.queue.pop_front();
        // The file work runs unlocked, so preserve_enqueue on the guest thread does not wait for
        // the disk.
        lock.unlock();
        CaptureSnapshot& snapshot = *node.snapshot;
        snapshot.signature = write_and_commit_snapshot(capture_snapshot_view(snapshot),
                                                       "preserve-outgoing", snapshot.sequence);
        lock.lock();
        if (snapshot.signature != 0) continue;
        ++node.failures;
        // Failures from before the stop count too, so a snapshot that has already failed ten times
        // is dropped at its first failure after it.
        if (s_preserve.stop && node.failures > kShutdownAttempts) {
            lock.unlock();
            std::fprintf(stderr, "fenwarp: ERROR: outgoing overlay snapshot could not be retained "
                                 "after shutdown retries\n");
            // Frees the RAM copy outside the lock; the snapshot reference must not be used after
            // this.
            node = PreserveNode{};
            lock.lock();
            continue;
        }
        const uint32_t delay = preserve_retry_delay_ms(node.failures);
        // It joins the back of the queue, so snapshots can be written out of order; the sequence
        // test in write_and_commit_snapshot keeps an old one from replacing the latest file.
        s_preserve.queue.push_back(std::move(node));
        lock.unlock();
        // A plain sleep, so a stop is noticed only when it ends, after at most 1000 ms.
        platform_clock_sleep_ms(delay);
        lock.lock();
    }
}

} // namespace

// The view only borrows, so the snapshot must outlive it. The planes start at words 0, 65536 and
// 131072 of one array.
CaptureView capture_snapshot_view(const CaptureSnapshot& snapshot) {
    CaptureView view;
    view.page_words = snapshot.page_words;
    view.pages = snapshot.pages.get();
    view.dispatch_pcs = snapshot.dispatch_pcs.get();
    for (uint32_t plane = 0; plane < 3; ++plane)
        view.dispatch_segments[plane] =
            snapshot.dispatch_segments.get() + plane * kCaptureBitmapWords;
    view.executed_pcs = snapshot.executed_pcs.get();
    view.ram = snapshot.ram.get();
    view.ram_size = snapshot.ram_size;
    return view;
}

std::string capture_base64(const uint8_t* data, size_t size) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    // A last group of one byte, "M" or 0x4D, becomes the indexes 19 and 16, so "TQ==".
    for (size_t i = 0; i < size; i += 3) {
        const size_t n = std::min<size_t>(3, size - i);
        uint32_t group = static_cast<uint32_t>(data[i]) << 16;
        if (n > 1) group |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (n > 2) group |= data[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += n > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[group & 63] : '=';
    }
    return out;
}

// FNV-1a order: the byte is mixed in first, then the product is taken modulo 2^64. Passing the
// result back in continues the same signature.
uint64_t capture_signature(uint64_t hash, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * kSignaturePrime;
    return hash;
}

void write_json_window(std::string& out, uint32_t first_page, uint32_t end_page, bool* first_object,
                       const CaptureView& view) {
    uint32_t p = first_page;
    while (p < end_page) {
        if (!page_selected(view, p)) {
            ++p;
            continue;
        }
        // Neighbouring selected pages form one window: 16, 17 and 19 give [16, 18) and [19, 20).
        const uint32_t p0 = p;
        while (p < end_page && page_selected(view, p))
            ++p;
        write_window(out, p0, p, first_object, view);
    }
}

std::string capture_document_text(const CaptureView& view) {
    const uint32_t total = view.page_words * 32;
    // Cutting at page 16 and at the region floor keeps a window from spanning either. A floor of
    // 0x98000 is page 152; one below 64 KiB is raised to page 16, which leaves the middle range
    // empty.
    const uint32_t floor =
        std::min(std::max(g_code_tracking.g_overlay_region_floor >> kPageShift, kLowPages), total);
    std::string out = "[\n";
    bool first = true;
    write_json_window(out, 0, std::min(kLowPages, total), &first, view);
    write_json_window(out, kLowPages, floor, &first, view);
    write_json_window(out, floor, total, &first, view);
    out += "\n]\n";
    return out;
}

uint64_t write_and_commit_snapshot(const CaptureView& view, const char* reason, uint64_t sequence) {
    if (!reason) reason = "snapshot";
    const std::string latest = overlay_capture_path();
    const std::string temp = temp_name(latest, sequence);
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return 0;
    const std::string text = capture_document_text(view);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && !std::ferror(f);
    ok = ok && platform_fs_sync_stream(f);
    ok = std::fclose(f) == 0 && ok;
    const uint64_t sig = ok ? file_signature(temp) : 0;
    if (sig == 0) {
        std::remove(temp.c_str());
        return 0;
    }
    bool store_failed = false;
    std::string store_file;
    {
        std::lock_guard<std::mutex> lock(s_commit_mutex);
        const std::string folder = latest + ".d";
        make_folder(folder);
        bool exists = false;
        store_file = store_name(folder, sig, temp, &exists);
        if (!exists && !copy_durable(temp, temp_name(store_file, sequence), store_file)) {
            std::fprintf(stderr, "fenwarp: ERROR: additive capture history write failed: %s\n",
                         store_file.c_str());
            store_failed = true;
        }
        // An older snapshot still got its store copy above, but must not replace newer content. An
        // equal sequence passes, so a retry of the same snapshot can install its file.
        if (sequence < s_latest_commit_seq) {
            std::remove(temp.c_str());
        } else if (platform_fs_rename_replace(temp, latest)) {
            s_latest_commit_seq = sequence;
        } else {
            std::remove(temp.c_str());
            std::fprintf(stderr, "fenwarp: ERROR: latest capture write failed: %s\n",
                         latest.c_str());
        }
    }
    // Zero makes the queue retry, even if the latest file was replaced. A failed rename of the
    // latest file alone does not, as the store already has the document.
    if (store_failed) return 0;
    record_history(store_file, sig, reason);
    return sig;
}

std::string capture_history_game_id(const char* game_id) {
    // "AB 12/x" becomes "AB_12_x", since the id is used in file names and, unescaped, in record
    // text.
    std::string id = game_id && *game_id ? game_id : "UNKNOWN";
    for (char& c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    id.resize(std::min(id.size(), kGameIdMax));
    return id;
}

void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
    std::lock_guard<std::mutex> lock(s_history_mutex);
    HistoryState& h = s_history;
    // Restarts the numbering and forgets the last signature. The addendum's folder is read from
    // the capture path now, so the path has to be set before this call.
    h = HistoryState{};
    h.enabled = enabled != 0;
    h.game_id = capture_history_game_id(game_id);
    if (persist_dir && *persist_dir) h.persist_dir = persist_dir;
    h.addendum = folder_of(overlay_capture_path()) + "/" + kAddendumName;
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    h.session = std::string(stamp) + "-p" + std::to_string(getpid());
    if (h.enabled)
        std::printf("fenwarp: durable overlay capture history enabled (%s%s%s)\n",
                    h.addendum.c_str(),
                    h.persist_dir.empty() ? "" : "; immutable dir=", h.persist_dir.c_str());
}

uint32_t preserve_retry_delay_ms(uint32_t failures) {
    // Failures 1, 2 and 3 wait 100, 200 and 300 ms, later ones 1000 ms.
    return failures < kRetrySlowAfter ? failures * kRetryStepMs : kRetrySlowMs;
}

int preserve_writer_start() {
    std::lock_guard<std::mutex> lock(s_preserve.mutex);
    // A thread stays joinable until joined, so a second start changes nothing.
    if (s_preserve.thread.joinable()) return 1;
    s_preserve.stop = false;
    try {
        s_preserve.thread = std::thread(preserve_write_thread_main);
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}

bool preserve_enqueue(std::unique_ptr<CaptureSnapshot>& snapshot, bool past_cap) {
    {
        std::lock_guard<std::mutex> lock(s_preserve.mutex);
        if (!past_cap && s_preserve.queue.size() >= kPreserveQueueCap) return false;
        // The snapshot is moved only on this path; after a false return the caller still has it
        // for its fallback.
        s_preserve.queue.push_back(PreserveNode{std::move(snapshot), 0});
    }
    s_preserve.cond.notify_one();
    return true;
}

void overlay_capture_wait_pending() {
    // A periodic capture not yet written gets one more chance through the preservation queue.
    if (std::unique_ptr<CaptureSnapshot> job = overlay_autocapture_take_job();
        job && job->signature == 0) {
        // The true argument lets the job in even when the queue is full, as no later chance
        // follows.
        if (!preserve_writer_start() || !preserve_enqueue(job, true))
            std::fprintf(stderr, "fenwarp: ERROR: periodic overlay snapshot could not be queued "
                                 "for shutdown retry\n");
    }
    {
        std::lock_guard<std::mutex> lock(s_preserve.mutex);
        if (!s_preserve.thread.joinable()) return;
        s_preserve.stop = true;
    }
    s_preserve.cond.notify_all();
    // Joined without the mutex, which the writer needs to drain the queue.
    s_preserve.thread.join();
    s_preserve.thread = std::thread();
}

void capture_writer_force_signature(uint64_t signature) {
    s_forced_signature = signature;
}

void capture_writer_reset_for_tests() {
    // Has to come before the lock, because it takes the same non-recursive mutex and joins the
    // writer.
    overlay_capture_wait_pending();
    std::lock_guard<std::mutex> lock(s_preserve.mutex);
    s_preserve.queue.clear();
    s_latest_commit_seq = 0;
    s_forced_signature = 0;
    std::lock_guard<std::mutex> history(s_history_mutex);
    s_history = HistoryState{};
}
