// Hook dispatch for guest execution: function entries on the dispatcher's RAM path, calls into the
// guest-function window, interpreted instructions and the addresses of interpreted loads and
// stores; the session tables behind them, the game's own netplay entry hooks, and the PCM mixer.
#include "mod_runtime/mod_call_bracket.h"
#include "mod_runtime/mod_hook_tables.h"
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/api/mod_func_override.h"
#include "mods/mod_plugin_registry.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_memory.h"
#include "psx/ports/psx_netplay.h"
#include "psx/spu/spu_rings.h"
#include "psx/trace/debug_crash.h"
#include "psx_mod_plugin.h"
#include "renderpass/api/render_pass.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace FenwarpV4 {

namespace {

// Drops the segment bits, so a hook at 0x80010000 also matches execution through 0xA0010000; both
// become 0x00010000. Table keys and lookups must both be masked.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kLastGuestAddress = 0xBFFFFFFF;
constexpr uint32_t kAlignmentBits = 3;
constexpr const char* kBadAlignmentCounter = "mod.memory_address.bad_alignment";
constexpr size_t kFatalMessageBytes = 192;

// One hook at a physical address. entry runs first and filter second; a nonzero filter answer
// means the guest function is already done. owner points into the plan, so the plan must outlive
// the tables; it is null for the game's own netplay hooks.
struct ActiveFunctionEntryHook {
    uint32_t address = 0;
    void (*entry)(CPUState*, uint32_t) = nullptr;
    int (*filter)(CPUState*, uint32_t) = nullptr;
    const ModResolution::Plugin* owner = nullptr;
};

// Bound to a physical pc and to the exact instruction word expected there. instruction and memory
// serve different dispatchers, and each dispatcher skips a record whose pointer for it is null.
struct ActiveInstructionHook {
    uint32_t pc = 0;
    uint32_t word = 0;
    void (*instruction)(CPUState*, uint32_t) = nullptr;
    const ModResolution::Plugin* owner = nullptr;
    uint32_t (*memory)(const CPUState*, uint32_t, uint32_t, uint32_t) = nullptr;
};

struct ActivePCMHook {
    void (*callback)(short*, unsigned) = nullptr;
    const ModResolution::Plugin* owner = nullptr;
};

// The first three vectors must be sorted by address or pc before dispatch, because range_at
// searches them by halves. pcm stays in plan order and is walked from front to back.
struct HookTables {
    std::vector<ActiveFunctionEntryHook> entries;
    std::vector<ActiveFunctionEntryHook> guest_functions;
    std::vector<ActiveInstructionHook> instructions;
    std::vector<ActivePCMHook> pcm;
};

HookTables& tables() {
    static HookTables t;
    return t;
}

// Kept apart from HookTables, so clear_function_entry_hooks does not remove what the game
// registered.
std::vector<ActiveFunctionEntryHook>& game_netplay_entry_hooks() {
    static std::vector<ActiveFunctionEntryHook> hooks;
    return hooks;
}

// The count is the quick gate in psx_mod_function_entry and covers both tables. It must be
// refreshed after a change to either, or new hooks would stay silent behind a count of 0.
void update_function_entry_count() {
    g_psx_mod_function_entry_hooks =
        static_cast<int32_t>(tables().entries.size() + game_netplay_entry_hooks().size());
}

bool offline_probe() {
    return fenwarp_switch::PSX_GAME_FILTER_OFFLINE_PROBE();
}

// Own-features netplay plans run guest-side hooks only inside a local-view scope.
bool restricted() {
    return runtime_mods().own_view_plan && render_pass_answers().local_view_scope() == 0;
}

// Finds the half-open range of records whose key equals physical: a binary search for the first,
// then a walk over its equals. Keys 0x100, 0x200, 0x200, 0x300 searched for 0x200 give positions 1
// up to, not including, 3. Without a match both ends are equal. The iterators point into the
// vector, so the table must not grow or be rebuilt while a caller walks the range.
template <typename Record, typename Key>
auto range_at(std::vector<Record>& table, uint32_t physical, Key key) {
    const auto first =
        std::lower_bound(table.begin(), table.end(), physical,
                         [&](const Record& r, uint32_t address) { return r.*key < address; });
    auto last = first;
    while (last != table.end() && (*last).*key == physical)
        ++last;
    return std::make_pair(first, last);
}

// Makes the guest function look as if it had returned: execution goes on at the return address and
// the 1 tells the caller to skip the body. Result registers are the hook's own business.
int complete(CPUState* cpu) {
    cpu->pc = cpu->gpr[PSX_REG_RA];
    return 1;
}

// Runs the game's hooks only during netplay or under the offline probe. The first filter that
// answers nonzero completes the function, and later hooks at the address are not reached.
int game_netplay_entry(CPUState* cpu, uint32_t address) {
    std::vector<ActiveFunctionEntryHook>& hooks = game_netplay_entry_hooks();
    if (hooks.empty() || (!psx_netplay_active() && !offline_probe())) return 0;
    auto [first, last] =
        range_at(hooks, address & kPhysicalMask, &ActiveFunctionEntryHook::address);
    for (auto it = first; it != last; ++it) {
        if (it->entry) it->entry(cpu, address);
        if (it->filter && it->filter(cpu, address) != 0) return complete(cpu);
    }
    return 0;
}

// The scratch CPU of host-output hooks reads by peeking and drops every store.
uint32_t ho_peek_word(uint32_t address) {
    uint32_t word = 0;
    // Reads the aligned word that holds the address; a failed peek reads as 0. The half and byte
    // readers are built on this one.
    return psx_peek_word(address & ~3u, &word) ? word : 0;
}
uint32_t ho_peek_half(uint32_t address) {
    // Guest memory is little-endian, so the upper half sits at offset 2: with the word 0x11223344,
    // an address ending in 2 shifts by 16 and gives 0x1122. The byte reader works alike, and
    // offset 1 gives 0x33.
    return (ho_peek_word(address) >> (8 * (address & 2))) & 0xFFFF;
}
uint32_t ho_peek_byte(uint32_t address) {
    return (ho_peek_word(address) >> (8 * (address & 3))) & 0xFF;
}
void ho_drop(uint32_t, uint32_t) {}

// Stands in for the normal hook walk while guest-side hooks are restricted. Only entry hooks of
// plugins marked netplay_host_output run; filters are passed over, and nothing here can complete
// the guest function.
void host_output_entry(CPUState* cpu, uint32_t address) {
    auto [first, last] =
        range_at(tables().entries, address & kPhysicalMask, &ActiveFunctionEntryHook::address);
    for (auto it = first; it != last; ++it) {
        if (it->owner == nullptr || !it->owner->netplay_host_output || !it->entry) continue;
        // A fresh copy for each hook, so register changes reach neither the real CPU nor the next
        // hook.
        CPUState scratch = *cpu;
        scratch.read32 = ho_peek_word;
        scratch.read16 = ho_peek_half;
        scratch.read8 = ho_peek_byte;
        scratch.write32 = ho_drop;
        scratch.write16 = ho_drop;
        scratch.write8 = ho_drop;
        // Raises the host-output depth while the hook runs, which makes psx_mod_finish_function
        // refuse under an own-view plan. The destructor puts back the saved value.
        struct Depth {
            int32_t saved = mod_host_output_depth()++;
            ~Depth() { mod_host_output_depth() = saved; }
        } depth;
        with_plugin(it->owner, &scratch, [&] {
            it->entry(&scratch, address);
            // Drops a finished mark, so that it cannot be taken for a completed guest call later.
            mod_call_finished() = 0;
        });
    }
}

// Calls the plugins in plan order on one shared buffer, so each works on the samples as the one
// before left them.
void mix_plugin_pcm(int16_t* samples, int frames) {
    for (const ActivePCMHook& hook : tables().pcm)
        with_plugin(hook.owner, nullptr,
                    [&] { hook.callback(samples, static_cast<unsigned>(frames)); });
}

} // namespace

