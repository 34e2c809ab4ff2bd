// Start-up's one call that installs the debug commands using the host frame and the freeze
// watchdog's entries in the console (debug_host_hooks.h).
#pragma once

void debug_host_register();
