// Throughput of the GTE command entry for the commands a frame issues most (projection, NCLIP,
// depth average, lighting).
#include <psx_gte.h>

#include <benchmark/benchmark.h>

namespace {

// Times single GTE commands: each benchmark loads one register file, then issues the same command
// word against it once per iteration. The file is built outside the timed loop and carried over,
// so from the second pass on a command starts with the FIFOs and results its predecessor left
// behind.
CPUState make_cpu() {
    CPUState cpu{};
    gte_write_ctrl(&cpu, 0, 0x1000);
    gte_write_ctrl(&cpu, 2, 0x1000);
    gte_write_ctrl(&cpu, 4, 0x1000);
    gte_write_ctrl(&cpu, 7, 0x400);
    gte_write_ctrl(&cpu, 26, 0x200);
    gte_write_ctrl(&cpu, 8, 0x1000);
    gte_write_ctrl(&cpu, 16, 0x1000);
    gte_write_data(&cpu, 0, 0x00400080);
    gte_write_data(&cpu, 2, 0x00800040);
    gte_write_data(&cpu, 4, 0x00100100);
    return cpu;
}

void run(benchmark::State& state, uint32_t command) {
    CPUState cpu = make_cpu();
    for (auto _ : state) {
        gte_execute(&cpu, command);
        benchmark::DoNotOptimize(cpu.gte_data[14]);
    }
}

void BM_Rtpt(benchmark::State& state) {
    run(state, 0x00080030);
}
void BM_Nclip(benchmark::State& state) {
    run(state, 0x00000006);
}
void BM_Avsz3(benchmark::State& state) {
    run(state, 0x0008002D);
}
void BM_Ncct(benchmark::State& state) {
    run(state, 0x0008003F);
}

BENCHMARK(BM_Rtpt);
BENCHMARK(BM_Nclip);
BENCHMARK(BM_Avsz3);
BENCHMARK(BM_Ncct);

} // namespace

namespace {

// Issues the same word as BM_Avsz3 but through psx_hle_gte_execute, so the two timings compare the
// entry points on equal work.
void BM_Avsz3Uncharged(benchmark::State& state) {
    CPUState cpu = make_cpu();
    for (auto _ : state) {
        psx_hle_gte_execute(&cpu, 0x0008002D);
        benchmark::DoNotOptimize(cpu.gte_data[7]);
    }
}
BENCHMARK(BM_Avsz3Uncharged);

} // namespace
