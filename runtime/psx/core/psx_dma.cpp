#include "psx/core/psx_dma.h"

#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_device_service.h"
#include "psx/core/psx_device_state.h"
#include "psx/core/psx_dma_trace.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/geometry/ws_prepass.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_dma.h"
#include "psx/mdec/mdec.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx/spu/audio_trace.h"
#include "psx/spu/spu.h"
#include "psx/trace/debug_crash.h"
#include "psx/trace/event_ring.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "util/util_heap_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

int32_t g_dma_exec_depth = 0;
constinit DmaTransferRecord g_dma_transfer{};

namespace psx_core_internal {
DmaController g_dma;
}
using psx_core_internal::g_dma;

namespace {

constexpr uint32_t kDpcr = 0x1F8010F0;
constexpr uint32_t kDicr = 0x1F8010F4;
constexpr uint32_t kDicrWritable = 0x00FF807F;
constexpr uint32_t kStart = 1u << 24;
constexpr uint32_t kTrigger = 1u << 28;
constexpr uint32_t kFromRam = 1u << 0;
constexpr uint32_t kStepBack = 1u << 1;
constexpr uint32_t kChopping = 1u << 8;
constexpr uint32_t kBlockMode = 1; // SyncMode 1: the device asks for each block
constexpr uint32_t kMaxWords = 0x80000;
// Transfer times in cycles a word, by channel: MDEC input, the GPU and the CD-ROM one, MDEC
// output 14 (the decoder's pace), the SPU 48 (its slow 16-bit bus and transfer FIFO). The
// expansion port and the ordering-table clear take no time: they complete as they start.
constexpr uint32_t kCyclesPerWord[] = {1, 14, 1, 1, 48, 0, 0};
// The audio trace's records of SPU transfers, by direction.
constexpr int kAudioTraceToSpu = 8;
constexpr int kAudioTraceFromSpu = 11;
constexpr int kMdecIn = 0; // the MDEC's channels are 0 (in) and 1 (out)
constexpr int kMdecOut = 1;
// The words an MDEC channel moves at a time once they are paid for: the decoder's block.
constexpr uint32_t kMdecBlockWords = 32;
constexpr int kCdrom = 3;
constexpr int kPio = 5;
// Channel 6 (ordering-table clear) keeps only the start, force-start and bit 30 of its CHCR;
// its step bit always reads 1 (addresses go down) and everything else 0: it runs in burst mode
// only and, with no device to request it, starts only when forced.
constexpr int kOtc = 6;
constexpr uint32_t kOtcWritable = (1u << 24) | (1u << 28) | (1u << 30);
constexpr uint32_t kOtcFixed = 1u << 1;
constexpr uint32_t kCaptureLo = 0x1C0000; // top 256 KiB of the first 2 MiB: never captured
constexpr uint32_t kCaptureHi = 0x200000;

constexpr uint32_t kCdLogSize = 65536;

using AsyncRecord = psx_core_internal::DmaAsyncRecord;
using DelayedComplete = psx_core_internal::DmaDelayedComplete;

struct CdLogEntry {
    int32_t lba;
    uint32_t address;
    uint32_t length;
};

// The CD read log lives for the session: no DMA reset clears it (nor its place and count).
CdLogEntry* const cd_dma_log = heap_table_startup<CdLogEntry>(kCdLogSize, "CD-ROM DMA log");

bool enabled(int n) {
    return (g_dma.dpcr >> (4 * n + 3)) & 1;
}

uint32_t master_flag(uint32_t v) {
    const bool on = (v & 0x8000) || ((v & 0x800000) && (v & 0x7F000000));
    return on ? 0x80000000u : 0;
}

uint32_t dicr_read_value() {
    return (g_dma.dicr & 0x7FFFFFFF) | master_flag(g_dma.dicr);
}

uint32_t ram_address(uint32_t a) {
    return a & g_psx_ram_mask & 0x7FFFFC;
}

// The cycles `words` words spend on channel n (UINT32_MAX when that does not fit), and, for a
// channel that moves words as it is paid for them in cycles (the MDEC's and the CD-ROM's), the
// words `credit` cycles pay for.
uint32_t paid_cycles(int n, uint32_t words) {
    const uint64_t cycles = static_cast<uint64_t>(words) * kCyclesPerWord[n];
    return static_cast<uint32_t>(std::min<uint64_t>(cycles, UINT32_MAX));
}
uint32_t paid_words(int n, uint32_t credit) {
    return credit / kCyclesPerWord[n];
}

// The cycles the CD-ROM transfer still needs to pay for its words.
uint32_t cdrom_cycles_left() {
    const uint32_t need = paid_cycles(kCdrom, g_dma.cdrom.remaining);
    return g_dma.cdrom.credit >= need ? 0 : need - g_dma.cdrom.credit;
}

uint32_t step(uint32_t chcr) {
    return (chcr & kStepBack) ? static_cast<uint32_t>(-4) : 4u;
}

uint32_t sync_mode(uint32_t chcr) {
    return (chcr >> 9) & 3;
}

// The words of one block in BCR bits 0-15 (in the other modes the whole count), 0 meaning 0x10000.
uint32_t block_words(uint32_t bcr) {
    const uint32_t lo = bcr & 0xFFFF;
    return lo == 0 ? 0x10000 : lo;
}

uint32_t word_count(int n) {
    const PsxDmaChannel& c = g_dma.channels[n];
    if (n == kCdrom && (c.bcr & 0xFFFF) == 0) return cdrom_dma_sector_word_count();
    if (sync_mode(c.chcr) != kBlockMode) return block_words(c.bcr);
    return block_words(c.bcr) * std::max<uint32_t>(c.bcr >> 16, 1);
}

// Block mode counts BCR's blocks (bits 16-31) down as they go, to 0 at the end: the blocks of
// which a word is still to move.
void count_down_blocks(PsxDmaChannel& c, uint32_t words_left) {
    if (sync_mode(c.chcr) != kBlockMode) return;
    const uint32_t size = block_words(c.bcr);
    c.bcr = (c.bcr & 0xFFFF) | ((words_left + size - 1) / size) << 16;
}

AsyncRecord& mdec_record(int n) {
    return n == kMdecIn ? g_dma.mdec_in : g_dma.mdec_out;
}

// Whether the decoder asks for channel n's words: for input while it takes words, for output
// while it has pixels.
bool decoder_asks(int n) {
    return n == kMdecIn ? mdec_dma_write_ready() : mdec_dma_read_ready();
}

// A start or completion record of the DMA trace.
void trace_channel(uint32_t kind, int n, uint32_t words, uint32_t dicr_before,
                   uint32_t istat_before) {
    DmaTraceRecord r{};
    r.kind = kind;
    r.channel = n;
    r.words = words;
    r.madr = g_dma.channels[n].madr;
    r.bcr = g_dma.channels[n].bcr;
    r.chcr = g_dma.channels[n].chcr;
    r.dpcr = g_dma.dpcr;
    r.dicr_before = dicr_before;
    r.dicr_after = dicr_read_value();
    r.istat_before = istat_before;
    r.istat_after = i_stat;
    dma_trace_push(r);
}

// Whether the CD-ROM transfer starting at `start` may be reported to the overlay capture.
bool cd_capture_range(uint32_t start) {
    return start < kCaptureLo || start >= kCaptureHi;
}

} // namespace

