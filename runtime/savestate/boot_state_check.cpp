// Acceptance of a blob before anything is applied: the header's compatibility check with its
// reason texts, and the walk that bounds, inflates and tests every section.
#include "savestate/api/boot_state.h"
#include "savestate/boot_state_walk.h"

#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/gpu/gpu_snapshot.h"
#include "psx/mdec/mdec.h"
#include "psx/sio/sio_snapshot.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_snapshot.h"
#include "psx_mod_plugin.h"
#include "psx_module_abi.h"
#include "util/psx_le.h"

#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Two independent gates judge a savestate blob, and neither changes the machine. The buffer check
// reads only the fixed header and compares it with the running build, BIOS, game and memory
// layout, collecting short reasons in the caller's buffer. The walk goes section by section: it
// bounds the length, rejects a repeated id, inflates if needed, tests the payload by its id and
// lists it as an entry, and afterwards looks for absent mandatory sections. Its failures go to one
// shared error text. The walk does not repeat the header comparison, so an accepted walk alone
// says nothing about compatibility.
constexpr size_t kReasonScratch = 96;
constexpr size_t kErrorBytes = 768;
constexpr uint32_t kMiB = 1u << 20;
constexpr uint32_t kCpuBytes = kBootStateCpuWords * 4;
constexpr uint32_t kScratchpadBytes = 1024;
constexpr uint32_t kInterruptsBytes = 12;
constexpr uint32_t kInterruptsOldBytes = 8; // older blobs without the cycles since VBlank
constexpr uint32_t kTimersBytes = 48;
constexpr uint32_t kCyclesBytes = 8;
constexpr uint32_t kVramBytes = 1024 * 512 * 2;
constexpr uint32_t kIcacheBytes = 4096;
constexpr uint32_t kFlagBytes = 4;
constexpr uint32_t kCycleScaleBytes = 12;
constexpr uint32_t kCpuTimingBytes = 48;
// The CPU timing section: the GTE and HI/LO ready words, then the load-delay scoreboard as
// CPUState holds it.
constexpr size_t kTimingGteWord = 0;
constexpr size_t kTimingMulDivWord = 1;
constexpr size_t kTimingScoreboard = 8;
// Turns a field's offset in CPUState into its byte position in the section. The scoreboard is
// stored as one run from ld_delay on, so ld_delay itself lands at byte 8 and the other fields keep
// their distance from it.
constexpr size_t scoreboard_at(size_t field) {
    return kTimingScoreboard + field - offsetof(CPUState, ld_delay);
}
// ld_pending_cycles must be the section's last word, at byte 44: 44 + 4 = 48. A change to CPUState
// that moves it relative to ld_delay stops the build here instead of shifting the fields read from
// existing blobs.
static_assert(scoreboard_at(offsetof(CPUState, ld_pending_cycles)) + 4 == kCpuTimingBytes);
// The MDEC section accepts trailing bytes; its largest meaningful payload is the header plus
// the largest input (4 Mi halfwords) and output (8 MiB) buffers.
constexpr size_t kMdecMaxBytes = 340 + 2 * 4194304 + 8388608;
constexpr size_t kPluginMaxBytes = 16u << 20;

char s_last_error[kErrorBytes] = "";

// Appends one reason, comma-joined; one that no longer fits is dropped.
void add_reason(char* reason, size_t size, const char* text) {
    if (reason == nullptr || size == 0) return;
    const size_t used = std::strlen(reason);
    const size_t need = (used > 0 ? 1 : 0) + std::strlen(text);
    // The extra 1 is the terminator. With size 96, 90 characters used and a 5-character text, need
    // is 6 with the comma and 90 + 6 + 1 = 97 does not fit. A shorter reason added later may still
    // get in.
    if (used + need + 1 > size) return;
    if (used > 0) std::strcat(reason, ",");
    std::strcat(reason, text);
}

uint32_t ram_term(bool ram_8mb) {
    return ram_8mb ? kBootStateRam8mbTerm : 0;
}

uint32_t word_at(const uint8_t* blob, size_t offset) {
    return psx_get_le32(blob + offset);
}

