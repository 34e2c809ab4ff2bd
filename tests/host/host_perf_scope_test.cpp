// The performance section scope adds its elapsed ticks when it ends, nested scopes included.
#include "host/host_perf_scope.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(PerfScope, SectionTicksAddUpWhenTheScopesEnd) {
    uint64_t outer = 0, inner = 0;
    {
        RuntimePerfSectionScope a(&outer);
        {
            RuntimePerfSectionScope b(&inner);
            volatile uint64_t spin = 0;
            for (int i = 0; i < 100000; ++i)
                spin = spin + static_cast<uint64_t>(i);
        }
        EXPECT_EQ(outer, 0u); // nothing before the end
    }
    EXPECT_GT(inner, 0u);
    EXPECT_GE(outer, inner);
    { RuntimePerfSectionScope none(nullptr); }
    { RuntimePerfFrameScope frame; }
}

} // namespace
