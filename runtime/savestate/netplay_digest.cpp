// The state digests over the devices' snapshots. Each digest that serialises a snapshot keeps a
// scratch buffer that grows to the largest size seen and is never shrunk, so a frame of digests
// costs no allocation once they have grown.
#include "savestate/api/netplay_digest.h"

#include "mods/api/mod_netplay_profile.h"
#include "platform/platform_switch_read.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_timers.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_snapshot.h"
#include "psx/mdec/mdec.h"
#include "psx/sio/sio_snapshot.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_snapshot.h"
#include "psx_cycles.h"
#include "util/psx_hash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The register starts as all ones and value() inverts it at the end, the usual CRC-32 framing. A
// Crc that was fed nothing therefore gives 0.
constexpr uint32_t kCrcPreset = 0xFFFFFFFFu;
constexpr int kRootCounters = 3;
// 1024 by 512 pixels of 16 bits, 1,048,576 bytes.
constexpr size_t kVramBytes = 1024 * 512 * sizeof(uint16_t);
constexpr int kSioRegisterPart = 0;
// Index of the last section that netplay_sio_digest hashes when the section ends are usable.
constexpr int kSioTransferPart = 3;

// One CRC-32 over several items fed in turn.
class Crc {
  public:
    // Null or empty input leaves the register as it was. No length is mixed in, so a skipped item
    // leaves no trace in the result.
    Crc& bytes(const void* data, size_t size) {
        if (data != nullptr && size != 0) reg_ = crc32_update(reg_, data, size);
        return *this;
    }
    // Bytes are fed lowest first whatever the host's byte order: 0x12345678 goes in as 78 56 34
    // 12. The other integer feeders follow the same order, so the result does not depend on the
    // machine.
    Crc& u32(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        return bytes(b, sizeof b);
    }
    Crc& u64(uint64_t v) {
        return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
    }
    Crc& u16s(const uint16_t* v, int n) {
        for (int i = 0; i < n; ++i) {
            const uint8_t b[2] = {static_cast<uint8_t>(v[i]), static_cast<uint8_t>(v[i] >> 8)};
            bytes(b, sizeof b);
        }
        return *this;
    }
    Crc& u32s(const uint32_t* v, int n) {
        for (int i = 0; i < n; ++i)
            u32(v[i]);
        return *this;
    }
    // Inverts a copy and leaves the register alone, so reading a value does not end the sequence.
    uint32_t value() const { return ~reg_; }

  private:
    uint32_t reg_ = kCrcPreset;
};

// A scratch buffer that only grows.
struct Scratch {
    uint8_t* data = nullptr;
    size_t capacity = 0;

    // False (old buffer kept) when it cannot grow to `size`.
    bool fit(size_t size) {
        // A smaller request reuses the larger buffer, so bytes past the current size are left over
        // from earlier use. Callers must hash the snapshot's size, not the capacity.
        if (size <= capacity) return true;
        // The result goes to a separate pointer first: on failure realloc leaves the old block
        // valid, and data and capacity must go on describing it.
        void* grown = std::realloc(data, size);
        if (grown == nullptr) return false;
        data = static_cast<uint8_t*>(grown);
        capacity = size;
        return true;
    }
};

// The scratch each digest part serialises into.
struct NetplayDigestScratch {
    Scratch cd_scratch;
    Scratch gpu_scratch;
    Scratch sio_scratch;
    Scratch sio_parts_scratch;
    Scratch shared_scratch; // SPU, MDEC, DMA and the SIO digest's fallback
};
// One set for the process, without locking, so digests must not run at the same time on two
// threads. A digest also has to finish reading shared_scratch before another one fills it.
NetplayDigestScratch g_netplay_digest_scratch{};

// A device's snapshot in `scratch`; its size, or 0 when it is empty or the buffer cannot grow.
template <typename SizeFn, typename WriteFn>
size_t take_snapshot(Scratch& scratch, SizeFn size_fn, WriteFn write_fn) {
    const size_t size = size_fn();
    if (size == 0 || !scratch.fit(size)) return 0;
    // The writer is given no size, so the device must write no more than size_fn has just
    // reported.
    write_fn(scratch.data);
    return size;
}

