// Start-up's one call that wires the save-state service: its entry points go into the console's
// table (savestate_hooks.h), and the host frame's table goes into the service. The host frame sits
// above the service; what the service asks of it is the player's notices, the key labels its
// panels show and the pads the self-check replays. Without a frontend (a program with no host
// frame) notices go nowhere, labels are empty and replayed pads reach no port.
#pragma once

struct PsxNetPad;

struct SavestateFrontend {
    void (*osd_push)(const char* text, int ms);
    // The display label of the action's first binding.
    const char* (*keymap_label)(int action, char* buffer, int size);
    void (*pad_apply_to_sio)(int port, const PsxNetPad* pad);
    // After a save or load attempt, after a refusal, after a load, after a rewind restore.
    void (*on_savestate_notify)(int is_load, unsigned slot, int ok);
    void (*on_savestate_refused)(int is_load, unsigned slot, const char* reason);
    void (*on_savestate_loaded)();
    void (*on_rb_snap_loaded)();
};

// Installs the service in the console and `frontend` (kept, not copied; null: none) in the service.
void savestate_register(const SavestateFrontend* frontend);
// The installed frontend, or the one of a program without a host frame.
const SavestateFrontend& savestate_frontend();
