// A recording double of the dynamic-resolution controllers for tests of the host's sampling: it
// keeps the range, the level and the forced level, records the calls it gets and decides nothing
// (the level stays). Linked into a test, its definitions take the place of the real controllers.
#pragma once

#include "dynres/dynres.h"
#include "dynres/dynrt.h"

#include <cstdint>

struct DynresRecord {
    // The direct controller's calls since its last initialisation.
    uint64_t samples;
    uint64_t holds;
    double last_hold_s;
    DynresSample last_sample;
    // The render-thread controller's calls since its last initialisation.
    uint64_t rt_samples;
    uint64_t rt_holds;
    uint64_t descents;
    DynrtSample last_rt_sample;
};
extern DynresRecord g_dynres_record;
