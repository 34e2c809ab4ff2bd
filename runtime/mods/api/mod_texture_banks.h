// Mod texture banks: blocks of 16-bit texels a plugin defines on the host side, and the
// texture-packet memory whose shaded textured triangles name a bank instead of using VRAM. The
// GPU command path decodes packets here; the OpenGL renderer takes a bank's pixels from here.
#pragma once

#include <cstdint>

// Pixels of the bank (low 16 bits of key), resolving them once through the plugin's resolver
// when missing; null (and 0 x 0) when there are none.
const uint16_t* mod_texture_bank_pixels(uint32_t key, int* width, int* height);
// 1 when a draw from a selected bank may join a batch (semi-transparency -1: opaque).
int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi_mode);
// The bank id a 9-word shaded textured triangle from texture-packet memory names, or 0.
uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t* words, int count);
// 1 with the three weights and six positions of a valid precision block after the packet.
int mod_texture_packet_precision(uint32_t address, float* weights, float* positions);
// Session start: with clear set, as the reset; 1 when done.
int mod_texture_banks_begin_session(int clear);
// Forgets every bank, the packet memory list, the resolver and batching; 0 while the resolver
// runs or a render pass is active.
int mod_texture_banks_reset_session();

extern "C" {
int psx_mod_define_texture_bank(uint32_t id, uint32_t width, uint32_t height,
                                const uint16_t* pixels);
int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count);
void psx_mod_set_texture_bank_resolver(void (*resolver)(uint32_t key, int* width, int* height));
void psx_mod_set_texture_bank_batching(int flag);
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment);
}
