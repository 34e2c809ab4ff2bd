/*
 * Opens a hidden SDL window prepared for OpenGL and closes it again; a successful open holds SDL's
 * video subsystem until the matching close gives it back.
 */
#include "gl/gl_window.h"

#include <cstdio>

#include "platform/platform_sdl3.h"

namespace {
constexpr int kGlMajor = 3, kGlMinor = 3, kStencilBits = 8;
} // namespace

void configure_core_gl_context_attributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kGlMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kGlMinor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, kStencilBits);
}

SDL_Window* gl_window_open_hidden(const char* title, int width, int height) {
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        std::printf("fenwarp: SDL video unavailable (%s)\n", SDL_GetError());
        return nullptr;
    }
    // SDL chooses the window's pixel format from these attributes, so setting them after
    // SDL_CreateWindow would be too late.
    configure_core_gl_context_attributes();
    SDL_Window* w = SDL_CreateWindow(title, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w == nullptr) {
        std::printf("fenwarp: no window (%s)\n", SDL_GetError());
        // Undoes the initialisation above, so a null result leaves the caller nothing to close.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    std::fflush(stdout);
    return w;
}

void gl_window_close(SDL_Window* window) {
    if (window == nullptr) return;
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
