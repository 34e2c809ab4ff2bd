// Stereo and local pairs: two transactions of the same guest state, one per eye, published
// together only when both eyes committed from the identical checkpoint. The transaction reads the
// capture mode and the baseline switch and reports the checkpoint counters, the eye fields and
// its failure reasons through these functions. Main thread only.
#pragma once

#include <cstdint>

// 1 while a pair (or a capture pair) is between its start and its end.
int render_pair_in_progress();
// 1 while a capture pair runs its eyes.
int render_pair_capture_mode();
// PSX_STEREO_BASELINE, read once per session: off when set and starting with "0", else on.
int baseline_reuse_enabled();
// A restore-verify mismatch on an eye that reused the baseline: reuse off for the session.
void render_pair_baseline_mismatch();
// The failure reason of the pair in progress, unless one is already set (a static text).
void render_pair_set_failure(const char* reason);
// A transaction's checkpoint: a reused baseline, or a full save of `ram_bytes` bytes.
void render_stereo_note_checkpoint(int reused, uint64_t ram_bytes);
// An eye's guest span start and before-hash, and its render view after the span.
void render_stereo_note_eye_start(int eye, uint64_t cycles, uint64_t hash);
void render_stereo_note_eye_view(int eye, const int32_t view[3]);
// The pair share of the session reset: statistics zeroed with no eye attempted yet, no pair in
// progress, the shed policy initialised, configured and reset, the shed geometry forgotten, the
// baseline switch unread and the OpenGL side's pair state reset.
void render_stereo_reset_session();
// The shed budget in milliseconds for a pair period; sets the statistics' budget source.
double shed_budget_ms(uint32_t period);
