/*
 * Defines the one shared VRAM image, zeroed at program start.
 */
#include "psx/gpu/gpu_vram.h"

uint16_t vram[kVramPixels];