void clear_function_entry_hooks() {
    // The overlay is detached before the tables are emptied, because mix_plugin_pcm walks the pcm
    // table.
    spu_set_pcm_overlay(nullptr);
    tables() = HookTables{};
    // This may leave a count above 0, since the game's netplay hooks survive the clearing.
    update_function_entry_count();
    g_psx_mod_guest_functions = 0;
    g_psx_mod_instruction_hooks = 0;
}

// Appends the hooks of each plan plugin to the tables, then sorts and publishes the counts. It
// does not empty the tables itself, so clear_function_entry_hooks has to come first or hooks would
// be listed twice. Records keep pointers to the plan's plugins, so the plan must stay in place
// until the next clearing.
void build_function_entry_hooks(const ModResolution& plan) {
    HookTables& t = tables();
    for (const ModResolution::Plugin& plugin : plan.plugins) {
        for (const ModFunctionEntryHook& hook : mod_function_entry_hooks(plugin.id))
            t.entries.push_back({hook.address & kPhysicalMask, hook.entry, hook.filter, &plugin});
        for (const ModFunctionEntryHook& hook : mod_guest_functions(plugin.id))
            t.guest_functions.push_back(
                {hook.address & kPhysicalMask, hook.entry, nullptr, &plugin});
        for (const ModInstructionHook& hook : mod_instruction_hooks(plugin.id))
            t.instructions.push_back(
                {hook.address & kPhysicalMask, hook.word, hook.instruction, &plugin, hook.memory});
        if (auto pcm = mod_pcm_callback(plugin.id)) t.pcm.push_back({pcm, &plugin});
    }
    const auto by_address = [](const auto& a, const auto& b) { return a.address < b.address; };
    // A stable sort, so hooks of several plugins at one address run in plan order.
    std::stable_sort(t.entries.begin(), t.entries.end(), by_address);
    std::sort(t.guest_functions.begin(), t.guest_functions.end(), by_address);
    std::stable_sort(t.instructions.begin(), t.instructions.end(),
                     [](const auto& a, const auto& b) { return a.pc < b.pc; });
    update_function_entry_count();
    g_psx_mod_guest_functions = static_cast<int32_t>(t.guest_functions.size());
    g_psx_mod_instruction_hooks = static_cast<int32_t>(t.instructions.size());
    // Installed only once the pcm table is complete, and not at all when no plugin mixes sound.
    if (!t.pcm.empty()) spu_set_pcm_overlay(&mix_plugin_pcm);
}

} // namespace FenwarpV4

