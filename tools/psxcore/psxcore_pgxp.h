// psxcore's precision-tracking options:
//
//   --pgxp        arm PGXP as start-up does: geometry correction on, no tolerance and no position
//                 fallback in the settings (so the tolerance check is off)
//   --dump-pgxp   at the end, the PGXP counters as name=value lines
#pragma once

struct PsxcorePgxpOptions {
    bool arm = false;
    bool dump = false;
};

// When the argument is one of these options, notes it and returns 1; else 0.
int psxcore_pgxp_option(const char* arg, PsxcorePgxpOptions& o);
void psxcore_pgxp_start(const PsxcorePgxpOptions& o);
void psxcore_pgxp_finish(const PsxcorePgxpOptions& o);
