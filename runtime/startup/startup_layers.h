// The layers above the console hand it their tables: start-up and the psxcore driver both call
// this first, before anything runs, so a driver sees the same console as the program.
#pragma once

// The overlay loader, the OpenGL renderer with its HD texture services, the session's exit
// rows, the render transaction, the mod runtime, the netplay glue, the save-state service (with
// the host frame's notices), the host frame's debug commands and the debug server.
void startup_register_console_layers();