// Returns 0 when there is no snapshot to hash, the same value as a CRC over no bytes, so 0 alone
// does not tell the two apart from a failed buffer growth.
template <typename SizeFn, typename WriteFn>
uint32_t snapshot_crc(Scratch& scratch, SizeFn size_fn, WriteFn write_fn) {
    const size_t size = take_snapshot(scratch, size_fn, write_fn);
    return size == 0 ? 0 : Crc().bytes(scratch.data, size).value();
}

// Changes what netplay_spu_digest covers, and through it the aux and baseline digests, so values
// taken with the switch on and off cannot be compared.
bool spu_regs_only() {
    static PlatformEnvCached<bool> cache;
    return cache.get([] {
        const bool on = fenwarp_switch::PSX_RB_SPU_DIG_REGS_ONLY();
        if (on) {
            std::fprintf(stderr, "fenwarp: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — "
                                 "skip SPU RAM in spu/aux)\n");
            std::fflush(stderr);
        }
        return on;
    });
}

uint32_t spu_snapshot_crc() {
    return snapshot_crc(g_netplay_digest_scratch.shared_scratch, spu_snapshot_bytes,
                        spu_snapshot_write);
}

uint32_t mdec_snapshot_crc() {
    return snapshot_crc(g_netplay_digest_scratch.shared_scratch, mdec_snapshot_bytes,
                        mdec_snapshot_write);
}

// Whether the SIO section ends add up to the snapshot's size and never run backwards.
bool sio_ends_consistent(const uint32_t (&ends)[kNetplaySioParts], size_t size) {
    // Ends are running offsets, so the last must equal the size. For size 100, ends that go from
    // 60 back to 40 are refused, while two equal ends are accepted as an empty section. This check
    // is what keeps the later offsets and subtractions inside the buffer.
    if (ends[kNetplaySioParts - 1] != size) return false;
    uint32_t previous = 0;
    for (uint32_t end : ends) {
        if (end < previous || end > size) return false;
        previous = end;
    }
    return true;
}

} // namespace

