// What two machines compare before playing together: the portable plan fingerprint (only plans
// whose resources are all verified media have one) and the check against the host's.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_resolution.h"

namespace FenwarpV4 {

bool netplay_resources_verified(const ModResolution& plan, std::string* error);
std::string mod_runtime_plan_fingerprint_portable(const std::filesystem::path& disc_path,
                                                  std::string* error);
bool mod_runtime_verify_session_plan_fp(std::string* error);

} // namespace FenwarpV4
