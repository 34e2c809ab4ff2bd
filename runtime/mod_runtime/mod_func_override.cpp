/*
 * Runs host handlers in place of guest functions, matched by physical address. The add functions
 * check their arguments and fill one shared table; the install step then hands the hook to the
 * dispatcher, or removes it when the table is empty. For a dispatched address the hook finds the
 * entry, compares its guard words with guest memory and runs the handler, whose zero result leaves
 * the call to the original. A running handler can also reach the original itself through a
 * one-shot bypass.
 */
#include "mods/api/mod_func_override.h"

#include "psx/core/psx_memory.h"
#include "psx_bios_backend.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kKseg0 = 0x80000000;
constexpr int kReturnRegister = 31;
constexpr size_t kIdBytes = 64;

struct FuncOverrideEntry {
    char id[kIdBytes] = {};
    uint32_t phys = 0;
    FuncOverrideHandler handler = nullptr;
    // Null means the handler is called directly; otherwise the wrapper receives the handler and
    // decides how to call it.
    FuncOverrideWrapper wrapper = nullptr;
    const void* wrapper_context = nullptr;
    uint64_t calls = 0;
    uint64_t guard_misses = 0;
    // The words expected at the start of the guest function; a `guard_count` of 0 means no check.
    uint32_t guard_words[kFuncOverrideMaxGuards] = {};
    uint32_t guard_count = 0;
    uint32_t package_armed = 0;
    // Cycles charged after a handled call. Both 0 and -1 charge nothing.
    int32_t credit = 0;
};

// The function overrides installed, the one running, and the one whose next entry runs the
// original.
struct FuncOverrideState {
    FuncOverrideEntry entries[kFuncOverrideCapacity];
    int count = 0;
    // Zero means that no override is running, which works because `add` refuses physical address
    // 0.
    uint32_t active_phys = 0;
    uint32_t bypass_phys = 0;
};
FuncOverrideState g_func_override{};

int hook(CPUState* cpu, uint32_t phys) {
    FuncOverrideEntry* e = nullptr;
    for (int i = 0; i < g_func_override.count && e == nullptr; ++i)
        if (g_func_override.entries[i].phys == phys) e = &g_func_override.entries[i];
    if (e == nullptr) return 0;
    // The bypass is used up on its first match, before guards and counters. If the original then
    // calls itself through the dispatcher, that inner call reaches the handler again.
    if (phys == g_func_override.bypass_phys) {
        g_func_override.bypass_phys = 0;
        return 0;
    }
    // Guards are read on every call, so other code loaded at the same address is not overridden.
    // For phys 0x00010000, guard 2 is compared with the word at 0x80010008.
    for (uint32_t j = 0; j < e->guard_count; ++j)
        if (psx_peek_word_untraced((e->phys | kKseg0) + 4 * j) != e->guard_words[j]) {
            ++e->guard_misses;
            return 0;
        }
    ++e->calls;
    // Overrides can nest: when A's handler causes B to run, A must become the active one again
    // after B returns.
    const uint32_t saved = g_func_override.active_phys;
    g_func_override.active_phys = phys;
    int result = 0;
    try {
        result = e->wrapper ? e->wrapper(cpu, e->handler, e->wrapper_context) : e->handler(cpu);
    } catch (...) {
        g_func_override.active_phys = saved;
        throw;
    }
    g_func_override.active_phys = saved;
    // A declined call costs no cycles here, but it was already counted in `calls`.
    if (result == 0) return 0;
    if (e->credit > 0) psx_advance_cycles(static_cast<uint32_t>(e->credit));
    return 1;
}

int add(const char* id, uint32_t address, FuncOverrideHandler handler, const uint32_t* guards,
        uint32_t guard_count, int credit, uint32_t package_armed, FuncOverrideWrapper wrapper,
        const void* context) {
    if (g_func_override.count >= kFuncOverrideCapacity) return kFuncOverrideFull;
    // Mirrors of one function share a key: 0x80012340 and 0xA0012340 both become 0x00012340, so
    // the second is refused as a duplicate.
    const uint32_t phys = address & kPhysicalMask;
    if (phys == 0) return kFuncOverrideBadArgument;
    for (int i = 0; i < g_func_override.count; ++i)
        if (g_func_override.entries[i].phys == phys) return kFuncOverrideDuplicate;
    FuncOverrideEntry& e = g_func_override.entries[g_func_override.count++];
    // The slot can still hold data from an entry dropped by a package reset, so it is cleared
    // before filling.
    e = FuncOverrideEntry{};
    if (id != nullptr) {
        // The id is cut to 63 bytes, and the zeroed array supplies its terminator.
        const size_t n = std::min(std::strlen(id), kIdBytes - 1);
        std::memcpy(e.id, id, n);
    }
    e.phys = phys;
    e.handler = handler;
    e.wrapper = wrapper;
    e.wrapper_context = context;
    if (guard_count > 0) std::copy(guards, guards + guard_count, e.guard_words);
    e.guard_count = guard_count;
    e.package_armed = package_armed;
    e.credit = credit;
    return kFuncOverrideAdded;
}

