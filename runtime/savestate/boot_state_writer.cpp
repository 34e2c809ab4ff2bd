// The blob writer: the running console into a compressed heap buffer (slot files, written over
// their target only once complete) or a raw reusable buffer (rollback copies, rewind snapshots).
#include "savestate/api/boot_state.h"
#include "savestate/boot_state_vram.h"
#include "savestate/boot_state_walk.h"
#include "savestate/rbe_snap_ring.h"

#include "platform/platform_fs.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_cycle_scale.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/core/psx_timers.h"
#include "psx/gpu/gpu_snapshot.h"
#include "psx/gpu/gpu_vram_dirty.h"
#include "psx/gpu/gr_backend.h"
#include "psx/mdec/mdec.h"
#include "psx/sio/sio_snapshot.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_snapshot.h"
#include "psx/trace/debug_fntrace.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"
#include "psx_module_abi.h"

#include <zlib.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kCompressedInitial = 262144;
// A compressed save starts with 2 MiB, which saves the early doublings from 256 KiB.
constexpr size_t kCompressedBufferStart = 2u << 20;
constexpr size_t kRawGranule = 65536;
// Counts the sections save_to writes unconditionally, apart from CPU timing, which the header adds
// as one more. Mod memory, cycle scale and plugin data add one each when present, so a blob has 19
// to 22 sections. A new section must be counted here or there, and in exact_size.
constexpr uint32_t kFixedSections = 18;
constexpr int kZlibLevel = 1;
constexpr uint32_t kTimersBytes = 48;
constexpr uint32_t kCpuTimingBytes = 48;
constexpr uint32_t kScoreboardBytes = 40;
constexpr uint32_t kCycleScaleBytes = 12;
constexpr uint32_t kScratchpadBytes = 1024;
constexpr uint32_t kInterruptsBytes = 12;
constexpr uint32_t kGameStartedBytes = 4;
constexpr int kLzcsReg = 30, kLzcrReg = 31;
constexpr size_t kCapturePathMax = 512;

// The scoreboard is copied as one 40-byte run from ld_delay through ld_pending_cycles, so those
// fields must stay adjacent and keep their size.
static_assert(offsetof(CPUState, ld_pending_cycles) + sizeof(uint32_t) -
                      offsetof(CPUState, ld_delay) ==
                  kScoreboardBytes,
              "the load-delay scoreboard is written as it lies");

// The writer's destination: a heap buffer, compressed sections or raw.
struct BootStateSink {
    uint8_t* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    bool raw = false;
};

// Raw sinks grow to the next 64 KiB multiple, so 70000 bytes needed gives 131072; the others
// double, so 5 MiB needed takes 2 MiB to 8 MiB. When realloc fails, the old block and its capacity
// remain valid in the sink.
bool sink_grow(BootStateSink& s, size_t need) {
    if (need <= s.capacity) return true;
    size_t cap = s.capacity;
    if (s.raw) {
        cap = (need + kRawGranule - 1) / kRawGranule * kRawGranule;
    } else {
        if (cap == 0) cap = kCompressedInitial;
        while (cap < need)
            cap *= 2;
    }
    auto* grown = static_cast<uint8_t*>(std::realloc(s.data, cap));
    if (grown == nullptr) return false;
    s.data = grown;
    s.capacity = cap;
    return true;
}

// Room for n more bytes; null when it cannot grow.
uint8_t* sink_reserve(BootStateSink& s, size_t n) {
    if (!sink_grow(s, s.length + n)) return nullptr;
    uint8_t* at = s.data + s.length;
    s.length += n;
    return at;
}

bool sink_write(BootStateSink& s, const void* bytes, size_t n) {
    uint8_t* at = sink_reserve(s, n);
    if (at == nullptr) return false;
    if (n > 0) std::memcpy(at, bytes, n);
    return true;
}

// Writes the section header; `length` is the number of bytes that follow it in the blob, not the
// inflated size.
bool write_header(BootStateSink& s, uint32_t id, uint32_t compressed, uint64_t length) {
    const BootStateSection h{id, compressed, length};
    return sink_write(s, &h, sizeof h);
}

