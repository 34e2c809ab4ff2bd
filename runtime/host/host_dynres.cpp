#include "host/host_dynres.h"

#include "host/host_resolution.h"
#include "host/host_session.h"
#include "platform/platform_env.h"
#include "platform/platform_sdl3.h"
#include "stubs/stub_opengl.h"

#include <cstdio>
#include <cstdlib>

HostDynres g_dynres{};
bool& g_dynres_active = g_dynres.active;

namespace {

constexpr int kMultipleBase = -100;
constexpr int kFirstMultiple = -101;
constexpr int kLastMultiple = -132;
constexpr int kCodeDisplay = -1;
constexpr int kCodeAutomatic = -2;
constexpr double kMsPerSecond = 1000.0;

std::FILE* s_trace = nullptr;

double now_s() {
    return static_cast<double>(SDL_GetPerformanceCounter()) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

int lines_to_level(int lines, int reference) {
    return lines > reference ? (lines + reference - 1) / reference : 1;
}

int floor_level(int code, int reference) {
    if (code <= kFirstMultiple && code >= kLastMultiple) return kMultipleBase - code;
    if (code == kCodeDisplay || code == kCodeAutomatic)
        return lines_to_level(match_display_px_h(nullptr), reference);
    if (code >= 2) return lines_to_level(code, reference);
    return 1;
}

bool automatic_wanted() {
    const HostResolution& h = g_host_resolution;
    return h.env_dynres >= 0 ? h.env_dynres != 0 : h.automatic;
}

// A positive integer from the environment, else 0.
int env_level(const char* name) {
    const auto text = platform_env_get(name);
    if (!text) return 0;
    char* end = nullptr;
    const long v = std::strtol(text->c_str(), &end, 10);
    return end != text->c_str() && *end == '\0' && v > 0 && v < 1000 ? static_cast<int>(v) : 0;
}

} // namespace

void dynres_setup() {
    if (s_trace != nullptr) std::fclose(s_trace);
    s_trace = nullptr;
    g_dynres = HostDynres{};
    if (!g_gl_active) return;
    const int ceiling = gl_renderer_dynamic_resolution_ceiling();
    if (ceiling <= 1) {
        if (automatic_wanted())
            std::printf(
                "fenwarp: dynamic resolution off: the internal scale is fixed here (1x, the "
                "high-resolution window, or dual raster)\n");
        return;
    }
    const HostResolution& h = g_host_resolution;
    const int reference = resolution_reference_lines();
    int floor_code = h.env_floor != 0 ? h.env_floor : h.floor;
    if (floor_code == kCodeDisplay) {
        int code = effective_resolution_code();
        if (code == kCodeAutomatic) code = kCodeDisplay;
        if (code != 0) floor_code = code;
    }
    int floor = floor_level(floor_code, reference);
    if (floor < 1) floor = 1;
    if (floor > ceiling) floor = ceiling;
    const DynresParams direct = dynres_default_params();
    const DynrtParams render = dynrt_default_params();
    dynres_init(&g_dynres.direct, &direct, floor, ceiling, ceiling);
    dynrt_init(&g_dynres.render, &render, floor, ceiling, ceiling);
    g_dynres.active = floor < ceiling;
    if (const int forced = env_level("PSX_DYNRES_FORCE")) {
        g_dynres.active = true;
        dynrt_force(&g_dynres.render, forced);
        gl_renderer_step_internal_scale_now(dynres_force(&g_dynres.direct, forced));
    }
    if (const auto path = platform_env_get("PSX_DYNRES_TRACE"); path && !path->empty()) {
        s_trace = std::fopen(path->c_str(), "w");
        if (s_trace != nullptr) std::fputs("t_s,level,load,late,vblank_hz,decision\n", s_trace);
    }
    g_dynres.start_s = now_s();
    std::printf("fenwarp: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                g_dynres.active ? "on" : "inert (floor = ceiling)", floor, ceiling,
                floor * reference, ceiling * reference);
}

void dynres_apply_level(int level) {
    int current = 0;
    gl_renderer_dynres_stats(&current, nullptr);
    if (current == level) return;
    const uint64_t before = SDL_GetPerformanceCounter();
    const int stepped = gl_renderer_step_internal_scale_now(level);
    const uint64_t ticks = SDL_GetPerformanceCounter() - before;
    if (!stepped) return;
    const double seconds =
        static_cast<double>(ticks) / static_cast<double>(SDL_GetPerformanceFrequency());
    dynres_note_step_cost(&g_dynres.direct, seconds);
    g_dynres.step_ticks += ticks;
    g_dynres.last_from = current;
    g_dynres.last_to = level;
    g_dynres.last_ms = seconds * kMsPerSecond;
    g_dynres.stepped = true;
}

int psx_dynres_force(int level) {
    if (!g_dynres.active) return -1;
    const int answer = g_dynres.render_thread ? dynrt_force(&g_dynres.render, level)
                                              : dynres_force(&g_dynres.direct, level);
    if (answer > 0) dynres_apply_level(answer);
    return answer;
}

void psx_dynres_summary(int* enabled, int* level, int* floor, int* alloc_scale) {
    int l = 0, a = 0;
    gl_renderer_dynres_stats(&l, &a);
    if (enabled != nullptr) *enabled = g_dynres.active ? 1 : 0;
    if (level != nullptr) *level = l;
    if (alloc_scale != nullptr) *alloc_scale = a;
    if (floor != nullptr) *floor = g_dynres.active ? g_dynres.direct.floor : 0;
}
