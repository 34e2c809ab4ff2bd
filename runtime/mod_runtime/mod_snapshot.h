// Mod snapshot providers, guards and load observers (declared with the plugin interface).
#pragma once

#include "psx_mod_plugin.h"

// Drops every registration, so a test can start from an empty registry.
void mod_snapshot_forget_for_tests();
