// The console's slots for the render transaction above it: the OpenGL side's table (the
// renderer inside the console, or a probe's double, registers it), the transaction's answers
// (the render-pass library registers them at start-up) and the GTE's projection hook, which a
// projection history sets while it captures or replays.
#include "renderpass/api/render_pass.h"
#include "util/util_hook_slot.h"

PsxProjectionCommandFn g_psx_projection_command = nullptr;

namespace {

int every_read_allowed(uint32_t, uint32_t) {
    return 1;
}
int off() {
    return 0;
}
void no_pass_stats(RenderPassStats* out) {
    if (out != nullptr) *out = RenderPassStats{};
}
void no_stereo_stats(RenderStereoStats* out) {
    if (out != nullptr) *out = RenderStereoStats{};
}
void no_history() {}

constexpr RenderPassAnswers kNoTransaction = {every_read_allowed, off,        off, no_pass_stats,
                                              no_stereo_stats,    no_history, off};

// Both installed by the host, never reset with the console.
const RenderPassGlTable* s_gl = nullptr;
constinit HookSlot<RenderPassAnswers> s_answers{kNoTransaction};

} // namespace

void render_pass_gl_register(const RenderPassGlTable* table) {
    s_gl = table;
}

const RenderPassGlTable* render_pass_gl_table() {
    return s_gl;
}

void render_pass_set_answers(const RenderPassAnswers* answers) {
    s_answers.install(answers);
}

const RenderPassAnswers& render_pass_answers() {
    return s_answers.get();
}
