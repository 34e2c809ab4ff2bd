// The driver's own queue, bounded by a fence at the end of every guest frame.
#pragma once

#include "gl/gl_loader.h"

// On the thread that holds the context, at the end of a guest frame: when `frames_ahead` (1..8)
// frames are already undrawn in the driver, waits until the oldest of them is drawn; then fences
// this frame's work and flushes it.
void gl_frame_fence_mark(int frames_ahead);
// Frames fenced and not yet known to be drawn.
int gl_frame_fence_pending();
// Waits that found the driver a whole limit behind.
unsigned long long gl_frame_fence_waits();
// Forgets every fence (the context is about to go).
void gl_frame_fence_clear();
// Flushes the commands before fence `f`, waits until the driver has signalled it and deletes it.
void gl_fence_wait(GLsync f);
