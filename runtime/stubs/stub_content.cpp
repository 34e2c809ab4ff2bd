// HD textures are never active and never dumped here, so tracking and observation do nothing.
#include "stubs/stub_content.h"

int gpu_hd_textures_active() {
    return 0;
}
void gpu_hd_textures_begin_copy(int, int, int, int, int, int) {}
void gpu_hd_textures_end_copy() {}
void gpu_hd_textures_begin_upload(int, int, int, int) {}
void gpu_hd_textures_track_upload(int, int, int, int) {}
int gpu_hd_textures_dump_enabled() {
    return 0;
}
void gpu_hd_textures_invalidate(int, int, int, int) {}
void gpu_hd_textures_observe_draw(int, int, int, int, int, int, int, uint32_t, int) {}
void gpu_hd_textures_set_vram(uint16_t*) {}

int gpu_hd_textures_configure(const char*, int, int, char* message, int message_size) {
    // Clears the caller's buffer only if it has room for the terminator, so old text is not read
    // as a message. The result is 1, unlike the reload's 0.
    if (message != nullptr && message_size > 0) message[0] = '\0';
    return 1;
}
void gpu_hd_textures_shutdown() {}

void gpu_hd_textures_get_diag(GpuHdTextureDiag* out) {
    if (out == nullptr) return;
    *out = GpuHdTextureDiag{};
    // Value initialisation leaves both text pointers null. Empty literals replace them so a reader
    // can print them without a null check, and they stay valid for the whole run.
    out->root = "";
    out->diagnostic = "";
}
void gpu_hd_textures_set_dump_enabled(int) {}
int gpu_hd_textures_reload(char* error, int error_size) {
    if (error != nullptr && error_size > 0) error[0] = '\0';
    return 0;
}

int gpu_hd_textures_residency_save(uint8_t** blob, size_t* length) {
    // Each output is optional and is cleared on its own, leaving the caller no buffer to release.
    if (blob != nullptr) *blob = nullptr;
    if (length != nullptr) *length = 0;
    return 0;
}
int gpu_hd_textures_residency_load(const uint8_t*, size_t) {
    return 0;
}