// The largest payload a section of this id can pass: the bound checked before inflating.
size_t max_payload(uint32_t id) {
    switch (id) {
    case BS_CPU:
        return kCpuBytes;
    case BS_RAM:
        return memory_get_ram_bytes();
    case BS_SCRATCHPAD:
        return kScratchpadBytes;
    case BS_INTERRUPTS:
        return kInterruptsBytes;
    case BS_TIMERS:
        return kTimersBytes;
    case BS_CYCLES:
        return kCyclesBytes;
    case BS_GPU:
        return gpu_snapshot_bytes();
    case BS_VRAM:
        return kVramBytes;
    case BS_SPU:
        return kSpuSnapshotPrivateWithPhase;
    case BS_SPU_RAM:
        return spu_get_ram_bytes();
    case BS_CDROM:
        return cdrom_snapshot_bytes();
    case BS_DMA:
        return dma_snapshot_bytes();
    case BS_SIO:
        return SIO_SNAPSHOT_SIZE;
    case BS_DIRTY_RAM:
        return 4ull * dirty_ram_get_bitmap_word_count();
    case BS_MDEC:
        // Comes to 340 + 8388608 + 8388608 = 16777556 bytes; the overall blob limit is applied to
        // the inflated size as well.
        return kMdecMaxBytes;
    case BS_ICACHE:
        return kIcacheBytes;
    case BS_MOD_MEMORY:
        return psx_mod_memory_snapshot_bytes();
    case BS_GAME_STARTED:
        return kFlagBytes;
    case BS_CYCLE_SCALE:
        return kCycleScaleBytes;
    case BS_CPU_TIMING:
        return kCpuTimingBytes;
    case BS_SPU_CD:
        return spu_cd_snapshot_bytes();
    case BS_PLUGIN:
        return kPluginMaxBytes;
    default:
        // An id without a case gets 0, and since a length prefix of 0 is refused too, no
        // compressed payload of such an id can pass.
        return 0;
    }
}

struct WalkSeen {
    bool id[BS_ID_LIMIT] = {};
    std::vector<uint32_t> unknown; // ids without a meaning here, also unique within a blob

    // Records the id; false when the blob gave it before.
    bool first(uint32_t section_id) {
        // Id 0 and ids from BS_ID_LIMIT up would fall outside the array's meaningful range, so
        // they are remembered in the list instead.
        if (section_id > 0 && section_id < BS_ID_LIMIT) {
            if (id[section_id]) return false;
            id[section_id] = true;
            return true;
        }
        if (std::find(unknown.begin(), unknown.end(), section_id) != unknown.end()) return false;
        unknown.push_back(section_id);
        return true;
    }
};

// Every word of the CPU timing section within what the stall model can leave outstanding, and
// every scoreboard register index inside the scoreboard.
bool cpu_timing_ok(const uint8_t* p) {
    // Reads up to byte 47 without a length of its own, so the caller must have established the 48
    // bytes first.
    if (word_at(p, 4 * kTimingGteWord) > kBootStateLongestGteStall ||
        word_at(p, 4 * kTimingMulDivWord) > kBootStateLongestMulDivStall)
        return false;
    const uint8_t* overlap = p + scoreboard_at(offsetof(CPUState, ld_delay));
    if (std::any_of(overlap, overlap + sizeof CPUState::ld_delay,
                    [](uint8_t cycles) { return cycles > kBootStateLongestLoadStall; }))
        return false;
    // PSX_LD_NONE itself is accepted as an index; anything above it is refused.
    for (size_t reg : {offsetof(CPUState, ld_charge_reg), offsetof(CPUState, ld_prev_reg),
                       offsetof(CPUState, ld_pending_reg)})
        if (p[scoreboard_at(reg)] > PSX_LD_NONE) return false;
    return word_at(p, scoreboard_at(offsetof(CPUState, ld_pending_cycles))) <=
           kBootStateLongestLoadStall;
}

