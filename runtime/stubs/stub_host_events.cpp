// The host frame's event drain until its event handling lands: only the window's quit event acts,
// ending the session through start-up's exit row. It calls into the console, so it is a console
// stand-in.
#include "config/startup_exit.h"
#include "stubs/stub_host.h"

bool drain_host_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_EVENT_QUIT) exit_row_window_close();
    }
    return true;
}