void complete_transfer(uint32_t n) {
    g_dma.channels[n].chcr &= ~(kStart | kTrigger);
    const uint32_t dicr_before = dicr_read_value();
    const uint32_t istat_before = i_stat;
    const uint32_t enable = 1u << (16 + n);
    if ((g_dma.dicr & enable) && (g_dma.dicr & 0x800000)) {
        const uint32_t before = master_flag(g_dma.dicr);
        g_dma.dicr |= 1u << (24 + n);
        if (!before && master_flag(g_dma.dicr)) psx_irq_raise(3, (g_dma.dicr >> 24) & 0x7F);
    }
    trace_channel(PSX_DMA_TRACE_KIND_COMPLETE, static_cast<int>(n), 0, dicr_before, istat_before);
    event_ring_record_aux(EVENT_DMA_DONE, static_cast<uint8_t>(n), g_dma.channels[n].chcr);
    event_ring_record_aux(EVENT_DEQ, static_cast<uint8_t>(n + 1), g_dma.channels[n].chcr);
}

namespace {

void delay_completion(int n, uint32_t words, uint64_t cycles) {
    if (g_cycle_accounting.g_psx_render_pass_active) {
        complete_transfer(n);
        return;
    }
    g_dma.delayed_complete[n] =
        DelayedComplete{1, words, static_cast<uint32_t>(std::min<uint64_t>(cycles, UINT32_MAX))};
    event_ring_record_aux(EVENT_DMA_SCHED, static_cast<uint8_t>(n), g_dma.channels[n].chcr);
}

// Publishes the running transfer so that the bus and traces can attribute its accesses.
struct ExecContext {
    int32_t ch;
    uint32_t madr;
    uint32_t bcr;
    ExecContext(int n)
        : ch(g_dma_transfer.g_dma_cur_ch), madr(g_dma_transfer.g_dma_cur_madr),
          bcr(g_dma_transfer.g_dma_cur_bcr) {
        psx_ram_fast_set(g_dma_exec_depth, g_dma_exec_depth + 1);
        g_dma_transfer.g_dma_cur_ch = n;
        g_dma_transfer.g_dma_cur_madr = g_dma.channels[n].madr;
        g_dma_transfer.g_dma_cur_bcr = g_dma.channels[n].bcr;
    }
    ~ExecContext() {
        psx_ram_fast_set(g_dma_exec_depth, g_dma_exec_depth - 1);
        g_dma_transfer.g_dma_cur_ch = ch;
        g_dma_transfer.g_dma_cur_madr = madr;
        g_dma_transfer.g_dma_cur_bcr = bcr;
    }
};

void run_gpu(PsxDmaChannel& c) {
    const uint32_t sync = (c.chcr >> 9) & 3;
    const bool from_ram = c.chcr & kFromRam;
    uint32_t words = 0;
    if (sync == 1)
        words = (c.bcr >> 16) * (c.bcr & 0xFFFF);
    else if (from_ram)
        words = word_count(2);
    if (words == 0 || (!from_ram && sync != 1)) {
        complete_transfer(2);
        return;
    }
    uint32_t a = ram_address(c.madr);
    const uint32_t s = step(c.chcr);
    for (uint32_t i = 0; i < words; ++i) {
        if (from_ram) {
            const uint32_t w = psx_read_word(a);
            gpu_set_gp0_source(a);
            gpu_write_gp0(w);
        } else {
            psx_write_word(a, gpu_read_gpuread());
        }
        a = ram_address(a + s);
    }
    c.madr = a;
    delay_completion(2, words, paid_cycles(2, words));
}

void run_spu(PsxDmaChannel& c, uint32_t words) {
    const uint32_t start = ram_address(c.madr);
    uint32_t a = start;
    const uint32_t s = step(c.chcr);
    for (uint32_t i = 0; i < words; ++i) {
        if (c.chcr & kFromRam)
            spu_dma_write(psx_read_word(a));
        else
            psx_write_word(a, spu_dma_read());
        a = ram_address(a + s);
    }
    audio_trace_event((c.chcr & kFromRam) ? kAudioTraceToSpu : kAudioTraceFromSpu,
                      static_cast<int32_t>(words), start);
    c.madr = a;
    delay_completion(4, words, paid_cycles(4, words));
}

void run_pio(PsxDmaChannel& c, uint32_t words) {
    uint32_t a = ram_address(c.madr);
    const uint32_t s = step(c.chcr);
    for (uint32_t i = 0; i < words; ++i) {
        if (c.chcr & kFromRam)
            (void)psx_read_word(a);
        else
            psx_write_word(a, 0);
        a = ram_address(a + s);
    }
    c.madr = a;
    complete_transfer(kPio);
}

// Ordering-table clear: each word links to the one below it, the lowest ends the list.
void run_otc(PsxDmaChannel& c) {
    uint32_t count = c.bcr & 0xFFFF;
    if (count == 0) count = 0x10000;
    uint32_t a = ram_address(c.madr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t next = (a - 4) & 0xFFFFFC;
        psx_write_word(a, i + 1 == count ? 0xFFFFFF : next);
        a = ram_address(a - 4);
    }
    complete_transfer(kOtc);
}

void run_channel(int n, PsxDmaChannel& c, uint32_t words) {
    ExecContext exec(n);
    switch (n) {
    case 0:
    case 1: {
        // Started again while it runs, the transfer goes on: MADR and BCR, which it follows, say
        // where to and how far.
        AsyncRecord& r = mdec_record(n);
        if (r.active) break;
        r = AsyncRecord{1, 0, words, words, 0, 0};
        if (n == 0)
            mdec_debug_dma_in_start(ram_address(c.madr));
        else
            mdec_debug_dma_out_start(ram_address(c.madr));
        r.started = 1;
        break;
    }
    case 2:
        run_gpu(c);
        break;
    case 3:
        if (c.chcr & kFromRam) {
            c.chcr &= ~(kStart | kTrigger); // the drive takes no data
            break;
        }
        if (g_dma.cdrom.active) break;
        g_dma.cdrom = AsyncRecord{1, 0, words, words, 0, ram_address(c.madr)};
        cdrom_dma_history_open(g_dma.cdrom.extra, words, c.bcr, c.chcr, g_dma.dpcr,
                               dicr_read_value());
        if (words == 0) {
            g_dma.cdrom = AsyncRecord{};
            complete_transfer(3);
            cdrom_dma_history_close(ram_address(c.madr), dicr_read_value(), true);
        }
        break;
    case 4:
        run_spu(c, words);
        break;
    case 5:
        run_pio(c, words);
        break;
    default:
        run_otc(c);
        break;
    }
}

// The cycles until MDEC channel n next moves words (UINT32_MAX while it waits for the decoder or
// DPCR); for an interrupt, until its last words could have moved.
uint32_t mdec_distance(int n, bool for_irq) {
    const AsyncRecord& r = mdec_record(n);
    const PsxDmaChannel& c = g_dma.channels[n];
    if (!r.active || r.remaining == 0) return UINT32_MAX;
    if (for_irq) {
        const uint32_t need = paid_cycles(n, r.remaining);
        return r.credit >= need ? 0 : need - r.credit;
    }
    if (!(c.chcr & kStart) || !enabled(n)) return UINT32_MAX;
    if ((n == kMdecIn) != static_cast<bool>(c.chcr & kFromRam)) return 1;
    if (!decoder_asks(n)) return UINT32_MAX;
    const uint32_t need = paid_cycles(n, std::min(r.remaining, kMdecBlockWords));
    return r.credit >= need ? 1 : need - r.credit;
}

// The cycles until a transfer that holds the CPU next moves words or ends; UINT32_MAX while it
// waits for its device's request (the drive's data, the decoder asking for words).
uint32_t hold_distance(int n) {
    if (n == kMdecIn) return mdec_distance(n, false);
    if (g_dma.delayed_complete[n].pending) return g_dma.delayed_complete[n].cycles;
    if (n == kCdrom && g_dma.cdrom.active && cdrom_dma_ready()) return cdrom_cycles_left();
    return UINT32_MAX;
}

// A burst (SyncMode 0 without chopping; the ordering-table clear is always one) holds the bus:
// the CPU runs nothing until the channel is done. The MDEC's input holds it while the decoder
// takes words: a block goes as soon as the decoder asks for it, so a command word the CPU writes
// next comes after it. Other blocks, lists and chopped bursts leave the CPU windows, so it runs on
// beside them, and the MDEC's output moves at the decoder's pace. In a device pass, a replay or
// frozen time the transfer runs on beside the program.
void hold_cpu(int n) {
    const PsxDmaChannel& c = g_dma.channels[n];
    const bool burst = sync_mode(c.chcr) == 0 && !(c.chcr & kChopping);
    const bool holds = n == kMdecIn || (burst && n != kMdecOut);
    if (!holds || psx_in_device_service || g_ls_replay_active ||
        g_cycle_accounting.g_psx_guest_time_frozen || g_cycle_accounting.g_psx_render_pass_active)
        return;
    while (c.chcr & kStart) {
        const uint32_t d = hold_distance(n);
        if (d == UINT32_MAX) return;
        psx_pass_cycles(std::max<uint32_t>(d, 1));
    }
}

// A fault of the emulation: a block-mode (or sector-sized CD-ROM) transfer longer than RAM.
void halt_on_insane_length(int n, uint32_t words) {
    const PsxDmaChannel& c = g_dma.channels[n];
    if (words <= kMaxWords || (sync_mode(c.chcr) != kBlockMode && n != kCdrom)) return;
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X "
                  "CHCR=0x%08X)",
                  n, words, c.madr, c.bcr, c.chcr);
    psx_fatal_halt(buf); // nothing is moved
}

