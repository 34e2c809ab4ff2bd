// Mod snapshot providers, guards and load observers: one block per save state holding a record
// per active provider, in id order, and the layout cookie the state header keeps.
#include "mod_runtime/mod_snapshot.h"

#include "mod_runtime/mod_runtime.h"
#include "psx_mod_plugin.h"
#include "util/util_fnv.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kRegistryCapacity = 64;
constexpr int kObserverCapacity = 64;
constexpr int kLegacyGuardCapacity = 8;
// Without the terminating zero. The id arrays hold one byte more, which is what lets strcpy follow
// a successful valid_id.
constexpr size_t kIdMax = 96;
constexpr uint32_t kMagic = 0x504E534D; // "MSNP"
constexpr uint32_t kFormatVersion = 1;
// Four little-endian words: magic, format version, record count and a zero that parse_records
// insists on.
constexpr uint32_t kHeaderBytes = 16;
// Three words: provider version, id length and data size. The id without its zero and then the
// data follow, so id "a.b" with 8 data bytes takes 12 + 3 + 8 = 23 bytes, and a block with only
// that record takes 39.
constexpr uint32_t kRecordHeaderBytes = 12;
constexpr uint64_t kBlockMax = 16u * 1024 * 1024;

// Holds one of three kinds. A provider has a version and its callbacks. A plain guard has version
// 0 and can only veto through `ready`. A legacy guard also has a version and legacy_validate, so
// that records stored under its id still load.
struct Entry {
    char id[kIdMax + 1] = {};
    uint32_t version = 0;
    PSXModSnapshotProvider callbacks{};
    int (*legacy_validate)(const uint8_t*, uint32_t) = nullptr;
    bool is_guard = false;
};

struct Observer {
    char id[kIdMax + 1] = {};
    void (*callback)(const uint8_t*, uint32_t) = nullptr;
};

// The snapshot sections mods registered and the observers of a snapshot.
struct ModSnapshotState {
    Entry registry[kRegistryCapacity];
    int registry_count = 0;
    int legacy_guards = 0;
    Observer observers[kObserverCapacity];
    int observer_count = 0;
};
ModSnapshotState g_mod_snapshot{};

// Accepts 1 to 96 characters from lower-case letters, digits, ".", "_" and "-", with no dot at
// either end. Upper case is refused, so ids cannot differ by case alone.
bool valid_id(const char* id) {
    if (id == nullptr) return false;
    const size_t n = std::strlen(id);
    if (n == 0 || n > kIdMax || id[0] == '.' || id[n - 1] == '.') return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = id[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
            return false;
    }
    return true;
}

bool active(const Entry& e) {
    return mod_runtime_snapshot_package_active(e.id) != 0;
}

bool legacy(const Entry& e) {
    return e.is_guard && e.version != 0;
}

// Keeps the registry sorted by id, which fixes the record order and the cookie whatever order mods
// register in. Returns 0 when the registry or the legacy guard share is full, or when the id is
// taken; providers and guards share one set of ids.
int insert(const Entry& entry) {
    if (g_mod_snapshot.registry_count == kRegistryCapacity) return 0;
    if (legacy(entry) && g_mod_snapshot.legacy_guards == kLegacyGuardCapacity) return 0;
    int at = 0;
    while (at < g_mod_snapshot.registry_count &&
           std::strcmp(g_mod_snapshot.registry[at].id, entry.id) < 0)
        ++at;
    if (at < g_mod_snapshot.registry_count &&
        std::strcmp(g_mod_snapshot.registry[at].id, entry.id) == 0)
        return 0;
    for (int i = g_mod_snapshot.registry_count; i > at; --i)
        g_mod_snapshot.registry[i] = g_mod_snapshot.registry[i - 1];
    g_mod_snapshot.registry[at] = entry;
    ++g_mod_snapshot.registry_count;
    if (legacy(entry)) ++g_mod_snapshot.legacy_guards;
    return 1;
}

