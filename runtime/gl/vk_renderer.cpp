/*
 * Answers the renderer's calls without doing any work: status results are 0, and only the
 * performance query can write something, an empty JSON list.
 */
#include "gl/vk_renderer.h"

#include <cstring>

namespace {
constexpr char kEmptyList[] = "[]";
} // namespace

int vk_renderer_init_context(SDL_Window*) {
    return 0;
}

void vk_renderer_shutdown() {}

int vk_renderer_present_vram(int, int, int, int, int, int) {
    return 0;
}

int vk_renderer_present_wide(int, int, int, int) {
    return 0;
}

void vk_renderer_present_cpu(const uint32_t*, int, int, int, int) {}

void vk_renderer_present_blank() {}

void vk_renderer_sync_cpu() {}

void vk_renderer_restage_vram_after_savestate() {}

void vk_renderer_set_present_mode(int) {}

void vk_renderer_set_display_aspect(int, int) {}

int vk_perf_json(char* buffer, size_t size, int) {
    // The size includes the terminator, so 3 bytes are needed, while the result on success is 2.
    if (buffer == nullptr || size < sizeof(kEmptyList)) return 0;
    std::memcpy(buffer, kEmptyList, sizeof(kEmptyList));
    return static_cast<int>(sizeof(kEmptyList) - 1);
}