// An MDEC channel started while DPCR has it off opens its transfer, which moves once DPCR turns
// the channel on; the other channels do not start.
void try_execute(int n) {
    PsxDmaChannel& c = g_dma.channels[n];
    if (!(c.chcr & kStart) || (!enabled(n) && n > kMdecOut)) return;
    if (n == kOtc && !(c.chcr & kTrigger)) return;
    c.chcr &= ~kTrigger;
    const uint32_t sync = sync_mode(c.chcr);
    event_ring_record_aux(EVENT_DMA_KICK, static_cast<uint8_t>(n), c.chcr);
    const uint32_t words = word_count(n);
    trace_channel(PSX_DMA_TRACE_KIND_START, n, words, dicr_read_value(), i_stat);
    event_ring_record_aux(EVENT_ENQ, static_cast<uint8_t>(n + 1), words);
    if (n == 2 && sync == 2) {
        dma_gpu_ll_channel_start(c.madr); // walked over guest time by the GPU's walker
        return;
    }
    halt_on_insane_length(n, words);
    g_dma.s_dma_ch_initiator_pc[n] = g_debug_last_store_pc;
    g_dma_transfer.g_dma_initiator_pc = g_debug_last_store_pc;
    run_channel(n, c, words);
    g_dma_transfer.g_dma_initiator_pc = 0;
    hold_cpu(n);
}

