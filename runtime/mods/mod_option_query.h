// Option values and resource paths of the committed plan, as plugins read them.
#pragma once

#include <cstdint>

// The live value of the option, else its effective value under the committed plan; 1 when it is
// non-empty and fits the buffer (copied with its NUL), else 0 with the buffer empty.
int psx_mod_option_value(const char* package, const char* feature, const char* option, char* buffer,
                         uint32_t size);
// The same for the package and feature of the plugin the runtime is calling.
int psx_mod_current_option_value(const char* option, char* buffer, int size);
// The path of the calling plugin's resource with that id.
int psx_mod_current_resource_path(const char* resource, char* buffer, uint32_t size);
// Configures the HD texture pack from the calling plugin's resource.
int psx_mod_set_hd_texture_pack(const char* resource, int replacements, int dump);
// Writes the runtime manager's selections to state.toml; 1 when written.
int psx_mod_save_selection();
