/*
 * Keeps three tables keyed by id: plugin callbacks and hooks, media preparers, and built-in
 * resolvers. Registration checks the id and arguments before it changes a table, so a refused call
 * returns false and leaves no empty entry behind. Lookups treat an unknown id as having nothing:
 * null, an empty vector, or no call. Hook lists are returned as copies, so hooks registered later
 * need a new query. The C entries at the end forward to the same functions.
 */
#include "mods/mod_plugin_registry.h"

namespace FenwarpV4 {

namespace {

// Address bits kept when hooks are compared: 0x80010000 (KSEG0) and 0xA0010000 (KSEG1) both reduce
// to 0x00010000, so mirrors of one location count as the same address.
constexpr unsigned kLow29 = 0x1FFFFFFF;

std::map<std::string, RegisteredPlugin>& registered_plugins() {
    static std::map<std::string, RegisteredPlugin> table;
    return table;
}

std::map<std::string, MediaPreparer>& media_preparers() {
    static std::map<std::string, MediaPreparer> table;
    return table;
}

std::map<std::string, ModBuiltinResolverFn>& builtin_resolvers() {
    static std::map<std::string, ModBuiltinResolverFn> table;
    return table;
}

// The pointer leads into the map and stays valid while other ids are added, because std::map nodes
// do not move; clearing the table ends it.
const RegisteredPlugin* find_plugin(const std::string& id) {
    const auto found = registered_plugins().find(id);
    return found == registered_plugins().end() ? nullptr : &found->second;
}

// The member pointer picks the slot, so one id can hold one callback of each kind. A second
// callback for a filled slot is refused and the first stays.
template <typename Callback>
bool register_single(const std::string& id, Callback callback, Callback RegisteredPlugin::*slot) {
    if (!valid_mod_id(id) || !callback) return false;
    const auto found = registered_plugins().find(id);
    if (found != registered_plugins().end() && found->second.*slot) return false;
    registered_plugins()[id].*slot = callback;
    return true;
}

// An id may hook many addresses but each only once, entry hooks and filters counted together.
// Example: after 0x80010000 the same id is refused 0xA0010000, while another id may still take it.
// The stored address keeps its upper bits; masking serves the comparison only.
bool register_function_hook(const std::string& id, unsigned address, ModFunctionEntryHook hook) {
    if (!valid_mod_id(id) || (!hook.entry && !hook.filter) || address == 0) return false;
    if (const RegisteredPlugin* plugin = find_plugin(id)) {
        for (const ModFunctionEntryHook& other : plugin->function_hooks)
            if ((other.address & kLow29) == (address & kLow29)) return false;
    }
    hook.address = address;
    registered_plugins()[id].function_hooks.push_back(hook);
    return true;
}

// Word-aligned, below KSEG2, and inside the first 8 MiB of physical memory.
bool hookable_word_address(unsigned address) {
    // Example: 0x80010000 reduces to 0x00010000 and passes; 0x80800000 reduces to 0x00800000, one
    // past the limit, and fails.
    return address % 4 == 0 && address < 0xC0000000u && (address & 0x1FFFFFFCu) <= 0x7FFFFFu;
}

// The top six bits of a MIPS instruction are its opcode. Accepted are the CPU loads and stores
// plus LWC2 (0x32) and SWC2 (0x3A). Example: 0x8C820000 >> 26 is 0x23, LW, and passes; 0x27 falls
// in a gap and fails.
bool load_or_store(unsigned word) {
    const unsigned op = word >> 26;
    return (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x32 ||
           op == 0x3A;
}

} // namespace

bool mod_register_activation_plugin(const std::string& id, void (*callback)()) {
    return register_single(id, callback, &RegisteredPlugin::activation);
}

bool mod_register_session_reset_plugin(const std::string& id, void (*callback)()) {
    return register_single(id, callback, &RegisteredPlugin::session_reset);
}

bool mod_register_vblank_plugin(const std::string& id, void (*callback)()) {
    return register_single(id, callback, &RegisteredPlugin::vblank);
}

bool mod_register_pcm_plugin(const std::string& id, void (*callback)(short*, unsigned)) {
    return register_single(id, callback, &RegisteredPlugin::pcm);
}

bool mod_register_savestate_plugin(const std::string& id, void (*callback)()) {
    return register_single(id, callback, &RegisteredPlugin::savestate);
}

bool mod_register_function_entry_plugin(const std::string& id, unsigned address,
                                        void (*entry)(CPUState*, unsigned)) {
    if (!entry) return false;
    return register_function_hook(id, address, ModFunctionEntryHook{0, entry, nullptr});
}

bool mod_register_function_filter_plugin(const std::string& id, unsigned address,
                                         int (*filter)(CPUState*, unsigned)) {
    if (!filter) return false;
    return register_function_hook(id, address, ModFunctionEntryHook{0, nullptr, filter});
}

// A guest function address is unique across all ids, so the search walks the whole table. The
// reduced address must lie from 0x0F000000 to 0x0FFFFFFF, and that form is stored: 0x8F000010
// becomes 0x0F000010. The body goes into the entry field and filter stays null.
bool mod_register_guest_function_plugin(const std::string& id, unsigned address,
                                        void (*body)(CPUState*, unsigned)) {
    if (!valid_mod_id(id) || !body) return false;
    const unsigned low = address & kLow29;
    if (address > 0xBFFFFFFFu || address % 4 != 0 || low < 0x0F000000u || low > 0x0FFFFFFFu)
        return false;
    for (const auto& [other_id, plugin] : registered_plugins())
        for (const ModFunctionEntryHook& hook : plugin.guest_functions)
            if (hook.address == low) return false;
    registered_plugins()[id].guest_functions.push_back(ModFunctionEntryHook{low, body, nullptr});
    return true;
}

// Stored under the physical address, together with the word expected there. The address must be
// free of any earlier instruction or memory hook of the same id, whatever its word.
bool mod_register_instruction_plugin(const std::string& id, unsigned address, unsigned word,
                                     void (*hook)(CPUState*, unsigned)) {
    if (!valid_mod_id(id) || !hook || !hookable_word_address(address)) return false;
    const unsigned physical = address & 0x1FFFFFFCu;
    if (const RegisteredPlugin* plugin = find_plugin(id)) {
        for (const ModInstructionHook& other : plugin->instruction_hooks)
            if (other.address == physical) return false;
    }
    registered_plugins()[id].instruction_hooks.push_back(
        ModInstructionHook{physical, word, hook, nullptr});
    return true;
}

// Only load and store words qualify, as the hook receives an effective address. Memory hooks of
// one id may share an address if their words differ; the same address and word twice is refused.
bool mod_register_memory_address_plugin(const std::string& id, unsigned address, unsigned word,
                                        unsigned (*hook)(const CPUState*, unsigned, unsigned,
                                                         unsigned)) {
    if (!load_or_store(word)) return false;
    if (!valid_mod_id(id) || !hook || !hookable_word_address(address)) return false;
    const unsigned physical = address & 0x1FFFFFFCu;
    if (const RegisteredPlugin* plugin = find_plugin(id)) {
        for (const ModInstructionHook& other : plugin->instruction_hooks)
            if (other.memory && other.address == physical && other.word == word) return false;
    }
    registered_plugins()[id].instruction_hooks.push_back(
        ModInstructionHook{physical, word, nullptr, hook});
    return true;
}

// An id can be marked before or after its callbacks are registered, since operator[] creates the
// entry when it is missing.
bool mod_register_function_override_marker(const std::string& id) {
    if (!valid_mod_id(id)) return false;
    RegisteredPlugin& plugin = registered_plugins()[id];
    if (plugin.function_override) return false;
    plugin.function_override = true;
    return true;
}

// Only the primary function is required. secondary may be empty, and calling an empty
// std::function throws, so callers have to test it first.
bool mod_register_media_preparer(const std::string& id, ModMediaPreparerFn primary,
                                 ModMediaPreparerFn secondary) {
    if (!valid_mod_id(id) || !primary || media_preparers().count(id)) return false;
    media_preparers()[id] = MediaPreparer{std::move(primary), std::move(secondary)};
    return true;
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolverFn resolver) {
    if (!valid_mod_id(id) || !resolver || builtin_resolvers().count(id)) return false;
    builtin_resolvers()[id] = std::move(resolver);
    return true;
}

const MediaPreparer* mod_media_preparer(const std::string& id) {
    const auto found = media_preparers().find(id);
    return found == media_preparers().end() ? nullptr : &found->second;
}

const ModBuiltinResolverFn* mod_builtin_resolver(const std::string& id) {
    const auto found = builtin_resolvers().find(id);
    return found == builtin_resolvers().end() ? nullptr : &found->second;
}

void mod_clear_builtin_resolvers_for_tests() {
    builtin_resolvers().clear();
}

// Empties the plugin table only; media preparers and built-in resolvers stay registered.
void mod_clear_plugins_for_tests() {
    registered_plugins().clear();
}

namespace {

// function_override is not counted here. mod_plugin_registered adds it separately but the id list
// does not, so an id with only the marker never shows up in the plugin audit.
bool has_registration(const RegisteredPlugin& plugin) {
    return plugin.savestate || plugin.activation || plugin.session_reset || plugin.vblank ||
           plugin.pcm || !plugin.function_hooks.empty() || !plugin.guest_functions.empty() ||
           !plugin.instruction_hooks.empty();
}

} // namespace

bool mod_plugin_registered(const std::string& id) {
    const RegisteredPlugin* plugin = find_plugin(id);
    return plugin && (has_registration(*plugin) || plugin->function_override);
}

std::vector<std::string> mod_registered_plugin_ids() {
    std::vector<std::string> ids;
    for (const auto& [id, plugin] : registered_plugins())
        if (has_registration(plugin)) ids.push_back(id);
    return ids;
}

void (*mod_pcm_callback(const std::string& id))(short*, unsigned) {
    const RegisteredPlugin* plugin = find_plugin(id);
    return plugin ? plugin->pcm : nullptr;
}

std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id) {
    const RegisteredPlugin* plugin = find_plugin(id);
    return plugin ? plugin->function_hooks : std::vector<ModFunctionEntryHook>{};
}

std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id) {
    const RegisteredPlugin* plugin = find_plugin(id);
    return plugin ? plugin->guest_functions : std::vector<ModFunctionEntryHook>{};
}

