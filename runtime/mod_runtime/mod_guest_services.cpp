// Guest calls and device services for plugins: calling a guest routine (charged or in an
// uncharged span), writing guest RAM as the host or as a CD-ROM DMA, completing a pending disc
// read from resident data, the sound processor's banks, voices and uploads, and the graphics
// library's image load. Everything that changes guest or device state refuses inside a
// host-output scope. Ranges are checked in 64-bit arithmetic, so a large length cannot wrap.
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/gpu/gpu.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_banks.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"

#include <cstddef>
#include <cstring>

namespace {

// Compared before kSegmentMask is applied: the mask drops the top three bits, so without this
// limit 0xC0000000 would fold onto physical address 0 and pass as RAM.
constexpr uint32_t kLastGuestAddress = 0xBFFFFFFF;
constexpr uint32_t kSegmentMask = 0x1FFFFFFF;
constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kSectorBytes = 2048;
// The largest count whose byte size still fits 32 bits: 2097151 * 2048 is 4294965248, while one
// sector more would wrap to 0 in resident_cd_copy.
constexpr uint32_t kMaxResidentSectors = 2097151;
constexpr uint32_t kSpuTransferAddress = 0x1F801DA6;
constexpr uint32_t kSpuControl = 0x1F801DAA;
// Clears bits 4 and 5 of the control register, the transfer mode, and keeps the rest;
// kSpuModeDmaWrite then sets bit 5 alone.
constexpr uint32_t kSpuModeMask = 0xFFCF;
constexpr uint32_t kSpuModeDmaWrite = 0x20;
constexpr uint32_t kSpuLastAddress = 0x7FFFF;
constexpr uint32_t kSpuUnit = 8;
constexpr uint32_t kSpuMaxBytes = 524288;
constexpr uint32_t kVramWidth = 1024;
constexpr uint32_t kVramHeight = 512;
constexpr uint32_t kGp1DmaOff = 0x04000000;
constexpr uint32_t kGp1DmaToGp0 = 0x04000002;
constexpr uint32_t kGp0ClearCache = 0x01000000;
constexpr uint32_t kGp0CopyToVram = 0xA0000000;
constexpr uint64_t kLibraryDmaPixels = 30;

bool in_scope() {
    return psx_mod_host_output_scope() != 0;
}

// The range lies in the installed RAM.
bool in_ram(uint32_t address, uint64_t length) {
    // The end may equal the RAM size but not pass it. With 0x200000 bytes of RAM, 0x801FFFFC with
    // length 4 passes (0x1FFFFC + 4) and length 8 fails. Length 0 passes for an address up to and
    // including the end.
    return address <= kLastGuestAddress &&
           uint64_t{address & kSegmentMask} + length <= g_memory_bus.g_psx_ram_size;
}

// The CPU timing fields after the memory accessors: saved and put back around uncharged calls.
constexpr size_t kTimingOffset = offsetof(CPUState, muldiv_ready);
// Everything from muldiv_ready to the end of CPUState counts as timing, so the place of a new
// field in that struct decides whether a rolled-back call puts it back.
constexpr size_t kTimingBytes = sizeof(CPUState) - kTimingOffset;

// Runs a guest routine as a nested call and leaves the CPU's registers as they were, so only v0
// comes back, as the result. The stack pointer is not changed, so the routine runs on the current
// guest stack. The timing fields are not restored here; that is left to the uncharged caller. cpu
// must not be null.
uint32_t call(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0, uint32_t a1,
              uint32_t a2, uint32_t a3) {
    uint32_t saved[32];
    std::memcpy(saved, cpu->gpr, sizeof saved);
    const uint32_t pc = cpu->pc, hi = cpu->hi, lo = cpu->lo;
    cpu->gpr[PSX_REG_A0] = a0;
    cpu->gpr[PSX_REG_A0 + 1] = a1;
    cpu->gpr[PSX_REG_A0 + 2] = a2;
    cpu->gpr[PSX_REG_A0 + 3] = a3;
    cpu->gpr[PSX_REG_RA] = return_address;
    // Closes the snapshot bracket on every way out of the function. On the normal path that is
    // after the registers are back, because host_call is destroyed at the return.
    struct HostCall {
        HostCall() { psx_snapshot_host_call_begin(); }
        ~HostCall() { psx_snapshot_host_call_end(); }
    } host_call;
    psx_dispatch_call(cpu, target, return_address);
    // Must be read before the saved registers are copied back, which overwrites v0.
    const uint32_t result = cpu->gpr[PSX_REG_V0];
    std::memcpy(cpu->gpr, saved, sizeof saved);
    cpu->pc = pc;
    cpu->hi = hi;
    cpu->lo = lo;
    return result;
}

// Context for resident_cd_copy. It lives on the stack of psx_mod_resident_cd_read, so a pointer to
// it is good only until that function returns.
struct ResidentRead {
    uint32_t address;
    const uint8_t* data;
    uint32_t first;
    uint32_t count;
};

// Callback handed to the CD-ROM code, which decides when the copy happens. The scope is tested
// again at that moment, and the first sector number goes along as the tag of the DMA write.
int resident_cd_copy(void* context) {
    if (in_scope()) return 0;
    const auto* read = static_cast<const ResidentRead*>(context);
    return psx_mod_dma_write_ram(read->address, read->data, read->count * kSectorBytes,
                                 static_cast<int32_t>(read->first));
}

} // namespace