// The id's own test of an (inflated) payload.
bool payload_ok(uint32_t id, const uint8_t* p, size_t n, uint32_t version) {
    switch (id) {
    case BS_CPU:
        return n == kCpuBytes;
    case BS_RAM:
        return n == memory_get_ram_bytes();
    case BS_SCRATCHPAD:
        return n == kScratchpadBytes;
    case BS_INTERRUPTS:
        return n == kInterruptsBytes || n == kInterruptsOldBytes;
    case BS_TIMERS:
        return n == kTimersBytes;
    case BS_CYCLES:
        return n == kCyclesBytes;
    case BS_GPU:
        return gpu_snapshot_size_ok(static_cast<uint32_t>(n));
    case BS_VRAM:
        return n == kVramBytes;
    case BS_SPU:
        return spu_snapshot_len_ok(static_cast<uint32_t>(n)) != 0;
    case BS_SPU_RAM:
        return n == spu_get_ram_bytes();
    case BS_CDROM:
        return cdrom_snapshot_validate(p, static_cast<uint32_t>(n)) != 0;
    case BS_DMA:
        return n == dma_snapshot_bytes();
    case BS_SIO:
        return sio_snapshot_validate(p, n) != 0;
    case BS_DIRTY_RAM:
        // A bitmap shorter than the current one is accepted as long as it consists of whole 32-bit
        // words; a longer one is not.
        return n % 4 == 0 && n <= 4ull * dirty_ram_get_bitmap_word_count();
    case BS_MDEC:
        return mdec_snapshot_validate(p, n) != 0;
    case BS_ICACHE:
        return n == kIcacheBytes;
    case BS_MOD_MEMORY:
        return psx_mod_memory_snapshot_validate(p, static_cast<uint32_t>(n)) != 0;
    case BS_GAME_STARTED:
        // The length test comes first, so the word is read only when its four bytes exist. A flag
        // other than 0 or 1 is malformed.
        return n == kFlagBytes && word_at(p, 0) <= 1;
    case BS_CYCLE_SCALE:
        return n == kCycleScaleBytes;
    case BS_CPU_TIMING:
        // The order matters: cpu_timing_ok reads fixed positions and relies on the exact length.
        return n == kCpuTimingBytes && cpu_timing_ok(p);
    case BS_SPU_CD:
        return n > 0 && n % 4 == 0;
    case BS_PLUGIN:
        return version >= kBootStateVersionPlugin &&
               psx_mod_snapshot_validate(p, static_cast<uint32_t>(n)) != 0;
    default:
        return true;
    }
}

// Inflates a compressed payload (a u32 length prefix, then the zlib stream) after bounding the
// prefix by what the id can pass.
bool inflate_payload(uint32_t id, const uint8_t* stored, size_t stored_len, BootStateEntry& e) {
    if (stored_len < 4) return false;
    const uint32_t want = word_at(stored, 0);
    // Bounding precedes the resize, so a damaged prefix such as 0xFFFFFFFF is refused before it
    // can ask for almost 4 GiB.
    if (want == 0 || want > kBootStateMaxBytes || want > max_payload(id)) return false;
    e.inflated.resize(want);
    // uncompress takes the buffer's capacity in got and returns the produced size there. A stream
    // that needs more than want fails, and one that ends early is caught by comparing the two.
    uLongf got = want;
    if (uncompress(e.inflated.data(), &got, stored + 4, static_cast<uLong>(stored_len - 4)) !=
            Z_OK ||
        got != want)
        return false;
    e.payload = e.inflated.data();
    e.length = want;
    return true;
}

} // namespace

// Replaces the previous text, cut to 767 characters. The arguments must not point into that same
// buffer, so do not pass boot_state_last_error() as one.
void boot_state_set_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_last_error, sizeof s_last_error, format, args);
    va_end(args);
}

void boot_state_clear_error() {
    s_last_error[0] = '\0';
}

// The pointer stays valid, but its text changes with the next set or clear. A successful walk does
// not clear it, so judge the walk by its answer.
const char* boot_state_last_error() {
    return s_last_error;
}

// The terms are joined by exclusive-or so that boot_state_check_buffer can cancel the known ones
// and recover the rest. A term added or removed here must change there as well, in both of its
// calculations.
uint32_t boot_state_layout_check_word() {
    return psx_mod_memory_layout_cookie() ^ psx_mod_snapshot_layout_cookie() ^
           ram_term(psx_ram_8mb_active() != 0) ^ kBootStateLayoutTerm;
}

