// The save-state blob "BXSP": one self-contained image of the whole console (CPU context, RAM,
// every device, VRAM, SPU RAM and the runtime's own resume state), little-endian, a 36-byte
// header followed by sections. Slot files, in-memory blobs (the load rollback copy) and rewind
// snapshots share it and differ only in whether sections are compressed. Main thread only, at
// the guest's safe point; nothing here locks.
#pragma once

#include "psx_cpu_state.h"
#include "psx_module_abi.h"

#include <cstddef>
#include <cstdint>

struct RbeSnapRing;

inline constexpr uint32_t kBootStateMagic = 0x50535842u; // "BXSP"
inline constexpr uint32_t kBootStateVersion = 9;
inline constexpr uint32_t kBootStateVersionPlugin = 10; // with a plugin snapshot section
inline constexpr uint32_t kBootStateVersionMin = 7;
inline constexpr uint32_t kBootStateVersionMax = 10;
inline constexpr size_t kBootStateHeaderBytes = 36;
inline constexpr size_t kBootStateSectionHeaderBytes = 16;
inline constexpr size_t kBootStateMaxBytes = 64u << 20; // blob, section and inflation limit
inline constexpr uint32_t kBootStateMaxSections = 256;
inline constexpr uint32_t kBootStateCpuWords = 131;
inline constexpr uint32_t kBootStateCompressMin = 256; // smaller payloads stay as they are
// The runtime ABI tag and the generator's version that native shards carry too.
inline constexpr int32_t kBootStateAbiTag = static_cast<int32_t>(kPsxOverlayAbi);
inline constexpr uint32_t kBootStateCodegenVersion = kPsxCodegenVersion;

// The layout check word's two build constants: the term for the 8 MiB RAM mode and the fixed
// term. Nonzero and different, so a blob of the other RAM size is told apart.
inline constexpr uint32_t kBootStateRam8mbTerm = 0x8A3E51C7u;
inline constexpr uint32_t kBootStateLayoutTerm = 0x3B9D0F62u;

// The longest stalls the CPU timing model leaves outstanding at a safe point, which bound the
// saved timing words: a DIV or DIVU keeps HI/LO busy 37 cycles; the slowest GTE command (NCDT)
// keeps the GTE busy 43; a load's overlap credit comes from a bus load (at most 38, a word from
// the SPU) or from a GTE read that waited for the GTE. A larger word never comes from a run and
// would stall the resumed guest for as many cycles.
inline constexpr uint32_t kBootStateLongestMulDivStall = 37;
inline constexpr uint32_t kBootStateLongestGteStall = 43;
inline constexpr uint32_t kBootStateLongestLoadStall = kBootStateLongestGteStall;

enum BootStateSectionId : uint32_t {
    BS_CPU = 1,
    BS_RAM = 2,
    BS_SCRATCHPAD = 3,
    BS_INTERRUPTS = 4,
    BS_TIMERS = 5,
    BS_CYCLES = 6,
    BS_GPU = 7,
    BS_VRAM = 8,
    BS_SPU = 9,
    BS_SPU_RAM = 10,
    BS_CDROM = 11,
    BS_DMA = 12,
    BS_SIO = 13,
    BS_DIRTY_RAM = 14,
    BS_MDEC = 15,
    BS_ICACHE = 16,
    BS_MOD_MEMORY = 17,
    BS_GAME_STARTED = 18,
    BS_CYCLE_SCALE = 19,
    BS_CPU_TIMING = 20,
    BS_SPU_CD = 21,
    BS_PLUGIN = 22,
    BS_ID_LIMIT = 23, // ids from here on are skipped
};

struct BootStateHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t bios_checksum;
    uint32_t entry_pc;
    uint32_t codegen_hash;
    int32_t abi_tag;
    uint32_t codegen_version;
    uint32_t section_count;
    uint32_t layout_check;
};
static_assert(sizeof(BootStateHeader) == kBootStateHeaderBytes);

struct BootStateSection {
    uint32_t id;
    uint32_t compressed;
    uint64_t length;
};
static_assert(sizeof(BootStateSection) == kBootStateSectionHeaderBytes);

// A predicate on a guest address: whether the restored resume PC may be resumed at.
using BootStatePcOk = int (*)(uint32_t pc);

// The layout check word for the running session's cookies and RAM mode.
uint32_t boot_state_layout_check_word();

// Compatibility check: 1 when the blob's header fits this program and the expected BIOS word sum
// and entry PC. Each failing check appends its reason (joined by commas) to `reason` when given.
int boot_state_check_buffer(const uint8_t* blob, size_t length, uint32_t bios_checksum,
                            uint32_t entry_pc, char* reason, size_t reason_size);

// ---- Writers (1 on success). `cpu`'s pc word is already the resume PC ----
// A new compressed blob in a heap buffer the caller frees.
int boot_state_save_buffer(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                           uint8_t** data, size_t* length);
// A new raw (uncompressed) blob; on failure the buffer is freed and *data cleared.
int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                               uint8_t** data, size_t* length);
// A raw blob into the caller's reusable buffer (both empty or both set); the possibly grown
// buffer and its capacity are handed back even when the capture fails.
int boot_state_capture_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                           uint8_t** data, size_t* capacity, size_t* length);
// A raw blob of {cpu, bios_checksum, entry_pc} into the ring's slot for `tick`, through the
// ring's recycled buffers.
int psx_capture_ring_save(RbeSnapRing* ring, uint32_t tick, const CPUState* cpu,
                          uint32_t bios_checksum, uint32_t entry_pc);
// A compressed blob written over `path` only once complete: a failed save leaves the old file.
int boot_state_save(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                    const char* path);

// ---- Readers (1 = loaded). A refused blob changes nothing; a failed apply leaves the console
// partly restored and the caller restores its rollback copy ----
int boot_state_load_buffer_impl(const uint8_t* blob, size_t length, uint32_t bios_checksum,
                                uint32_t entry_pc, CPUState* cpu, BootStatePcOk pc_ok, int notify);
int boot_state_load_buffer(const uint8_t* blob, size_t length, uint32_t bios_checksum,
                           uint32_t entry_pc, CPUState* cpu);
int boot_state_load_buffer_checked(const uint8_t* blob, size_t length, uint32_t bios_checksum,
                                   uint32_t entry_pc, CPUState* cpu, BootStatePcOk pc_ok);
int boot_state_load_buffer_quiet(const uint8_t* blob, size_t length, uint32_t bios_checksum,
                                 uint32_t entry_pc, CPUState* cpu);
int boot_state_load_checked(const char* path, uint32_t bios_checksum, uint32_t entry_pc,
                            CPUState* cpu, BootStatePcOk pc_ok);
int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu);

// ---- The one-shot capture to a file when the game starts (armed by nobody in this program) ----
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc);
void boot_state_trigger_capture(CPUState* cpu);

// ---- The VRAM mirror of raw captures (only dirty rows are copied while tracking is on) ----
void sync_vram_mirror_for_save();
void boot_state_vram_mirror_reset();
uint32_t boot_state_last_vram_dirty_rows();
int boot_state_last_vram_incremental();

// Monotonic milliseconds.
double boot_state_mono_ms();

// Why the last reader or writer call failed, in words (the check that refused the blob, or the
// system's reason for a file that could not be read or written); "" after a success.
const char* boot_state_last_error();
