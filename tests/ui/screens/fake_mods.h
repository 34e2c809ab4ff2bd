// A mod provider for the launcher screens' tests: features and resources held in vectors, switches
// and paths logged, and failures chosen per test. The table's context is the fake itself.
#pragma once

#include "launcher/launcher_mod_provider.h"

#include <string>
#include <vector>

namespace screens_test {

struct FakeMods {
    std::vector<RecompLauncherCModFeature> features;
    std::vector<RecompLauncherCModResource> resources; // of every feature alike
    std::string error;                                 // what the error slot answers
    std::vector<std::string> log;                      // "enable PKG/ID 0|1", "path RES PATH"
    int fail_fetch_at = -1;                            // feature_get and resource_get refuse
    int fail_enable_call = 0;                          // the Nth feature_enable (1-based) fails
    std::string error_after_failure;                   // error text once a switch failed
    bool refuse_paths = false;
    int enable_calls = 0;
    int imports = 0;

    // A table offering every slot these tests use.
    RecompLauncherCModProvider table();
};

// A feature record with the given fields.
RecompLauncherCModFeature feature(const char* package_id, const char* id, bool enabled = false,
                                  bool hidden = false, const char* group = "",
                                  const char* name = "");
// A resource record with the given fields.
RecompLauncherCModResource resource(const char* id, const char* label, bool required,
                                    const char* path = "", const char* kind = "file",
                                    const char* patterns = "", const char* description = "");

} // namespace screens_test
