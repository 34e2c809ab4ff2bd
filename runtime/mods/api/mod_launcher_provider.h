// The launcher's mod provider: one process-wide table of plain functions over the mod runtime
// (see launcher/launcher_mod_provider.h for its slots and records). It takes no lock: every slot
// must be called from one thread at a time.
#pragma once

namespace FenwarpV4 {

// The table (a `RecompLauncherCModProvider`), with the quick-list slot stored on every call.
const void* mod_runtime_launcher_provider();
// Whether the launcher hides the packages' hidden features (the table's first 32-bit value).
void mod_runtime_set_hide_hidden_features(bool hide);

} // namespace FenwarpV4
