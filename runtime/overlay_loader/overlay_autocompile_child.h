// The autocompile child protocol and shard publication: the watch thread assembles the child's
// output lines ("PSX_SHARD_PUBLISHED <path>", "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u"),
// the publication thread prepares each announced library off the main thread, and the main
// thread commits at most one per host frame. Everything below is guarded by the lock of
// ac_shared().
#pragma once

#include "platform/platform_process.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

struct OverlayPrepared;

enum AutocompileState : int { kAcIdle = 0, kAcRunning = 1, kAcDone = 2 };

struct AcCounters {
    uint32_t ready_highwater = 0;
    uint32_t prepare_count = 0;
    uint32_t prepare_fail = 0;
    uint32_t prepare_giveup = 0;
    uint32_t prepare_retry = 0;
    uint64_t prepare_total_us = 0;
    uint64_t prepare_max_us = 0;
    uint64_t prepare_last_us = 0;
    uint32_t drops_run = 0;
    uint32_t load_fail_run = 0;
    uint32_t parse_fail_run = 0;
    uint32_t shard_ok = 0;
    uint32_t shard_fail = 0;
    uint32_t shard_skipped = 0;
    bool result_seen = false;
};

struct AcShared {
    std::mutex lock;
    std::condition_variable cv;
    // Per run, reset when a run starts.
    std::string line;
    bool line_overflow = false;
    std::string out; // the last kAcOutputTail bytes of output
    std::deque<std::string> raw;
    std::deque<OverlayPrepared*> ready;
    uint32_t preparing = 0;
    uint32_t commit_active = 0;
    bool input_done = false;
    bool stop = false;
    AcCounters counters;
    // The live child's process group, or -1.
    pid_t child_pid = -1;
};

inline constexpr size_t kAcOutputTail = 8192;
inline constexpr size_t kAcLineMax = 1023;
inline constexpr size_t kAcPathLimit = 768;

AcShared& ac_shared();
std::atomic<int>& ac_state();
// The last child's exit code; -1 until one exited or when it could not be read.
std::atomic<int>& ac_exit_code();

// Feeds output bytes through line assembly and the output tail (lock held).
void ac_feed_output(AcShared& s, const char* data, size_t size);
// Ends the output: an unfinished line counts as a parse failure (lock held).
void ac_end_output(AcShared& s);
// Whether `line` is a valid result line; its counts in ok, failed, skipped.
bool ac_parse_result_line(const std::string& line, uint32_t* ok, uint32_t* failed,
                          uint32_t* skipped);
// Finds the last result line in the output tail; 1 and the counts stored when found.
int parse_shard_result();
// Empties both queues (prepared images discarded); 0 while one is being prepared or committed.
int publish_discard_all();

// The two threads of a run; the watch thread owns `process` and reaps it.
void watch_thread(PlatformProcess process);
void publish_prepare_thread_main();
// The main thread's commit of one ready library; true when one was committed.
bool ac_commit_one();