// An MDEC channel's MADR and BCR are its running transfer's own: written while it runs, they say
// where it goes on and how many words it has left (BCR's blocks; a block begun starts afresh).
void follow_mdec_registers(int n) {
    AsyncRecord& r = mdec_record(n);
    if (!r.active) return;
    const uint32_t words = word_count(n);
    halt_on_insane_length(n, words);
    r.total += words - r.remaining; // the words the transfer will have moved
    r.remaining = words;
}

void cancel_async_transfer(int n) {
    if (n == 0) g_dma.mdec_in = AsyncRecord{};
    if (n == 1) g_dma.mdec_out = AsyncRecord{};
    if (n == 2 && g_gpu_dma.gpu_linked_list.active)
        dma_gpu_ll_channel_cancel(g_dma.channels[2].chcr);
    if (n == 3) {
        if (g_dma.cdrom.active)
            cdrom_dma_history_close(ram_address(g_dma.channels[3].madr), dicr_read_value(), false);
        g_dma.cdrom = AsyncRecord{};
    }
    g_dma.delayed_complete[n] = DelayedComplete{};
}

void finish_mdec(int n) {
    AsyncRecord& r = mdec_record(n);
    if (n == 0)
        mdec_debug_dma_in_end(ram_address(g_dma.channels[0].madr), r.total);
    else
        mdec_debug_dma_out_end(ram_address(g_dma.channels[1].madr), r.total);
    r = AsyncRecord{};
    complete_transfer(n);
}

