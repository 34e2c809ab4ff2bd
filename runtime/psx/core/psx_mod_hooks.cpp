// The mod runtime's flags and hook slots that the dispatcher, the interpreter and the code
// tracking read on every call target, and the slot of the runtime's entries the console calls:
// the console's, so they exist in a program without the mod runtime, which sets them while mods
// are active.
#include "mods/api/mod_func_override.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"

#include <cstring>

int32_t g_psx_mod_function_entry_hooks = 0;
int32_t g_psx_mod_guest_functions = 0;
int32_t g_psx_mod_instruction_hooks = 0;
int32_t g_psx_mod_function_replacements = 0;
uint32_t g_mod_dispatch_trigger = 0;
PsxDispatchHookFn g_psx_func_override_hook = nullptr;

namespace {

constexpr int kNoCommand = -1;

void no_plugins() {}
void no_trigger(uint32_t) {}
// The record is zeroed rather than left alone, so a caller that keeps it holds defined bytes. A
// null record is accepted.
void empty_context(void* record32) {
    if (record32 != nullptr) std::memset(record32, 0, kModContextBytes);
}
void no_context(const void*) {}
// The two int outputs stay unwritten, so they may be read only after a non-null result.
const uint16_t* no_bank(uint32_t, int*, int*) {
    return nullptr;
}
int no_batch(int, int, int) {
    return 0;
}
uint32_t no_packet_bank(uint32_t, const uint32_t*, int) {
    return 0;
}
int no_precision(uint32_t, float*, float*) {
    return 0;
}
int none() {
    return 0;
}
int no_override(int, char*, size_t, uint32_t*, uint64_t*, uint64_t*, uint32_t*, int32_t*) {
    return 0;
}
// A count of 0 tells the caller to read no names or values, and those arrays stay untouched. The
// overflow total is a separate output, so it is set to 0 when asked for.
int no_counters(const char**, uint64_t*, uint64_t*, int, uint64_t* overflow) {
    if (overflow != nullptr) *overflow = 0;
    return 0;
}
// The reply becomes an empty string when it has room for one byte, so printing it after a failure
// still finds a terminator.
int no_command(const char*, const char*, char* reply, int reply_size) {
    if (reply != nullptr && reply_size > 0) reply[0] = '\0';
    return kNoCommand;
}

// One function fills three slots of kNoMods: function_entry, dispatch_guest_function and
// try_function_replacement.
int no_entry(CPUState*, uint32_t) {
    return 0;
}
void no_instruction(CPUState*, uint32_t, uint32_t) {}
// The last argument comes back unchanged, so an access made through this slot goes to the address
// it was given.
uint32_t same_address(const CPUState*, uint32_t, uint32_t, uint32_t address) {
    return address;
}
void no_counter(const char*, uint32_t) {}
std::string no_plan() {
    return {};
}
void no_scope() {}
int no_extent(const char*, uint32_t*, uint32_t*) {
    return 0;
}
// Apart from the error text nothing is written: the byte vector and both number outputs keep what
// the caller put there.
bool no_disc_layer(const std::string&, uint32_t, std::vector<uint8_t>&, uint32_t*, uint32_t*,
                   std::string* error) {
    if (error != nullptr) *error = "no mod runtime to read the disc";
    return false;
}

// Designated initialisers must follow the member order of ModRuntimeHooks. A new slot needs an
// entry here too, because a plain function pointer left out would be null.
constexpr ModRuntimeHooks kNoMods = {
    .on_vblank = no_plugins,
    .on_trigger_dispatch = no_trigger,
    .context_save = empty_context,
    .context_restore = no_context,
    .texture_bank_pixels = no_bank,
    .texture_bank_batchable = no_batch,
    .texture_packet_bank = no_packet_bank,
    .texture_packet_precision = no_precision,
    .netplay_is_active = none,
    .netplay_requires_texture_banks = none,
    .func_override_count = none,
    .func_override_get_ex = no_override,
    .counters_snapshot = no_counters,
    .run_command = no_command,
    .function_entry = no_entry,
    .dispatch_guest_function = no_entry,
    .instruction = no_instruction,
    .memory_address = same_address,
    .try_function_replacement = no_entry,
    .function_entry_active = none,
    .host_output_scope = none,
    .read_byte = psx_read_byte,
    .counter_add = no_counter,
    .fingerprint = no_plan,
    .disc_read_scope_open = no_scope,
    .disc_read_scope_close = no_scope,
    .disc_file_extent = no_extent,
    .read_disc_file_sectors = no_disc_layer,
};

} // namespace

// Constant initialisation puts kNoMods in place before any constructor of a static object runs, so
// even the earliest call finds a filled table.
constinit HookSlot<ModRuntimeHooks> g_mod_hooks_slot{kNoMods};

void mod_hooks_set(const ModRuntimeHooks* hooks) {
    g_mod_hooks_slot.install(hooks);
}
