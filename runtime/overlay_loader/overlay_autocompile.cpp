/*
 * Runs a configured shell command as a low-priority child, one run at a time, and tracks it
 * through the states idle, running and done. autocompile_request starts the child and two threads,
 * one to watch it and one to prepare shards; autocompile_poll_main commits what is ready, then
 * collects the finished run and returns the state to idle. A failed run or start arms a growing
 * wait that later requests respect. What the threads share lives in AcShared under its mutex,
 * while settings and totals sit in AcConfig without a lock. autocompile_configure has to come
 * first: polling and shutdown do nothing until it has set lock_ready.
 */
#include "overlay_loader/overlay_autocompile.h"

#include "host_base/host_timing.h"
#include "overlay/overlay_backend.h"
#include "overlay/overlay_child_environment.h"
#include "overlay_loader/overlay_autocompile_child.h"
#include "overlay_loader/overlay_loader.h"
#include "platform/platform_clock.h"
#include "platform/platform_process.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr size_t kCommandMax = 8191;
constexpr size_t kPathMax = 511;
constexpr size_t kTokenMax = 259;
constexpr size_t kDegradedMax = 599;
constexpr size_t kPathEntryMax = 479;
// The failure streak stops counting here, so a setup that stays broken keeps reporting 31.
constexpr uint32_t kConsecutiveCap = 31;
// Bounds the shift in autocompile_backoff_ms: 1000 << 18 is 262144000, far above the 300000 cap
// and far from overflowing 64 bits.
constexpr uint32_t kBackoffDoublings = 18;
constexpr uint64_t kBackoffBaseMs = 1000;
constexpr uint64_t kBackoffMaxMs = 300000;
constexpr uint32_t kWarnAfterFailures = 3;
constexpr size_t kWarnOutputMax = 8191;
constexpr size_t kStatusTail = 900;
constexpr size_t kStatusTailEscaped = 2048;
// Leaves a little over 100 characters above kDegradedMax for escapes; a reason that needs more is
// cut by json_escape_into.
constexpr size_t kStatusReasonEscaped = 720;
constexpr size_t kHashHeaderBytes = 1023;
constexpr int kChildNice = 10;
// The longest escape has six characters and the closing NUL makes seven, so a pass that starts
// with more than 8 bytes left cannot overrun the buffer.
constexpr size_t kEscapeReserve = 8;

// Settings and totals that outlive a single run. The per-run counters are in AcShared and are
// cleared by reset_run.
struct AcConfig {
    std::string cmd;
    std::string cwd;
    std::string cache_dir;
    std::string captures;
    // Set by the first accepted autocompile_configure, even for an empty command. Until then
    // polling, shutdown and the status record leave the shared run state alone.
    bool lock_ready = false;
    uint32_t runs = 0;
    uint32_t fails = 0;
    uint32_t consecutive = 0;
    // Clock value before which autocompile_request refuses to start; 0 means that no wait is
    // armed.
    uint64_t retry_not_before_ms = 0;
    // A later success does not clear this, so the long console warning is printed once per
    // process.
    bool reported_broken = false;
    // Summed over the runs whose result was seen, unlike AcCounters::shard_fail, which covers the
    // current run.
    uint32_t shard_fail_total = 0;
    uint32_t rescans = 0;
    // Both threads are joined before the state goes back to idle. Assigning a new thread over one
    // that is still joinable would terminate the program.
    std::thread watch;
    std::thread publish;
};

AcConfig& config() {
    // Never destroyed: the shutdown at exit may run after static destructors.
    static AcConfig* c = new AcConfig;
    return *c;
}

