// The bank store (65,536 slots, 256 MiB in all), the texture-packet memory areas and the packet
// decoding. Ranges from plugins are checked in 64-bit arithmetic, so a large length cannot wrap
// past a bound.
#include "mods/api/mod_texture_banks.h"

#include "gl/gl_renderer.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx_mod_plugin.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kSlots = 65536;
// Works as a mask because the slot count is a power of two: id 0x10005 lands in slot 5, and
// 0x10000 in slot 0, which is never filled.
constexpr uint32_t kIdMask = kSlots - 1;
constexpr uint32_t kMaxWidth = 1024;
constexpr uint32_t kMaxHeight = 512;
// A bank of the largest size takes 1024 * 512 * 2 bytes, 1 MiB, so 256 of them exhaust the budget
// long before the slots run out.
constexpr uint64_t kMaxBankBytes = 256ull * 1024 * 1024;
constexpr int kMaxArenas = 16;
constexpr uint32_t kMinPacketMemory = 40;
constexpr uint32_t kSegmentMask = 0x1FFFFFFF;
constexpr int kPacketWords = 9;
constexpr uint32_t kPacketBytes = 36;
// End of the precision block, counted from the packet's start: 36 packet bytes, a 4-byte tag, 12
// bytes of weights and 24 of positions make 76.
constexpr uint32_t kPrecisionEnd = 76;
constexpr uint32_t kPrecisionArena = 80;
constexpr uint32_t kPrecisionTag = 0x48545031;
constexpr uint32_t kCommandFirst = 0x34;
constexpr uint32_t kCommandMask = 0xFC;
constexpr float kMaxPosition = 2048.0f;

struct Bank {
    std::unique_ptr<uint16_t[]> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Arena {
    uint32_t start = 0;
    uint32_t length = 0;
};

struct Store {
    std::vector<Bank> banks = std::vector<Bank>(kSlots);
    uint64_t bank_bytes = 0;
    Arena arenas[kMaxArenas];
    int arena_count = 0;
    void (*resolver)(uint32_t, int*, int*) = nullptr;
    bool resolving = false;
    bool batching = false;
};

Store& store() {
    static Store s;
    return s;
}

// The size is taken from the bank's own width and height, so the budget must be lowered before the
// slot is cleared.
void free_slot(Store& s, uint32_t id) {
    Bank& b = s.banks[id];
    if (!b.pixels) return;
    s.bank_bytes -= uint64_t{b.width} * b.height * sizeof(uint16_t);
    b = Bank{};
}

// The arena holding `bytes` bytes from the address (bits 29..31 cleared), needing `min_length`.
bool in_arena(uint32_t address, uint64_t bytes, uint32_t min_length) {
    const Store& s = store();
    const uint64_t at = address & kSegmentMask;
    for (int i = 0; i < s.arena_count; ++i) {
        const Arena& a = s.arenas[i];
        // An arena of 80 bytes at 0x100000 accepts 76 bytes from 0x80100004, ending exactly at its
        // end, but not from 0x80100008.
        if (a.length >= min_length && a.start <= at && at + bytes <= uint64_t{a.start} + a.length)
            return true;
    }
    return false;
}

float read_float(uint32_t address) {
    const uint32_t word = psx_mod_read_word(address);
    float value = 0;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

} // namespace

// A filled slot is never overwritten: defining it again with the same size and texels returns 1,
// anything else 0 until the slot is forgotten. This keeps pointers from mod_texture_bank_pixels
// valid meanwhile.
int psx_mod_define_texture_bank(uint32_t id, uint32_t width, uint32_t height,
                                const uint16_t* pixels) {
    const uint32_t slot = id & kIdMask;
    if (height > kMaxHeight || width > kMaxWidth || width == 0 || height == 0 || slot == 0 ||
        pixels == nullptr)
        return 0;
    Store& s = store();
    const uint64_t texels = uint64_t{width} * height;
    const uint64_t size = texels * sizeof(uint16_t);
    Bank& b = s.banks[slot];
    if (b.pixels)
        return b.width == width && b.height == height &&
                       std::memcmp(b.pixels.get(), pixels, size) == 0
                   ? 1
                   : 0;
    if (s.bank_bytes + size > kMaxBankBytes) return 0;
    // A failed allocation gives 0 instead of an exception, and the slot and the budget change only
    // after the copy exists.
    std::unique_ptr<uint16_t[]> copy(new (std::nothrow) uint16_t[texels]);
    if (!copy) return 0;
    std::memcpy(copy.get(), pixels, size);
    b.pixels = std::move(copy);
    b.width = width;
    b.height = height;
    s.bank_bytes += size;
    return 1;
}

int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count) {
    const uint32_t start = first & kIdMask;
    Store& s = store();
    // Start 65,530 with count 6 ends at the last slot and passes; count 7 is refused rather than
    // wrapped to slot 0.
    if (start == 0 || count == 0 || uint64_t{start} + count > kSlots || s.resolving) return 0;
    gl_renderer_forget_texture_bank_range(static_cast<int>(start), static_cast<int>(count));
    for (uint32_t id = start; id < start + count; ++id)
        free_slot(s, id);
    return 1;
}

