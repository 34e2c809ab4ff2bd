// The cover art of the chosen disc: the pictures in a folder named after its serial below an
// artwork root, front cover first, and the game panel's gallery of their loaded textures, kept
// until the serial changes.
#pragma once

#include "launcher/launcher_images.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace launcher_artwork {

// The longest serial used as a folder name, in bytes.
inline constexpr size_t kKeyMaxBytes = 64;
// The largest cover file read, in bytes.
inline constexpr uintmax_t kFileMaxBytes = 32ull * 1024 * 1024;
// The pixels all loaded covers may hold together.
inline constexpr int64_t kPixelBudget = 32ll * 1024 * 1024;

struct Catalog {
    std::vector<std::filesystem::path> images;
};

// `base` made lexically normal, without a trailing separator, followed by "artwork".
std::filesystem::path root(std::filesystem::path base);
// Whether `key` may name a folder: 1 to 64 bytes of letters, digits, '-', '.', '_', not
// beginning with '.'.
bool key_valid(const std::string& key);
// root / key, absolute and lexically normal; empty for an invalid key.
std::filesystem::path folder(const std::filesystem::path& root, const std::string& key);
// The .png, .jpg, .jpeg and .tga files (no links, at most 32 MiB) of the key's folder, front
// covers first, then backs, then discs, then the rest, each group by path bytes.
Catalog scan(const std::filesystem::path& root, const std::string& key);
// 0 "front", 1 "back", 2 "disc", 3 anything else, by the lower-cased file name.
int rank(const std::filesystem::path& file);

} // namespace launcher_artwork

// Loads a texture the way launcher_texture_load does (the tests give their own).
using ArtworkTextureLoader = LauncherTexture* (*)(LauncherTexture* t, const char* path);
using ArtworkTextureFree = void (*)(LauncherTexture* t);

// The game panel's covers of one serial.
struct ArtworkGallery {
    std::string key;
    std::vector<std::filesystem::path> paths;
    std::vector<LauncherTexture> covers;
    size_t index = 0;
    bool modal_open = false;

    // Frees every cover and forgets the serial; the frame loop calls it before its GL context goes.
    static void clear();
    // For a serial other than `key`: clears, scans `root` and loads the covers within the pixel
    // budget. The same serial keeps the covers and the index.
    static void refresh(const std::string& serial, const std::filesystem::path& root);
    // Tests: the texture functions refresh and clear use (null: the launcher's own).
    static void set_texture_functions(ArtworkTextureLoader load, ArtworkTextureFree release);
};

extern ArtworkGallery g_artwork;