// Hashes each part of the machine into its own word and then those words into NETPLAY_CORE_CORE,
// so a mismatch can be traced to a part. Everything is built in a local and copied out at the end.
// A null cpu gives all zero words; a null parts discards the result.
void netplay_core_digest_parts(const CPUState* cpu, NetplayCoreDigestParts* parts) {
    NetplayCoreDigestParts p{};
    if (cpu != nullptr) {
        // The order of the feeds is part of the result, here and in the other parts. Of the COP0
        // registers only SR, CAUSE and EPC count, so a difference in another one does not show.
        p.word[NETPLAY_CORE_CPU] = Crc()
                                       .u32s(cpu->gpr, 32)
                                       .u32(cpu->pc)
                                       .u32(cpu->hi)
                                       .u32(cpu->lo)
                                       .u32(cpu->cop0[PSX_COP0_SR])
                                       .u32(cpu->cop0[PSX_COP0_CAUSE])
                                       .u32(cpu->cop0[PSX_COP0_EPC])
                                       .u32s(cpu->gte_data, 32)
                                       .u32s(cpu->gte_ctrl, 32)
                                       .value();
        p.word[NETPLAY_CORE_CLK] = Crc()
                                       .u64(psx_cycle_count)
                                       .u32(i_stat)
                                       .u32(i_mask)
                                       .u32(interrupts_get_cycles_since_vblank())
                                       .u32s(g_icache.g_psx_icache_tv, 1024)
                                       .value();
        uint16_t count[kRootCounters], target[kRootCounters];
        uint32_t mode[kRootCounters], toggle[kRootCounters], frac[kRootCounters];
        // Fills all five arrays, which hold no defined values before this call.
        timers_get_snapshot(count, mode, target, toggle, frac);
        p.word[NETPLAY_CORE_TIM] = Crc()
                                       .u16s(count, kRootCounters)
                                       .u32s(mode, kRootCounters)
                                       .u16s(target, kRootCounters)
                                       .u32s(toggle, kRootCounters)
                                       .u32s(frac, kRootCounters)
                                       .value();
        const uint8_t* ram = memory_get_ram_ptr();
        const uint32_t ram_bytes = memory_get_ram_bytes();
        p.word[NETPLAY_CORE_RAM] =
            ram != nullptr && ram_bytes != 0 ? Crc().bytes(ram, ram_bytes).value() : 0;
        const uint32_t words = dirty_ram_get_bitmap_word_count();
        // With no bitmap words the part stays 0 from the initialiser.
        if (words != 0) {
            Crc dirty;
            for (uint32_t i = 0; i < words; ++i)
                dirty.u32(dirty_ram_get_bitmap_word(i));
            p.word[NETPLAY_CORE_DIRTY] = dirty.value();
        }
        Crc core;
        // Takes the words with an index below NETPLAY_CORE_GAME, so each must be filled before
        // this point, and a new part has to be numbered below that one to count in the core
        // digest.
        core.u32s(p.word, NETPLAY_CORE_GAME);
        // The game's word is fed only if the mod supplies one. Without it the word stays 0 and is
        // left out, rather than being mixed in as four zero bytes.
        if (psx_mod_netplay_has_state_digest()) {
            p.word[NETPLAY_CORE_GAME] = psx_mod_netplay_state_digest();
            core.u32(p.word[NETPLAY_CORE_GAME]);
        }
        p.word[NETPLAY_CORE_CORE] = core.value();
    }
    if (parts != nullptr) *parts = p;
}

uint32_t netplay_core_digest(const CPUState* cpu) {
    NetplayCoreDigestParts p;
    netplay_core_digest_parts(cpu, &p);
    return p.word[NETPLAY_CORE_CORE];
}

// Joins the core digest with the CD-ROM digest, in that order. The early return makes a null cpu
// give plain 0 instead of a CRC over a zero core and the drive's state.
uint32_t netplay_master_digest(const CPUState* cpu) {
    if (cpu == nullptr) return 0;
    const uint32_t core = netplay_core_digest(cpu);
    return Crc().u32(core).u32(netplay_cdrom_digest()).value();
}

uint32_t netplay_cdrom_digest() {
    return snapshot_crc(g_netplay_digest_scratch.cd_scratch, cdrom_snapshot_bytes,
                        cdrom_snapshot_write);
}

// Covers the GPU snapshot followed by VRAM. If the snapshot is empty or its buffer cannot grow,
// only VRAM is hashed.
uint32_t netplay_av_digest() {
    Crc crc;
    if (const size_t size = take_snapshot(g_netplay_digest_scratch.gpu_scratch, gpu_snapshot_bytes,
                                          gpu_snapshot_write)) {
        // The ignored tail is zeroed in the scratch copy, not in the GPU, and stays in the hashed
        // length. A snapshot shorter than the tail is hashed as it is; the test keeps the offset
        // from going below the buffer's start.
        if (size >= kNetplayAvIgnoredTailBytes)
            std::memset(g_netplay_digest_scratch.gpu_scratch.data + size -
                            kNetplayAvIgnoredTailBytes,
                        0, kNetplayAvIgnoredTailBytes);
        crc.bytes(g_netplay_digest_scratch.gpu_scratch.data, size);
    }
    crc.bytes(gpu_get_vram(), kVramBytes);
    return crc.value();
}

uint32_t netplay_spu_regs_digest() {
    return spu_snapshot_crc();
}

// Feeds the snapshot's CRC as four bytes and then SPU RAM. Even with RAM skipped the result is a
// CRC of a CRC, so it is not the value netplay_spu_regs_digest returns.
uint32_t netplay_spu_digest() {
    Crc crc;
    crc.u32(spu_snapshot_crc());
    const uint8_t* ram = spu_get_ram_ptr();
    if (!spu_regs_only() && ram != nullptr) crc.bytes(ram, spu_get_ram_bytes());
    return crc.value();
}

