// Plugin activation at session start: the plan's declared function overrides are armed, each plan
// plugin's activation callback runs inside the activation window, and the hook tables are built.
#pragma once

#include <cstdint>

#include "psx_cpu_state.h"

void mod_runtime_activate_plugins();
// The last activation's error text, or null when it had none.
const char* mod_runtime_activation_error();

// Declares a guarded override of a guest function for the plugin named before the first ":".
int psx_mod_register_function_override(const char* name, uint32_t address,
                                       int (*handler)(CPUState*), const uint32_t* guard_words,
                                       uint32_t guard_count, int credit);
int psx_mod_register_option_changed_plugin(const char* id,
                                           int (*callback)(const char* option, const char* value));

// The override wrapper: runs the handler with the plan record as the current plugin.
int invoke_package_override(CPUState* cpu, int (*handler)(CPUState*), const void* plan_record);

// Removes the package-armed overrides and marks every declared override unarmed.
void mod_runtime_disarm_overrides();

// Nothing to clear while no plugin can install guest-function replacements.
void psx_mod_clear_function_replacements();