// The first degraded reason, in storage of its own rather than in the configuration: the crash
// report reads it from signal context, where that record must not be built on first use and a
// string another thread assigns must not be read. Written once: empty, then writing, then set.
enum AcDegradedState : int { kDegradedEmpty, kDegradedWriting, kDegradedSet };
struct AcDegraded {
    std::atomic<int> state{kDegradedEmpty};
    char text[kDegradedMax + 1] = {};
};
// constinit rejects any initialiser that would need to run at start-up, so the record is valid
// from the first instruction.
constinit AcDegraded g_ac_degraded{};

// Null becomes an empty string, and longer text is shortened to max bytes without a message.
std::string cut(const char* text, size_t max) {
    std::string s = text ? text : "";
    s.resize(std::min(s.size(), max));
    return s;
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Reports at configuration time what would otherwise show up as a failed run. A command that
// starts with a blank gives an empty token and is not checked.
void check_interpreter(const std::string& command) {
    const std::string token = autocompile_first_token(command);
    if (token.empty()) return;
    std::string found;
    if (!platform_process_find_in_path(token, found)) {
        autocompile_set_degraded("overlay autocompile interpreter \"%s\" does not resolve on PATH; "
                                 "every compile run will fail and overlay execution will stay in "
                                 "the interpreter.",
                                 token.c_str());
        std::printf("fenwarp: overlay autocompile interpreter '%s' does not resolve on PATH "
                    "\u2014 every compile run will fail.\n",
                    token.c_str());
    } else {
        std::printf("fenwarp: overlay autocompile interpreter: %s\n", found.c_str());
    }
    std::fflush(stdout);
}

void check_option_path(const std::string& command, const std::string& cwd, const char* option) {
    const std::string value = autocompile_option_value(command, option);
    if (value.empty()) return;
    // An absolute value stands as it is, and a relative one is taken from the child's working
    // folder: cwd "/g" with "bin/rc" gives "/g/bin/rc". Without a cwd the value stays relative to
    // this process's own folder, which the child then inherits.
    const std::string resolved = value[0] == '/' || cwd.empty() ? value : cwd + "/" + value;
    if (path_exists(resolved)) return;
    autocompile_set_degraded(
        "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every "
        "compile will fail and overlay execution will stay in the interpreter. Fix the path in "
        "[runtime] overlay_autocompile_cmd, or build the recompiler where it points.",
        option, value.c_str(), resolved.c_str());
    std::printf("fenwarp: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to "
                "\"%s\").\n  Every overlay compile will fail and execution will stay in the "
                "interpreter.\n  Query the debug server's autocompile_status "
                "(\"degraded_reason\") to see this without a console.\n",
                option, value.c_str(), resolved.c_str());
    std::fflush(stdout);
}

// Needs the "=" right after the name, so "TMPDIR=/x" does not match the name "TMP". Letter case is
// ignored.
bool env_name_is(const std::string& entry, const char* name) {
    const size_t n = std::strlen(name);
    return entry.size() > n && entry[n] == '=' && strncasecmp(entry.c_str(), name, n) == 0;
}

// The child's environment: the program's, without the variables set here, plus them.
bool child_environment(std::vector<std::string>& env) {
    const AcConfig& c = config();
    const bool with_tmp = !c.cache_dir.empty();
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        // A listed name is dropped even when no value is assigned for it below, so the child does
        // not inherit a setting meant for something else. Temporary-folder names are the
        // exception: without a cache folder the inherited ones stay.
        const bool skip = std::any_of(
            std::begin(kOverlayChildEnvironment), std::end(kOverlayChildEnvironment),
            [&](const OverlayChildVariableRow& row) {
                return (with_tmp || !row.temporary_folder) && env_name_is(entry, row.name);
            });
        if (!skip) env.push_back(entry);
    }
    const auto assign = [&env](OverlayChildVariable variable, const std::string& value) {
        env.push_back(std::string(overlay_child_variable_name(variable)) + "=" + value);
    };
    if (!c.cache_dir.empty()) assign(OverlayChildVariable::kCacheDir, c.cache_dir);
    if (!c.captures.empty()) assign(OverlayChildVariable::kCaptures, c.captures);
    assign(OverlayChildVariable::kLiveAutocompile, "1");
    assign(OverlayChildVariable::kFlavor, std::to_string(kOverlayChildFlavor));
    assign(OverlayChildVariable::kArchAbi, kOverlayChildArchAbi);
    if (const char* tier = overlay_loader_tier_dir(); tier && *tier)
        assign(OverlayChildVariable::kShardDir, tier);
    if (with_tmp) {
        const std::string tmp = c.cache_dir + "/tmp";
        // Creates one level, so the cache folder itself must exist by now. EEXIST is also what a
        // plain file of that name gives, hence the directory test that follows.
        if (::mkdir(tmp.c_str(), 0777) != 0 && errno != EEXIST) return false;
        struct stat st {};
        if (::stat(tmp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        for (const OverlayChildVariable variable :
             {OverlayChildVariable::kTmpDir, OverlayChildVariable::kTemp,
              OverlayChildVariable::kTmp})
            assign(variable, tmp);
    }
    std::sort(env.begin(), env.end(),
              [](const std::string& a, const std::string& b) { return ac_env_compare(a, b) < 0; });
    return true;
}

// Call it with no run active. It does not touch the raw and ready queues; autocompile_request
// empties those first through publish_discard_all.
void reset_run() {
    AcShared& s = ac_shared();
    std::lock_guard<std::mutex> lock(s.lock);
    s.line.clear();
    s.line_overflow = false;
    s.out.clear();
    s.input_done = false;
    s.stop = false;
    s.counters = AcCounters{};
    // Starts as a failure value, so a run that ends without storing an exit code does not count as
    // a success.
    ac_exit_code() = -1;
}

// Skips a thread that was not started, which lets abandon_start use it after either of the two
// thread starts has failed.
void join_threads() {
    AcConfig& c = config();
    if (c.publish.joinable()) c.publish.join();
    if (c.watch.joinable()) c.watch.join();
}

// Collects a finished run once nothing of it is queued, prepared or committed.
void collect_run() {
    AcConfig& c = config();
    AcShared& s = ac_shared();
    if (ac_state() != kAcDone) return;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        // Gives up for this frame; the state stays done, so the next poll tries again. Joining
        // earlier could block the frame while shards are still being worked on.
        if (!s.raw.empty() || !s.ready.empty() || s.preparing || s.commit_active) return;
    }
    const uint64_t span = host_span_begin();
    join_threads();
    host_span_end(static_cast<int>(HostSpanKind::ac_done_join), span, 0);
    bool seen = false;
    AcCounters counters;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        seen = s.counters.result_seen;
    }
    // Fallback for a run whose result line was not recognised while it was being watched. The lock
    // is released around the call, and the counters are copied afterwards so that they include
    // what it found.
    if (!seen) parse_shard_result();
    {
        std::lock_guard<std::mutex> lock(s.lock);
        counters = s.counters;
    }
    if (counters.result_seen) c.shard_fail_total += counters.shard_fail;
    // Both threads are joined by now, so a new request may start from here on.
    ac_state() = kAcIdle;
    overlay_loader_rescan();
    ++c.rescans;
    // An exit code of 0 is not enough: a run with five good shards and one failed, dropped,
    // unparsable or unloadable one still counts as failed and lengthens the wait.
    const bool failed = ac_exit_code() != 0 || !counters.result_seen || counters.shard_fail != 0 ||
                        counters.drops_run != 0 || counters.parse_fail_run != 0 ||
                        counters.load_fail_run != 0;
    if (failed) {
        autocompile_note_failure();
    } else {
        c.consecutive = 0;
        c.retry_not_before_ms = 0;
    }
}