using namespace FenwarpV4;

// Called at a guest function's entry; 1 means the function is complete and its body must be
// skipped. The first hook that completes it ends the walk, so later plugins and the game's netplay
// hooks do not run. In the restricted case only host-output hooks run, and the game's hooks still
// follow.
int psx_mod_function_entry(CPUState* cpu, uint32_t address) {
    if (cpu == nullptr || g_psx_mod_function_entry_hooks == 0) return 0;
    if (!restricted()) {
        auto [first, last] =
            range_at(tables().entries, address & kPhysicalMask, &ActiveFunctionEntryHook::address);
        for (auto it = first; it != last; ++it) {
            const bool completed = with_plugin(it->owner, cpu, [&] {
                ++mod_function_entry_depth();
                bool done = false;
                if (it->entry) {
                    it->entry(cpu, address);
                    // The mark is set when the entry hook called psx_mod_finish_function; the
                    // record's own filter is then skipped as well.
                    done = mod_call_finished() != 0;
                }
                if (!done && it->filter) done = it->filter(cpu, address) != 0;
                return done;
            });
            if (completed) return complete(cpu);
        }
    } else {
        host_output_entry(cpu, address);
    }
    return game_netplay_entry(cpu, address);
}

// Tells whether a hook is registered at the address, without running one or asking whether hooks
// are restricted now. A game netplay hook counts only under the conditions in which
// game_netplay_entry would run it.
int psx_mod_function_entry_has_hook(uint32_t address) {
    if (g_psx_mod_function_entry_hooks == 0) return 0;
    const uint32_t physical = address & kPhysicalMask;
    auto [first, last] = range_at(tables().entries, physical, &ActiveFunctionEntryHook::address);
    if (first != last) return 1;
    auto [gfirst, glast] =
        range_at(game_netplay_entry_hooks(), physical, &ActiveFunctionEntryHook::address);
    if (gfirst == glast) return 0;
    return psx_netplay_active() || offline_probe() ? 1 : 0;
}