// A section; compressed (level 1, behind a u32 length prefix) when the sink is not raw, the
// section may be and the payload is large enough, else as it is.
bool write_section(BootStateSink& s, uint32_t id, const void* payload, size_t n,
                   bool may_compress = true) {
    if (may_compress && !s.raw && n >= kBootStateCompressMin && n <= UINT32_MAX) {
        // Starts as the worst-case size and becomes the actual packed size after compress2.
        uLongf bound = compressBound(static_cast<uLong>(n));
        std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[bound + 4]);
        // If the allocation or the compression fails, control falls through and the section is
        // stored uncompressed, so neither fails the save.
        if (packed && compress2(packed.get() + 4, &bound, static_cast<const Bytef*>(payload),
                                static_cast<uLong>(n), kZlibLevel) == Z_OK) {
            const uint32_t prefix = static_cast<uint32_t>(n);
            std::memcpy(packed.get(), &prefix, 4);
            // The stored length includes the four-byte prefix: 1000 packed bytes give a length of
            // 1004.
            return write_header(s, id, 1, bound + 4) && sink_write(s, packed.get(), bound + 4);
        }
    }
    return write_header(s, id, 0, n) && sink_write(s, payload, n);
}

// A device section of n bytes that `fill` writes: straight behind its header in raw mode, else
// through a scratch buffer.
bool write_device(BootStateSink& s, uint32_t id, size_t n,
                  const std::function<void(uint8_t*)>& fill) {
    if (s.raw) {
        if (!write_header(s, id, 0, n)) return false;
        uint8_t* at = sink_reserve(s, n);
        if (at == nullptr) return false;
        if (n > 0) fill(at);
        return true;
    }
    // At least one byte, so that `fill` gets a real pointer even for an empty section.
    std::vector<uint8_t> scratch(n > 0 ? n : 1);
    fill(scratch.data());
    return write_section(s, id, scratch.data(), n);
}

// Counts the leading bits equal to the sign bit: 0x00000001 gives 31, 0xFFFF0000 gives 16. Both 0
// and 0xFFFFFFFF give 32 through the separate case, because __builtin_clz is undefined for 0.
uint32_t leading_sign_bits(uint32_t v) {
    const uint32_t x = (v & 0x80000000u) ? ~v : v;
    return x == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(x));
}

// Packs the registers into the layout that apply_cpu in the reader unpacks, 131 words in all.
void cpu_words(const CPUState* cpu, uint32_t* words) {
    std::memcpy(words, cpu->gpr, 32 * 4);
    words[32] = cpu->pc;
    words[33] = cpu->hi;
    words[34] = cpu->lo;
    std::memcpy(words + 35, cpu->cop0, 32 * 4);
    std::memcpy(words + 67, cpu->gte_data, 32 * 4);
    std::memcpy(words + 99, cpu->gte_ctrl, 32 * 4);
    // The count register follows from data register 30, so word 98 is computed from it here
    // instead of trusting the stored copy to be current.
    words[67 + kLzcrReg] = leading_sign_bits(cpu->gte_data[kLzcsReg]);
}

// Stored as a distance so that it can be added to the restored count: ready at 1005 with the
// counter at 1000 gives 5, and a time already reached gives 0.
uint32_t cycles_until(uint64_t ready) {
    return ready > psx_cycle_count ? static_cast<uint32_t>(ready - psx_cycle_count) : 0;
}

// Owns the captured plugin data, so that each early return in save_to releases it.
struct Plugin {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ~Plugin() { std::free(data); }
};

// Adds up the header and each section with its own header, as a raw blob holds them uncompressed.
// It must follow the sections of save_to; it only sizes the reservation, so a sum that is too
// small costs another reallocation, not data.
size_t exact_size(bool mod_memory, uint32_t mod_bytes, bool scale, uint32_t plugin_bytes) {
    size_t n = kBootStateHeaderBytes;
    auto add = [&n](size_t payload) { n += kBootStateSectionHeaderBytes + payload; };
    add(kBootStateCpuWords * 4);
    add(memory_get_ram_bytes());
    add(kScratchpadBytes);
    if (mod_memory) add(mod_bytes);
    add(kInterruptsBytes);
    add(kTimersBytes);
    add(sizeof(uint64_t)); // the cycle counter
    add(gpu_snapshot_bytes());
    add(kVramBytes);
    add(spu_snapshot_bytes());
    add(spu_get_ram_bytes());
    add(cdrom_snapshot_bytes());
    add(dma_snapshot_bytes());
    add(sio_snapshot_bytes());
    add(mdec_snapshot_bytes());
    add(sizeof g_icache.g_psx_icache_tv);
    add(4ull * dirty_ram_get_bitmap_word_count());
    add(kGameStartedBytes);
    add(spu_cd_snapshot_bytes());
    add(kCpuTimingBytes);
    if (scale) add(kCycleScaleBytes);
    if (plugin_bytes > 0) add(plugin_bytes);
    return n;
}