void psx_mod_set_texture_bank_resolver(void (*resolver)(uint32_t, int*, int*)) {
    store().resolver = resolver;
}

void psx_mod_set_texture_bank_batching(int flag) {
    store().batching = flag != 0;
}

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment) {
    Store& s = store();
    // A full list is refused before allocating, since a block that is not listed would fail
    // in_arena and its packets would name no bank.
    if (psx_mod_host_output_scope() || length < kMinPacketMemory || s.arena_count == kMaxArenas)
        return 0;
    const uint32_t address = psx_mod_gpu_dma_memory_alloc(length, alignment);
    if (address == 0) return 0;
    s.arenas[s.arena_count++] = Arena{address & kSegmentMask, length};
    return address;
}

int mod_texture_banks_reset_session() {
    Store& s = store();
    if (s.resolving || g_cycle_accounting.g_psx_render_pass_active) return 0;
    gl_renderer_forget_texture_bank_range(1, static_cast<int>(kSlots - 1));
    for (uint32_t id = 1; id < kSlots; ++id)
        free_slot(s, id);
    s.bank_bytes = 0;
    s.arena_count = 0;
    s.resolver = nullptr;
    s.batching = false;
    return 1;
}

int mod_texture_banks_begin_session(int clear) {
    return clear ? mod_texture_banks_reset_session() : 1;
}

const uint16_t* mod_texture_bank_pixels(uint32_t key, int* width, int* height) {
    const uint32_t slot = key & kIdMask;
    if (width == nullptr || height == nullptr || slot == 0) return nullptr;
    Store& s = store();
    if (!s.banks[slot].pixels && s.resolver != nullptr && !s.resolving) {
        // While this is set, a nested lookup of a missing bank returns null instead of calling the
        // resolver again, and forgetting or resetting is refused.
        s.resolving = true;
        struct Done {
            Store& s;
            ~Done() { s.resolving = false; }
        } done{s};
        int w = 0, h = 0;
        // The resolver gets the whole key, not the slot, and has to define the bank itself: the
        // sizes it writes are ignored and the slot is read again below.
        s.resolver(key, &w, &h);
    }
    const Bank& b = s.banks[slot];
    *width = b.pixels ? static_cast<int>(b.width) : 0;
    *height = b.pixels ? static_cast<int>(b.height) : 0;
    return b.pixels.get();
}

int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi_mode) {
    return bank_selected && !mask_check && store().batching &&
                   (semi_mode == 0 || semi_mode == 1 || semi_mode == 3)
               ? 1
               : 0;
}

uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t* words, int count) {
    if (count != kPacketWords || words == nullptr) return 0;
    const uint32_t command = words[0] >> 24;
    if ((command & kCommandMask) != kCommandFirst) return 0;
    if (!in_arena(address, kPacketBytes, 0)) return 0;
    // The top bytes of the second and third colour words carry the id: 0x01 in word 6 and 0x05 in
    // word 3 give 261. Zero means no bank, matching the reserved slot.
    return (words[6] >> 24) * 256 + (words[3] >> 24);
}

int mod_texture_packet_precision(uint32_t address, float* weights, float* positions) {
    if (weights == nullptr || positions == nullptr) return 0;
    if (!in_arena(address, kPrecisionEnd, kPrecisionArena)) return 0;
    if (psx_mod_read_word(address + kPacketBytes) != kPrecisionTag) return 0;
    // Values are copied out as they pass, so a later bad one returns 0 with the arrays partly
    // written; use them only after a 1.
    for (uint32_t k = 0; k < 3; ++k) {
        const float w = read_float(address + 40 + 4 * k);
        if (!std::isfinite(w) || w <= 0.0f || w > 1.0f) return 0;
        weights[k] = w;
    }
    for (uint32_t k = 0; k < 6; ++k) {
        const float p = read_float(address + 52 + 4 * k);
        if (!std::isfinite(p) || std::fabs(p) > kMaxPosition) return 0;
        positions[k] = p;
    }
    return 1;
}