// Lets a running entry hook declare the guest function done. Only a mark is set; pc moves later,
// when psx_mod_function_entry sees the mark after the hook returns. The CPU must be the one the
// current plugin was called with, so the scratch copy of another call is refused.
int psx_mod_finish_function(CPUState* cpu) {
    if (mod_host_output_depth() > 0 && runtime_mods().own_view_plan) return 0;
    const RuntimeMods& rt = runtime_mods();
    if (cpu == nullptr || cpu != rt.current_cpu || rt.current_plugin == nullptr) return 0;
    mod_call_finished() = 1;
    return 1;
}

// Replaces a whole guest function by a plugin's handler. Only the first record at the address
// runs, and the call then counts as returned whatever the handler did.
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address) {
    if (address > kLastGuestAddress || cpu == nullptr || g_psx_mod_guest_functions == 0 ||
        restricted())
        return 0;
    auto [first, last] = range_at(tables().guest_functions, address & kPhysicalMask,
                                  &ActiveFunctionEntryHook::address);
    if (first == last) return 0;
    // The iterator is copied into hook because a lambda cannot capture a structured binding before
    // C++20.
    with_plugin(first->owner, cpu, [&, hook = first] { hook->entry(cpu, address); });
    return complete(cpu);
}

void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t instruction) {
    if (pc > kLastGuestAddress || cpu == nullptr || g_psx_mod_instruction_hooks == 0 ||
        restricted())
        return;
    auto [first, last] =
        range_at(tables().instructions, pc & kPhysicalMask, &ActiveInstructionHook::pc);
    for (auto it = first; it != last; ++it) {
        // The hook's word must match both the instruction being executed and the word now in guest
        // memory, so code that was overlaid or patched does not trigger it. Memory is read again
        // for each hook, since an earlier one may have changed it.
        if (!it->instruction || it->word != instruction || psx_mod_read_word(pc) != instruction)
            continue;
        const uint32_t resume = cpu->pc;
        with_plugin(it->owner, nullptr, [&] { it->instruction(cpu, pc); });
        // Instruction hooks may change registers and memory, never control flow.
        if (cpu->pc != resume) {
            char message[kFatalMessageBytes];
            std::snprintf(message, sizeof message,
                          "mod instruction hook of %s changed the resume PC at 0x%08X",
                          it->owner != nullptr ? it->owner->id.c_str() : "", pc);
            psx_fatal_halt(message);
        }
        // Register 0 is fixed at zero on this CPU, so a value a hook stored there must not last.
        cpu->gpr[0] = 0;
    }
}

