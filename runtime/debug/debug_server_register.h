// Start-up's one call that installs the debug server in the console (debug_server_hooks.h).
#pragma once

void debug_server_register();
