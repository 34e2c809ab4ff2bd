// The call fingerprint log: registers before and after each overlay call, interpreted or native,
// kept in a ring while PSX_OVERLAY_FP_LOG is on, and its JSON file.
#include "overlay_loader/overlay_loader_state.h"

#include "platform/platform_switch_read.h"
#include "psx_cycles.h"
#include "util/psx_hash.h"

#include <cstdio>
#include <cstring>

namespace {

// The ring holds the newest 65536 calls: the call counter modulo this size picks the slot, so the
// 65537th call overwrites slot 0.
constexpr uint32_t kFpRingSize = 65536;
constexpr int kFpRegs = 34;

struct Fingerprint {
    uint64_t seq = 0;
    uint64_t cycle = 0;
    uint32_t address = 0;
    uint32_t in_crc = 0;
    uint32_t out_crc = 0;
    int native = 0;
    uint32_t in_regs[kFpRegs] = {};
    uint32_t out_regs[kFpRegs] = {};
};

struct FpRing {
    std::vector<Fingerprint> ring;
    uint64_t total = 0;
};

FpRing& fp_ring() {
    static FpRing r;
    return r;
}

// The out array needs kFpRegs words: the general registers fill 0 to 31, then hi and lo take 32
// and 33.
void regs_of(const OverlayRegsSnapshot& snap, uint32_t* out) {
    std::memcpy(out, snap.gpr, sizeof(snap.gpr));
    out[32] = snap.hi;
    out[33] = snap.lo;
}

// Hashing starts at gpr[1], because register 0 always reads as zero on MIPS. The running value is
// passed on uninverted between the three steps and inverted once at the end, so the result equals
// one CRC over the 33 words in a row.
uint32_t snap_crc(const OverlayRegsSnapshot& snap) {
    uint32_t c = crc32_update(0xFFFFFFFFu, &snap.gpr[1], sizeof(uint32_t) * 31);
    c = crc32_update(c, &snap.hi, sizeof(snap.hi));
    return ~crc32_update(c, &snap.lo, sizeof(snap.lo));
}

void write_regs(std::FILE* f, const uint32_t* regs) {
    std::fputc('[', f);
    for (int i = 0; i < kFpRegs; ++i)
        std::fprintf(f, "%s\"0x%08X\"", i ? "," : "", regs[i]);
    std::fputc(']', f);
}

} // namespace

int overlay_fp_enabled() {
    return fenwarp_switch::PSX_OVERLAY_FP_LOG() ? 1 : 0;
}

void overlay_regs_snap(OverlayRegsSnapshot* snapshot, const CPUState* ctx) {
    if (snapshot == nullptr || ctx == nullptr) return;
    std::memcpy(snapshot->gpr, ctx->gpr, sizeof(snapshot->gpr));
    snapshot->hi = ctx->hi;
    snapshot->lo = ctx->lo;
}

// With a null ctx the snapshot stays zeroed, so the result is the CRC of an all-zero register set
// and not an error value.
uint32_t overlay_regs_crc(const CPUState* ctx) {
    OverlayRegsSnapshot snap{};
    overlay_regs_snap(&snap, ctx);
    return snap_crc(snap);
}

// The caller takes the snapshot before the overlay call and logs after it, so ctx supplies the
// output registers and the cycle count is read after the call.
void overlay_fp_log(uint32_t address, const OverlayRegsSnapshot* snapshot, const CPUState* ctx,
                    int native) {
    if (!overlay_fp_enabled() || snapshot == nullptr || ctx == nullptr) return;
    FpRing& r = fp_ring();
    // The ring is allocated at the first logged call, so nothing is reserved while the switch is
    // off.
    if (r.ring.empty()) r.ring.resize(kFpRingSize);
    OverlayRegsSnapshot after{};
    overlay_regs_snap(&after, ctx);
    Fingerprint& f = r.ring[r.total % kFpRingSize];
    // The slot was chosen from the old total, so seq counts from 1: the first call has seq 1 in
    // slot 0.
    f.seq = ++r.total;
    f.cycle = psx_get_cycle_count();
    f.address = address & kOverlayOffsetMask;
    f.in_crc = snap_crc(*snapshot);
    f.out_crc = snap_crc(after);
    f.native = native;
    regs_of(*snapshot, f.in_regs);
    regs_of(after, f.out_regs);
}

int overlay_loader_write_fp_file(const char* path) {
    std::FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (f == nullptr) return -1;
    const FpRing& r = fp_ring();
    const uint64_t n = r.total < kFpRingSize ? r.total : kFpRingSize;
    std::fputc('[', f);
    for (uint64_t i = 0; i < n; ++i) {
        // Records are written oldest first. With total 65540, n is 65536 and the first index is 4,
        // which holds seq 5. With total 0 the loop never touches the unallocated ring and the file
        // is an empty array.
        const Fingerprint& p = r.ring[(r.total - n + i) % kFpRingSize];
        std::fprintf(f,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\","
                     "\"out\":\"0x%08X\",\"native\":%d,\"in_regs\":",
                     i ? ",\n" : "", static_cast<unsigned long long>(p.seq),
                     static_cast<unsigned long long>(p.cycle), p.address, p.in_crc, p.out_crc,
                     p.native);
        write_regs(f, p.in_regs);
        std::fputs(",\"out_regs\":", f);
        write_regs(f, p.out_regs);
        std::fputc('}', f);
    }
    std::fputs("]\n", f);
    // Buffered output may fail only when it is flushed at close, so the result of fclose decides
    // between the record count and -1.
    const bool ok = std::fclose(f) == 0;
    return ok ? static_cast<int>(n) : -1;
}
