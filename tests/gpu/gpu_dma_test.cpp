// The linked-list walker on a small word memory with recording callbacks.
#include <gtest/gtest.h>

#include "psx/gpu/gpu_dma.h"

#include <map>
#include <vector>

namespace {

// Runs the linked-list walk over a sparse word map, with callbacks that record into a Bench passed
// as the context pointer. A header holds its word count in the top byte and the next address in
// the low 24 bits, where FFFFFFh ends the chain. The tests start a walk, and most then advance it
// and check cycle counts, fed words and completions.
struct Bench {
    std::map<uint32_t, uint32_t> memory;
    std::vector<std::pair<uint32_t, uint32_t>> emitted;
    int completions = 0;
    // Stays -1 until the completion callback runs, so a reported 0 differs from no report.
    int faulted = -1;
    bool veto = false;
};

// An address without an entry reads as 0, so a test sets only the words it checks.
uint32_t read_word(void* ctx, uint32_t address) {
    auto& m = static_cast<Bench*>(ctx)->memory;
    auto it = m.find(address);
    return it == m.end() ? 0 : it->second;
}
// The veto refuses only nodes that carry words; empty ones are still accepted.
int begin_node(void* ctx, uint32_t, uint32_t words) {
    return static_cast<Bench*>(ctx)->veto && words > 0 ? 0 : 1;
}
void emit_word(void* ctx, uint32_t address, uint32_t word) {
    static_cast<Bench*>(ctx)->emitted.push_back({address, word});
}
void complete(void* ctx, int faulted) {
    auto* b = static_cast<Bench*>(ctx);
    ++b->completions;
    b->faulted = faulted;
}

const GpuLinkedListOps kOps = {nullptr, read_word, nullptr, begin_node, emit_word, complete};

// Cycles the walk takes from its start to its end, one cycle at a time.
int cycles_to_finish(GpuLinkedList& walk, Bench& bench) {
    int cycles = 0;
    // The cap lets a chain that never ends return; the looping test expects exactly this count.
    while (walk.active && cycles < 100000) {
        // An active walk must report at least 1, or a caller stepping by this value would make no
        // progress.
        EXPECT_GE(dma_gpu_ll_cycles_to_event(&walk), 1u);
        dma_gpu_ll_advance(&walk, 1, &kOps, &bench);
        ++cycles;
    }
    return cycles;
}

TEST(GpuLinkedList, EmptyTerminalNodeTakesOneCycle) {
    Bench bench;
    bench.memory[0x100] = 0x00FFFFFF;
    GpuLinkedList walk{};
    dma_gpu_ll_start(&walk, 0x100, kGpuLinkedListNodeLimit);
    EXPECT_EQ(cycles_to_finish(walk, bench), 1);
    EXPECT_EQ(walk.ot_rank, 0);
    EXPECT_EQ(bench.completions, 1);
    EXPECT_EQ(bench.faulted, 0);
    // All ones means no event is pending, as the walk is idle.
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&walk), 0xFFFFFFFFu);
}

TEST(GpuLinkedList, NodeOfThreeWordsCostsFourCyclesAndFeedsItsWords) {
    Bench bench;
    bench.memory[0x100] = 0x00000200; // empty OT slot linking to 0x200
    bench.memory[0x200] = 0x03FFFFFF;
    bench.memory[0x204] = 0xAA;
    bench.memory[0x208] = 0xBB;
    bench.memory[0x20C] = 0xCC;
    GpuLinkedList walk{};
    dma_gpu_ll_start(&walk, 0x100, kGpuLinkedListNodeLimit);
    EXPECT_EQ(cycles_to_finish(walk, bench), 1 + 4);
    ASSERT_EQ(bench.emitted.size(), 3u);
    EXPECT_EQ(bench.emitted[0], (std::pair<uint32_t, uint32_t>{0x204, 0xAA}));
    EXPECT_EQ(bench.emitted[2], (std::pair<uint32_t, uint32_t>{0x20C, 0xCC}));
    EXPECT_EQ(walk.steps, 5u); // two headers and three words
    EXPECT_EQ(bench.completions, 1);
}

TEST(GpuLinkedList, BulkAdvanceMatchesSingleCycles) {
    Bench bench;
    bench.memory[0x100] = 0x02000200;
    bench.memory[0x104] = 1;
    bench.memory[0x108] = 2;
    bench.memory[0x200] = 0x00FFFFFF;
    GpuLinkedList walk{};
    dma_gpu_ll_start(&walk, 0x100, kGpuLinkedListNodeLimit);
    // The header and two words use up these three cycles; the terminal header at 0x200 needs a
    // fourth.
    dma_gpu_ll_advance(&walk, 3, &kOps, &bench);
    EXPECT_TRUE(walk.active);
    EXPECT_EQ(bench.emitted.size(), 2u);
    dma_gpu_ll_advance(&walk, 1, &kOps, &bench);
    EXPECT_FALSE(walk.active);
    EXPECT_EQ(walk.ot_rank, 0);
}

TEST(GpuLinkedList, VetoedNodeSkipsItsWordsAtOneCycleEach) {
    Bench bench;
    bench.veto = true;
    bench.memory[0x100] = 0x02FFFFFF;
    GpuLinkedList walk{};
    dma_gpu_ll_start(&walk, 0x100, kGpuLinkedListNodeLimit);
    // One cycle for the header plus two for the skipped words, the same time as feeding them.
    EXPECT_EQ(cycles_to_finish(walk, bench), 3);
    EXPECT_TRUE(bench.emitted.empty());
}

TEST(GpuLinkedList, LoopingChainNeverEnds) {
    Bench bench;
    bench.memory[0x100] = 0x00000100; // links to itself
    GpuLinkedList walk{};
    dma_gpu_ll_start(&walk, 0x100, 16);
    EXPECT_EQ(cycles_to_finish(walk, bench), 100000);
    EXPECT_TRUE(walk.active);
    EXPECT_EQ(bench.completions, 0);
    EXPECT_EQ(walk.nodes_walked, 100000u); // one empty node a cycle, past the node limit
}

TEST(GpuLinkedList, CancelZeroesTheRecord) {
    GpuLinkedList walk{};
    dma_gpu_ll_start(&walk, 0x100, 4);
    dma_gpu_ll_cancel(&walk);
    EXPECT_EQ(walk.active, 0);
    // The limit was started as 4, so 0 shows that more than the active flag is cleared.
    EXPECT_EQ(walk.node_limit, 0u);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&walk), 0xFFFFFFFFu);
}

} // namespace