uint32_t netplay_mdec_digest() {
    return mdec_snapshot_crc();
}

// The SPU part is already reduced to a number before the MDEC snapshot overwrites the shared
// buffer.
uint32_t netplay_aux_digest() {
    const uint32_t spu = netplay_spu_digest();
    return Crc().u32(spu).u32(mdec_snapshot_crc()).value();
}

uint32_t netplay_spad_digest() {
    const uint8_t* spad = memory_get_scratchpad_ptr();
    return spad != nullptr ? Crc().bytes(spad, PSX_SCRATCHPAD_SIZE).value() : 0;
}

uint32_t netplay_dma_digest() {
    return snapshot_crc(g_netplay_digest_scratch.shared_scratch, dma_snapshot_bytes,
                        dma_snapshot_write);
}

uint32_t netplay_sio_digest() {
    const size_t size =
        take_snapshot(g_netplay_digest_scratch.sio_scratch, sio_snapshot_bytes, sio_snapshot_write);
    // A size of 0 means an empty snapshot or a buffer that could not grow. The retry can still
    // succeed in the shared buffer, which may already be large enough; an empty snapshot gives 0
    // again.
    if (size == 0)
        return snapshot_crc(g_netplay_digest_scratch.shared_scratch, sio_snapshot_bytes,
                            sio_snapshot_write);
    uint32_t ends[kNetplaySioParts];
    sio_snapshot_section_ends(ends);
    // With usable ends the hash stops after the transfer section, so differences in later sections
    // do not count. If that section ended at 40 in a 60-byte snapshot, 40 bytes would be hashed;
    // with unusable ends, all 60.
    const size_t hashed = sio_ends_consistent(ends, size) ? ends[kSioTransferPart] : size;
    return Crc().bytes(g_netplay_digest_scratch.sio_scratch.data, hashed).value();
}

// Hashes each section separately and returns the last section's CRC. With a null parts it returns
// the snapshot's size in bytes instead of a digest. On an empty snapshot, failed growth or
// inconsistent ends it returns 0 and leaves all words zero.
uint32_t netplay_sio_digest_parts(NetplaySioDigestParts* parts) {
    if (parts == nullptr) return static_cast<uint32_t>(sio_snapshot_bytes());
    *parts = NetplaySioDigestParts{};
    const size_t size = take_snapshot(g_netplay_digest_scratch.sio_parts_scratch,
                                      sio_snapshot_bytes, sio_snapshot_write);
    uint32_t ends[kNetplaySioParts];
    sio_snapshot_section_ends(ends);
    if (size == 0 || !sio_ends_consistent(ends, size)) return 0;
    uint32_t start = 0;
    for (int i = kSioRegisterPart; i < kNetplaySioParts; ++i) {
        // A fresh CRC per section, so a difference in one does not carry into the next. Ends of 10
        // and 25 would give the ranges 0 to 9 and 10 to 24.
        parts->word[i] =
            Crc()
                .bytes(g_netplay_digest_scratch.sio_parts_scratch.data + start, ends[i] - start)
                .value();
        start = ends[i];
    }
    return parts->word[kNetplaySioParts - 1];
}

// Covers the state outside the core digest's CPU, clock, timer and RAM parts; the GPU and VRAM are
// not in it. Each digest is finished before the next starts because several use the shared buffer,
// and the feed order below is part of the value.
uint32_t netplay_baseline_ext_digest() {
    const uint32_t aux = netplay_aux_digest();
    const uint32_t cd = netplay_cdrom_digest();
    const uint32_t spad = netplay_spad_digest();
    const uint32_t dma = netplay_dma_digest();
    const uint32_t sio = netplay_sio_digest();
    return Crc().u32(aux).u32(cd).u32(spad).u32(dma).u32(sio).value();
}
