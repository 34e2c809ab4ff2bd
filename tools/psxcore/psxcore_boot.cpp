#include "psxcore_boot.h"

#include "debug/debug_input.h"
#include "psx/trace/debug_fntrace.h"
#include "startup/startup_disc_guard.h"

#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_bios_hle.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_game_tables.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/disc/disc_reader.h"
#include "psx/sio/memcard_store.h"
#include "psx/sio/sio_pad.h"
#include "util/psx_hash.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace {

std::map<uint64_t, uint16_t> s_pad_script;
uint32_t s_boot_entry = 0; // the disc's boot program's entry PC; 0 without one

// Records the boot program's entry. The compiled game unit runs only on the program it was
// generated from: when the disc's boot program carries exactly that text at that address, its
// pristine copy becomes the text guard's reference and the resident text window; any other
// program leaves the unit unbound and runs fully interpreted. With mods, an interpreted program
// still gets the game-started mark at its entry, which the game's plugins wait for, and an empty
// resident text window.
void arm_game_text(const std::string& disc, bool mods) {
    const PsxGameUnit* unit = psx_game_unit_active();
    PS1::ISOReader iso;
    std::string name;
    std::vector<uint8_t> exe;
    if (iso.Open(disc) && iso.ParseVolumeDescriptor()) {
        name = disc_boot_file_name(iso, "");
        const uint32_t size = name.empty() ? 0 : iso.GetFileSize(name);
        exe.resize(size);
        if (size > kExeHeaderBytes && iso.ReadFile(name, exe.data(), size) != size) exe.clear();
    }
    if (exe.size() > kExeHeaderBytes) std::memcpy(&s_boot_entry, exe.data() + 0x10, 4);
    if (unit == nullptr && !mods) return;
    const uint32_t entry = s_boot_entry;
    uint32_t load = 0;
    if (exe.size() > kExeHeaderBytes) std::memcpy(&load, exe.data() + 0x18, 4);
    const bool same = unit != nullptr && exe.size() > kExeHeaderBytes &&
                      load == unit->load_address && unit->text != nullptr &&
                      exe.size() - kExeHeaderBytes >= unit->text_size &&
                      std::memcmp(exe.data() + kExeHeaderBytes, unit->text, unit->text_size) == 0;
    if (!same) {
        if (unit != nullptr) {
            psx_game_unit_bind(nullptr);
            std::printf("fenwarp: the disc's boot program is not the compiled game; it runs "
                        "interpreted\n");
        }
        if (mods && entry != 0) {
            // No compiled text: the whole program stays interpreted after its start too.
            g_code_tracking.g_text_image_lo = load & 0x1FFFFFFFu;
            g_code_tracking.g_overlay_region_floor = g_code_tracking.g_text_image_lo;
            fntrace_set_game_range(entry, 0);
        }
        return;
    }
    text_image_guard_register(load, exe.data() + kExeHeaderBytes, unit->text_size, "disc " + name);
    g_code_tracking.g_text_image_lo = load & 0x1FFFFFFFu;
    g_code_tracking.g_overlay_region_floor = g_code_tracking.g_text_image_lo + unit->text_size;
    fntrace_set_game_range(entry, 0);
}

// One whole number in decimal or, with a 0x prefix, hexadecimal.
bool parse_number(const std::string& text, uint64_t& out) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* s = text.c_str() + (hex ? 2 : 0);
    const char* e = text.c_str() + text.size();
    auto [end, ec] = std::from_chars(s, e, out, hex ? 16 : 10);
    return ec == std::errc() && end == e && end != s;
}

// Blank lines and lines starting with '#' are skipped.
bool load_pad_script(const std::string& path) {
    std::ifstream f(path);
    if (!f) {
        std::fprintf(stderr, "psxcore: cannot read pad script %s\n", path.c_str());
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(f, line); ++number) {
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        char frame_text[32], buttons_text[32], extra[2];
        uint64_t frame = 0, buttons = 0;
        if (std::sscanf(line.c_str(), "%31s %31s %1s", frame_text, buttons_text, extra) != 2 ||
            !parse_number(frame_text, frame) || !parse_number(buttons_text, buttons) ||
            buttons > 0xFFFF) {
            std::fprintf(stderr, "psxcore: %s:%d: expected \"frame buttons\"\n", path.c_str(),
                         number);
            return false;
        }
        s_pad_script[frame] = static_cast<uint16_t>(buttons);
    }
    return true;
}

void dump_hle_ring() {
    const uint64_t next = psx_hle_ring_seq();
    const uint64_t first = next > PSX_HLE_RING_SIZE ? next - PSX_HLE_RING_SIZE : 0;
    for (uint64_t seq = first; seq < next; ++seq) {
        const PsxHleRingEntry* e = psx_hle_ring_entry(seq);
        if (e == nullptr) continue;
        std::printf("hle vec=0x%02X fn=0x%02X route=%u\n", e->vec, e->fn, e->route);
    }
    std::fflush(stdout);
}

