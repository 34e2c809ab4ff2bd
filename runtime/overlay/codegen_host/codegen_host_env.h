// The host's environment overlay: the variables the toolchain activation and the generator's
// report set (PATH, MORRANT_PYTHON, MORRANT_TOOLCHAIN_DIR, FENWARP_TOOLCHAIN_DIR, ZLIB_ROOT,
// CMAKE_PREFIX_PATH). They are kept here rather than set in the process, because the launcher's
// worker sets them while other threads read the process environment; every child the host starts
// gets them, and the host reads them back from here.
#pragma once

#include "platform/platform_env.h"

#include <string>
#include <vector>

// The overlay's value of `name`, else the process environment's; empty when neither has one.
std::string codegen_env_get(PlatformEnvName name);
void codegen_env_set(const char* name, const std::string& value);
// Drops every overlay value (the process environment shows through again).
void codegen_env_reset();
// The environment a child gets: the process's with the overlay's values in place.
std::vector<std::string> codegen_env_block();
// The program a bare name runs, searched on the overlay's PATH; a name with a "/" is itself.
bool codegen_env_find_program(const std::string& name, std::string& out);
// Makes argv[0] a full path (searched as above) and fills `environment` for the child; false
// when the program is not found.
bool codegen_env_prepare_child(std::vector<std::string>& argv,
                               std::vector<std::string>& environment);
