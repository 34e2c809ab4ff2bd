/*
 * Identifies a BIOS file by exact byte size plus CRC-32 against the backend registry, and turns a
 * BIOS name into a path by trying ever wider places. Neither entry point activates a backend or
 * prints anything: a null pointer, or the name handed back, is the whole answer for a miss.
 */
#include "startup/startup_bios_match.h"

#include "config/config_bios_rom.h"
#include "startup/startup_paths.h"
#include "util/host_paths.h"
#include "util/psx_hash.h"

#include <fstream>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// An error keeps the path as it was, so the caller still has a name to show or open.
fs::path host_absolute_or_same(const fs::path& path) {
    std::error_code ec;
    fs::path full = FenwarpV4::host_absolute(path, ec);
    return ec ? path : full;
}

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

} // namespace

const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* crc32, uint64_t* size) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    const std::streamoff end = in.tellg();
    if (end < 0) return nullptr;
    const uint64_t bytes = static_cast<uint64_t>(end);
    // Stored before the limit check, so a caller can still report the size of an empty or
    // oversized file; `crc32` stays untouched then.
    if (size) *size = bytes;
    if (bytes == 0 || bytes > kBiosFileReadLimit) return nullptr;
    // The read fills every byte: no zero fill first.
    const auto data = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(bytes));
    in.seekg(0);
    if (!in.read(data.get(), static_cast<std::streamsize>(bytes))) return nullptr;
    const uint32_t crc = crc32_compute(data.get(), static_cast<size_t>(bytes));
    if (crc32) *crc32 = crc;
    const uint32_t count = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < count; ++i) {
        const PsxBiosBackend* backend = psx_bios_registry[i];
        if (backend && backend->image && backend->image->size == bytes &&
            backend->image->crc32 == crc)
            return backend;
    }
    return nullptr;
}

fs::path resolve_bios_path(const char* text, const char* argv0) {
    if (text == nullptr || *text == '\0') return {};
    const fs::path given(text);
    if (entry_exists(given)) return host_absolute_or_same(given);
    // Getting its own argument back means that the lookup found no match.
    const fs::path rom = FenwarpV4::resolve_bios_rom(given);
    if (rom != given) return host_absolute_or_same(rom);
    // An absolute path can't be joined to other folders, so the upward search is skipped.
    if (FenwarpV4::host_path_is_absolute(given)) return given;
    const fs::path dir = exe_dir_from_argv(argv0);
    const fs::path above = find_upward(dir, given);
    if (!above.empty()) return above / given;
    std::error_code ec;
    // Tries the program's folder, then each parent: /a/b, /a, /. The root is its own parent, which
    // ends the walk.
    for (fs::path folder = fs::absolute(dir, ec); !ec && !folder.empty();) {
        const fs::path candidate = folder / given;
        const fs::path match = FenwarpV4::resolve_bios_rom(candidate);
        if (match != candidate && entry_exists(match)) return match;
        fs::path parent = folder.parent_path();
        if (parent.empty() || parent == folder) break;
        folder = std::move(parent);
    }
    const fs::path named = find_upward(dir, fs::path("fenwarp-v4") / given);
    if (!named.empty()) return named / "fenwarp-v4" / given;
    return given;
}