// Ends a run whose start failed half-way: the child's group is killed and waited for.
void abandon_start(PlatformProcess& process) {
    platform_process_kill(process, -1);
    platform_process_close(process);
    AcShared& s = ac_shared();
    {
        std::lock_guard<std::mutex> lock(s.lock);
        // The preparing thread may already be running. It needs the stop flag and the wake-up
        // below, or the join could wait without end.
        s.stop = true;
        s.child_pid = -1;
    }
    s.cv.notify_all();
    join_threads();
    ac_state() = kAcIdle;
    autocompile_note_failure();
}

const PsxCodeProvider s_gcc = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                               autocompile_poll_main};

} // namespace

const PsxCodeProvider* code_provider_active() {
    return &s_gcc;
}

int code_provider_init(const char* backend, bool gcc_available) {
    return overlay_backend_resolve(backend, gcc_available);
}

void autocompile_set_cache_paths(const char* cache_dir, const char* captures) {
    config().cache_dir = cut(cache_dir, kPathMax);
    config().captures = cut(captures, kPathMax);
}

void autocompile_configure(const char* command, const char* cwd) {
    AcConfig& c = config();
    const std::string cmd = command ? command : "";
    c.cwd = cwd ? cwd : "";
    // 8191 characters pass and 8192 are refused. A shortened command could still be valid shell
    // and do something else, so the whole command is dropped, which makes autocompile_configured
    // answer 0.
    if (cmd.size() > kCommandMax) {
        std::fprintf(stderr,
                     "fenwarp: overlay autocompile command is %zu chars, over the %zu-char limit; "
                     "autocompile DISABLED. Shorten the command (an @file for long "
                     "--force-interior lists) instead of relying on truncation.\n",
                     cmd.size(), kCommandMax);
        c.cmd.clear();
        return;
    }
    c.cmd = cmd;
    // Set before the empty-command return, so polling and status work even when there is nothing
    // to run.
    c.lock_ready = true;
    if (cmd.empty()) return;
    check_interpreter(cmd);
    check_option_path(cmd, c.cwd, "--recompiler");
    check_option_path(cmd, c.cwd, "--runtime-include");
}

