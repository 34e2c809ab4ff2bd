// The layers above the console hand it their tables: start-up and the psxcore driver both call
// this first, before anything runs, so a driver sees the same console as the program.
#pragma once

// The overlay loader, the renderer's HD texture services, the session's exit rows, the render
// transaction, the mod runtime, the netplay glue, the save-state service (with the host frame's
// notices) and the host frame's debug commands.
void startup_register_console_layers();