// Three ways to get the pixels: a raw capture with tracking on copies the mirror after a sync, a
// raw capture without it reads back straight into the sink, and a compressed save reads into a
// temporary image for zlib.
bool write_vram(BootStateSink& s) {
    if (s.raw && gpu_vram_dirty_tracking()) {
        sync_vram_mirror_for_save();
        return write_section(s, BS_VRAM, boot_state_vram_mirror(), kVramBytes);
    }
    // Both paths below read all of VRAM and leave the mirror and the dirty rows alone, so only the
    // statistics of the last capture change.
    boot_state_vram_note_full_copy();
    if (s.raw) {
        if (!write_header(s, BS_VRAM, 0, kVramBytes)) return false;
        uint8_t* at = sink_reserve(s, kVramBytes);
        if (at == nullptr) return false;
        gr_vram_transfer_out(0, 0, kVramWidth, kVramHeight, reinterpret_cast<uint16_t*>(at));
        return true;
    }
    std::vector<uint16_t> vram(kVramBytes / 2);
    gr_vram_transfer_out(0, 0, kVramWidth, kVramHeight, vram.data());
    return write_section(s, BS_VRAM, vram.data(), kVramBytes);
}

// Writes the header and then the sections in a fixed order. On failure the sink may hold part of a
// blob, so callers must discard its contents, though its buffer is still theirs.
bool save_to(BootStateSink& s, const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    if (cpu == nullptr || psx_mod_snapshot_ready() == 0) return false;
    // Pending cycles, devices and SPU are brought up to the present before anything is read, so
    // that the sections describe the same moment.
    psx_cyc_batch_flush();
    psx_devices_service_to_now();
    spu_catch_up();

    const uint32_t mod_bytes = psx_mod_memory_snapshot_bytes();
    // A scale of 1 needs no record, so the section is left out then.
    const bool scale = psx_guest_cycle_scale_config() != 1;
    Plugin plugin;
    if (!psx_mod_snapshot_capture(&plugin.data, &plugin.size)) return false;
    const bool has_plugin = plugin.data != nullptr && plugin.size > 0;
    // One reservation up front spares a raw capture repeated reallocations while the sections are
    // appended; a reused buffer that is already large enough is not reallocated at all.
    if (s.raw) {
        const size_t n = exact_size(mod_bytes != 0, mod_bytes, scale, has_plugin ? plugin.size : 0);
        if (!sink_grow(s, (n + kRawGranule - 1) / kRawGranule * kRawGranule)) return false;
    }

    BootStateHeader h{};
    h.magic = kBootStateMagic;
    // The version shows whether a plugin section is present, so blobs without one keep the
    // ordinary version number.
    h.version = has_plugin ? kBootStateVersionPlugin : kBootStateVersion;
    h.bios_checksum = bios_checksum;
    h.entry_pc = entry_pc;
    h.codegen_hash = kPsxCodegenHash;
    h.abi_tag = kBootStateAbiTag;
    h.codegen_version = kBootStateCodegenVersion;
    // Section 20 is always written: every caller hands a CPU context.
    h.section_count = kFixedSections + 1 + (mod_bytes != 0) + scale + has_plugin;
    h.layout_check = boot_state_layout_check_word();
    if (!sink_write(s, &h, sizeof h)) return false;

    uint32_t words[kBootStateCpuWords];
    cpu_words(cpu, words);
    bool ok = write_section(s, BS_CPU, words, sizeof words) &&
              write_section(s, BS_RAM, memory_get_ram_ptr(), memory_get_ram_bytes()) &&
              write_section(s, BS_SCRATCHPAD, memory_get_scratchpad_ptr(), kScratchpadBytes);
    if (ok && mod_bytes != 0)
        ok = write_device(s, BS_MOD_MEMORY, mod_bytes, psx_mod_memory_snapshot_write);
    // Order matters: the reader takes status, mask and cycles since vblank by position.
    const uint32_t irq[3] = {i_stat, i_mask, interrupts_get_cycles_since_vblank()};
    ok = ok && write_section(s, BS_INTERRUPTS, irq, sizeof irq);
    if (ok) {
        uint16_t count[3], target[3];
        uint32_t mode[3], toggle[3], frac[3];
        timers_get_snapshot(count, mode, target, toggle, frac);
        uint8_t packed[kTimersBytes];
        uint8_t* p = packed;
        // Packs the five arrays back to back, 6 + 12 + 6 + 12 + 12 = 48 bytes, at the offsets
        // apply_timers reads.
        for (const auto& [field, bytes] : {std::pair<const void*, size_t>{count, sizeof count},
                                           {mode, sizeof mode},
                                           {target, sizeof target},
                                           {toggle, sizeof toggle},
                                           {frac, sizeof frac}}) {
            std::memcpy(p, field, bytes);
            p += bytes;
        }
        // The last argument keeps the section uncompressed whatever its size.
        ok = write_section(s, BS_TIMERS, packed, sizeof packed, false);
    }
    // Flushed again so that the counter read next has no cycles outstanding. cycles_until later
    // uses the same psx_cycle_count, so nothing in between may advance it, or the stored distances
    // would no longer fit the stored count.
    psx_cyc_batch_flush();
    const uint64_t cycles = psx_cycle_count;
    ok = ok && write_section(s, BS_CYCLES, &cycles, sizeof cycles) &&
         write_device(s, BS_GPU, gpu_snapshot_bytes(), gpu_snapshot_write) && write_vram(s) &&
         write_device(s, BS_SPU, spu_snapshot_bytes(), spu_snapshot_write) &&
         write_section(s, BS_SPU_RAM, spu_get_ram_ptr(), spu_get_ram_bytes()) &&
         write_device(s, BS_CDROM, cdrom_snapshot_bytes(), cdrom_snapshot_write) &&
         write_device(s, BS_DMA, dma_snapshot_bytes(), dma_snapshot_write) &&
         write_device(s, BS_SIO, sio_snapshot_bytes(), sio_snapshot_write) &&
         write_device(s, BS_MDEC, mdec_snapshot_bytes(), mdec_snapshot_write) &&
         write_section(s, BS_ICACHE, g_icache.g_psx_icache_tv, sizeof g_icache.g_psx_icache_tv);
    if (ok) {
        const uint32_t n = dirty_ram_get_bitmap_word_count();
        // The bitmap is available only word by word, and each word is copied in because the
        // destination may not be aligned.
        ok = write_device(s, BS_DIRTY_RAM, 4ull * n, [n](uint8_t* out) {
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t w = dirty_ram_get_bitmap_word(i);
                std::memcpy(out + 4ull * i, &w, 4);
            }
        });
    }
    const uint32_t started = fntrace_is_game_started() ? 1 : 0;
    ok = ok && write_section(s, BS_GAME_STARTED, &started, sizeof started, false) &&
         write_device(s, BS_SPU_CD, spu_cd_snapshot_bytes(), spu_cd_snapshot_write);
    if (ok) {
        // Two distances and then the scoreboard at offset 8, 4 + 4 + 40 = 48 bytes.
        uint8_t timing[kCpuTimingBytes];
        const uint32_t gte = cycles_until(cpu->gte_ready), muldiv = cycles_until(cpu->muldiv_ready);
        std::memcpy(timing, &gte, 4);
        std::memcpy(timing + 4, &muldiv, 4);
        std::memcpy(timing + 8, cpu->ld_delay, kScoreboardBytes);
        ok = write_section(s, BS_CPU_TIMING, timing, sizeof timing);
    }
    if (ok && scale) {
        uint8_t record[kCycleScaleBytes];
        psx_guest_cycle_scale_snapshot(record);
        ok = write_section(s, BS_CYCLE_SCALE, record, sizeof record, false);
    }
    // Written last; the reader also holds it back until the devices are restored.
    if (ok && has_plugin) ok = write_section(s, BS_PLUGIN, plugin.data, plugin.size);
    return ok;
}

