// The save-state content scope of a session: empty when states are shared by all content, else a
// 64-digit name of the content (the plan fingerprint of an isolated plan, or a digest covering
// the live mod immediate selectors).
#pragma once

#include <string>

namespace FenwarpV4 {

bool mod_runtime_savestate_scope(std::string& scope, std::string* error);
// The digest of the fixed-immediates text over an isolation scope and 64 selectors.
std::string fixed_immediates_digest(const std::string& isolation, const int (&selectors)[64]);

} // namespace FenwarpV4
