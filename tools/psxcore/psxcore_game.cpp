/*
 * Validates a PS-X EXE from the command line, places a linked game unit's text in RAM as the
 * reference image, and prints run counters. The three functions do not call one another. The
 * registration and the counter dump share g_code_tracking: the first sets its text window, the
 * second reads its mismatch counters.
 */
#include "psxcore_game.h"

#include "startup/startup_disc_guard.h"

#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_exe_parser.h"
#include "psx/core/psx_game_tables.h"
#include "psx/core/psx_kernel_bless.h"
#include "psx/core/psx_memory.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Exit code 2 marks a wrong argument count, 1 a file the parser rejects. The file name is argv[2],
// so argv still includes the command word.
int psxcore_exe_check(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: psxcore exe-check FILE\n");
        return 2;
    }
    std::string message;
    const auto exe = Fenwarp::PS1ExeParser::parse_file(argv[2], message);
    if (!exe) {
        std::printf("%s\n", message.c_str());
        return 1;
    }
    // A file that parses can still come with a message; it is printed ahead of the summary and the
    // result stays 0.
    if (!message.empty()) std::printf("%s\n", message.c_str());
    const Fenwarp::PS1ExeHeader& h = exe->exe_header;
    std::printf("Valid PS-X EXE: entry 0x%08X, load 0x%08X, %u bytes\n", h.entry_pc(),
                h.load_address(), h.text_size());
    return 0;
}

void psxcore_game_register() {
    // A disc boot arms the guard itself from the disc's boot program (or unbinds the unit).
    const PsxGameUnit* unit = psx_game_unit_active();
    if (unit == nullptr || dirty_ram_text_image_registered()) return;
    // The first mask drops the segment bits, so 0x80010000 becomes 0x00010000. The second folds
    // the address into RAM and relies on the RAM size being a power of two.
    const uint32_t lo = unit->load_address & 0x1FFFFFFF & (memory_get_ram_bytes() - 1);
    const uint32_t size = unit->text_size;
    // Comparing size with the room above lo avoids the 32-bit wrap that lo + size could suffer.
    if (lo >= memory_get_ram_bytes() || size > memory_get_ram_bytes() - lo) {
        std::fprintf(stderr, "psxcore: the game unit's text does not fit RAM\n");
        return;
    }
    std::memcpy(memory_get_ram_ptr() + lo, unit->text, size);
    g_code_tracking.g_text_image_lo = lo;
    // Text ending at or below 0x10000 leaves the floor as it was; lo 0x10000 with size 0x8000 sets
    // it to 0x18000.
    if (lo + size > 0x10000) g_code_tracking.g_overlay_region_floor = lo + size;
    text_image_guard_register(lo, unit->text, size, "local EXE");
}

void psxcore_dump_code_stats() {
    KernelBlessStats kb{};
    psx_kernel_bless_stats(&kb);
    // %llu needs unsigned long long, which uint64_t is not on every platform.
    const auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf("kbless_entries=%llu\nkbless_clean=%llu\nkbless_mismatch=%llu\n"
                "kbless_native_hits=%llu\nkbless_verifies=%llu\nkbless_invalidations=%llu\n",
                u(kb.entries), u(kb.clean), u(kb.mismatch), u(kb.native_hits), u(kb.verifies),
                u(kb.invalidations));
    std::printf(
        "g_dirty_ram_blocks_run=%llu\ng_dirty_ram_insns_run=%llu\n"
        "g_dirty_ram_guard_yields=%llu\ng_dirty_ram_native_handoffs=%llu\n"
        "g_text_native_blocked=%llu\ng_text_exact_mismatches=%llu\n",
        u(g_dirty_ram.process.g_dirty_ram_blocks_run), u(g_dirty_ram.process.g_dirty_ram_insns_run),
        u(g_dirty_ram.process.g_dirty_ram_guard_yields),
        u(g_dirty_ram.process.g_dirty_ram_native_handoffs),
        u(g_code_tracking.g_text_native_blocked), u(g_code_tracking.g_text_exact_mismatches));
    std::printf("g_dirty_ram_last_unsupported_reason=%s\ng_dirty_ram_last_unsupported_pc=0x%08X\n",
                g_dirty_ram.process.g_dirty_ram_last_unsupported_reason,
                g_dirty_ram.process.g_dirty_ram_last_unsupported_pc);
    std::fflush(stdout);
}
