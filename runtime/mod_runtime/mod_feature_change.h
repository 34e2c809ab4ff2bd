// Selection changes made while the launcher or the game runs: one change frame (the manager's
// operation, state.toml, the recorded selection file, the launcher's preview plan and the last
// error text) and the feature changes that the launcher's provider and the in-game menu make.
#pragma once

#include <functional>
#include <string>

namespace FenwarpV4 {

// Runs `operation` on the runtime's package manager, saves the selections, records the selection
// file and resolves the preview plan again (for the session's disc; empty without one). 1 with
// the last error text cleared; 0 with the operation's or the save's message as the last error.
int mod_selection_change(const std::function<bool(std::string*)>& operation);

// Enables or disables a feature (the implicit "legacy" feature stands for its whole package);
// enabling checks the feature's texture packs first.
int feature_enable_impl(const char* package, const char* feature, int enable);
// Sets a feature option (a package option for the "legacy" feature); turning "replacements" on
// validates the feature's texture packs first.
int feature_set_option_impl(const char* package, const char* feature, const char* option,
                            const char* value);

} // namespace FenwarpV4
