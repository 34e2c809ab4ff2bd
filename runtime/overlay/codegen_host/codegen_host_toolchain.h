// The build toolchain: where it is, whether it really compiles and links, and whether it is new
// enough. The toolchain is the system's (tools/setup.sh installs it); a toolchain folder set by
// the user or cached for the project is preferred when one exists. Nothing is ever installed.
#pragma once

#include <string>

// Whether `version` meets `minimum`: an optional leading 'v' before a digit is skipped, then
// dot-separated decimal components are compared from the left; the version must not run out
// before the minimum does.
bool codegen_version_meets(const std::string& version, const std::string& minimum);
// The "version" string of a toolchain folder's version file; false without one.
bool codegen_read_pack_version(const std::string& root, std::string& out);
// Whether the toolchain folder meets MORRANT_TOOLCHAIN_MIN_VERSION (default "1.0.14"; "0", "off"
// or "none" switch the check off).
bool codegen_pack_meets_min_version(const std::string& root);
// The toolchain's bin folder; `system` tells whether it came from the cmake on PATH (the system
// toolchain, which carries no version file).
bool codegen_resolve_toolchain_bin(std::string& out, bool& system);
// The smoke test: cmake and g++ answer --version, ld exists, a minimal program compiles and
// links, and the guest cross compiler answers --version.
bool codegen_toolchain_bin_is_healthy(const std::string& bin);
// Removes a cache's "latest" symbolic link whose target is gone; true when one was removed.
bool codegen_heal_toolchain_cache();
// Puts a toolchain folder's bin (and its Python) on the overlay's PATH and sets the variables
// the generator and the build read (MORRANT_PYTHON, MORRANT_TOOLCHAIN_DIR, ZLIB_ROOT,
// CMAKE_PREFIX_PATH). The system toolchain is on PATH already and changes nothing.
void codegen_activate_toolchain_path();
// Whether the toolchain is ready; sets the repair note of the host state when it is not.
bool codegen_toolchain_ready();
