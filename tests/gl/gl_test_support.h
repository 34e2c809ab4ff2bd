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
// Where GL's own rule differs from the console's integer stepping: Gouraud colours interpolate
// in floating point, so a pixel may land one 5-bit step away. The number of such pixels the
// fixture of that name may show; every other fixture must match word for word.
int gl_fixture_step_tolerance(const std::string& name);
