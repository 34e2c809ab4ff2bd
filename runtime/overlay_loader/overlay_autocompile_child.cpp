/*
 * Turns a child's output into committed libraries through two queues, raw and ready, in one shared
 * state under one lock and condition. Ended lines push paths on raw; the publication thread takes
 * a path once ready is empty and no commit is running, works on it with the lock released, and
 * hands the result over in ready. The input_done flag ends that thread when raw is drained, while
 * stop ends it at its next check. Code that changes what a wait tests has to notify the condition.
 */
#include "overlay_loader/overlay_autocompile_child.h"

#include "host_base/host_timing.h"
#include "overlay_loader/overlay_loader.h"
#include "platform/platform_clock.h"
#include "platform/platform_thread.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kPublished = "PSX_SHARD_PUBLISHED ";
constexpr const char* kResult = "PSX_SHARD_RESULT";
constexpr int kPrepareAttempts = 3;
constexpr uint32_t kPrepareRetryMs = 100;
constexpr int kReadTimeoutMs = 200;
// After a stop, output is awaited this long more (a process outside the group may hold the pipe).
constexpr uint64_t kStopDrainMs = 2000;
constexpr size_t kResultScanMax = 255;

// One ended line: a result, an announcement or anything else.
void end_line(AcShared& s) {
    AcCounters& c = s.counters;
    uint32_t ok = 0, failed = 0, skipped = 0;
    const size_t prefix = std::strlen(kPublished);
    // The order of the tests matters: after an overflow the line holds just its first 1023 bytes,
    // so it is counted and not parsed. A malformed result line, or an announcement with no path
    // behind the prefix, matches no case and is dropped without a count.
    if (s.line_overflow) {
        ++c.parse_fail_run;
    } else if (ac_parse_result_line(s.line, &ok, &failed, &skipped)) {
        c.shard_ok = ok;
        c.shard_fail = failed;
        c.shard_skipped = skipped;
        c.result_seen = true;
    } else if (s.line.compare(0, prefix, kPublished) == 0 && s.line.size() > prefix) {
        const std::string path = s.line.substr(prefix);
        if (path.size() >= kAcPathLimit) {
            ++c.parse_fail_run;
        } else {
            s.raw.push_back(path);
            s.cv.notify_one();
        }
    }
    s.line.clear();
    s.line_overflow = false;
}

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

void record_prepare_time(AcCounters& c, uint64_t us) {
    c.prepare_total_us += us;
    c.prepare_max_us = std::max(c.prepare_max_us, us);
    c.prepare_last_us = us;
}

} // namespace

AcShared& ac_shared() {
    // Never destroyed: the shutdown at exit may run after static destructors.
    static AcShared* s = new AcShared;
    return *s;
}

std::atomic<int>& ac_state() {
    static std::atomic<int> state{kAcIdle};
    return state;
}

std::atomic<int>& ac_exit_code() {
    static std::atomic<int> code{-1};
    return code;
}

bool ac_parse_result_line(const std::string& line, uint32_t* ok, uint32_t* failed,
                          uint32_t* skipped) {
    if (line.compare(0, std::strlen(kResult), kResult) != 0) return false;
    unsigned a = 0, b = 0, c = 0;
    // Stays -1 unless sscanf reaches the end of its format; %n stores the offset there but does
    // not add to the returned count of 3.
    int used = -1;
    if (std::sscanf(line.c_str(), "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u%n", &a, &b, &c,
                    &used) != 3 ||
        used < 0)
        return false;
    // Further fields: blanks, tabs, carriage returns and name=digits.
    size_t i = static_cast<size_t>(used);
    // After "skipped=2" a further " ms=40" is accepted, whereas " x" or " ms=" refuses the whole
    // line. The outputs are written only past this loop, so a refused line leaves them untouched.
    while (i < line.size()) {
        const char ch = line[i];
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            ++i;
            continue;
        }
        const size_t name = i;
        while (i < line.size() && is_name_char(line[i]))
            ++i;
        if (i == name || i >= line.size() || line[i] != '=') return false;
        const size_t digits = ++i;
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
            ++i;
        if (i == digits) return false;
    }
    *ok = a;
    *failed = b;
    *skipped = c;
    return true;
}