// Answers 1 whenever it cannot decide: no folder, an expected hash of 0, no header, no macro name
// in the first 1023 bytes, or no number after it. A number that was read and differs gives 0.
int autocompile_check_toolchain_hash(const char* include_dir, uint32_t expected) {
    if (!include_dir || !*include_dir || expected == 0) return 1;
    const std::string header = std::string(include_dir) + "/overlay_codegen_hash.h";
    FILE* f = std::fopen(header.c_str(), "rb");
    if (!f) return 1;
    char text[kHashHeaderBytes + 1] = {};
    const size_t n = std::fread(text, 1, kHashHeaderBytes, f);
    std::fclose(f);
    text[n] = '\0';
    const char* at = std::strstr(text, "PSX_OVERLAY_CODEGEN_HASH");
    if (!at) return 1;
    at += std::strlen("PSX_OVERLAY_CODEGEN_HASH");
    char* end = nullptr;
    // Base 0 accepts both 0x-prefixed and decimal text, and parsing stops at a suffix: "0x10u"
    // reads as 16.
    const unsigned long found = std::strtoul(at, &end, 0);
    if (end == at || found == expected) return 1;
    autocompile_set_degraded(
        "stale overlay toolchain: %s names codegen hash 0x%08lx but this runtime was built with "
        "0x%08x, so compiled shards would land in a cache directory the runtime never reads and "
        "every overlay would stay interpreted. Restage overlay_toolchain/ from the framework this "
        "runtime was built against (run ./run.sh, or cmake --build build --target "
        "overlay_toolchain).",
        header.c_str(), found, expected);
    return 0;
}

