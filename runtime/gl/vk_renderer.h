// The Vulkan renderer's entry points. This system has no Vulkan renderer: every entry point is
// an empty operation whose answer sends its caller to the OpenGL or software path.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Window;

int vk_renderer_init_context(SDL_Window* window);
void vk_renderer_shutdown();
int vk_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3);
int vk_renderer_present_wide(int base_x, int y, int h, int smooth);
void vk_renderer_present_cpu(const uint32_t* pixels, int width, int height, int flags,
                             int force_4_3);
void vk_renderer_present_blank();
void vk_renderer_sync_cpu();
void vk_renderer_restage_vram_after_savestate();
void vk_renderer_set_present_mode(int swap_interval);
void vk_renderer_set_display_aspect(int numerator, int denominator);
// Writes "[]" when the buffer holds it with its terminator; returns the characters written.
int vk_perf_json(char* buffer, size_t size, int unused);
