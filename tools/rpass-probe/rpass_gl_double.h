// A scripted OpenGL side for the render transaction: every kind available, begins succeed, ends
// keep, no leaks, verification 1, plans answer 0 with wanted 0 and the platform clock as counter.
// Pairs publish (1); a pair read-back fills the left image with 0x11 and the right with 0x22; no
// GPU timing sample exists.
// A script changes the answers and may log every call.
#pragma once

#include "renderpass/api/render_pass.h"

#include <cstdint>
#include <string>
#include <vector>

struct ScriptedGl {
    int avail[4] = {0, 0, 0, 0};
    // The next begin fails with this diagnostic (an empty reason: none given).
    bool refuse = false;
    std::string refuse_reason;
    uint32_t refuse_status = 0;
    // The next pass reports this many new refused writes.
    uint32_t next_leaks = 0;
    uint32_t pending_leaks = 0;
    uint32_t leaks = 0;
    int verify = 1;
    // The next plan writes n phases k x 65536 / (n + 1) and reports `plan_wanted`.
    uint32_t plan_n = 0, plan_wanted = 0;
    // The answer of the pair publish.
    int publish = 1;
    int log = 0;
    std::vector<std::string> calls;
    GlPassBeginDiag diag{};
};

// The script, fresh after scripted_gl_install.
ScriptedGl& scripted_gl();
// Resets the script and registers the scripted table.
void scripted_gl_install();