int autocompile_toolchain_available() {
    static const int available = [] {
        const char* path = std::getenv("PATH");
        if (!path || !*path) return 0;
        const std::string all = path;
        size_t at = 0;
        // With "/a:/b" the entries start at 0 and 3, and the next start, 6, lies past the length
        // of 5 and ends the loop. Empty entries and those over 479 characters are skipped.
        while (at <= all.size()) {
            size_t end = all.find(':', at);
            if (end == std::string::npos) end = all.size();
            const size_t length = end - at;
            if (length >= 1 && length <= kPathEntryMax) {
                for (const char* name : {"gcc", "cc", "clang"}) {
                    const std::string file = all.substr(at, length) + "/" + name;
                    if (FILE* f = std::fopen(file.c_str(), "rb")) {
                        std::fclose(f);
                        return 1;
                    }
                }
            }
            at = end + 1;
        }
        return 0;
    }();
    return available;
}

int autocompile_configured() {
    return config().cmd.empty() ? 0 : 1;
}

int autocompile_busy() {
    return ac_state() != kAcIdle ? 1 : 0;
}

const char* autocompile_state_name() {
    switch (ac_state().load()) {
    case kAcRunning:
        return "running";
    case kAcDone:
        return "done";
    default:
        return "idle";
    }
}

int autocompile_request() {
    AcConfig& c = config();
    // A run that is done but not yet collected also blocks a new one, because its threads and
    // counters are still in use.
    if (c.cmd.empty() || ac_state() != kAcIdle) return 0;
    if (c.retry_not_before_ms != 0 && platform_clock_ms() < c.retry_not_before_ms) return 0;
    // Leftovers of an earlier run must be gone before the counters restart. A refusal here is not
    // counted as a failure, so the caller can simply ask again.
    if (!publish_discard_all()) return 0;
    reset_run();
    PlatformSpawnOptions options;
    options.capture_output = true;
    options.working_dir = c.cwd;
    options.nice = kChildNice;
    if (!child_environment(options.environment)) {
        autocompile_note_failure();
        return 0;
    }
    PlatformProcess process;
    // A spawn failure adds to fails but not to runs, which is counted further down once a child
    // exists.
    if (!platform_process_spawn({"/bin/sh", "-c", c.cmd}, options, process)) {
        autocompile_note_failure();
        return 0;
    }
    AcShared& s = ac_shared();
    {
        std::lock_guard<std::mutex> lock(s.lock);
        // Published under the lock so that autocompile_shutdown can find the process group to
        // kill.
        s.child_pid = process.pid;
    }
    // Stored before either thread exists, so it cannot overwrite a state that is set once they
    // run.
    ac_state() = kAcRunning;
    ++c.runs;
    try {
        c.publish = std::thread(publish_prepare_thread_main);
        c.watch = std::thread(watch_thread, process);
    } catch (const std::system_error&) {
        abandon_start(process);
        return 0;
    }
    // Start and end are taken in the same statement, so this marks the moment of the request and
    // does not measure the spawn.
    host_span_end(static_cast<int>(HostSpanKind::ac_request), host_span_begin(), 1);
    return 1;
}

void autocompile_poll_main() {
    if (!config().lock_ready) return;
    // Committing comes first: when this takes the last prepared shard, collect_run can finish the
    // run in the same frame.
    if (ac_commit_one()) ++config().rescans;
    collect_run();
}

uint64_t autocompile_backoff_ms(uint32_t consecutive) {
    // The first failure waits the base time, hence the minus one; 0 is treated like 1. For example
    // 3 gives 1000 << 2 = 4000 ms, 9 gives 256000, and 10 would give 512000 and is capped at
    // 300000.
    const uint32_t doublings = std::min(consecutive > 0 ? consecutive - 1 : 0, kBackoffDoublings);
    return std::min(kBackoffBaseMs << doublings, kBackoffMaxMs);
}

