// The parts of the session set-up that deal with the disc and with the window.
#pragma once

#include "config/startup_config.h"
#include "config/startup_options.h"

#include <string>

// Mounts the session disc (empty: none), hands a roster of discs to the drive with the disc-tray
// hook, arms the warm CD routes, identifies the disc's region, arms the text image guard and sets
// the disc speed. False after the "Disc Could Not Be Mounted" warning.
bool session_mount_disc(const StartupValues& v, const std::string& disc, const char* argv0);

// The game window with its icon, the audio stream and the SDL presentation path (renderer,
// staging buffer, streaming texture); an OpenGL choice without a context falls back to software.
// False after a failure line.
bool session_open_window(const StartupOptions& o, const StartupValues& v, const std::string& title,
                         int renderer, const char* argv0);
// The hidden OpenGL validation window; false after a failure line (SDL shut down).
bool session_open_hidden_gl();
