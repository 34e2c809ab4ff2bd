// Cost of the PGXP hooks that run after every guest load, store and ALU instruction: switched off
// (one flag test), and tracking a vertex word through a load, an OR and a store.
#include "psx/geometry/pgxp.h"

#include <psx_guest_calls.h>

#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t kLw = 0x8C080000; // LW $8, 0($0)
constexpr uint32_t kOr = 0x01094825; // OR $9, $8, $9
constexpr uint32_t kSw = 0xAC090000; // SW $9, 0($0)
constexpr uint32_t kAddress = 0x80001000;
constexpr uint32_t kWord = 0x00320064;

void run(benchmark::State& state, int enabled) {
    pgxp_set_enabled(enabled);
    CPUState cpu{};
    cpu.gpr[9] = 0;
    for (auto _ : state) {
        psx_pgxp_load(&cpu, kLw, kAddress, kWord);
        psx_pgxp_alu(&cpu, kOr, kWord, kWord, 0);
        psx_pgxp_store(&cpu, kSw, kAddress + 4, kWord);
        benchmark::ClobberMemory();
    }
    pgxp_set_enabled(0);
}

void BM_HooksOff(benchmark::State& state) {
    run(state, 0);
}
void BM_HooksTracking(benchmark::State& state) {
    run(state, 1);
}

BENCHMARK(BM_HooksOff);
BENCHMARK(BM_HooksTracking);

} // namespace