// Answers 1 when compatible, 0 otherwise. The reason buffer may be null: the verdict is kept apart
// from the text and holds even when a reason is dropped for lack of room.
int boot_state_check_buffer(const uint8_t* blob, size_t length, uint32_t bios_checksum,
                            uint32_t entry_pc, char* reason, size_t reason_size) {
    if (reason != nullptr && reason_size > 0) reason[0] = '\0';
    if (blob == nullptr || length < kBootStateHeaderBytes) {
        add_reason(reason, reason_size, "missing_or_truncated");
        return 0;
    }
    if (length > kBootStateMaxBytes) {
        add_reason(reason, reason_size, "too_large");
        return 0;
    }
    BootStateHeader h{};
    // Copied out because the blob pointer need not be aligned for the header structure.
    std::memcpy(&h, blob, sizeof h);
    bool failed = false;
    char text[kReasonScratch];
    auto fail = [&](const char* fmt, auto a, auto b) {
        std::snprintf(text, sizeof text, fmt, a, b);
        add_reason(reason, reason_size, text);
        failed = true;
    };
    if (h.magic != kBootStateMagic) fail("magic=%08X(want %08X)", h.magic, kBootStateMagic);

    const bool ram_8mb = psx_ram_8mb_active() != 0;
    const uint32_t mod_cookie = psx_mod_memory_layout_cookie();
    // With equal mod memory and RAM size, the known terms cancel and the blob's plugin cookie
    // remains. Any other difference leaves stray bits in it, which the match below is there to
    // reject.
    const uint32_t plugin_cookie =
        h.layout_check ^ mod_cookie ^ ram_term(ram_8mb) ^ kBootStateLayoutTerm;
    if (!psx_mod_snapshot_layout_cookie_matches(plugin_cookie)) {
        // Rebuilds the word this same setup would have written with the other RAM size. Equality
        // means RAM size alone explains the mismatch, so a run with 8 MiB active reports a 2 MiB
        // blob.
        const uint32_t other_ram = mod_cookie ^ psx_mod_snapshot_layout_cookie() ^
                                   ram_term(!ram_8mb) ^ kBootStateLayoutTerm;
        const uint32_t now_mib = memory_get_ram_bytes() / kMiB;
        if (h.layout_check == other_ram)
            fail("main_ram=%uMiB(want %uMiB)", ram_8mb ? 2u : 8u, now_mib);
        else
            add_reason(reason, reason_size,
                       "enhancement_memory_layout_or_execution_profile_or_host_provider");
        // A layout mismatch ends the check, so version, BIOS and later reasons are not listed
        // beside it; a magic mismatch found earlier is.
        return 0;
    }
    if (h.version < kBootStateVersionMin || h.version > kBootStateVersionMax) {
        // Formatted by hand because this text has three values and the helper takes exactly two.
        std::snprintf(text, sizeof text, "version=%u(want %u..%u)", h.version, kBootStateVersionMin,
                      kBootStateVersionMax);
        add_reason(reason, reason_size, text);
        failed = true;
    }
    if (h.bios_checksum != bios_checksum)
        fail("bios=%08X(want %08X)", h.bios_checksum, bios_checksum);
    if (h.entry_pc != entry_pc) fail("entry=%08X(want %08X)", h.entry_pc, entry_pc);
    if (h.codegen_hash != kPsxCodegenHash)
        fail("codegen_hash=%08X(want %08X)", h.codegen_hash, kPsxCodegenHash);
    if (h.abi_tag != kBootStateAbiTag) fail("abi_tag=%d(want %d)", h.abi_tag, kBootStateAbiTag);
    if (h.codegen_version != kBootStateCodegenVersion)
        fail("codegen_ver=%u(want %u)", h.codegen_version, kBootStateCodegenVersion);
    return failed ? 0 : 1;
}