void autocompile_note_failure() {
    AcConfig& c = config();
    ++c.fails;
    if (c.consecutive < kConsecutiveCap) ++c.consecutive;
    c.retry_not_before_ms = platform_clock_ms() + autocompile_backoff_ms(c.consecutive);
    // The wait is armed on every failure, but the report below is made once, at the third failure
    // in a row.
    if (c.consecutive < kWarnAfterFailures || c.reported_broken) return;
    c.reported_broken = true;
    const int last_exit = ac_exit_code();
    autocompile_set_degraded(
        "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled "
        "to native code, so overlay execution stays in the interpreter. Check [runtime] "
        "overlay_autocompile_cmd in game.toml: every path in it must resolve from the process "
        "working directory.",
        c.consecutive, last_exit);
    std::string tail;
    {
        AcShared& s = ac_shared();
        std::lock_guard<std::mutex> lock(s.lock);
        // Takes at most the last 8191 bytes, where the final error usually is. The copy lets the
        // slow printing happen without holding the lock.
        tail = s.out.substr(s.out.size() - std::min(s.out.size(), kWarnOutputMax));
    }
    if (tail.empty()) tail = "    (no output captured)\n";
    std::printf("fenwarp: WARNING: overlay autocompile has failed %u consecutive runs (last exit "
                "%d).\n  Nothing is being compiled to native code, so overlay execution stays in "
                "the interpreter and\n  frame times will be far worse than this build is capable "
                "of.\n  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it "
                "must resolve from the\n  process working directory, and the recompiler and "
                "tools/compile_overlays.py it names must exist.\n  Last compiler output:\n%s%s",
                c.consecutive, last_exit, tail.c_str(), tail.back() == '\n' ? "" : "\n");
    std::fflush(stdout);
}

void autocompile_shutdown() {
    AcConfig& c = config();
    if (!c.lock_ready) return;
    AcShared& s = ac_shared();
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        // The flag, the wake-up and the kill all come before the join, which would otherwise wait
        // for the child to finish by itself.
        s.stop = true;
        pid = s.child_pid;
    }
    s.cv.notify_all();
    if (pid > 0) platform_process_kill_group(pid);
    join_threads();
    publish_discard_all();
    ac_state() = kAcIdle;
}

const char* autocompile_degraded_reason() {
    // The acquire pairs with the release store in autocompile_set_degraded, so the text is
    // complete once the state reads as set. While it is being written the answer is null.
    return g_ac_degraded.state.load(std::memory_order_acquire) == kDegradedSet ? g_ac_degraded.text
                                                                               : nullptr;
}

void autocompile_set_degraded(const char* format, ...) {
    int empty = kDegradedEmpty;
    // The first caller wins the exchange and later reasons are dropped, so a bad path found at
    // configuration is not replaced by the general "failed runs" text. Text over 599 characters is
    // cut.
    if (!g_ac_degraded.state.compare_exchange_strong(empty, kDegradedWriting)) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_ac_degraded.text, sizeof g_ac_degraded.text, format, args);
    va_end(args);
    g_ac_degraded.state.store(kDegradedSet, std::memory_order_release);
}

