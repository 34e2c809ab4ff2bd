// A hidden window with OpenGL 3.3 core-profile attributes (double-buffered, 8-bit stencil) for
// tools and tests that drive the renderer without showing anything.
#pragma once

struct SDL_Window;

// Asks SDL for an OpenGL 3.3 core-profile, double-buffered context with an 8-bit stencil buffer;
// called before a window and each context are created.
void configure_core_gl_context_attributes();
// Initialises SDL's video subsystem and opens the window; null (with a line on standard output
// naming SDL's error) when either fails.
SDL_Window* gl_window_open_hidden(const char* title, int width, int height);
void gl_window_close(SDL_Window* window);