// Entries of raw sections point into the blob, so the blob must outlive them. After a failure the
// list may still hold sections accepted earlier and must not be applied.
bool boot_state_walk(const uint8_t* blob, size_t length, std::vector<BootStateEntry>& entries,
                     double* inflate_ms) {
    entries.clear();
    if (inflate_ms != nullptr) *inflate_ms = 0.0;
    if (blob == nullptr || length < kBootStateHeaderBytes || length > kBootStateMaxBytes) {
        boot_state_set_error("blob of %zu bytes outside %zu..%zu", length, kBootStateHeaderBytes,
                             kBootStateMaxBytes);
        return false;
    }
    BootStateHeader h{};
    std::memcpy(&h, blob, sizeof h);
    if (h.section_count < 1 || h.section_count > kBootStateMaxSections) {
        boot_state_set_error("section count %u outside 1..%u", h.section_count,
                             kBootStateMaxSections);
        return false;
    }
    // The count has been bounded above, so the reservation is too, and the list never reallocates
    // while entries are added.
    entries.reserve(h.section_count);
    WalkSeen seen;
    size_t at = kBootStateHeaderBytes;
    for (uint32_t i = 0; i < h.section_count; ++i) {
        // Position never exceeds length here, so the subtraction cannot wrap.
        if (length - at < kBootStateSectionHeaderBytes) {
            boot_state_set_error("the blob ends inside the header of section %u of %u", i + 1,
                                 h.section_count);
            return false;
        }
        BootStateSection s{};
        std::memcpy(&s, blob + at, sizeof s);
        at += kBootStateSectionHeaderBytes;
        // Compared with the remaining bytes rather than by adding the length to the position, a
        // sum that a huge length could overflow.
        if (s.length > kBootStateMaxBytes || s.length > length - at) {
            boot_state_set_error("section %u is longer than the rest of the blob", s.id);
            return false;
        }
        const uint8_t* stored = blob + at;
        const size_t stored_len = static_cast<size_t>(s.length);
        at += stored_len;
        if (s.compressed > 1) {
            boot_state_set_error("section %u has compression flag %u", s.id, s.compressed);
            return false;
        }
        // Tested before unknown ids are skipped, so a repeated unknown section also rejects the
        // blob.
        if (!seen.first(s.id)) {
            boot_state_set_error("section %u appears twice", s.id);
            return false;
        }
        if (s.id == 0 || s.id >= BS_ID_LIMIT) continue; // unknown: skipped without inflating
        BootStateEntry e;
        e.id = s.id;
        if (s.compressed == 1) {
            const double t0 = boot_state_mono_ms();
            const bool ok = inflate_payload(s.id, stored, stored_len, e);
            if (inflate_ms != nullptr) *inflate_ms += boot_state_mono_ms() - t0;
            if (!ok) {
                boot_state_set_error("section %u does not inflate", s.id);
                return false;
            }
        } else {
            e.payload = stored;
            e.length = stored_len;
        }
        if (!payload_ok(e.id, e.payload, e.length, h.version)) {
            boot_state_set_error("section %u holds a malformed payload", e.id);
            return false;
        }
        // Moved, not copied: the payload of an inflated section points into the entry's own
        // buffer, which has to travel with it.
        entries.push_back(std::move(e));
    }
    const auto missing = [](uint32_t id) {
        boot_state_set_error("section %u is missing", id);
        return false;
    };
    // Relies on the ids from BS_CPU to BS_MDEC being consecutive; an id inserted between them
    // becomes mandatory for blobs of every accepted version.
    for (uint32_t id = BS_CPU; id <= BS_MDEC; ++id)
        if (!seen.id[id]) return missing(id);
    if (psx_mod_memory_snapshot_bytes() != 0 && !seen.id[BS_MOD_MEMORY])
        return missing(BS_MOD_MEMORY);
    // Depends on the running setup, not on the blob's version. As payload_ok refuses plugin
    // sections from versions below kBootStateVersionPlugin, such older blobs cannot pass while the
    // plugin cookie is nonzero.
    if (psx_mod_snapshot_layout_cookie() != 0 && !seen.id[BS_PLUGIN]) return missing(BS_PLUGIN);
    if (h.version >= kBootStateVersion && !seen.id[BS_GAME_STARTED])
        return missing(BS_GAME_STARTED);
    // A blob of exactly this version must carry the section even when the running cookie is 0.
    if (h.version == kBootStateVersionPlugin && !seen.id[BS_PLUGIN]) return missing(BS_PLUGIN);
    return true;
}
