// The blob reader: checks a blob completely, then applies its sections in order through each
// device's own snapshot reader.
#include "savestate/api/boot_state.h"
#include "savestate/boot_state_vram.h"
#include "savestate/boot_state_walk.h"

#include "platform/platform_clock.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_cycle_scale.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_kernel_bless.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/core/psx_timers.h"
#include "psx/gpu/gpu_snapshot.h"
#include "psx/gpu/gr_backend.h"
#include "psx/mdec/mdec.h"
#include "psx/ports/savestate_hooks.h"
#include "psx/sio/sio_snapshot.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_snapshot.h"
#include "psx/trace/debug_fntrace.h"
#include "psx_cycles.h"
#include "psx_gte.h"
#include "psx_guest_calls.h"
#include "psx_mod_plugin.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The check's reason has its own smaller buffer; the larger one holds a finished message, which
// may also carry a path and a system error text, and vsnprintf cuts off what does not fit.
constexpr size_t kReasonBytes = 256;
constexpr size_t kErrorBytes = 768;
constexpr uint32_t kScoreboardBytes = 40;
constexpr uint32_t kScratchpadBytes = 1024;
constexpr uint32_t kInterruptsBytes = 12;
constexpr double kMsPerTick = 1000.0 / PLATFORM_CLOCK_FREQUENCY;

// Copies the word out instead of casting the pointer, because a payload inside the blob may start
// at an address that is not a multiple of four.
uint32_t word(const uint8_t* p, size_t index) {
    uint32_t v;
    std::memcpy(&v, p + 4 * index, 4);
    return v;
}

// Unpacks the register words in the order cpu_words in the writer packs them: 0-31 general
// registers, 32 pc, 33 hi, 34 lo, 35-66 cop0, 67-98 GTE data, 99-130 GTE control. A change to one
// side needs the same change to the other.
void apply_cpu(const uint8_t* p, CPUState* cpu) {
    std::memcpy(cpu->gpr, p, 32 * 4);
    cpu->pc = word(p, 32);
    cpu->hi = word(p, 33);
    cpu->lo = word(p, 34);
    std::memcpy(cpu->cop0, p + 35 * 4, 32 * 4);
    // The gate is derived from the status register, so it is updated once cop0 holds the restored
    // values; the copy alone would leave it matching the old status.
    psx_cop2_gate_update(cpu->cop0[PSX_COP0_SR]);
    std::memcpy(cpu->gte_data, p + 67 * 4, 32 * 4);
    std::memcpy(cpu->gte_ctrl, p + 99 * 4, 32 * 4);
    // Runs last because it works on the complete GTE state, so both register banks have to be in
    // place.
    gte_canonicalize_cpu_state(cpu);
}

