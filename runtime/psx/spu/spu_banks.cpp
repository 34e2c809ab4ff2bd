// Sample banks and private voices.
#include "psx/spu/spu_banks.h"

#include "psx/spu/spu_state.h"

#include <cstdlib>
#include <cstring>

namespace {

// Sets the current levels of private voice i, whose sweeps sit after the hardware voices' at
// kSpuVoices + i. With bit 15 clear the value is a fixed volume stored doubled, so 0x3FFF becomes
// 0x7FFE. With bit 15 set the level is left alone and the sweep continues from where it stood.
void set_private_volume(uint32_t i, uint16_t left, uint16_t right) {
    SpuVolumeSweep* s = g_spu.sweep_voice_env[kSpuVoices + i];
    if (!(left & 0x8000)) s[0].level = static_cast<int16_t>(left * 2);
    if (!(right & 0x8000)) s[1].level = static_cast<int16_t>(right * 2);
    s[0].counter = 0;
    s[1].counter = 0;
}

} // namespace

// Slot 0 is skipped because spu_register_sample_bank never fills it. Registered copies are owned
// here, so this is where they are freed.
void spu_banks_reset() {
    for (uint32_t i = 1; i < 32; ++i) {
        std::free(g_spu.sample_banks[i].data);
        g_spu.sample_banks[i] = SpuSampleBank{nullptr, 0};
    }
    g_spu.sample_bank_epoch += 1;
    // The epoch skips 0 when it wraps: 0xFFFFFFFF is followed by 1.
    if (g_spu.sample_bank_epoch == 0) g_spu.sample_bank_epoch = 1;
}

// Copies the data, so the caller keeps ownership of its buffer. The length must be a multiple of
// 16, the size of one ADPCM block.
int spu_register_sample_bank(int index, const void* data, uint32_t length) {
    if (index < 1 || index > 31 || data == nullptr || length == 0 || length % 16 != 0 ||
        length > kSpuRamBytes)
        return 0;
    SpuSampleBank& b = g_spu.sample_banks[index];
    // A filled slot is not replaced until spu_banks_reset: identical bytes succeed again,
    // different bytes return 0.
    if (b.data != nullptr) return b.length == length && std::memcmp(b.data, data, length) == 0;
    auto* copy = static_cast<uint8_t*>(std::malloc(length));
    if (copy == nullptr) return 0;
    std::memcpy(copy, data, length);
    b = SpuSampleBank{copy, length};
    return 1;
}

uint32_t spu_sample_bank_epoch() {
    return g_spu.sample_bank_epoch;
}

int spu_bind_next_voice_bank(int voice, int bank) {
    if (voice < 0 || voice >= static_cast<int>(kSpuVoices) || bank < 0 || bank > 31) return 0;
    // Bank 0 needs no registered data, while the others must be filled before they can be bound.
    if (bank != 0 && g_spu.sample_banks[bank].data == nullptr) return 0;
    g_spu.voices[voice].next_bank = static_cast<uint32_t>(bank);
    return 1;
}

int spu_private_voice_play(int voice, int bank, const uint16_t* registers, int mode) {
    if (voice < 0 || voice >= static_cast<int>(kSpuVoices) || bank < 1 || bank > 31 ||
        g_spu.sample_banks[bank].data == nullptr || mode < 0 || mode > 3 || registers == nullptr)
        return 0;
    const uint32_t i = static_cast<uint32_t>(voice);
    g_spu.private_enabled = 1;
    g_spu.private_modes[i] = static_cast<uint8_t>(mode);
    std::memcpy(g_spu.private_regs[i], registers, sizeof(g_spu.private_regs[i]));
    SpuVoice& vc = g_spu.voices[kSpuVoices + i];
    vc = SpuVoice{};
    vc.bank = static_cast<uint32_t>(bank);
    vc.active = 1;
    // Addresses are in 8-byte units, and clearing the low bit aligns them to a 16-byte block:
    // 0x0203 becomes 0x0202 * 8 = 0x1010.
    vc.address = (registers[kVRegStart] & 0xFFFEu) * 8;
    vc.repeat = (registers[kVRegRepeat] & 0xFFFEu) * 8;
    // A block holds samples 0 to 27, so 28 means that no decoded block is in hand yet.
    vc.position = 28;
    set_private_volume(i, registers[kVRegVolL], registers[kVRegVolR]);
    g_spu.key_on_count += 1;
    spu_voice_log_event(1, kSpuVoices + i, vc.address);
    return 1;
}

int spu_private_voice_stop(uint32_t mask) {
    int released = 0;
    for (uint32_t i = 0; i < kSpuVoices; ++i) {
        SpuVoice& vc = g_spu.voices[kSpuVoices + i];
        if (!(mask & (1u << i)) || !vc.active) continue;
        spu_voice_log_event(2, kSpuVoices + i, vc.address);
        // The voice stays active and enters its release phase instead of being cut off. Inactive
        // voices are left out of the result: mask 0x5 with only voice 2 active returns 0x4.
        vc.phase = kSpuRelease;
        vc.env_counter = 0;
        released |= 1 << i;
    }
    return released;
}

int spu_private_voice_volume(int voice, uint16_t left, uint16_t right) {
    if (voice < 0 || voice >= static_cast<int>(kSpuVoices)) return 0;
    const uint32_t i = static_cast<uint32_t>(voice);
    // The stored registers and the sweep levels are updated together, whether or not the voice is
    // playing.
    g_spu.private_regs[i][kVRegVolL] = left;
    g_spu.private_regs[i][kVRegVolR] = right;
    set_private_volume(i, left, right);
    return 1;
}

uint32_t spu_private_voice_active() {
    uint32_t m = 0;
    for (uint32_t i = 0; i < kSpuVoices; ++i)
        if (g_spu.voices[kSpuVoices + i].active) m |= 1u << i;
    return m;
}