std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id) {
    const RegisteredPlugin* plugin = find_plugin(id);
    return plugin ? plugin->instruction_hooks : std::vector<ModInstructionHook>{};
}

void mod_invoke_activation_plugin(const std::string& id) {
    const RegisteredPlugin* plugin = find_plugin(id);
    if (plugin && plugin->activation) plugin->activation();
}

void mod_invoke_vblank_plugin(const std::string& id) {
    const RegisteredPlugin* plugin = find_plugin(id);
    if (plugin && plugin->vblank) plugin->vblank();
}

void mod_invoke_savestate_plugin(const std::string& id) {
    const RegisteredPlugin* plugin = find_plugin(id);
    if (plugin && plugin->savestate) plugin->savestate();
}

// Reaches every registered plugin that has a reset, in id order and whether or not its package is
// enabled; the invoke calls above address a single id.
void mod_reset_plugin_sessions() {
    for (const auto& [id, plugin] : registered_plugins())
        if (plugin.session_reset) plugin.session_reset();
}

} // namespace FenwarpV4

namespace {

// The null test comes first because building a std::string from a null pointer is undefined. A
// null callback is left to the registrar, which refuses it. Callback is deduced from both
// arguments, so a callback that does not fit the registrar fails to compile.
template <typename Callback>
int forward_plain(const char* id, Callback callback,
                  bool (*registrar)(const std::string&, Callback)) {
    return id && registrar(std::string(id), callback) ? 1 : 0;
}

} // namespace

extern "C" {

int psx_mod_register_vblank_plugin(const char* id, void (*callback)()) {
    return forward_plain(id, callback, &FenwarpV4::mod_register_vblank_plugin);
}

int psx_mod_register_pcm_plugin(const char* id, void (*callback)(short*, unsigned)) {
    return forward_plain(id, callback, &FenwarpV4::mod_register_pcm_plugin);
}

int psx_mod_register_activation_plugin(const char* id, void (*callback)()) {
    return forward_plain(id, callback, &FenwarpV4::mod_register_activation_plugin);
}

int psx_mod_register_session_reset_plugin(const char* id, void (*callback)()) {
    return forward_plain(id, callback, &FenwarpV4::mod_register_session_reset_plugin);
}

int psx_mod_register_savestate_plugin(const char* id, void (*callback)()) {
    return forward_plain(id, callback, &FenwarpV4::mod_register_savestate_plugin);
}
}
