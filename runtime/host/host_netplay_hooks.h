// The netplay glue's entries the host frame calls. The glue sits above the host frame and
// registers them at start-up (netplay_glue_register, startup/startup_netplay.h); without it no
// match runs, so the admission barrier returns at once and a soft exit ends the session as a
// soft-exit signal does.
#pragma once

struct HostNetplayHooks {
    // Holds until the transport admits the next frame; `forced_buttons` is the frame's forced
    // button word, or -1.
    void (*barrier_admit)(int forced_buttons);
    // Ends the match in an orderly way (back to the lobby when it came from there).
    void (*soft_exit)(const char* reason);
};

// A null table takes the host frame back to the answers without the glue.
void host_netplay_hooks_set(const HostNetplayHooks* hooks);
const HostNetplayHooks& host_netplay_hooks();