// Lets hooks redirect the address of an interpreted load or store. They form a chain: each gets
// the address as the one before left it, and without a matching hook the address comes back
// unchanged.
uint32_t psx_mod_memory_address(const CPUState* cpu, uint32_t pc, uint32_t instruction,
                                uint32_t address) {
    if (pc > kLastGuestAddress || cpu == nullptr || g_psx_mod_instruction_hooks == 0 ||
        restricted())
        return address;
    auto [first, last] =
        range_at(tables().instructions, pc & kPhysicalMask, &ActiveInstructionHook::pc);
    for (auto it = first; it != last; ++it) {
        if (!it->memory || it->word != instruction || psx_mod_read_word(pc) != instruction)
            continue;
        const uint32_t result = with_plugin(
            it->owner, nullptr, [&] { return it->memory(cpu, pc, instruction, address); });
        // The low two bits must stay the same so the access keeps its alignment. From 0x80010002 a
        // move to 0x80020006 is taken; a move to 0x80020004 is dropped and counted, and the chain
        // goes on with the old address.
        if ((result & kAlignmentBits) == (address & kAlignmentBits))
            address = result;
        else
            psx_mod_counter_add(kBadAlignmentCounter, 1);
    }
    return address;
}

int psx_mod_function_entry_active() {
    return mod_function_entry_depth() != 0 || func_override_active() != 0 ||
                   psx_mod_function_replacement_depth() != 0
               ? 1
               : 0;
}

namespace {

// Adds a hook to the game's table and keeps it sorted for range_at. Registering the same address
// and callbacks again returns 1 without a second record, so the hook does not run twice. Hooks
// sharing an address keep their order of registration.
int register_game_netplay_hook(uint32_t address, void (*entry)(CPUState*, uint32_t),
                               int (*filter)(CPUState*, uint32_t)) {
    if (address == 0 || (entry == nullptr && filter == nullptr)) return 0;
    const uint32_t physical = address & kPhysicalMask;
    std::vector<ActiveFunctionEntryHook>& hooks = game_netplay_entry_hooks();
    for (const ActiveFunctionEntryHook& h : hooks)
        if (h.address == physical && h.entry == entry && h.filter == filter) return 1;
    hooks.push_back({physical, entry, filter, nullptr});
    std::stable_sort(hooks.begin(), hooks.end(),
                     [](const auto& a, const auto& b) { return a.address < b.address; });
    update_function_entry_count();
    return 1;
}

} // namespace

int psx_game_register_netplay_function_entry(uint32_t address, void (*entry)(CPUState*, uint32_t)) {
    return entry == nullptr ? 0 : register_game_netplay_hook(address, entry, nullptr);
}

int psx_game_register_netplay_function_filter(uint32_t address,
                                              int (*filter)(CPUState*, uint32_t)) {
    return filter == nullptr ? 0 : register_game_netplay_hook(address, nullptr, filter);
}

// Hands the hook to the plugin registry under the plugin's id. The live tables are not touched
// here; they are filled from registered hooks when build_function_entry_hooks runs.
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address,
                                           void (*entry)(CPUState*, uint32_t)) {
    if (id == nullptr || address == 0 || entry == nullptr) return 0;
    return mod_register_function_entry_plugin(id, address, entry) ? 1 : 0;
}

int psx_mod_register_function_filter_plugin(const char* id, uint32_t address,
                                            int (*filter)(CPUState*, uint32_t)) {
    if (id == nullptr || address == 0 || filter == nullptr) return 0;
    return mod_register_function_filter_plugin(id, address, filter) ? 1 : 0;
}

int psx_mod_register_guest_function_plugin(const char* id, uint32_t address,
                                           void (*handler)(CPUState*, uint32_t)) {
    if (id == nullptr) return 0;
    return mod_register_guest_function_plugin(id, address, handler) ? 1 : 0;
}

int psx_mod_register_instruction_plugin(const char* id, uint32_t pc, uint32_t word,
                                        void (*hook)(CPUState*, uint32_t)) {
    if (id == nullptr) return 0;
    return mod_register_instruction_plugin(id, pc, word, hook) ? 1 : 0;
}

int psx_mod_register_memory_address_plugin(const char* id, uint32_t pc, uint32_t word,
                                           uint32_t (*hook)(const CPUState*, uint32_t, uint32_t,
                                                            uint32_t)) {
    if (id == nullptr) return 0;
    return mod_register_memory_address_plugin(id, pc, word, hook) ? 1 : 0;
}
