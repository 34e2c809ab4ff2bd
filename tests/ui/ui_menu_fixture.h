// A recording owner for menu tests: values by key, counted calls, a switchable enabled set.
#pragma once

#include "menu/runtime_ui.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// Stands in for the menu's owner by keeping all its state by item key. desc() puts `this` in
// `user`, and the static callbacks cast it back through of(), so the owner must stay at one
// address while a menu uses it.
struct FakeOwner {
    std::map<std::string, int32_t> values;
    std::set<std::string> disabled;
    std::vector<std::string> actions;
    std::vector<int> visibility;
    int sets = 0;
    int changes = 0;

    static FakeOwner& of(void* user) { return *static_cast<FakeOwner*>(user); }
    // An unset key reads as 0 and is created by operator[], so reading cannot fail here.
    static int get(void* user, const RecompRuntimeUiItem* item, int32_t* out) {
        *out = of(user).values[item->key];
        return 1;
    }
    static int set(void* user, const RecompRuntimeUiItem* item, int32_t value) {
        of(user).values[item->key] = value;
        ++of(user).sets;
        return 1;
    }
    static int action(void* user, const RecompRuntimeUiItem* item) {
        of(user).actions.push_back(item->key);
        return 1;
    }
    static int enabled(void* user, const RecompRuntimeUiItem* item) {
        return of(user).disabled.count(item->key) ? 0 : 1;
    }
    static void changed(void* user) { ++of(user).changes; }
    static void visible(void* user, int open) { of(user).visibility.push_back(open); }

    // Value-initialised, so fields not set here stay zero. The item array is only pointed to, not
    // copied.
    RecompRuntimeUiDesc desc(const RecompRuntimeUiItem* items, size_t count, uint32_t flags = 0) {
        RecompRuntimeUiDesc d{};
        d.items = items;
        d.item_count = count;
        d.user = this;
        d.get = get;
        d.set = set;
        d.action = action;
        d.enabled = enabled;
        d.changed = changed;
        d.visibility = visible;
        d.flags = flags;
        return d;
    }
};

// The key also serves as the third field, the label, and the choice list stays empty.
inline RecompRuntimeUiItem menu_item(const char* key, const char* path,
                                     uint32_t kind = kRecompRuntimeUiToggle, int32_t min = 0,
                                     int32_t max = 1, int32_t step = 1) {
    return {key, path, key, "", kind, min, max, step, nullptr, 0, nullptr};
}
