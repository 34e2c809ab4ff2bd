/*
 * Passes a single screenshot request from the thread that asks to the presenter that draws next.
 * The name and its pending flag change together under a mutex, and taking the request clears the
 * flag, so one presenter gets it. The outcome travels back through two atomics: the result first,
 * then a sequence number that a client can watch for a change.
 */
#include "psx/ports/host_shot.h"

#include "host_base/diag_file.h"
#include "host_base/host_png.h"
#include "host_base/host_session.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr size_t kPathChars = 512;

std::mutex s_present_shot_mtx;
char s_present_shot_path[kPathChars] = "";
bool s_present_shot_pending = false;
std::atomic<int32_t> s_present_shot_ok{0};
std::atomic<uint32_t> s_present_shot_seq{0};

// Takes the pending name into `name` (kPathChars bytes); false when none waits.
bool take_pending(char* name) {
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending) return false;
    std::memcpy(name, s_present_shot_path, kPathChars);
    s_present_shot_pending = false;
    return true;
}

bool write_shot(SDL_Renderer* renderer, const char* name) {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    if (!present_read_output_rgb(renderer, &rgb, &w, &h)) return false;
    std::FILE* f = diag_file_create(name);
    if (f == nullptr) return false;
    const bool written = png_write_rgb(f, rgb.data(), w, h);
    // The file is closed even after a failed write, and a failed close counts as failure because
    // buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && written;
}

} // namespace

bool present_read_output_rgb(SDL_Renderer* renderer, std::vector<uint8_t>* rgb, int* w, int* h) {
    if (!SDL_GetRenderOutputSize(renderer, w, h) || *w <= 0 || *h <= 0) return false;
    // Three bytes a pixel, rows unpadded: 640x480 takes 921600 bytes with a pitch of 1920. The
    // cast comes first so that the product is not computed in int.
    rgb->assign(static_cast<size_t>(*w) * *h * 3, 0);
    // SDL reads inside the viewport, which a logical size narrows to the letterboxed picture:
    // the logical size is lifted for the read, so that the bars come along.
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
    const bool logical = mode != SDL_LOGICAL_PRESENTATION_DISABLED;
    if (logical)
        SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    const bool read =
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb->data(), *w * 3) == 0;
    if (logical) SDL_SetRenderLogicalPresentation(renderer, lw, lh, mode);
    return read;
}

int present_shot_request(const char* name) {
    if (name == nullptr || name[0] == '\0' || g_host_session.headless || g_host_session.vk_active)
        return 0;
    // At most 511 characters, which leaves room for the terminator in the strcpy below.
    if (std::strlen(name) >= kPathChars || !diag_file_name_ok(name)) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    std::strcpy(s_present_shot_path, name);
    s_present_shot_pending = true;
    return 1;
}

int psx_video_telemetry_capture(const char* name) {
    return present_shot_request(name);
}

int present_shot_take(char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    char name[kPathChars];
    if (!take_pending(name)) return 0;
    std::string path = diag_file_folder();
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    std::snprintf(out, static_cast<size_t>(size), "%s", path.c_str());
    return 1;
}

void present_shot_done(int ok) {
    // The result is stored before the number advances, so a reader that sees the new number
    // through its acquire load also sees this result or a later one.
    s_present_shot_ok.store(ok != 0 ? 1 : 0, std::memory_order_relaxed);
    s_present_shot_seq.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t present_shot_seq() {
    return s_present_shot_seq.load(std::memory_order_acquire);
}

int present_shot_ok() {
    return s_present_shot_ok.load(std::memory_order_relaxed);
}

void present_shot_take_software(SDL_Renderer* renderer) {
    char name[kPathChars];
    // The request is used up here even if the shot then fails; a null renderer still reports a
    // failed attempt, so the number advances.
    if (!take_pending(name)) return;
    present_shot_done(renderer != nullptr && write_shot(renderer, name) ? 1 : 0);
}
