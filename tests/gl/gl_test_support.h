// One hidden window with an OpenGL 3.3 core context per test process, and a fresh renderer on a
// cleared VRAM image at a chosen scale and authority mode.
#pragma once

#include <cstdint>
#include <string>

// Starts (or restarts, when the scale differs) the renderer on the shared window and gives it
// an all-zero VRAM with nothing queued. Returns false when no context could be had.
bool gl_test_start(int scale, bool dual);
// Stops the renderer; the window stays for the next start.
void gl_test_stop();
// The VRAM image the renderer was started on.
uint16_t* gl_test_vram();