struct RingCapture {
    const CPUState* cpu;
    uint32_t bios_checksum;
    uint32_t entry_pc;
};

// Adapts boot_state_capture_raw to the ring's callback; the tick is not needed to build a blob.
int ring_producer(void* user, uint32_t, uint8_t** buffer, size_t* capacity, size_t* length) {
    const auto* c = static_cast<const RingCapture*>(user);
    return boot_state_capture_raw(c->cpu, c->bios_checksum, c->entry_pc, buffer, capacity, length);
}

// The boot-state capture asked for: its path, checksum and entry point.
struct BootStateCapture {
    char capture_path[kCapturePathMax];
    uint32_t capture_checksum = 0;
    uint32_t capture_entry_pc = 0;
};
BootStateCapture g_boot_state_capture{};

} // namespace

// On success the caller owns the buffer and releases it with free; on failure both outputs are
// null and 0.
int boot_state_save_buffer(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                           uint8_t** data, size_t* length) {
    if (data == nullptr || length == nullptr) return 0;
    *data = nullptr;
    *length = 0;
    BootStateSink s;
    if (!sink_grow(s, kCompressedBufferStart) || !save_to(s, cpu, bios_checksum, entry_pc)) {
        std::free(s.data);
        return 0;
    }
    *data = s.data;
    *length = s.length;
    return 1;
}