// A result of 0 can mean a refused call as well as a routine that returned 0. Time the routine
// spends stays charged, since nothing is rolled back here.
uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0,
                            uint32_t a1, uint32_t a2, uint32_t a3) {
    if (cpu == nullptr || in_scope()) return 0;
    return call(cpu, target, return_address, a0, a1, a2, a3);
}

// Runs the routine inside a span whose cycles can be rolled back. Both outputs are zeroed first,
// so a refused call reports 0 in each. If the span does not open, the routine still runs as an
// ordinary charged call and the outputs stay 0.
uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t target,
                                              uint32_t return_address, uint32_t a0, uint32_t a1,
                                              uint32_t a2, uint32_t a3, uint64_t limit, int* thawed,
                                              uint64_t* counted) {
    if (thawed != nullptr) *thawed = 0;
    if (counted != nullptr) *counted = 0;
    if (cpu == nullptr || in_scope()) return 0;
    uint8_t timing[kTimingBytes];
    std::memcpy(timing, reinterpret_cast<const uint8_t*>(cpu) + kTimingOffset, kTimingBytes);
    PsxCycleFreezeSnapshot span{};
    const bool opened = psx_cycle_uncharged_begin(&span, limit) != 0;
    uint32_t result = 0;
    // The scope is asked again once the span has been started. A refusal here still falls through
    // to the code below, so an opened span is closed in either case.
    if (!in_scope()) result = call(cpu, target, return_address, a0, a1, a2, a3);
    if (!opened) return result;
    const uint64_t used = psx_cycle_uncharged_counted();
    // The span's end answers 1 when guest time rolled back, 0 when it thawed.
    const bool thaw = psx_cycle_uncharged_end(&span) == 0;
    // After a rollback the timing fields must go back together with guest time. After a thaw the
    // time spent stays, so the values the routine left in them stay too.
    if (!thaw) std::memcpy(reinterpret_cast<uint8_t*>(cpu) + kTimingOffset, timing, kTimingBytes);
    if (thawed != nullptr) *thawed = thaw ? 1 : 0;
    if (counted != nullptr) *counted = used;
    return result;
}

uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t target, uint32_t return_address,
                                      uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                      uint64_t limit, int* thawed) {
    return psx_mod_call_guest_uncharged_counted(cpu, target, return_address, a0, a1, a2, a3, limit,
                                                thawed, nullptr);
}

// Writes single bytes up to a word boundary, then whole words, then the remaining bytes. Address
// 0x80010003 with length 6 gives one byte at 3, a word at 4 and one byte at 8. A null pointer is
// accepted only with length 0, which writes nothing and still returns 1.
int psx_mod_host_write_ram(uint32_t address, const uint8_t* bytes, uint32_t length) {
    if (in_scope() || (bytes == nullptr && length != 0) || !in_ram(address, length)) return 0;
    uint32_t at = address;
    uint32_t i = 0;
    for (; i < length && (at & (kWordBytes - 1)) != 0; ++i, ++at)
        psx_host_write_byte(at, bytes[i]);
    // i never exceeds length, so the unsigned subtraction cannot wrap. The word is fetched with
    // memcpy because the source pointer may be unaligned on the host.
    for (; length - i >= kWordBytes; i += kWordBytes, at += kWordBytes) {
        uint32_t word = 0;
        std::memcpy(&word, bytes + i, kWordBytes);
        psx_host_write_word(at, word);
    }
    for (; i < length; ++i, ++at)
        psx_host_write_byte(at, bytes[i]);
    return 1;
}

int psx_mod_dma_write_ram(uint32_t address, const uint8_t* bytes, uint32_t length,
                          int32_t sector_tag) {
    if (in_scope()) return 0;
    return dma_host_cdrom_write(address, bytes, length, sector_tag) ? 1 : 0;
}

int psx_mod_resident_cd_read(uint32_t address, const uint8_t* data, uint32_t first,
                             uint32_t count) {
    if (in_scope() || (address & (kWordBytes - 1)) != 0 || count < 1 ||
        count > kMaxResidentSectors || data == nullptr)
        return 0;
    ResidentRead read{address, data, first, count};
    // Points at the start of the final sector, data + 4096 for a count of 3. The check for count <
    // 1 above keeps count - 1 from wrapping.
    const uint8_t* last = data + uint64_t{count - 1} * kSectorBytes;
    return cdrom_resident_complete_read(first, count, last, resident_cd_copy, &read) ? 1 : 0;
}