// The result may be size or more, which means the JSON was cut short and is not valid. The shared
// counters are copied under one lock and so belong together.
int autocompile_status_json(char* buffer, size_t size) {
    const AcConfig& c = config();
    const char* degraded = autocompile_degraded_reason();
    char reason[kStatusReasonEscaped];
    json_escape_into(reason, sizeof reason, degraded ? degraded : "",
                     degraded ? std::strlen(degraded) : 0);
    AcCounters k;
    uint32_t ready = 0, preparing = 0;
    std::string tail;
    if (c.lock_ready) {
        AcShared& s = ac_shared();
        std::lock_guard<std::mutex> lock(s.lock);
        k = s.counters;
        ready = static_cast<uint32_t>(s.ready.size());
        preparing = s.preparing;
        tail = s.out.substr(s.out.size() - std::min(s.out.size(), kStatusTail));
    }
    char escaped_tail[kStatusTailEscaped];
    json_escape_into(escaped_tail, sizeof escaped_tail, tail.data(), tail.size());
    const uint64_t now = platform_clock_ms();
    const unsigned long long retry =
        c.retry_not_before_ms > now ? static_cast<unsigned long long>(c.retry_not_before_ms - now)
                                    : 0ull;
    return std::snprintf(
        buffer, size,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\","
        "\"runs\":%u,\"fails\":%u,\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,"
        "\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,\"shard_skipped\":%u,"
        "\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
        "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
        "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
        "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,"
        "\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\"}",
        degraded ? 1 : 0, reason, autocompile_configured(), autocompile_state_name(), c.runs,
        c.fails, c.rescans, ac_exit_code().load(), c.consecutive, retry, k.shard_ok, k.shard_fail,
        k.shard_skipped, c.shard_fail_total, k.result_seen ? 1 : 0, ready, k.ready_highwater,
        preparing, k.prepare_count, k.prepare_fail, k.prepare_retry, k.prepare_giveup,
        static_cast<unsigned long long>(k.prepare_total_us),
        static_cast<unsigned long long>(k.prepare_max_us),
        static_cast<unsigned long long>(k.prepare_last_us), escaped_tail);
}

void json_escape_into(char* out, size_t capacity, const char* text, size_t length) {
    if (capacity == 0) return;
    size_t o = 0;
    // Stops before an escape could be split, so the output stays valid inside a JSON string. A
    // capacity of 8 or less gives an empty string.
    for (size_t i = 0; i < length && o + kEscapeReserve < capacity; ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch == '\r') continue;
        if (ch == '\t' || ch == '\n' || ch == '"' || ch == '\\') {
            out[o++] = '\\';
            out[o++] = ch == '\t' ? 't' : ch == '\n' ? 'n' : static_cast<char>(ch);
        } else if (ch < 0x20 || ch >= 0x80) {
            o += static_cast<size_t>(std::snprintf(out + o, capacity - o, "\\u%04x", ch));
        } else {
            out[o++] = static_cast<char>(ch);
        }
    }
    out[o] = '\0';
}

int ac_env_compare(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str());
}

std::string autocompile_first_token(const std::string& command) {
    std::string token;
    if (!command.empty() && command[0] == '"') {
        const size_t end = command.find('"', 1);
        // The text starts at index 1, so its length is end - 1: for "a b" in quotes the closing
        // quote is at 4 and three characters are taken. A missing closing quote takes the rest of
        // the command.
        token = command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else {
        token = command.substr(0, command.find(' '));
    }
    token.resize(std::min(token.size(), kTokenMax));
    return token;
}

std::string autocompile_option_value(const std::string& command, const char* option) {
    const size_t at = command.find(option);
    if (at == std::string::npos) return "";
    size_t i = at + std::strlen(option);
    // Accepts both "--opt value" and "--opt=value". An option at the very end leaves i at the
    // command's size, which gives an empty value.
    while (i < command.size() && (command[i] == ' ' || command[i] == '='))
        ++i;
    std::string value;
    if (i < command.size() && command[i] == '"') {
        const size_t end = command.find('"', i + 1);
        value = command.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    } else {
        // Without a following blank, find gives npos; the difference is still huge, and substr
        // limits it to the rest of the command.
        value = command.substr(i, command.find(' ', i) - i);
    }
    value.resize(std::min(value.size(), kTokenMax));
    return value;
}

void autocompile_reset_for_tests() {
    // Has to come before lock_ready is cleared, because shutdown returns at once without it and
    // would leave the child and threads running.
    autocompile_shutdown();
    AcConfig& c = config();
    c.cmd.clear();
    c.cwd.clear();
    c.cache_dir.clear();
    c.captures.clear();
    g_ac_degraded.state.store(kDegradedEmpty);
    c.lock_ready = false;
    c.runs = c.fails = c.consecutive = c.shard_fail_total = c.rescans = 0;
    c.retry_not_before_ms = 0;
    c.reported_broken = false;
    reset_run();
}
