/*
 * Finds the cover pictures for a disc serial and keeps their textures in the one global gallery. A
 * new serial drops the old covers, scans the serial's folder below the artwork root, and loads the
 * sorted files until the pixel budget stops them. The static gallery methods all work on
 * g_artwork, and loading and freeing go through a replaceable pair of functions.
 */
#include "screens/launcher_artwork.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

ArtworkGallery g_artwork;

namespace launcher_artwork {

namespace {

namespace fs = std::filesystem;

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool key_byte_allowed(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool picture_extension(const fs::path& file) {
    const std::string ext = lower_ascii(file.extension().string());
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

// Whole paths as UTF-8 bytes, the shorter first on a tie.
bool path_bytes_less(const fs::path& a, const fs::path& b) {
    const std::string x = a.string();
    const std::string y = b.string();
    const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
    return c != 0 ? c < 0 : x.size() < y.size();
}

} // namespace

fs::path root(fs::path base) {
    base = base.lexically_normal();
    // A normalized "/games/" has an empty file name, so its parent "/games" is taken and the
    // result is "/games/artwork".
    if (!base.has_filename()) base = base.parent_path();
    return base / "artwork";
}

bool key_valid(const std::string& key) {
    // With no separators allowed and no leading dot, a key can't be ".." or a nested path, so
    // folder() stays directly below the root.
    if (key.empty() || key.size() > kKeyMaxBytes || key[0] == '.') return false;
    return std::all_of(key.begin(), key.end(), key_byte_allowed);
}

fs::path folder(const fs::path& root, const std::string& key) {
    if (!key_valid(key)) return {};
    return fs::absolute(root / key).lexically_normal();
}

int rank(const fs::path& file) {
    const std::string name = lower_ascii(file.filename().string());
    // The first match wins: "Disc_Back.png" contains both words and ranks 1, not 2.
    if (name.find("front") != std::string::npos) return 0;
    if (name.find("back") != std::string::npos) return 1;
    if (name.find("disc") != std::string::npos) return 2;
    return 3;
}

Catalog scan(const fs::path& root, const std::string& key) {
    Catalog out;
    if (!key_valid(key)) return out;
    // Missing folders and unexpected exceptions both give an empty catalog, so the caller needs no
    // error handling.
    try {
        std::error_code ec;
        fs::directory_iterator it(folder(root, key), fs::directory_options::skip_permission_denied,
                                  ec);
        if (ec) return out;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            std::error_code entry_ec;
            // symlink_status does not follow links, which is what lets the next line skip them.
            const fs::file_status link = it->symlink_status(entry_ec);
            if (entry_ec || fs::is_symlink(link) || !fs::is_regular_file(link)) continue;
            if (!picture_extension(it->path())) continue;
            const uintmax_t size = it->file_size(entry_ec);
            if (entry_ec || size > kFileMaxBytes) continue;
            out.images.push_back(it->path());
        }
        std::sort(out.images.begin(), out.images.end(), [](const fs::path& a, const fs::path& b) {
            const int ra = rank(a);
            const int rb = rank(b);
            return ra != rb ? ra < rb : path_bytes_less(a, b);
        });
    } catch (...) {
        return Catalog{};
    }
    return out;
}

} // namespace launcher_artwork

namespace {

ArtworkTextureLoader s_load = nullptr;
ArtworkTextureFree s_free = nullptr;

LauncherTexture* load_texture(LauncherTexture* t, const char* path) {
    return (s_load ? s_load : launcher_texture_load)(t, path);
}

void free_texture(LauncherTexture* t) {
    (s_free ? s_free : launcher_texture_free)(t);
}

} // namespace

void ArtworkGallery::clear() {
    // The textures must be freed before the vector is emptied, because it holds their only
    // handles.
    for (LauncherTexture& t : g_artwork.covers)
        free_texture(&t);
    g_artwork.covers = {};
    g_artwork.paths = {};
    g_artwork.key.clear();
    g_artwork.index = 0;
    g_artwork.modal_open = false;
}

void ArtworkGallery::refresh(const std::string& serial, const std::filesystem::path& root) {
    // An unchanged serial returns here, so files added to the folder later are not noticed until
    // the serial changes or clear() runs. An empty serial on a cleared gallery also stops here.
    if (serial == g_artwork.key) return;
    clear();
    g_artwork.key = serial;
    g_artwork.paths = launcher_artwork::scan(root, serial).images;
    int64_t pixels = 0;
    for (const std::filesystem::path& p : g_artwork.paths) {
        LauncherTexture t{};
        load_texture(&t, p.string().c_str());
        // Files that fail to load are skipped, so covers can be shorter than paths and an index
        // into one does not fit the other.
        if (t.id == 0) continue;
        const int64_t size = static_cast<int64_t>(t.width) * t.height;
        // The budget is 33,554,432 pixels. After one 4096x4096 cover (16,777,216), a 5000x4000 one
        // would reach 36,777,216 and is freed, while a smaller one later in the list may still
        // fit.
        if (pixels + size > launcher_artwork::kPixelBudget) {
            free_texture(&t);
            continue;
        }
        g_artwork.covers.push_back(t);
        pixels += size;
    }
}

// Change the pair while the gallery is empty, since clear() frees with whichever function is set
// at that moment.
void ArtworkGallery::set_texture_functions(ArtworkTextureLoader load, ArtworkTextureFree release) {
    s_load = load;
    s_free = release;
}