int psx_mod_resident_cd_sector(uint32_t sector, const uint8_t* bytes) {
    if (in_scope() || bytes == nullptr) return 0;
    return cdrom_resident_feed_sector(sector, bytes) ? 1 : 0;
}

int psx_mod_spu_sample_bank(int bank, const void* data, uint32_t length) {
    return in_scope() ? 0 : spu_register_sample_bank(bank, data, length);
}

// A plain query, like psx_mod_spu_private_voice_active below, so it also answers inside a
// host-output scope.
uint32_t psx_mod_spu_sample_bank_epoch() {
    return spu_sample_bank_epoch();
}

int psx_mod_spu_bind_voice_bank(int voice, int bank) {
    return in_scope() ? 0 : spu_bind_next_voice_bank(voice, bank);
}

int psx_mod_spu_private_voice_play(int voice, int bank, const uint16_t* settings, int mode) {
    return in_scope() ? 0 : spu_private_voice_play(voice, bank, settings, mode);
}

void psx_mod_spu_private_voice_stop(uint32_t mask) {
    if (!in_scope()) spu_private_voice_stop(mask);
}

int psx_mod_spu_private_voice_volume(int voice, uint16_t left, uint16_t right) {
    return in_scope() ? 0 : spu_private_voice_volume(voice, left, right);
}

uint32_t psx_mod_spu_private_voice_active() {
    return spu_private_voice_active();
}

// Copies guest words into sound memory through the register and DMA-write path. The sound address
// must be a multiple of 8, the guest address and count multiples of 4. A count of 0 moves no data
// but still sets the transfer address and mode.
int psx_mod_spu_upload(uint32_t sound_address, uint32_t guest_address, uint32_t count,
                       int restore) {
    if (in_scope() || (guest_address & (kWordBytes - 1)) != 0 ||
        (sound_address & (kSpuUnit - 1)) != 0 || sound_address > kSpuLastAddress ||
        (count & (kWordBytes - 1)) != 0 || count > kSpuMaxBytes || !in_ram(guest_address, count))
        return 0;
    // The register takes the address in units of 8 bytes, so 0x1010 is written as 0x202. It is set
    // before the mode switch and the first data word, which depend on it.
    spu_write(kSpuTransferAddress, sound_address / kSpuUnit);
    const uint32_t control = spu_read(kSpuControl) & kSpuModeMask;
    spu_write(kSpuControl, control | kSpuModeDmaWrite);
    for (uint32_t i = 0; i < count; i += kWordBytes)
        spu_dma_write(psx_mod_read_word(guest_address + i));
    // Writes the control value with the transfer mode bits cleared, so the transfer is stopped and
    // an earlier mode does not return. Without restore the unit stays in DMA-write mode.
    if (restore) spu_write(kSpuControl, control);
    return 1;
}

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                            uint32_t address) {
    // width - 1 and height - 1 wrap to 0xFFFFFFFF for 0, so one comparison refuses both an empty
    // size and one above the limit; a full 1024 by 512 passes.
    if (in_scope() || (address & (kWordBytes - 1)) != 0 || address > kLastGuestAddress ||
        x >= kVramWidth || width - 1 >= kVramWidth || y >= kVramHeight || height - 1 >= kVramHeight)
        return 0;
    const uint64_t pixels = uint64_t{width} * height;
    // Two 16-bit pixels share a word and an odd count rounds up: 3 by 3 is 9 pixels, so 5 words or
    // 20 bytes must lie in RAM.
    const uint64_t words = (pixels + 1) / 2;
    if (!in_ram(address, words * kWordBytes)) return 0;
    gpu_set_gp0_source(address);
    gpu_write_gp1(kGp1DmaOff);
    gpu_write_gp0(kGp0ClearCache);
    // After this command the GPU expects position, size and then pixel data until the rectangle is
    // full, so nothing else may be written to GP0 before the loop has sent all its words.
    gpu_write_gp0(kGp0CopyToVram);
    gpu_write_gp0(x + (y << 16));
    gpu_write_gp0(width + (height << 16));
    for (uint64_t i = 0; i < words; ++i) {
        const uint32_t at = address + static_cast<uint32_t>(i * kWordBytes);
        gpu_set_gp0_source(at);
        gpu_write_gp0(psx_mod_read_word(at));
    }
    // A 5 by 6 image (30 pixels) leaves the DMA direction off as set above; 31 pixels or more
    // leave it pointing at GP0.
    if (pixels > kLibraryDmaPixels) gpu_write_gp1(kGp1DmaToGp0);
    return 1;
}
