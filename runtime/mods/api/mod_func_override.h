// Function overrides: host handlers that replace guest functions at dispatch. At most one per
// physical address, 128 in all; package-armed entries are replaced at every plugin activation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu_state.h"

using FuncOverrideHandler = int (*)(CPUState*);
using FuncOverrideWrapper = int (*)(CPUState*, FuncOverrideHandler, const void*);

// Read by the dispatcher and the interpreter for every call target: null while no override is
// installed.
using PsxDispatchHookFn = int (*)(CPUState* ctx, uint32_t physical);
extern PsxDispatchHookFn g_psx_func_override_hook;

constexpr int kFuncOverrideCapacity = 128;
constexpr uint32_t kFuncOverrideMaxGuards = 4;

// Results of the adders.
enum FuncOverrideResult : int {
    kFuncOverrideAdded = 0,
    kFuncOverrideFull = 1,
    kFuncOverrideBadArgument = 2,
    kFuncOverrideDuplicate = 3,
};

int func_override_add(const char* id, uint32_t address, FuncOverrideHandler handler, int credit);
int func_override_add_guarded(const char* id, uint32_t address, FuncOverrideHandler handler,
                              const uint32_t* guards, uint32_t guard_count, int credit);
int func_override_add_package(const char* id, uint32_t address, FuncOverrideHandler handler,
                              const uint32_t* guards, uint32_t guard_count, int credit);
int func_override_add_package_scoped(const char* id, uint32_t address, FuncOverrideHandler handler,
                                     const uint32_t* guards, uint32_t guard_count, int credit,
                                     FuncOverrideWrapper wrapper, const void* context);
// Points the dispatcher's hook at the table when it holds an entry, else clears it.
void func_override_install();
int func_override_reset_package_armed();
int func_override_active();
void func_override_call_original(CPUState* cpu);
void func_override_guest_call(CPUState* cpu, unsigned target, unsigned return_address);
int func_override_count();
int func_override_get(int index, char* id, size_t id_size, uint32_t* phys, uint64_t* calls);
int func_override_get_ex(int index, char* id, size_t id_size, uint32_t* phys, uint64_t* calls,
                         uint64_t* guard_misses, uint32_t* guard_count, int32_t* credit);