uint32_t saturating_add(uint32_t a, uint32_t b) {
    const uint32_t s = a + b;
    return s < a ? UINT32_MAX : s;
}

void advance_mdec_channel(int n, uint32_t cycles) {
    AsyncRecord& r = mdec_record(n);
    PsxDmaChannel& c = g_dma.channels[n];
    if (!r.active || !(c.chcr & kStart) || !enabled(n)) return;
    const bool input = n == kMdecIn;
    if (input != static_cast<bool>(c.chcr & kFromRam)) {
        finish_mdec(n); // wrong direction: ended at once
        return;
    }
    const uint32_t block = std::min(r.remaining, kMdecBlockWords);
    if (!decoder_asks(n)) {
        // The input's time runs on while it waits for the decoder, up to a block's: the block
        // goes as soon as the decoder asks for it. The output's time is the decoder's pace, which
        // runs only while it has pixels.
        if (input)
            r.credit = std::max(r.credit,
                                std::min(saturating_add(r.credit, cycles), paid_cycles(n, block)));
        return;
    }
    r.credit = saturating_add(r.credit, cycles);
    const uint32_t paid = paid_words(n, r.credit);
    if (paid < block) return;
    uint32_t budget = std::min(paid, r.remaining);
    uint32_t moved = 0;
    uint32_t a = ram_address(c.madr);
    ExecContext exec(n);
    if (input && !(c.chcr & kStepBack)) {
        const uint32_t ram_bytes = memory_get_ram_bytes();
        while (moved < budget && mdec_dma_write_ready()) {
            const uint32_t room = (ram_bytes - a) / 4;
            const uint32_t want = std::min(budget - moved, room);
            if (want == 0) break;
            const uint32_t took = mdec_dma_write_words(
                reinterpret_cast<const uint32_t*>(memory_get_ram_ptr() + a), want);
            if (took == 0) break;
            moved += took;
            a = ram_address(a + 4 * took);
        }
    } else {
        const uint32_t s = step(c.chcr);
        while (moved < budget && decoder_asks(n)) {
            if (input)
                mdec_dma_write_word(psx_read_word(a));
            else
                psx_write_word(a, mdec_dma_read_word());
            a = ram_address(a + s);
            ++moved;
        }
    }
    r.credit -= paid_cycles(n, moved);
    r.remaining -= moved;
    c.madr = a;
    count_down_blocks(c, r.remaining);
    if (r.remaining == 0) finish_mdec(n);
}

void cd_log_add(int32_t lba, uint32_t address, uint32_t length) {
    cd_dma_log[g_dma_transfer.process.cd_dma_log_head] = CdLogEntry{lba, address, length};
    ++g_dma_transfer.process.cd_dma_log_head;
    ++g_dma_transfer.process.cd_dma_log_total;
}

void advance_cdrom(uint32_t cycles) {
    PsxDmaChannel& c = g_dma.channels[3];
    if (!g_dma.cdrom.active || !(c.chcr & kStart) || (c.chcr & kFromRam) || !enabled(3) ||
        !cdrom_dma_ready())
        return;
    const uint32_t start = g_dma.cdrom.extra;
    const uint32_t ram_bytes = memory_get_ram_bytes();
    const bool captured = cd_capture_range(start);
    const uint32_t length = std::min<uint64_t>(static_cast<uint64_t>(g_dma.cdrom.total) * 4,
                                               start < ram_bytes ? ram_bytes - start : 0);
    if (captured && g_dma.cdrom.remaining == g_dma.cdrom.total)
        g_overlay_loader_table.capture_before_dma(start, length);
    g_dma.cdrom.credit = saturating_add(g_dma.cdrom.credit, cycles);
    const uint32_t budget = std::min(g_dma.cdrom.remaining, paid_words(kCdrom, g_dma.cdrom.credit));
    uint32_t a = ram_address(c.madr);
    const uint32_t s = step(c.chcr);
    uint32_t moved = 0;
    ExecContext exec(kCdrom);
    while (moved < budget && cdrom_dma_ready()) {
        const uint32_t word = cdrom_dma_read();
        psx_write_word(a, word);
        cdrom_dma_history_word(word);
        dirty_ram_mark_executable_range(a, 4);
        a = ram_address(a + s);
        ++moved;
    }
    g_dma.cdrom.credit -= paid_cycles(kCdrom, moved);
    g_dma.cdrom.remaining -= moved;
    c.madr = a;
    if (g_dma.cdrom.remaining != 0) return;
    const bool logged = length != 0 && !(c.chcr & kStepBack) && captured;
    if (logged) {
        const int32_t lba = cdrom_get_setloc_lba();
        if (lba >= 0) cd_log_add(lba, start, length);
        g_overlay_loader_table.capture_on_dma(start, length, memory_get_ram_ptr());
    }
    g_dma.cdrom = AsyncRecord{};
    complete_transfer(3);
    cdrom_dma_history_close(a, dicr_read_value(), true);
}

