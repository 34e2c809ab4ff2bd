// Plugin activation at session start: the plan's declared function overrides are armed, each plan
// plugin's activation callback runs inside the activation window, and the hook tables are built.
#pragma once

#include <cstdint>
#include <string>

#include "psx_cpu_state.h"
#include "psx_mod_plugin.h"

void mod_runtime_activate_plugins();
// The last activation's error text, or null when it had none.
const char* mod_runtime_activation_error();

// The option-changed callback registered under the plugin id, or null.
int (*mod_option_changed_callback(const std::string& id))(const char* option, const char* value);

// The override wrapper: runs the handler with the plan record as the current plugin.
int invoke_package_override(CPUState* cpu, int (*handler)(CPUState*), const void* plan_record);

// Removes the package-armed overrides and marks every declared override unarmed.
void mod_runtime_disarm_overrides();