// SHA-256 of the demo's state block in RAM.
bool dump_state_digest() {
#if defined(PSXCORE_DEMO_STATE_ADDR) && defined(PSXCORE_DEMO_STATE_SIZE)
    const uint32_t offset = PSXCORE_DEMO_STATE_ADDR & 0x1FFFFFFFu;
    const uint32_t size = PSXCORE_DEMO_STATE_SIZE;
    if (offset > memory_get_ram_bytes() || size > memory_get_ram_bytes() - offset) {
        std::fprintf(stderr, "psxcore: the demo state block lies outside RAM\n");
        return false;
    }
    uint8_t digest[32];
    psx_sha256_compute(memory_get_ram_ptr() + offset, size, digest);
    std::printf("state_digest=");
    for (uint8_t b : digest)
        std::printf("%02x", b);
    std::printf("\n");
    std::fflush(stdout);
    return true;
#else
    std::fprintf(stderr, "psxcore: this build does not know the demo's state block\n");
    return false;
#endif
}

} // namespace

// The boot program's file name: SYSTEM.CNF's first "cdrom:" path without folders and version,
// else PSX.EXE.
std::string psxcore_boot_file_name(PS1::ISOReader& iso) {
    std::vector<uint8_t> cnf(2048, 0);
    const uint64_t n = iso.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size() - 1);
    if (n == 0) return "PSX.EXE";
    const std::string text(reinterpret_cast<const char*>(cnf.data()), static_cast<size_t>(n));
    std::string lower = text;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find("cdrom:");
    if (at == std::string::npos) return "";
    at += 6;
    while (at < text.size() && (text[at] == '\\' || text[at] == '/'))
        ++at;
    std::string path;
    while (at < text.size() && path.size() < 65 && !std::strchr("\t\n\r ;", text[at]) &&
           text[at] != '\0')
        path += text[at++];
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int psxcore_boot_option(int argc, char** argv, int& i, PsxcoreBootOptions& o) {
    const std::string a = argv[i];
    if (a == "--bios-hle") {
        o.bios_hle = true;
        return 1;
    }
    if (a == "--dump-hle-ring") {
        o.dump_hle_ring = true;
        return 1;
    }
    if (a == "--dump-state-digest") {
        o.dump_state_digest = true;
        return 1;
    }
    if (const int mods = psxcore_mods_option(argc, argv, i, o.mods)) return mods;
    if (a == "--disc") {
        if (i + 1 >= argc) return -1;
        o.roster.emplace_back(argv[++i]);
        o.disc = o.roster.front();
        return 1;
    }
    std::string* value = a == "--pad-script"    ? &o.pad_script
                         : a == "--memcard-dir" ? &o.memcard_dir
                                                : nullptr;
    if (value == nullptr) return 0;
    if (i + 1 >= argc) return -1;
    *value = argv[++i];
    return 1;
}

int psxcore_boot_prepare(PsxcoreBootOptions& o) {
    if (!o.pad_script.empty()) {
        if (!load_pad_script(o.pad_script)) return 2;
        sio_connect_pad(0);
        psxcore_boot_after_vblank(); // a frame-0 line holds from the start
    }
    if (!o.memcard_dir.empty()) {
        memcard_init(o.memcard_dir.c_str());
        // Every end of the run keeps the cards: quit and soft-exit signals end through exit().
        std::atexit(memcard_flush_all);
    }
    // A disc that was asked for but cannot be read is a failed run, not an empty drive.
    if (!o.disc.empty()) {
        PS1::ISOReader probe;
        if (!probe.Open(o.disc)) {
            std::fprintf(stderr, "psxcore: cannot mount the disc image %s: %s\n", o.disc.c_str(),
                         probe.OpenFailure().c_str());
            return 1;
        }
    }
    if (const int code = psxcore_mods_commit(o.mods, o.disc)) return code;
    cdrom_init(o.disc.empty() ? nullptr : o.disc.c_str()); // no --disc: an empty drive
    if (o.roster.size() >= 2) {
        std::vector<const char*> paths;
        for (const std::string& path : o.roster)
            paths.push_back(path.c_str());
        cdrom_disc_roster_set(paths.data(), static_cast<int>(paths.size()), 1);
    }
    psxcore_mods_disc_mounted(o.mods);
    if (!o.disc.empty()) arm_game_text(o.disc, !o.mods.root.empty());
    return 0;
}

uint32_t psxcore_boot_exe_entry() {
    return s_boot_entry;
}

bool psxcore_boot_wants_vblank_hook() {
    return !s_pad_script.empty();
}

void psxcore_boot_after_vblank() {
    auto it = s_pad_script.upper_bound(g_irq_check.process.g_vblank_raise_count);
    if (it != s_pad_script.begin()) sio_set_pad_state_slot(0, std::prev(it)->second);
}

void psxcore_boot_host_pad_hook() {
    auto it = s_pad_script.upper_bound(g_irq_check.process.g_vblank_raise_count + 1);
    if (it != s_pad_script.begin()) debug_server_set_pad_word(1, std::prev(it)->second, 0);
}

bool psxcore_boot_finish(const PsxcoreBootOptions& o) {
    psxcore_mods_finish(o.mods);
    if (!o.memcard_dir.empty()) memcard_flush_all();
    // A sector the image could not deliver reached the guest as zeros: the run proves nothing.
    const char* damage = cdrom_mounted_read_failure();
    if (*damage != '\0') {
        std::fprintf(stderr, "psxcore: cannot read the disc image %s: %s\n",
                     cdrom_mounted_image_path(), damage);
        return false;
    }
    if (o.dump_hle_ring) dump_hle_ring();
    return !o.dump_state_digest || dump_state_digest();
}