// Whether any transfer advances with time: the device service asks on every pass, and almost
// always nothing does.
void advance_timed_work(uint32_t cycles) {
    if (g_dma.mdec_in.active) advance_mdec_channel(0, cycles);
    if (g_dma.mdec_out.active) advance_mdec_channel(1, cycles);
    if (g_gpu_dma.gpu_linked_list.active && (g_dma.channels[2].chcr & kStart) && enabled(2))
        dma_gpu_ll_channel_advance(cycles);
    advance_cdrom(cycles);
    if (!psx_core_internal::dma_delayed_completion_pending()) return;
    for (int n = 0; n < 7; ++n) {
        DelayedComplete& d = g_dma.delayed_complete[n];
        if (!d.pending) continue;
        if (d.cycles > cycles) {
            d.cycles -= cycles;
        } else {
            d = DelayedComplete{};
            complete_transfer(n);
        }
    }
}

uint32_t irq_distance(uint32_t mask, bool deliverable) {
    if (!(mask & 0x8)) return UINT32_MAX;
    auto counts = [&](int n) {
        return !deliverable || ((g_dma.dicr & 0x800000) && (g_dma.dicr & (1u << (16 + n))));
    };
    uint32_t d = UINT32_MAX;
    for (int n = 0; n < 2; ++n)
        if (counts(n)) d = std::min(d, mdec_distance(n, true));
    if (g_dma.cdrom.active && counts(kCdrom)) d = std::min(d, cdrom_cycles_left());
    if (g_gpu_dma.gpu_linked_list.active && counts(2))
        d = std::min(d, dma_gpu_ll_cycles_to_event(&g_gpu_dma.gpu_linked_list));
    for (int n = 0; n < 7; ++n)
        if (g_dma.delayed_complete[n].pending && counts(n))
            d = std::min(d, g_dma.delayed_complete[n].cycles);
    return d;
}

void put32(uint8_t*& p, uint32_t v) {
    std::memcpy(p, &v, 4);
    p += 4;
}

uint32_t get32(const uint8_t*& p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    p += 4;
    return v;
}

void put_async(uint8_t*& p, const AsyncRecord& r) {
    *p++ = r.active;
    *p++ = r.started;
    put32(p, r.total);
    put32(p, r.remaining);
    put32(p, r.credit);
    put32(p, r.extra);
}

AsyncRecord get_async(const uint8_t*& p) {
    AsyncRecord r;
    r.active = *p++;
    r.started = *p++;
    r.total = get32(p);
    r.remaining = get32(p);
    r.credit = get32(p);
    r.extra = get32(p);
    return r;
}

} // namespace

void dma_init() {
    psx_devices_distance_forget(); // the transfers' timed work ends
    g_dma = {};
    dma_gpu_ll_cancel(&g_gpu_dma.gpu_linked_list);
    g_dma_transfer.g_dma_cur_ch = -1;
    dma_debug_clear_trace();
    dma_debug_clear_cdrom_history();
}

uint32_t dma_read(uint32_t address) {
    if (address == kDpcr) return g_dma.dpcr;
    if (address == kDicr) return dicr_read_value();
    if (address >= 0x1F801080 && address < 0x1F8010F0 && !(address & 3)) {
        const PsxDmaChannel& c = g_dma.channels[(address - 0x1F801080) >> 4];
        switch (address & 0xF) {
        case 0x0:
            return c.madr;
        case 0x4:
            return c.bcr;
        case 0x8:
            if (address == 0x1F8010A8) dma_gpu_ll_note_chcr_read();
            return c.chcr;
        default:
            return 0;
        }
    }
    return 0;
}

void dma_write(uint32_t address, uint32_t value) {
    dma_write_masked(address, value, 0xFFFFFFFF);
}

