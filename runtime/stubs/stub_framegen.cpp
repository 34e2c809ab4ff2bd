#include "stubs/stub_framegen.h"

#include <cstring>

PsxProjectionCommandFn g_psx_projection_command = nullptr;

namespace {

RenderStereoStats s_stereo{};

} // namespace

void psx_projection_reset_session() {}

void render_stereo_get_stats(RenderStereoStats* out) {
    if (out != nullptr) *out = s_stereo;
}

int render_pair_in_progress() {
    return 0;
}

int render_pair_capture_mode() {
    return 0;
}

int baseline_reuse_enabled() {
    return 0;
}

void render_pair_set_failure(const char*) {}

void render_stereo_note_checkpoint(int reused, uint64_t ram_bytes) {
    if (reused) {
        ++s_stereo.checkpoint_reuses;
        return;
    }
    ++s_stereo.checkpoint_saves;
    s_stereo.checkpoint_ram_bytes += ram_bytes;
}

void render_stereo_note_eye_start(int eye, uint64_t cycles, uint64_t hash) {
    s_stereo.eye_cycles[eye & 1] = cycles;
    s_stereo.eye_hashes[eye & 1] = hash;
}

void render_stereo_note_eye_view(int eye, const int32_t view[3]) {
    std::memcpy(s_stereo.eye_view[eye & 1], view, sizeof s_stereo.eye_view[0]);
}

void render_stereo_reset_session() {
    s_stereo = RenderStereoStats{};
    s_stereo.last_eye = -1;
}

int gl_renderer_stereo_unavailable() {
    return kRpUnavailable;
}

int gl_renderer_local_pair_unavailable() {
    return kRpUnavailable;
}

int gl_renderer_stereo_begin(int, int, int, int, int) {
    return 0;
}

int gl_renderer_local_pair_begin(int, int, int, int, int) {
    return 0;
}

int gl_renderer_stereo_end(int, int) {
    return 0;
}

int gl_renderer_stereo_set_presentation(uint32_t mode) {
    return mode <= 1 ? 1 : 0;
}

int gl_renderer_local_pair_set_presentation(int) {
    return 1;
}

void gl_renderer_stereo_reset() {}