// Reuses the caller's buffer from one capture to the next, so the caller keeps it and frees it
// once at the end. A failed capture leaves the length at 0.
int boot_state_capture_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                           uint8_t** data, size_t* capacity, size_t* length) {
    if (data == nullptr || capacity == nullptr || length == nullptr) return 0;
    *length = 0;
    // Either both are empty, for a first capture, or both describe an existing block from malloc
    // or realloc; a mix would make the growth logic work with a wrong capacity.
    if ((*data == nullptr) != (*capacity == 0)) return 0;
    BootStateSink s;
    s.data = *data;
    s.capacity = *capacity;
    s.raw = true;
    // The buffer and capacity are handed back even on failure, because realloc may already have
    // released the block the caller passed in.
    const bool ok = save_to(s, cpu, bios_checksum, entry_pc);
    *data = s.data;
    *capacity = s.capacity;
    if (ok) *length = s.length;
    return ok ? 1 : 0;
}

// A one-off raw capture: it starts without a buffer, and frees what a failed attempt had
// allocated, since the caller gets no capacity to reuse it with.
int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                               uint8_t** data, size_t* length) {
    if (data == nullptr || length == nullptr) return 0;
    *data = nullptr;
    size_t capacity = 0;
    if (boot_state_capture_raw(cpu, bios_checksum, entry_pc, data, &capacity, length)) return 1;
    std::free(*data);
    *data = nullptr;
    return 0;
}

int boot_state_save(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                    const char* path) {
    boot_state_clear_error();
    if (path == nullptr || path[0] == '\0') {
        boot_state_set_error("no file to write");
        return 0;
    }
    // save_to tests this as well, but only returns false; asking here gives the user a specific
    // reason.
    if (psx_mod_snapshot_ready() == 0) {
        boot_state_set_error("a mod plugin cannot take a state now");
        return 0;
    }
    uint8_t* blob = nullptr;
    size_t length = 0;
    if (!boot_state_save_buffer(cpu, bios_checksum, entry_pc, &blob, &length)) {
        boot_state_set_error("the console state could not be captured (out of memory, or a mod "
                             "plugin refused its snapshot)");
        return 0;
    }
    std::string error;
    // The blob is complete in memory before the target is touched, so a failed capture leaves an
    // existing file as it was.
    const bool ok = platform_fs_replace_file(path, blob, length, &error);
    std::free(blob);
    if (!ok) boot_state_set_error("%s", error.c_str());
    return ok ? 1 : 0;
}

int psx_capture_ring_save(RbeSnapRing* ring, uint32_t tick, const CPUState* cpu,
                          uint32_t bios_checksum, uint32_t entry_pc) {
    RingCapture capture{cpu, bios_checksum, entry_pc};
    return rbe_snap_ring_capture(ring, tick, ring_producer, &capture);
}

// Records a request for boot_state_trigger_capture; a null path cancels a pending one, and a new
// path replaces it.
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc) {
    g_boot_state_capture.capture_path[0] = '\0';
    if (path != nullptr) {
        std::strncpy(g_boot_state_capture.capture_path, path, kCapturePathMax - 1);
        // strncpy leaves no terminator when the path fills the space, so one is set; paths are cut
        // at 511 characters.
        g_boot_state_capture.capture_path[kCapturePathMax - 1] = '\0';
    }
    g_boot_state_capture.capture_checksum = bios_checksum;
    g_boot_state_capture.capture_entry_pc = entry_pc;
}

void boot_state_trigger_capture(CPUState* cpu) {
    if (g_boot_state_capture.capture_path[0] == '\0') return;
    if (psx_mod_snapshot_ready() == 1)
        boot_state_save(cpu, g_boot_state_capture.capture_checksum,
                        g_boot_state_capture.capture_entry_pc, g_boot_state_capture.capture_path);
    // A request is good for one trigger: it is dropped even when the plugins were not ready or the
    // save failed.
    g_boot_state_capture.capture_path[0] = '\0';
}
