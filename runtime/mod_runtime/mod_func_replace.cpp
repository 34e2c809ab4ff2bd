// Function replacements: host callbacks that stand in for guest functions on the dispatcher's
// dirty-RAM path, without guard words or cycle charges; a callback may decline a call.
#include "psx_mod_plugin.h"

#include <cstdint>

namespace {

constexpr int kReplacementCapacity = 64;
constexpr uint32_t kKeyMask = 0x1FFFFFFC;
constexpr uint32_t kSegmentMask = 0x1FFFFFFF;

struct Replacement {
    uint32_t key = 0;
    int (*callback)(CPUState*, uint32_t) = nullptr;
};

// The function replacements installed and the depth of the one running.
struct FuncReplaceState {
    Replacement replacements[kReplacementCapacity];
    int32_t depth = 0;
};
FuncReplaceState g_func_replace{};

int find(uint32_t key) {
    for (int i = 0; i < g_psx_mod_function_replacements; ++i)
        if (g_func_replace.replacements[i].key == key) return i;
    return -1;
}

} // namespace

int psx_mod_set_function_replacement(uint32_t address, int (*callback)(CPUState*, uint32_t)) {
    if (address == 0 || (address & 3) != 0) return 0;
    const uint32_t key = address & kKeyMask;
    const int at = find(key);
    if (at >= 0) {
        if (callback != nullptr)
            g_func_replace.replacements[at].callback = callback;
        else
            g_func_replace.replacements[at] =
                g_func_replace.replacements[--g_psx_mod_function_replacements];
        return 1;
    }
    if (callback == nullptr) return 1;
    if (g_psx_mod_function_replacements == kReplacementCapacity) return 0;
    g_func_replace.replacements[g_psx_mod_function_replacements++] = Replacement{key, callback};
    return 1;
}

int psx_mod_try_function_replacement(CPUState* cpu, uint32_t address) {
    if (g_psx_mod_function_replacements == 0 || cpu == nullptr) return 0;
    // An address with bit 0 or 1 set has no key of its own, so it never matches.
    const uint32_t physical = address & kSegmentMask;
    if ((physical & 3) != 0) return 0;
    const int at = find(physical);
    if (at < 0) return 0;
    const uint32_t return_address = cpu->gpr[PSX_REG_RA];
    const int32_t depth = g_func_replace.depth++;
    struct Restore {
        int32_t depth;
        ~Restore() { g_func_replace.depth = depth; }
    } restore{depth};
    if (g_func_replace.replacements[at].callback(cpu, address) == 0) return 0;
    cpu->pc = return_address;
    return 1;
}

void psx_mod_clear_function_replacements() {
    g_psx_mod_function_replacements = 0;
}

int32_t psx_mod_function_replacement_depth() {
    return g_func_replace.depth;
}

void psx_mod_function_replacement_restore_depth(int32_t depth) {
    g_func_replace.depth = depth;
}
