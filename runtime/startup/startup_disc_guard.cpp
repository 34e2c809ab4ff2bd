/*
 * Settles the path of the image to mount and hands the guest core a reference copy of the boot
 * program's text. arm_text_image_guard tries the local executable first and then the boot program
 * on the disc, and both ways end in text_image_guard_register. The copies stay in guard_images for
 * the life of the process, because the core keeps pointers into them. A disc reader must be opened
 * and its volume descriptor parsed before files are looked up on it.
 */
#include "startup/startup_disc_guard.h"

#include "mod_runtime/mod_runtime.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/disc/disc_path.h"
#include "psx/disc/disc_reader.h"
#include "psx_mod_plugin.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr size_t kSystemCnfReadLimit = 2047;
constexpr size_t kBootPathMax = 65;
// Drops the top three address bits, so that the MIPS cached and uncached views meet: 0x80010000
// and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

// The guest core keeps a pointer to each registered image for the rest of the process.
std::deque<std::vector<uint8_t>>& guard_images() {
    // Appending to a deque does not move the elements it holds, so pointers handed out earlier
    // stay valid. Nothing may be erased from it.
    static std::deque<std::vector<uint8_t>> images;
    return images;
}

std::string last_component(const std::string& path) {
    // Accepts both separators, since host paths and disc paths use different ones. A path that
    // ends in a separator gives an empty name, which on_disc rejects.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// At most the header plus the read limit of a local executable; empty when it cannot be read.
std::vector<uint8_t> read_local_exe(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<uint8_t> bytes(kExeHeaderBytes + kTextImageReadLimit);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer ends the read early; gcount gives the true length, so the
    // stream state needs no check.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

std::string system_cnf_boot_name(PS1::ISOReader& iso) {
    std::vector<uint8_t> cnf(kSystemCnfReadLimit + 1, 0);
    const uint64_t n = iso.ReadFile("SYSTEM.CNF", cnf.data(), kSystemCnfReadLimit);
    const std::string text(reinterpret_cast<const char*>(cnf.data()), static_cast<size_t>(n));
    // The search runs on a lower-cased copy but the name is taken from `text`. Lower-casing goes
    // byte by byte, so an offset found in one holds in the other.
    std::string lower = text;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find("cdrom:");
    if (at == std::string::npos) return {};
    at += std::strlen("cdrom:");
    while (at < text.size() && (text[at] == '\\' || text[at] == '/'))
        ++at;
    std::string path;
    // Stops at white space or the version mark: "BOOT = cdrom:\GAME\MAIN.EXE;1" yields
    // "GAME\MAIN.EXE" and then "MAIN.EXE".
    while (at < text.size() && path.size() < kBootPathMax && text[at] != '\0' &&
           !std::strchr("\t\n\r ;", text[at]))
        path += text[at++];
    return last_component(path);
}

bool on_disc(PS1::ISOReader& iso, const std::string& name) {
    PS1::ISOFileEntry entry;
    return !name.empty() && iso.FindFile(name, entry);
}

} // namespace

fs::path normalize_disc_path_for_launch(const fs::path& path) {
    return FenwarpV4::absolute_or_self(path);
}

std::string session_disc_path(const fs::path& path) {
    const fs::path& effective = FenwarpV4::mod_runtime_effective_disc_path();
    if (effective.empty()) return path.string();
    std::printf("fenwarp: stock disc remains %s; mounting private mod cache %s\n",
                path.string().c_str(), effective.string().c_str());
    return effective.string();
}

std::string disc_boot_file_name(PS1::ISOReader& iso, const std::string& exe_path) {
    const std::string own = last_component(exe_path);
    if (on_disc(iso, own)) return own;
    const std::string named = system_cnf_boot_name(iso);
    return on_disc(iso, named) ? named : std::string();
}

void text_image_guard_register(uint32_t load_address, const uint8_t* text, uint32_t count,
                               const std::string& what) {
    count = std::min(count, kTextImageReadLimit);
    // Copied because the callers' buffers are freed when they return; the core must be given the
    // stored copy, never `text`.
    std::vector<uint8_t>& image = guard_images().emplace_back(text, text + count);
    const uint32_t lo = load_address & kPhysicalMask;
    dirty_ram_register_text_image(lo, image.data(), count);
    std::printf("fenwarp: text image guard armed (0x%08X..0x%08X, %s)\n", lo, lo + count,
                what.c_str());
}

void arm_text_image_guard(const fs::path& exe_path, uint32_t load_address,
                          const std::string& disc_path) {
    if (!exe_path.empty()) {
        const std::vector<uint8_t> exe = read_local_exe(exe_path);
        // A file of just the header has no text to guard, so the disc is tried instead.
        if (exe.size() > kExeHeaderBytes) {
            text_image_guard_register(load_address, exe.data() + kExeHeaderBytes,
                                      static_cast<uint32_t>(exe.size() - kExeHeaderBytes),
                                      "local EXE");
            return;
        }
    }
    PS1::ISOReader iso;
    if (!disc_path.empty() && iso.Open(disc_path) && iso.ParseVolumeDescriptor()) {
        const std::string name = disc_boot_file_name(iso, exe_path.string());
        const uint32_t size = name.empty() ? 0 : iso.GetFileSize(name);
        if (size > kExeHeaderBytes) {
            const uint32_t wanted = std::min(size, kExeHeaderBytes + kTextImageReadLimit);
            std::vector<uint8_t> exe(wanted);
            const uint64_t got = iso.ReadFile(name, exe.data(), wanted);
            // The count really read decides, not the size in the directory, so a short read
            // registers only the bytes that arrived.
            if (got > kExeHeaderBytes) {
                text_image_guard_register(load_address, exe.data() + kExeHeaderBytes,
                                          static_cast<uint32_t>(got - kExeHeaderBytes),
                                          "disc " + name);
                return;
            }
        }
    }
    // Reached by each failure above; start-up goes on without the guard.
    std::printf("fenwarp: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) "
                "\u2014 native text dispatch will be conservative\n");
}