void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask) {
    psx_devices_distance_forget(); // a transfer may start, end or hold the CPU
    if (address == kDpcr) {
        const bool input_was_on = enabled(kMdecIn);
        g_dma.dpcr = (g_dma.dpcr & ~mask) | (value & mask);
        if (!input_was_on) hold_cpu(kMdecIn); // a waiting input block goes as it is turned on
        return;
    }
    if (address == kDicr) {
        const uint32_t dicr_before = dicr_read_value();
        const uint32_t istat_before = i_stat;
        const uint32_t before = master_flag(g_dma.dicr);
        const uint32_t w = mask & kDicrWritable;
        uint32_t next = (g_dma.dicr & ~w) | (value & w);
        next &= ~(value & mask & 0x7F000000); // writing 1 acknowledges a flag
        g_dma.dicr = next & 0x7FFFFFFF;
        const bool force = (value & mask & 0x8000) != 0;
        const bool flagged = (g_dma.dicr & 0x800000) && (g_dma.dicr & 0x7F000000);
        if (!before && (force || flagged)) psx_irq_raise(3, (g_dma.dicr >> 24) & 0x7F);
        DmaTraceRecord r{};
        r.kind = PSX_DMA_TRACE_KIND_DICR;
        r.channel = -1;
        r.address = kDicr;
        r.value = value;
        r.mask = mask;
        r.dpcr = g_dma.dpcr;
        r.dicr_before = dicr_before;
        r.dicr_after = dicr_read_value();
        r.istat_before = istat_before;
        r.istat_after = i_stat;
        dma_trace_push(r);
        return;
    }
    if (address < 0x1F801080 || address >= 0x1F8010F0 || (address & 3)) return;
    const int n = static_cast<int>((address - 0x1F801080) >> 4);
    PsxDmaChannel& c = g_dma.channels[n];
    switch (address & 0xF) {
    case 0x0:
        c.madr = (c.madr & ~mask) | (value & mask);
        if (n <= kMdecOut) follow_mdec_registers(n);
        break;
    case 0x4:
        c.bcr = (c.bcr & ~mask) | (value & mask);
        if (n <= kMdecOut) follow_mdec_registers(n);
        break;
    case 0x8: {
        c.chcr = (c.chcr & ~mask) | (value & mask);
        if (n == kOtc) c.chcr = (c.chcr & kOtcWritable) | kOtcFixed;
        if (mask & kStart) {
            if (c.chcr & kStart)
                try_execute(n);
            else
                cancel_async_transfer(n);
        }
        break;
    }
    default:
        break;
    }
}

void dma_advance(uint32_t cycles) {
    if (cycles != 0 && psx_core_internal::dma_timed_work_pending()) advance_timed_work(cycles);
}

uint32_t dma_cycles_to_internal_event() {
    return psx_core_internal::dma_timed_work_pending() ? dma_timed_work_distance() : UINT32_MAX;
}

uint32_t dma_timed_work_distance() {
    // An idle MDEC channel's distance is UINT32_MAX at once: only a live one is asked.
    uint32_t d = dma_gpu_ll_cycles_to_event(&g_gpu_dma.gpu_linked_list);
    if (g_dma.mdec_in.active) d = std::min(d, mdec_distance(0, false));
    if (g_dma.mdec_out.active) d = std::min(d, mdec_distance(1, false));
    const PsxDmaChannel& c = g_dma.channels[3];
    if (g_dma.cdrom.active && g_dma.cdrom.remaining > 0 && (c.chcr & kStart) && enabled(kCdrom)) {
        if (c.chcr & kFromRam)
            d = std::min<uint32_t>(d, 1);
        else if (cdrom_dma_ready())
            d = std::min(d, std::max<uint32_t>(cdrom_cycles_left(), 1));
    }
    if (!psx_core_internal::dma_delayed_completion_pending()) return d;
    for (const DelayedComplete& dc : g_dma.delayed_complete)
        if (dc.pending) d = std::min(d, dc.cycles);
    return d;
}

int dma_gpu_linked_list_active() {
    return g_gpu_dma.gpu_linked_list.active ? 1 : 0;
}

uint32_t dma_cycles_to_irq(uint32_t source_mask) {
    return irq_distance(source_mask, false);
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t source_mask) {
    return irq_distance(source_mask, true);
}

uint32_t dma_get_dpcr() {
    return g_dma.dpcr;
}

uint32_t dma_get_dicr() {
    return dicr_read_value();
}

int dma_cdrom_transfer_active() {
    const uint32_t chcr = g_dma.channels[3].chcr;
    return g_dma.cdrom.active && (chcr & kStart) && !(chcr & kFromRam) && (g_dma.dpcr & 0x8000) ? 1
                                                                                                : 0;
}

void dma_debug_get_state(DmaDebugState* out) {
    if (out == nullptr) return;
    out->dpcr = g_dma.dpcr;
    out->dicr = dicr_read_value();
    for (int n = 0; n < 7; ++n) {
        DmaDebugChannel& d = out->channels[n];
        d = DmaDebugChannel{
            g_dma.channels[n].madr, g_dma.channels[n].bcr, g_dma.channels[n].chcr, 0, 0, 0};
        const AsyncRecord* r = n == 0   ? &g_dma.mdec_in
                               : n == 1 ? &g_dma.mdec_out
                               : n == 3 ? &g_dma.cdrom
                                        : nullptr;
        if (r && r->active) {
            d.busy = 1;
            d.words_left = r->remaining;
            d.cycles = r->credit;
        } else if (n == 2 && g_gpu_dma.gpu_linked_list.active) {
            d.busy = 1;
        } else if (g_dma.delayed_complete[n].pending) {
            d.busy = 1;
            d.words_left = g_dma.delayed_complete[n].words;
            d.cycles = g_dma.delayed_complete[n].cycles;
        }
    }
}