// The 48 bytes are packed without padding: counts at 0, modes at 6, targets at 18, toggles at 24,
// fractions at 36. The modes thus start off a four-byte boundary, which is why the fields are
// copied into arrays before the timers get them.
void apply_timers(const uint8_t* p) {
    uint16_t count[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    std::memcpy(count, p, 6);
    std::memcpy(mode, p + 6, 12);
    std::memcpy(target, p + 18, 6);
    std::memcpy(toggle, p + 24, 12);
    std::memcpy(frac, p + 36, 12);
    timers_set_snapshot(count, mode, target, toggle, frac);
}

// Milliseconds spent applying sections, for the timing line of a successful load; the three large
// memories are kept apart from the rest.
struct ApplyTimes {
    double ram = 0, vram = 0, spuram = 0, other = 0;
};

// The cycle counter the blob restores; the walk makes sure its section is there.
uint64_t restored_cycle_count(const std::vector<BootStateEntry>& entries) {
    // The live count is only the starting value; a cycles section replaces it, and the last one
    // would win if there were several.
    uint64_t count = psx_cycle_count;
    for (const BootStateEntry& e : entries)
        if (e.id == BS_CYCLES) std::memcpy(&count, e.payload, sizeof count);
    return count;
}

// One section's effect; false when its reader refuses it. The ready cycles of the CPU timing
// section count from `restored_count`, so they hold wherever the counter's section stands.
bool apply(const BootStateEntry& e, CPUState* cpu, uint64_t restored_count) {
    const uint8_t* p = e.payload;
    const size_t n = e.length;
    switch (e.id) {
    case BS_CPU:
        if (cpu == nullptr) return false;
        apply_cpu(p, cpu);
        return true;
    case BS_RAM:
        std::memcpy(memory_get_ram_ptr(), p, n);
        // The RAM copy bypasses the normal store path, so the replaced range, from address 0 to
        // the section's length, is reported separately.
        psx_kernel_bless_note_range(0, static_cast<uint32_t>(n));
        return true;
    case BS_SCRATCHPAD:
        std::memcpy(memory_get_scratchpad_ptr(), p, kScratchpadBytes);
        return true;
    case BS_INTERRUPTS:
        i_stat = word(p, 0);
        i_mask = word(p, 1);
        // A section without the third word is accepted too; the time since the last vblank then
        // starts at 0 instead of being read past the payload's end.
        interrupts_set_cycles_since_vblank(n == kInterruptsBytes ? word(p, 2) : 0);
        return true;
    case BS_TIMERS:
        apply_timers(p);
        return true;
    case BS_CYCLES:
        std::memcpy(&psx_cycle_count, p, sizeof psx_cycle_count);
        // The fraction left over belongs to the console as it ran before the load, so it must not
        // carry into the restored count.
        g_psx_gcs_frac = 0;
        return true;
    case BS_GPU:
        return gpu_snapshot_read(p, static_cast<uint32_t>(n));
    case BS_VRAM:
        gr_vram_transfer_in(0, 0, kVramWidth, kVramHeight, reinterpret_cast<const uint16_t*>(p));
        // Called after the upload, so that the dirty rows it clears include any the upload itself
        // marked.
        boot_state_vram_after_load(p);
        return true;
    case BS_SPU:
        return spu_snapshot_read(p, static_cast<uint32_t>(n)) != 0;
    case BS_SPU_RAM:
        std::memcpy(spu_get_ram_ptr(), p, n);
        return true;
    case BS_CDROM:
        return cdrom_snapshot_read(p, static_cast<uint32_t>(n)) != 0;
    case BS_DMA:
        return dma_snapshot_read(p, static_cast<int>(n));
    case BS_SIO:
        return sio_snapshot_read(p, n) != 0;
    case BS_DIRTY_RAM: {
        // The bitmap goes through a vector to give the setter properly aligned words; an empty
        // section yields a zero-word bitmap.
        std::vector<uint32_t> words(n / 4);
        if (n > 0) std::memcpy(words.data(), p, n);
        dirty_ram_set_bitmap_words(words.data(), static_cast<uint32_t>(words.size()));
        return true;
    }
    case BS_MDEC:
        return mdec_snapshot_read(p, n) != 0;
    case BS_ICACHE:
        std::memcpy(g_icache.g_psx_icache_tv, p, sizeof g_icache.g_psx_icache_tv);
        return true;
    case BS_MOD_MEMORY:
        return psx_mod_memory_snapshot_read(p, static_cast<uint32_t>(n)) != 0;
    case BS_GAME_STARTED:
        fntrace_restore_game_started(p[0]);
        return true;
    case BS_CYCLE_SCALE:
        psx_guest_cycle_scale_restore(p);
        return true;
    case BS_CPU_TIMING:
        if (cpu == nullptr) return false;
        // The section stores distances, not absolute times. With a restored count of 1000 and a
        // stored 5, the GTE is ready at 1005, whether or not psx_cycle_count has been overwritten
        // yet.
        cpu->gte_ready = restored_count + word(p, 0);
        cpu->muldiv_ready = restored_count + word(p, 1);
        std::memcpy(cpu->ld_delay, p + 8, kScoreboardBytes);
        // Tells code outside the reader that the ready cycles and the load-delay scoreboard came
        // from the blob.
        g_boot_state_cpu_timing_restored = 1;
        return true;
    case BS_SPU_CD:
        return spu_cd_snapshot_read(p, static_cast<uint32_t>(n)) != 0;
    default:
        // An id without a case changes nothing and does not fail the load.
        return true;
    }
}

// A refused blob: the reason is recorded and logged, ahead of the caller's own failure line.
int reject(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Returns 0 so that a caller can fail with a single return statement. The text is finished in a
// local buffer first, because an argument may be boot_state_last_error() itself, which
// boot_state_set_error then replaces.
int reject(const char* format, ...) {
    char text[kErrorBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    boot_state_set_error("%s", text);
    std::printf("boot_state: reject — %s\n", text);
    std::fflush(stdout);
    return 0;
}

void add_time(ApplyTimes& t, uint32_t id, double ms) {
    if (id == BS_RAM)
        t.ram += ms;
    else if (id == BS_VRAM)
        t.vram += ms;
    else if (id == BS_SPU_RAM)
        t.spuram += ms;
    else
        t.other += ms;
}

} // namespace

double boot_state_mono_ms() {
    return static_cast<double>(platform_clock_ticks()) * kMsPerTick;
}

// The common path of every load: plugin readiness, compatibility check and section walk come first
// and leave the console as it was. From the apply loop on, a return of 0 no longer means an
// untouched console, since sections applied before the failure stay applied.
int boot_state_load_buffer_impl(const uint8_t* blob, size_t length, uint32_t bios_checksum,
                                uint32_t entry_pc, CPUState* cpu, BootStatePcOk pc_ok, int notify) {
    const double t0 = boot_state_mono_ms();
    boot_state_clear_error();
    if (psx_mod_snapshot_ready() == 0) return reject("a mod plugin cannot take a state now");
    char reason[kReasonBytes];
    if (!boot_state_check_buffer(blob, length, bios_checksum, entry_pc, reason, sizeof reason))
        return reject("%s", reason[0] != '\0' ? reason : "unknown");
    std::vector<BootStateEntry> entries;
    double inflate_ms = 0.0;
    if (!boot_state_walk(blob, length, entries, &inflate_ms))
        return reject("%s", boot_state_last_error());

    ApplyTimes times;
    // Taken before the loop, while psx_cycle_count may still be the old value, so that the CPU
    // timing section does not depend on section order.
    const uint64_t restored_count = restored_cycle_count(entries);
    uint32_t refused = 0;
    const BootStateEntry* plugin = nullptr;
    for (const BootStateEntry& e : entries) {
        // The plugin section is set aside until every device is restored, so that a plugin reads
        // its data against the loaded console, and not at all when a device refused its section.
        if (e.id == BS_PLUGIN) {
            plugin = &e;
            continue;
        }
        const double a0 = boot_state_mono_ms();
        const bool ok = apply(e, cpu, restored_count);
        add_time(times, e.id, boot_state_mono_ms() - a0);
        if (!ok) {
            refused = e.id;
            break;
        }
    }
    if (refused == 0 && plugin != nullptr)
        psx_mod_snapshot_read(plugin->payload, static_cast<uint32_t>(plugin->length));
    // Frees the inflated copies. The plugin pointer points into this vector, so it must not be
    // used from here on.
    entries.clear();
    if (refused != 0) return reject("section %u is refused by its device", refused);
    // RAM was replaced wholesale, so whatever the overlay watch derived from the old contents no
    // longer applies.
    overlay_watch_invalidate_after_ram_restore();
    // The pc to judge comes from the blob, so the callback can run only after the CPU section is
    // applied; a refusal reports failure but does not bring the earlier state back.
    if (pc_ok != nullptr && cpu != nullptr && !pc_ok(cpu->pc)) {
        boot_state_set_error("restored resume pc=0x%08X is refused", cpu->pc);
        std::printf("boot_state: reject restored resume pc=0x%08X\n", cpu->pc);
        std::fflush(stdout);
        return 0;
    }
    // Comes after the last possible failure, so plugins hear only of loads that succeeded.
    if (notify == 1) psx_mod_snapshot_notify_loaded(blob, static_cast<uint32_t>(length));
    std::printf("savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f "
                "apply_spuram=%.1f apply_other=%.1f total=%.1f ms (file=%zu)\n",
                inflate_ms, times.ram, times.vram, times.spuram, times.other,
                boot_state_mono_ms() - t0, length);
    std::fflush(stdout);
    return 1;
}

int boot_state_load_buffer(const uint8_t* blob, size_t length, uint32_t bios_checksum,
                           uint32_t entry_pc, CPUState* cpu) {
    return boot_state_load_buffer_impl(blob, length, bios_checksum, entry_pc, cpu, nullptr, 1);
}

int boot_state_load_buffer_checked(const uint8_t* blob, size_t length, uint32_t bios_checksum,
                                   uint32_t entry_pc, CPUState* cpu, BootStatePcOk pc_ok) {
    return boot_state_load_buffer_impl(blob, length, bios_checksum, entry_pc, cpu, pc_ok, 1);
}

// Same load, including the plugin section, but without the closing notification to plugins.
int boot_state_load_buffer_quiet(const uint8_t* blob, size_t length, uint32_t bios_checksum,
                                 uint32_t entry_pc, CPUState* cpu) {
    return boot_state_load_buffer_impl(blob, length, bios_checksum, entry_pc, cpu, nullptr, 0);
}

int boot_state_load_checked(const char* path, uint32_t bios_checksum, uint32_t entry_pc,
                            CPUState* cpu, BootStatePcOk pc_ok) {
    boot_state_clear_error();
    std::FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) {
        // A file that does not exist is reported as missing; another open error, such as denied
        // access, also gives the system's reason.
        if (path != nullptr && errno != ENOENT)
            return reject("cannot open %s: %s", path, std::strerror(errno));
        return reject("missing %s", path != nullptr ? path : "(null)");
    }
    // Stays -1 when seeking fails, and ftell also returns -1 on error, so both cases fall below
    // the header size and are rejected before the allocation.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < static_cast<long>(kBootStateHeaderBytes) ||
        size > static_cast<long>(kBootStateMaxBytes)) {
        std::fclose(f);
        return reject("bad size %ld for %s", size, path);
    }
    std::unique_ptr<uint8_t[]> blob(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!blob) {
        std::fclose(f);
        return reject("no memory for the %ld bytes of %s", size, path);
    }
    // Cleared so that a short read without a system error can be told apart and reported as a file
    // that got shorter.
    errno = 0;
    const bool read =
        std::fseek(f, 0, SEEK_SET) == 0 &&
        std::fread(blob.get(), 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    // Saved before fclose, which may change errno.
    const int read_error = errno;
    std::fclose(f);
    if (!read)
        return reject("cannot read %s: %s", path,
                      read_error != 0 ? std::strerror(read_error) : "the file got shorter");
    return boot_state_load_buffer_impl(blob.get(), static_cast<size_t>(size), bios_checksum,
                                       entry_pc, cpu, pc_ok, 1);
}

int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu) {
    return boot_state_load_checked(path, bios_checksum, entry_pc, cpu, nullptr);
}
