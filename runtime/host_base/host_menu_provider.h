// The in-game menu provider's table (version 2): the menu UI that the host attaches once per
// session and feeds with events, draws and asks whether it is open.
#pragma once

#include "platform/platform_sdl3.h"

#include <cstdint>

struct PsxMenuHost;

inline constexpr uint32_t kPsxMenuProviderVersion = 2;

struct PsxMenuProvider {
    uint32_t version; // 2
    const char* name;
    void* user;
    // 1 on success.
    int (*attach)(void* user, SDL_Window* window, void* gl_context, const PsxMenuHost* host);
    // 1 when the event was consumed.
    int (*event)(void* user, const SDL_Event* event);
    int (*is_open)(void* user);
    void (*set_open)(void* user, int open);
    void (*draw)(void* user, int width, int height);
    void (*detach)(void* user);
};