// The partial line stays in s.line between calls, so a chunk may end anywhere. A line of 1023
// bytes still fits; one byte more sets line_overflow, which lasts until the newline.
void ac_feed_output(AcShared& s, const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const char ch = data[i];
        if (ch == '\r') continue;
        if (ch == '\n') {
            end_line(s);
        } else if (s.line.size() < kAcLineMax) {
            s.line += ch;
        } else {
            s.line_overflow = true;
        }
    }
    s.out.append(data, size);
    // The tail keeps raw bytes, carriage returns included. With 8000 bytes held and 500 added, the
    // first 308 go and 8192 remain.
    if (s.out.size() > kAcOutputTail) s.out.erase(0, s.out.size() - kAcOutputTail);
}

void ac_end_output(AcShared& s) {
    // Even a whole result line counts here if its newline never came; parse_shard_result can still
    // read it from the tail, where the newline is optional.
    if (!s.line.empty() || s.line_overflow) ++s.counters.parse_fail_run;
    s.line.clear();
    s.line_overflow = false;
}

int parse_shard_result() {
    AcShared& s = ac_shared();
    std::string tail;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        tail = s.out;
    }
    // Only the last occurrence is tried: if it does not parse, the counters stay as they are and
    // an earlier line is not looked for.
    const size_t at = tail.rfind(kResult);
    if (at == std::string::npos) return 0;
    const size_t end = tail.find('\n', at);
    std::string line = tail.substr(at, end == std::string::npos ? std::string::npos : end - at);
    line.resize(std::min(line.size(), kResultScanMax));
    uint32_t ok = 0, failed = 0, skipped = 0;
    if (!ac_parse_result_line(line, &ok, &failed, &skipped)) return 0;
    std::lock_guard<std::mutex> lock(s.lock);
    s.counters.shard_ok = ok;
    s.counters.shard_fail = failed;
    s.counters.shard_skipped = skipped;
    s.counters.result_seen = true;
    return 1;
}

int publish_discard_all() {
    AcShared& s = ac_shared();
    std::deque<OverlayPrepared*> ready;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        // Both counts must be zero, because an image being prepared or committed is in neither
        // queue and could not be discarded from here.
        if (s.preparing != 0 || s.commit_active != 0) return 0;
        s.raw.clear();
        ready.swap(s.ready);
    }
    for (OverlayPrepared* prepared : ready)
        overlay_loader_discard_prepared(prepared);
    s.cv.notify_all();
    return 1;
}

void watch_thread(PlatformProcess process) {
    platform_thread_set_name("overlay-ac-watch");
    AcShared& s = ac_shared();
    uint64_t drain_deadline = 0;
    for (;;) {
        std::string chunk;
        const PlatformReadResult r = platform_process_read(process, chunk, kReadTimeoutMs);
        if (r == PlatformReadResult::Data) {
            std::lock_guard<std::mutex> lock(s.lock);
            ac_feed_output(s, chunk.data(), chunk.size());
            continue;
        }
        if (r != PlatformReadResult::TimedOut) break;
        bool stop = false;
        {
            std::lock_guard<std::mutex> lock(s.lock);
            stop = s.stop;
        }
        if (!stop) continue;
        const uint64_t now = platform_clock_ms();
        if (drain_deadline == 0) drain_deadline = now + kStopDrainMs;
        if (now >= drain_deadline) break;
    }
    platform_process_close(process);
    const uint64_t span = host_span_begin();
    const int code = platform_process_wait(process, -1) == 1 ? process.exit_code : -1;
    host_span_end(static_cast<int>(HostSpanKind::ac_child), span, code);
    {
        std::lock_guard<std::mutex> lock(s.lock);
        ac_end_output(s);
        s.child_pid = -1;
    }
    // The exit code is in place before the end of input lets the run be collected.
    ac_exit_code().exchange(code);
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.input_done = true;
    }
    s.cv.notify_all();
}

