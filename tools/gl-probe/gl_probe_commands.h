// gl-probe's command interpreter, shared with rpass-probe's OpenGL mode: a hidden window with an
// OpenGL 3.3 core context and the OpenGL back end selected, and commands that draw, transfer,
// present and read back through it.
#pragma once

#include <string>
#include <vector>

struct SDL_Window;

using GlProbeArgs = std::vector<std::string>;

struct GlProbeSetup {
    int scale = 1;
    int window_w = 640, window_h = 480;
    bool dual = false, no_dither = false;
    // Dynamic resolution switched on before the context, as the session's start-up does.
    bool dynres = false;
};

// Opens the hidden window, selects the OpenGL back end and initialises the GPU core; `ready`
// tells whether OpenGL can be used. Null when no window opens.
SDL_Window* gl_probe_open(const char* title, const GlProbeSetup& setup, bool* ready);
void gl_probe_close(SDL_Window* window, bool ready);

// Runs one command line; false for an unknown command or one that failed.
bool gl_probe_run(const GlProbeArgs& a);
// The commands that need no window (the PNG writer and the frame filters), and their runner.
bool gl_probe_needs_gl(const GlProbeArgs& a);
bool gl_probe_run_without_gl(const GlProbeArgs& a);
// The stereo, local-pair and OpenXR commands; false for any other command.
bool gl_probe_run_stereo(const GlProbeArgs& a);
