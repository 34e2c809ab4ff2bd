/*
 * Counts named diagnostic events for plugins in one mutex-guarded table, stamping each counter
 * with the VBlank of its last change. The table has a fixed capacity: known names keep counting
 * when it is full, while amounts for new names go into a shared overflow sum. Snapshots come out
 * in name order.
 */
#include "mods/api/mod_counters.h"

#include "mod_runtime/mod_call_bracket.h"

#include <map>
#include <mutex>

namespace {

struct CounterTable {
    std::mutex mutex;
    std::map<std::string, ModCounter> counters;
    // The sum of the refused amounts, not the number of refused calls: two refused adds of 5 make
    // 10.
    uint64_t overflow = 0;
};

CounterTable& table() {
    static CounterTable t;
    return t;
}

} // namespace

void psx_mod_counter_add(const char* name, uint32_t amount) {
    if (name == nullptr || name[0] == '\0') return;
    CounterTable& t = table();
    const std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.counters.find(name);
    if (it == t.counters.end()) {
        if (t.counters.size() >= kModCounterCapacity) {
            t.overflow += amount;
            return;
        }
        it = t.counters.emplace(name, ModCounter{name, 0, 0}).first;
    }
    it->second.value += amount;
    it->second.vblank = FenwarpV4::g_mod_vblanks;
}

std::vector<ModCounter> mod_counters_snapshot() {
    CounterTable& t = table();
    const std::lock_guard<std::mutex> lock(t.mutex);
    std::vector<ModCounter> out;
    for (const auto& [name, counter] : t.counters)
        out.push_back(counter);
    return out;
}

uint64_t mod_counters_overflow() {
    CounterTable& t = table();
    const std::lock_guard<std::mutex> lock(t.mutex);
    return t.overflow;
}

void mod_counters_reset() {
    CounterTable& t = table();
    const std::lock_guard<std::mutex> lock(t.mutex);
    t.counters.clear();
    t.overflow = 0;
}

// Fills at most max entries but returns the full number of counters: with 10 counters and a max of
// 4 it fills 4 and returns 10. Any of the output arrays may be null. A reset ends the life of the
// name pointers.
int psx_mod_counters_snapshot(const char** names, uint64_t* counts, uint64_t* last_vblanks, int max,
                              uint64_t* overflow) {
    CounterTable& t = table();
    const std::lock_guard<std::mutex> lock(t.mutex);
    int i = 0;
    for (const auto& [name, counter] : t.counters) {
        if (i >= max) break;
        // Map nodes never move, so the name texts stay valid while the counter exists.
        if (names != nullptr) names[i] = name.c_str();
        if (counts != nullptr) counts[i] = counter.value;
        if (last_vblanks != nullptr) last_vblanks[i] = counter.vblank;
        ++i;
    }
    if (overflow != nullptr) *overflow = t.overflow;
    return static_cast<int>(t.counters.size());
}
