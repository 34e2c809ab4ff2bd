// The post-load probe (PSX_POST_LOAD_PROBE=1): after a save-state load it watches the next 300
// host frames and prints, on standard error, what the guest, the presenter and the drive did,
// with the addresses the guest sat at while the GPU received no commands. Main thread only.
#pragma once

#include <cstdint>

inline constexpr int kPostLoadProbeFrames = 300;

// The probe's step for one host frame, run when the frame's body is left in any way.
struct PostLoadProbeScope {
    bool turbo = false;
    bool presented = false;
    PostLoadProbeScope() = default;
    ~PostLoadProbeScope();
    PostLoadProbeScope(const PostLoadProbeScope&) = delete;
    PostLoadProbeScope& operator=(const PostLoadProbeScope&) = delete;
};

// After a slot or file load: arms the probe when its switch is on, else makes sure it is off.
void post_load_probe_on_load();
// Frames the probe still watches.
int post_load_probe_frames_left();
// The stall and live address lists, tagged.
void post_load_probe_stall_pc_dump(const char* tag);
void post_load_probe_live_pc_dump(const char* tag);
// Forgets the switch and disarms (tests).
void post_load_probe_reset();
