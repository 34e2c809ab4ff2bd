#include "vr/host_openxr_ready.h"

#include "platform/platform_clock.h"
#include "platform/platform_env.h"
#include "platform/platform_fs.h"
#include "platform/platform_switch_read.h"
#include "psx/ports/savestate_hooks.h"
#include "vr/host_openxr.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxSlot = 11;
constexpr size_t kSavestateJsonBytes = 512;
constexpr size_t kReceiptBytes = 2048;
constexpr const char* kInvalidRequest = "state_load_request_invalid";
constexpr const char* kLoadFailed = "state_load_failed";

struct ReadyReceipt {
    bool initialised = false;
    bool requested = false;
    std::string path;
    int expected_slot = -1; // -1: no load awaited
    uint64_t execution_generation = 0;
    uint64_t session_generation = 0;
    uint64_t submitted_floor = 0;
    bool published = false;
    uint64_t retry_ms = 0;
};

ReadyReceipt s_ready;

// A whole decimal number 0 to 11, or -1.
int parse_slot(const std::string& text) {
    if (text.empty() || text.size() > 2) return -1;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v <= kMaxSlot ? v : -1;
}

void refuse(const char* why) {
    std::fprintf(stderr, "fenwarp: refusing %s OpenXR readiness path '%s'\n", why,
                 s_ready.path.c_str());
}

void init_once() {
    s_ready.initialised = true;
    const auto path = fenwarp_switch::PSX_OPENXR_READY_FILE();
    if (!path || path->empty()) return;
    s_ready.path = *path;
    struct stat st {};
    if (::stat(s_ready.path.c_str(), &st) == 0) return refuse("existing");
    if (errno != ENOENT) return refuse("unreadable");
    s_ready.requested = true;
    s_ready.execution_generation = g_host_openxr.g_openxr_ready_execution_generation;
    if (const auto slot = fenwarp_switch::PSX_LOAD_SLOT()) {
        s_ready.expected_slot = parse_slot(*slot);
        if (s_ready.expected_slot < 0) openxr_ready_record_load_request(-1, kInvalidRequest);
    }
}

// The awaited load's outcome: 0 pending, 1 done well, -1 failed (with its error).
int load_outcome(const char** error) {
    const OpenXrLoadRequest& r = openxr_ready_load_request();
    if (r.serial == 0 || r.execution_generation != s_ready.execution_generation) return 0;
    if (r.error[0] != '\0') {
        *error = r.error;
        return -1;
    }
    SavestateStatus status{};
    savestate_hooks().get_status(&status);
    const bool finished = status.generation != r.savestate_generation && status.pending == 0 &&
                          status.last_op_load != 0 &&
                          static_cast<int32_t>(status.last_slot) == r.slot;
    if (!finished) return 0;
    *error = kLoadFailed;
    return status.last_ok != 0 ? 1 : -1;
}

// Writes the text beside the path and moves it in without replacing anything.
void publish(const std::string& text) {
    const std::string temp = s_ready.path + ".tmp" + std::to_string(::getpid());
    std::string error;
    FILE* f = platform_fs_create_exclusive(temp, &error);
    bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size() &&
              platform_fs_sync_stream(f);
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    int error_number = 0;
    if (ok && platform_fs_move_noreplace(temp, s_ready.path, &error, &error_number)) {
        s_ready.published = true;
        return;
    }
    if (f != nullptr) std::remove(temp.c_str());
    if (error_number == EEXIST) {
        refuse("existing");
        s_ready.requested = false;
        return;
    }
    if (error.empty()) error = std::strerror(errno);
    std::fprintf(stderr, "fenwarp: cannot publish OpenXR startup receipt '%s': %s\n",
                 s_ready.path.c_str(), error.c_str());
    s_ready.retry_ms = platform_clock_ms() + kOpenXrReadyRetryMs;
}

} // namespace

void openxr_ready_report_tick(uint64_t frame) {
    if (!s_ready.initialised) init_once();
    if (!s_ready.requested || s_ready.published) return;
    PsxOpenXrStats xr{};
    psx_openxr_stats(&xr);
    if (g_host_openxr.g_openxr_ready_execution_generation != s_ready.execution_generation ||
        xr.session_generation != s_ready.session_generation) {
        s_ready.execution_generation = g_host_openxr.g_openxr_ready_execution_generation;
        s_ready.session_generation = xr.session_generation;
        s_ready.submitted_floor = xr.submitted;
    }
    const char* error = "";
    const int load = load_outcome(&error);
    const bool load_ok = s_ready.expected_slot < 0 ? load >= 0 && error[0] == '\0' : load > 0;
    const bool xr_ready = xr.enabled != 0 && xr.running != 0 &&
                          xr.submitted_session_generation == xr.session_generation &&
                          xr.submitted > s_ready.submitted_floor;
    const bool ready = load_ok && xr_ready;
    if ((!ready && load >= 0) || platform_clock_ms() < s_ready.retry_ms) return;
    char savestate[kSavestateJsonBytes] = {};
    savestate_hooks().status_json(savestate, sizeof savestate);
    char text[kReceiptBytes];
    std::snprintf(text, sizeof text,
                  "{\"schema\":2,\"ready\":%d,\"error\":\"%s\",\"frame\":%" PRIu64
                  ",\"openxr\":{\"session_generation\":%" PRIu64
                  ",\"submitted_session_generation\":%" PRIu64
                  ",\"running\":%u,\"tracking\":%u,\"submitted\":%" PRIu64 ",\"empty\":%" PRIu64
                  ",\"failures\":%" PRIu64 "},\"savestate\":{%s}}\n",
                  ready ? 1 : 0, ready ? "" : error, frame, xr.session_generation,
                  xr.submitted_session_generation, xr.running, xr.tracking, xr.submitted, xr.empty,
                  xr.failures, savestate);
    publish(text);
}
