// The fake launcher's view of the game description's code-generation block: its fields as
// "in <field>=<value>" lines, and calls of its callbacks.
#pragma once

#include "config/config_launcher_records.h"

#include <string>
#include <vector>

void fake_codegen_print_inputs(const RecompLauncherCGameInfo& info);
// Runs `call <what> <args>` when `what` is a code-generation callback; false otherwise.
bool fake_codegen_call(const std::string& what, const std::vector<std::string>& args,
                       const RecompLauncherCGameInfo& info);
