// psxcore's precision-tracking options: arming as start-up does, and the counters at the end.
#include "psxcore_pgxp.h"

#include "psx/geometry/pgxp.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

// Neither option takes a value, so unlike the other option parsers this one has no -1 result.
int psxcore_pgxp_option(const char* arg, PsxcorePgxpOptions& o) {
    const std::string a = arg;
    if (a == "--pgxp") {
        o.arm = true;
        return 1;
    }
    if (a == "--dump-pgxp") {
        o.dump = true;
        return 1;
    }
    return 0;
}

void psxcore_pgxp_start(const PsxcorePgxpOptions& o) {
    if (!o.arm) return;
    PgxpSessionConfig config{};
    config.geometry_correction = 1;
    int32_t plan[kPgxpPlanWords] = {};
    psx_pgxp_session_arm(plan, &config, nullptr);
}

void psxcore_pgxp_finish(const PsxcorePgxpOptions& o) {
    if (!o.dump) return;
    PgxpStats stats{};
    pgxp_get_stats(&stats);
    // The struct is read as kPgxpStatCount consecutive 64-bit counters, in the order of
    // kPgxpStatNames. A counter inserted in only one of the two would shift every later name.
    uint64_t values[kPgxpStatCount];
    std::memcpy(values, &stats, sizeof(values));
    for (int i = 0; i < kPgxpStatCount; ++i)
        std::printf("%s=%" PRIu64 "\n", kPgxpStatNames[i], values[i]);
}
