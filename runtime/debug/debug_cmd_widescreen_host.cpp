// Native-wide rendering: ws_nw. Its switch belongs to the host's presentation, so it lives with
// the other host commands.
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"
#include "gl/gl_renderer.h"
#include "host/host_mod_present.h"
#include "psx/geometry/ws_cull.h"
#include "psx/geometry/ws_diag.h"
#include "psx/gpu/gpu_diag.h"

// Applies the optional switches of a request before it gathers the reply, so the reply shows the
// state after the change, and a request without arguments sets nothing.
void debug_cmd_ws_nw(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    // The default of -1 stands for an absent argument, so an explicit 0 still reaches the setter.
    if (on >= 0) psx_ws_set_native_wide(on);
    const int correction = json_get_int(line, "projection_correction", -1);
    if (correction >= 0) psx_mod_set_native_wide_projection_correction(correction);
    GpuWsDebug w{};
    gpu_ws_get_debug(&w);
    uint64_t vertices = 0;
    // The return value is the reported correction, while the vertex total comes back through the
    // pointer.
    const int corrected = gpu_ws_native_wide_projection_correction(&vertices);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,"
        "\"projection_correction\":%d,\"projection_vertices\":%llu,\"nclip_rescues\":%llu,"
        "\"oversize_triangles\":%llu}",
        id, psx_ws_get_native_wide(), w.mode, w.nw_extra, corrected,
        static_cast<unsigned long long>(vertices),
        static_cast<unsigned long long>(gpu_ws_native_wide_nclip_rescues()),
        static_cast<unsigned long long>(gl_renderer_wide_triangle_recovery_count()));
}