bool package_arguments_ok(FuncOverrideHandler handler, const uint32_t* guards, uint32_t guard_count,
                          int credit) {
    return guard_count <= kFuncOverrideMaxGuards && (guards != nullptr || guard_count == 0) &&
           handler != nullptr && credit >= -1;
}

} // namespace

int func_override_add(const char* id, uint32_t address, FuncOverrideHandler handler, int credit) {
    if (handler == nullptr || credit < -1) return kFuncOverrideBadArgument;
    return add(id, address, handler, nullptr, 0, credit, 0, nullptr, nullptr);
}

int func_override_add_guarded(const char* id, uint32_t address, FuncOverrideHandler handler,
                              const uint32_t* guards, uint32_t guard_count, int credit) {
    // This variant insists on at least one guard; the package variants also accept none.
    if (guard_count == 0 || !package_arguments_ok(handler, guards, guard_count, credit))
        return kFuncOverrideBadArgument;
    return add(id, address, handler, guards, guard_count, credit, 0, nullptr, nullptr);
}

int func_override_add_package(const char* id, uint32_t address, FuncOverrideHandler handler,
                              const uint32_t* guards, uint32_t guard_count, int credit) {
    if (!package_arguments_ok(handler, guards, guard_count, credit))
        return kFuncOverrideBadArgument;
    return add(id, address, handler, guards, guard_count, credit, 1, nullptr, nullptr);
}

int func_override_add_package_scoped(const char* id, uint32_t address, FuncOverrideHandler handler,
                                     const uint32_t* guards, uint32_t guard_count, int credit,
                                     FuncOverrideWrapper wrapper, const void* context) {
    if (!package_arguments_ok(handler, guards, guard_count, credit) || wrapper == nullptr ||
        context == nullptr)
        return kFuncOverrideBadArgument;
    // The entry stores the context pointer itself, so the object must outlive the entry.
    return add(id, address, handler, guards, guard_count, credit, 1, wrapper, context);
}

void func_override_install() {
    // The first addition has no effect until this runs. Once the hook is set, it reads the table
    // live and sees later additions too.
    g_psx_func_override_hook = g_func_override.count > 0 ? &hook : nullptr;
}

int func_override_reset_package_armed() {
    int kept = 0;
    // Kept entries slide down in order, never past the read position: plain, package, plain leaves
    // two entries and removes one.
    for (int i = 0; i < g_func_override.count; ++i)
        if (!g_func_override.entries[i].package_armed)
            g_func_override.entries[kept++] = g_func_override.entries[i];
    const int removed = g_func_override.count - kept;
    g_func_override.count = kept;
    // Either address may name a removed entry, and the table may now be empty, so both are cleared
    // and the hook is set again.
    if (removed > 0) {
        g_func_override.active_phys = 0;
        g_func_override.bypass_phys = 0;
        func_override_install();
    }
    return removed;
}

int func_override_active() {
    return g_func_override.active_phys != 0 ? 1 : 0;
}

void func_override_call_original(CPUState* cpu) {
    const uint32_t active = g_func_override.active_phys;
    if (active == 0) return;
    // Saving the outer bypass keeps nested calls apart; restoring it also drops this one if the
    // dispatch never used it.
    const uint32_t saved_bypass = g_func_override.bypass_phys;
    g_func_override.bypass_phys = active;
    // The guest function may overwrite the return register, which the handler's own caller still
    // needs afterwards.
    const uint32_t ra = cpu->gpr[kReturnRegister];
    psx_dispatch_call(cpu, active | kKseg0, ra);
    cpu->gpr[kReturnRegister] = ra;
    g_func_override.bypass_phys = saved_bypass;
}

void func_override_guest_call(CPUState* cpu, unsigned target, unsigned return_address) {
    const uint32_t ra = cpu->gpr[kReturnRegister];
    // The callee finds its return address in this register, so it must be set before the dispatch
    // and put back after it.
    cpu->gpr[kReturnRegister] = return_address;
    psx_dispatch_call(cpu, target, return_address);
    cpu->gpr[kReturnRegister] = ra;
}

int func_override_count() {
    return g_func_override.count;
}

int func_override_get(int index, char* id, size_t id_size, uint32_t* phys, uint64_t* calls) {
    return func_override_get_ex(index, id, id_size, phys, calls, nullptr, nullptr, nullptr);
}

int func_override_get_ex(int index, char* id, size_t id_size, uint32_t* phys, uint64_t* calls,
                         uint64_t* guard_misses, uint32_t* guard_count, int32_t* credit) {
    if (index < 0 || index >= g_func_override.count) return 0;
    const FuncOverrideEntry& e = g_func_override.entries[index];
    if (id != nullptr && id_size > 0) {
        // A short buffer gets a cut but terminated id: with `id_size` 4, "abcdef" becomes "abc".
        const size_t n = std::min(std::strlen(e.id), id_size - 1);
        std::memcpy(id, e.id, n);
        id[n] = '\0';
    }
    if (phys) *phys = e.phys;
    if (calls) *calls = e.calls;
    if (guard_misses) *guard_misses = e.guard_misses;
    if (guard_count) *guard_count = e.guard_count;
    if (credit) *credit = e.credit;
    return 1;
}