// The cookie over the active providers plus the legacy guards whose bit is set in `mask`.
uint32_t cookie_with(uint32_t mask) {
    uint32_t h = kFnv1a32Basis;
    bool hashed = false;
    int guard_index = 0;
    for (int i = 0; i < g_mod_snapshot.registry_count; ++i) {
        const Entry& e = g_mod_snapshot.registry[i];
        bool counted = false;
        // Bit 0 belongs to the first legacy guard in id order, bit 1 to the next. The index
        // advances for each legacy guard, counted or not, so the bits stay aligned.
        if (legacy(e))
            counted = (mask >> guard_index++) & 1;
        else if (!e.is_guard)
            counted = active(e);
        if (!counted) continue;
        // The terminating zero is hashed too, which separates the id from the version bytes after
        // it.
        h = fnv1a32_bytes(h, e.id, std::strlen(e.id) + 1);
        const uint8_t version[4] = {
            static_cast<uint8_t>(e.version), static_cast<uint8_t>(e.version >> 8),
            static_cast<uint8_t>(e.version >> 16), static_cast<uint8_t>(e.version >> 24)};
        h = fnv1a32_bytes(h, version, sizeof version);
        hashed = true;
    }
    // Zero is reserved for "nothing counted", so a hash that happens to be 0 is returned as 1.
    if (!hashed) return 0;
    return h == 0 ? 1 : h;
}

// The pointers lead into the registry array. A later insert shifts entries, so they must not be
// kept across a registration.
std::vector<const Entry*> active_registrations() {
    std::vector<const Entry*> out;
    for (int i = 0; i < g_mod_snapshot.registry_count; ++i)
        if (!g_mod_snapshot.registry[i].is_guard && active(g_mod_snapshot.registry[i]))
            out.push_back(&g_mod_snapshot.registry[i]);
    return out;
}

uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

const Entry* find(const uint8_t* id, uint32_t length) {
    // The id in a block has no terminating zero, so the lengths are compared before the bytes.
    for (int i = 0; i < g_mod_snapshot.registry_count; ++i)
        if (std::strlen(g_mod_snapshot.registry[i].id) == length &&
            std::memcmp(g_mod_snapshot.registry[i].id, id, length) == 0)
            return &g_mod_snapshot.registry[i];
    return nullptr;
}

// Walks the block's records; `visit` sees each accepted record and may refuse it.
template <typename Visit> bool parse_records(const uint8_t* block, uint32_t size, Visit visit) {
    // Counted before the walk, so that the end can prove that each active provider had its record.
    const size_t providers = active_registrations().size();
    if (block == nullptr || size < kHeaderBytes || size > kBlockMax) return false;
    const uint32_t count = get32(block + 8);
    if (get32(block) != kMagic || get32(block + 4) != kFormatVersion || get32(block + 12) != 0 ||
        count < 1 || count > kRegistryCapacity || count < providers)
        return false;
    uint64_t at = kHeaderBytes;
    const Entry* previous = nullptr;
    size_t seen_providers = 0;
    for (uint32_t r = 0; r < count; ++r) {
        // `at` never exceeds `size`, so this subtraction cannot wrap. The length checks below
        // compare with the remaining bytes for the same reason, instead of adding untested values
        // to `at`.
        if (size - at < kRecordHeaderBytes) return false;
        const uint32_t version = get32(block + at);
        const uint32_t length = get32(block + at + 4);
        const uint32_t data_size = get32(block + at + 8);
        at += kRecordHeaderBytes;
        if (length < 1 || length > kIdMax || length > size - at) return false;
        const Entry* e = find(block + at, length);
        // Version 0 marks a plain guard, which never owns a record. For the rest the version must
        // match exactly.
        if (e == nullptr || e->version == 0 || e->version != version) return false;
        // Ids must rise strictly, which also rules out two records for one provider.
        if (previous != nullptr && std::strcmp(previous->id, e->id) >= 0) return false;
        // A provider's record needs its package active; a legacy guard's record is accepted either
        // way.
        if (!e->is_guard && !active(*e)) return false;
        at += length;
        if (data_size > size - at) return false;
        if (!visit(*e, block + at, data_size)) return false;
        if (!e->is_guard) ++seen_providers;
        at += data_size;
        previous = e;
    }
    // Refuses trailing bytes and missing providers. Legacy guard records are extra: with two
    // active providers, a block of three records passes if the third belongs to a legacy guard.
    return at == size && seen_providers == providers;
}

