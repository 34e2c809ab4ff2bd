// Inert stand-ins for the stereo and local pairs and the projection capture until they land: no
// pair runs and no projection hook is installed.
#pragma once

#include "psx_cpu_state.h"
#include "renderpass/render_pass.h"

#include <cstdint>

using PsxProjectionCommandFn = int (*)(CPUState* cpu, uint32_t command);
extern PsxProjectionCommandFn g_psx_projection_command;

// The render passes' projection state after a restored state: nothing is held here.
void psx_projection_reset_session();

// The stereo statistics the transaction keeps (checkpoint counters and eye fields); everything
// else stays 0.
void render_stereo_get_stats(RenderStereoStats* out);
// No pair is ever in progress, no capture mode is on and the previous eye's copy is never reused.
int render_pair_in_progress();
int render_pair_capture_mode();
int baseline_reuse_enabled();
// The failure reason of the pair in progress: there is none, so nothing is kept.
void render_pair_set_failure(const char* reason);
// A transaction's checkpoint: a reused baseline, or a full save of `ram_bytes` bytes.
void render_stereo_note_checkpoint(int reused, uint64_t ram_bytes);
// An eye's guest span start and before-hash, and its render view after the span.
void render_stereo_note_eye_start(int eye, uint64_t cycles, uint64_t hash);
void render_stereo_note_eye_view(int eye, const int32_t view[3]);
// The pair share of the session reset: statistics zeroed with no eye attempted yet.
void render_stereo_reset_session();

// The OpenGL side of stereo and local pairs: both kinds unavailable (1), no eye begins or ends,
// the presentation modes off (stereo) and on (local pair) are the only ones taken, and there is
// nothing to reset.
int gl_renderer_stereo_unavailable();
int gl_renderer_local_pair_unavailable();
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_stereo_end(int eye, int commit);
int gl_renderer_stereo_set_presentation(uint32_t mode);
int gl_renderer_local_pair_set_presentation(int mode);
void gl_renderer_stereo_reset();
