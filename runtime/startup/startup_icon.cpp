/*
 * Finds the icon file, decodes it and hands it to SDL as a surface. psx_apply_window_icon drives
 * the path: the base folder is picked from several sources, the search result is cached for the
 * process, and the decoded pixels live only for the call. Failures travel as empty paths or
 * vectors, so each step just stops when the previous one gave nothing.
 */
#include "startup/startup_icon.h"

#include "platform/platform_fs.h"
#include "platform/platform_sdl3.h"
#include "util/host_paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <stb/stb_image.h>

namespace fs = std::filesystem;

namespace {

constexpr int kRgbaChannels = 4;

fs::path absolute_parent(const char* text) {
    std::error_code ec;
    const fs::path full = FenwarpV4::host_absolute(text, ec);
    // An error becomes an empty path, which makes icon_base try its next source.
    return ec ? fs::path() : full.parent_path();
}

fs::path icon_base(const char* argv0) {
    std::string dir;
    // The sources are tried in order of preference, and a later one counts only while the base is
    // still empty. The closing "." means the result is never empty.
    if (platform_fs_exe_dir(dir) && !dir.empty()) return dir;
    const char* appimage = std::getenv("APPIMAGE");
    fs::path base = appimage && *appimage ? absolute_parent(appimage) : fs::path();
    if (base.empty() && argv0 && *argv0) base = absolute_parent(argv0);
    if (base.empty()) {
        if (char* sdl_base = SDL_GetBasePath()) {
            base = sdl_base;
            SDL_free(sdl_base);
        }
    }
    return base.empty() ? fs::path(".") : base;
}

std::vector<unsigned char> read_image_file(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return {};
    std::vector<unsigned char> bytes;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        // The lower bound rejects an empty file and ftell's -1. The upper bound also keeps the
        // size within the int that the decoder takes.
        if (size > 0 && size <= kImageFileLimit && std::fseek(f, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<size_t>(size));
            // A short read drops everything, so a truncated image never reaches the decoder.
            if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        }
    }
    std::fclose(f);
    return bytes;
}

} // namespace

std::string window_icon_search(const std::string& base_text) {
    const fs::path base(base_text);
    for (const fs::path& candidate : {base / "assets" / "fenwarp.png", base / "fenwarp.png",
                                      base / ".." / "assets" / "fenwarp.png"}) {
        // With an error code, an unreadable candidate counts as not found instead of throwing.
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

const char* psx_window_icon_path(const char* argv0) {
    static std::string cached;
    static bool resolved = false;
    if (resolved) return cached.c_str();
    // Set before the search so that a miss is remembered too; a later call with another argv0 gets
    // the same answer.
    resolved = true;
    cached = window_icon_search(icon_base(argv0).string());
    return cached.c_str();
}

std::vector<uint8_t> load_rgba_image(const std::string& path, int& width, int& height) {
    width = height = 0;
    const std::vector<unsigned char> bytes = read_image_file(path.c_str());
    if (bytes.empty()) return {};
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h,
                                            &channels, kRgbaChannels);
    if (pixels == nullptr) return {};
    std::vector<uint8_t> rgba;
    if (w > 0 && h > 0) {
        // The product is formed in size_t to avoid int overflow; a 256 by 256 image takes 262144
        // bytes.
        rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) *
                                         static_cast<size_t>(kRgbaChannels));
        width = w;
        height = h;
    }
    stbi_image_free(pixels);
    return rgba;
}

void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
    if (window == nullptr) return;
    const char* path = psx_window_icon_path(argv0);
    if (*path == '\0') return;
    int w = 0, h = 0;
    std::vector<uint8_t> pixels = load_rgba_image(path, w, h);
    if (pixels.empty()) return;
    // The surface borrows the vector's memory, so pixels must stay alive and unresized until the
    // surface is destroyed. The last argument is the row length in bytes, 1024 for a width of 256.
    if (SDL_Surface* surface = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_ABGR8888, pixels.data(),
                                                     w * kRgbaChannels)) {
        SDL_SetWindowIcon(window, surface);
        SDL_DestroySurface(surface);
    }
}
