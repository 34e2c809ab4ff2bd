// The launcher provider's quick-list entry: shows or hides one feature in the quick list.
#pragma once

// 1 when stored (state.toml saved); 0 when a text is missing (last error unchanged) or the manager
// refused (its message becomes the runtime's last error).
int provider_feature_set_quick(void* context, const char* package_id, const char* feature_id,
                               int visible);