bool validate_record(const Entry& e, const uint8_t* data, uint32_t size) {
    const auto check = e.is_guard ? e.legacy_validate : e.callbacks.validate;
    return check != nullptr && check(data, size) != 0;
}

} // namespace

// `ready` is the only optional callback. The struct is copied, so the caller need not keep it, but
// the functions it points to must stay valid.
int psx_mod_register_snapshot_provider(const char* id, const PSXModSnapshotProvider* provider) {
    if (!valid_id(id) || provider == nullptr || provider->version == 0 ||
        provider->size == nullptr || provider->write == nullptr || provider->validate == nullptr ||
        provider->read == nullptr)
        return 0;
    Entry e;
    std::strcpy(e.id, id);
    e.version = provider->version;
    e.callbacks = *provider;
    return insert(e);
}

int psx_mod_register_snapshot_guard(const char* id, int (*ready)(), uint32_t legacy_version,
                                    int (*legacy_validate)(const uint8_t*, uint32_t)) {
    // A legacy version and its validator come together or not at all. `ready` may be null.
    if (!valid_id(id) || (legacy_version != 0) != (legacy_validate != nullptr)) return 0;
    Entry e;
    std::strcpy(e.id, id);
    e.version = legacy_version;
    e.callbacks.ready = ready;
    e.legacy_validate = legacy_validate;
    e.is_guard = true;
    return insert(e);
}

int psx_mod_register_snapshot_loaded_observer(const char* id,
                                              void (*callback)(const uint8_t*, uint32_t)) {
    if (!valid_id(id) || callback == nullptr || g_mod_snapshot.observer_count == kObserverCapacity)
        return 0;
    // Observers stay in registration order, which is also the order they are called in. Ids need
    // to be unique among observers only, so one may match a provider's id.
    for (int i = 0; i < g_mod_snapshot.observer_count; ++i)
        if (std::strcmp(g_mod_snapshot.observers[i].id, id) == 0) return 0;
    Observer& o = g_mod_snapshot.observers[g_mod_snapshot.observer_count++];
    std::strcpy(o.id, id);
    o.callback = callback;
    return 1;
}

// Asks active providers and guards alike and stops at the first refusal. Entries without `ready`
// count as ready.
int psx_mod_snapshot_ready() {
    for (int i = 0; i < g_mod_snapshot.registry_count; ++i) {
        const Entry& e = g_mod_snapshot.registry[i];
        if (e.callbacks.ready != nullptr && active(e) && e.callbacks.ready() == 0) return 0;
    }
    return 1;
}

uint32_t psx_mod_snapshot_layout_cookie() {
    // With mask 0 no legacy guard is counted, so a new state's cookie covers the active providers
    // alone.
    return cookie_with(0);
}

// Tries each combination of legacy guards, since a saved state may have counted some of them. Two
// guards give masks 0 to 3; the limit of eight guards keeps this to 256 hashes. With an empty
// registry only cookie 0 matches.
int psx_mod_snapshot_layout_cookie_matches(uint32_t saved) {
    if (g_mod_snapshot.registry_count == 0) return saved == 0 ? 1 : 0;
    const uint32_t masks = 1u << g_mod_snapshot.legacy_guards;
    for (uint32_t mask = 0; mask < masks; ++mask)
        if (cookie_with(mask) == saved) return 1;
    return 0;
}

