// A hidden window with OpenGL 3.3 core-profile attributes (double-buffered, 8-bit stencil) for
// tools and tests that drive the renderer without showing anything.
#pragma once

struct SDL_Window;

// Initialises SDL's video subsystem and opens the window; null (with a line on standard output
// naming SDL's error) when either fails.
SDL_Window* gl_window_open_hidden(const char* title, int width, int height);
void gl_window_close(SDL_Window* window);