uint32_t cd_dma_log_get_total() {
    return g_dma_transfer.process.cd_dma_log_total;
}

void cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* address, uint32_t* length) {
    const bool kept = index < g_dma_transfer.process.cd_dma_log_total &&
                      g_dma_transfer.process.cd_dma_log_total - index <= kCdLogSize;
    const CdLogEntry e = kept ? cd_dma_log[index % kCdLogSize] : CdLogEntry{-1, 0, 0};
    if (lba) *lba = e.lba;
    if (address) *address = e.address;
    if (length) *length = e.length;
}

bool dma_host_cdrom_write(uint32_t address, const uint8_t* data, uint32_t length, int lba) {
    if ((address & 3) || (length & 3) || (data == nullptr && length != 0)) return false;
    const uint32_t pos = ram_address(address);
    const uint32_t ram_bytes = memory_get_ram_bytes();
    if (pos >= ram_bytes || length > ram_bytes - pos) return false;
    if (length == 0) return true;
    const bool captured = cd_capture_range(pos);
    if (captured) g_overlay_loader_table.capture_before_dma(pos, length);
    {
        const uint32_t bcr = g_dma.channels[3].bcr;
        g_dma.channels[3].bcr = length / 4;
        ExecContext exec(3);
        g_dma.channels[3].bcr = bcr;
        for (uint32_t i = 0; i < length; i += 4) {
            uint32_t w;
            std::memcpy(&w, data + i, 4);
            psx_write_word(pos + i, w);
        }
    }
    dirty_ram_mark_executable_range(pos, length);
    if (captured) {
        g_overlay_loader_table.capture_on_dma(pos, length, memory_get_ram_ptr());
        if (lba >= 0) cd_log_add(lba, pos, length);
    }
    return true;
}

uint32_t dma_snapshot_bytes() {
    return PSX_DMA_SNAPSHOT_BYTES;
}

void dma_snapshot_write(uint8_t* out) {
    if (out == nullptr) return;
    std::memset(out, 0, PSX_DMA_SNAPSHOT_BYTES);
    uint8_t* p = out;
    for (const PsxDmaChannel& c : g_dma.channels) {
        put32(p, c.madr);
        put32(p, c.bcr);
        put32(p, c.chcr);
    }
    put32(p, g_dma.dpcr);
    put32(p, g_dma.dicr);
    put_async(p, g_dma.mdec_in);
    put_async(p, g_dma.mdec_out);
    put_async(p, g_dma.cdrom);
    const GpuLinkedList& w = g_gpu_dma.gpu_linked_list;
    *p++ = w.active;
    *p++ = w.phase;
    *p++ = w.emit;
    *p++ = w.fault;
    for (uint32_t v :
         {w.start_addr, w.node_addr, w.next_addr, w.node_words, w.words_emitted, w.delay,
          w.nodes_walked, w.node_limit, w.steps, static_cast<uint32_t>(w.ot_rank)})
        put32(p, v);
    for (const DelayedComplete& d : g_dma.delayed_complete) {
        *p++ = d.pending;
        put32(p, d.words);
        put32(p, d.cycles);
    }
}

bool dma_snapshot_read(const uint8_t* bytes, int size) {
    if (bytes == nullptr || size != static_cast<int>(PSX_DMA_SNAPSHOT_BYTES)) return false;
    const uint8_t phase = bytes[147];
    uint32_t node_words = 0;
    uint32_t emitted = 0;
    std::memcpy(&node_words, bytes + 162, 4);
    std::memcpy(&emitted, bytes + 166, 4);
    if (phase >= 4 || emitted > node_words) return false;
    if (g_gpu_dma.gpu_linked_list.active) gpu_ws_end_linked_list();
    const uint8_t* p = bytes;
    for (PsxDmaChannel& c : g_dma.channels) {
        c.madr = get32(p);
        c.bcr = get32(p);
        c.chcr = get32(p);
    }
    g_dma.dpcr = get32(p);
    g_dma.dicr = get32(p) & 0x7FFFFFFF;
    g_dma.mdec_in = get_async(p);
    g_dma.mdec_out = get_async(p);
    g_dma.cdrom = get_async(p);
    GpuLinkedList& w = g_gpu_dma.gpu_linked_list;
    w.active = *p++;
    w.phase = *p++;
    w.emit = *p++;
    w.fault = *p++;
    for (uint32_t* v : {&w.start_addr, &w.node_addr, &w.next_addr, &w.node_words, &w.words_emitted,
                        &w.delay, &w.nodes_walked, &w.node_limit, &w.steps})
        *v = get32(p);
    w.ot_rank = static_cast<int32_t>(get32(p));
    for (DelayedComplete& d : g_dma.delayed_complete) {
        d.pending = *p++;
        d.words = get32(p);
        d.cycles = get32(p);
    }
    if (w.active) {
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(w.start_addr);
        gpu_ws_restore_linked_list_rank(w.ot_rank);
    }
    return true;
}