void publish_prepare_thread_main() {
    platform_thread_set_name("overlay-ac-publish");
    AcShared& s = ac_shared();
    std::unique_lock<std::mutex> lock(s.lock);
    for (;;) {
        s.cv.wait(lock, [&] { return s.stop || !s.raw.empty() || s.input_done; });
        // Holding back until the last library is committed keeps at most one prepared image ahead
        // of the main thread, and preparation does not overlap ac_commit_one. An emptied raw ends
        // the wait too, as publish_discard_all may have cleared it.
        if (!s.stop && !s.raw.empty())
            s.cv.wait(lock, [&] {
                return (s.ready.empty() && s.commit_active == 0) || s.stop || s.raw.empty();
            });
        if (s.stop || (s.raw.empty() && s.input_done)) {
            // A stopped run leaves the state alone. The last library may still be waiting in ready
            // when the state becomes kAcDone, so done does not mean committed.
            if (!s.stop) ac_state() = kAcDone;
            return;
        }
        if (s.raw.empty()) continue;
        const std::string path = s.raw.front();
        s.raw.pop_front();
        s.preparing = 1;
        lock.unlock();
        OverlayPrepared* prepared = nullptr;
        uint64_t duration_us = 0;
        // Up to three attempts with two pauses of 100 ms; between them the lock is taken just for
        // the counter and the stop flag.
        for (int attempt = 0; attempt < kPrepareAttempts; ++attempt) {
            const uint64_t start = host_span_begin();
            prepared = overlay_loader_prepare_published(path.c_str());
            host_span_end(static_cast<int>(HostSpanKind::ac_prepare_image), start,
                          prepared ? 1 : 0);
            duration_us = host_clock_us() - start;
            if (prepared || attempt + 1 == kPrepareAttempts) break;
            lock.lock();
            ++s.counters.prepare_retry;
            const bool stop = s.stop;
            lock.unlock();
            if (stop) break;
            platform_clock_sleep_ms(kPrepareRetryMs);
        }
        lock.lock();
        s.preparing = 0;
        ++s.counters.prepare_count;
        record_prepare_time(s.counters, duration_us);
        if (!prepared) {
            ++s.counters.prepare_fail;
            ++s.counters.prepare_giveup;
            ++s.counters.load_fail_run;
            continue;
        }
        s.cv.wait(lock, [&] { return s.ready.empty() || s.stop; });
        // The image is not in ready yet, so publish_discard_all could not reach it: this thread
        // still owns it and has to discard it.
        if (s.stop) {
            lock.unlock();
            overlay_loader_discard_prepared(prepared);
            return;
        }
        s.ready.push_back(prepared);
        s.counters.ready_highwater =
            std::max<uint32_t>(s.counters.ready_highwater, static_cast<uint32_t>(s.ready.size()));
    }
}

// True means a library was taken from ready, even if its commit failed; the failure shows only in
// load_fail_run.
bool ac_commit_one() {
    AcShared& s = ac_shared();
    OverlayPrepared* prepared = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        if (s.ready.empty()) return false;
        prepared = s.ready.front();
        s.ready.pop_front();
        // Raised under the same lock as the pop: otherwise the publication thread could see an
        // empty ready with no commit active and start the next library, and publish_discard_all
        // could report success in mid-commit.
        ++s.commit_active;
    }
    const int committed = overlay_loader_commit_published(prepared);
    {
        std::lock_guard<std::mutex> lock(s.lock);
        if (committed <= 0) ++s.counters.load_fail_run;
        if (s.commit_active > 0) --s.commit_active;
    }
    s.cv.notify_all();
    return true;
}