// Measures all providers, allocates once, then lets each write its part. Success with a null block
// means there was nothing to store. Otherwise the caller owns the block, which comes from malloc
// and so is released with free.
int psx_mod_snapshot_capture(uint8_t** block, uint32_t* size) {
    if (block == nullptr || size == nullptr) return 0;
    *block = nullptr;
    *size = 0;
    if (g_mod_snapshot.registry_count == 0) return 1;
    if (!psx_mod_snapshot_ready()) return 0;
    const std::vector<const Entry*> providers = active_registrations();
    if (providers.empty()) return 1;
    uint64_t total = kHeaderBytes;
    std::vector<uint32_t> sizes;
    for (const Entry* e : providers) {
        sizes.push_back(e->callbacks.size());
        total += kRecordHeaderBytes + std::strlen(e->id) + sizes.back();
        // Tested after each addition in 64 bits, so the total cannot wrap and later fits the
        // 32-bit size.
        if (total > kBlockMax) return 0;
    }
    auto* out = static_cast<uint8_t*>(std::malloc(total));
    if (out == nullptr) return 0;
    const auto fail = [&] {
        std::free(out);
        return 0;
    };
    put32(out, kMagic);
    put32(out + 4, kFormatVersion);
    put32(out + 8, static_cast<uint32_t>(providers.size()));
    put32(out + 12, 0);
    uint64_t at = kHeaderBytes;
    for (size_t i = 0; i < providers.size(); ++i) {
        const Entry& e = *providers[i];
        const uint32_t n = e.callbacks.size();
        const uint32_t length = static_cast<uint32_t>(std::strlen(e.id));
        // The size is asked again just before writing. A provider whose size changed would overrun
        // the buffer or leave a gap, so the capture fails.
        if (n != sizes[i] || at + kRecordHeaderBytes + length + n > total) return fail();
        put32(out + at, e.version);
        put32(out + at + 4, length);
        put32(out + at + 8, n);
        std::memcpy(out + at + kRecordHeaderBytes, e.id, length);
        at += kRecordHeaderBytes + length;
        if (e.callbacks.write(out + at, n) == 0) return fail();
        at += n;
    }
    // A write callback may have changed which packages are active or ready. The block is kept only
    // if the same providers are still active, in the same order, and none objects.
    if (at != total || active_registrations() != providers || !psx_mod_snapshot_ready())
        return fail();
    for (size_t i = 0; i < providers.size(); ++i)
        if (providers[i]->callbacks.size() != sizes[i]) return fail();
    // The finished block goes through the same checks as a loaded one, so a state that could not
    // be read back is refused while saving.
    if (!psx_mod_snapshot_validate(out, static_cast<uint32_t>(total))) return fail();
    *block = out;
    *size = static_cast<uint32_t>(total);
    return 1;
}

int psx_mod_snapshot_validate(const uint8_t* block, uint32_t size) {
    return parse_records(block, size, validate_record) ? 1 : 0;
}

void psx_mod_snapshot_read(const uint8_t* block, uint32_t size) {
    // The records are applied only when the whole block parses.
    if (!parse_records(block, size, [](const Entry&, const uint8_t*, uint32_t) { return true; }))
        return;
    // Second walk, now with effects. Legacy guard records are passed over, as they have no reader.
    // Neither walk calls the validators; psx_mod_snapshot_validate does that.
    parse_records(block, size, [](const Entry& e, const uint8_t* data, uint32_t n) {
        if (!e.is_guard) e.callbacks.read(data, n);
        return true;
    });
}

// Runs the observers of active packages. A function registered under several ids runs once per
// load, at its first active id.
void psx_mod_snapshot_notify_loaded(const uint8_t* state, uint32_t size) {
    if (state == nullptr || size == 0) return;
    std::vector<void (*)(const uint8_t*, uint32_t)> called;
    for (int i = 0; i < g_mod_snapshot.observer_count; ++i) {
        const Observer& o = g_mod_snapshot.observers[i];
        if (mod_runtime_snapshot_package_active(o.id) == 0) continue;
        bool seen = false;
        for (auto c : called)
            seen = seen || c == o.callback;
        if (seen) continue;
        called.push_back(o.callback);
        o.callback(state, size);
    }
}

// Resetting the counts is enough: entries past them are not looked at, and later registrations
// overwrite them.
void mod_snapshot_forget_for_tests() {
    g_mod_snapshot.registry_count = 0;
    g_mod_snapshot.legacy_guards = 0;
    g_mod_snapshot.observer_count = 0;
}
