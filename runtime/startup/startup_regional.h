// A regional package: several executables side by side, each a native build for one release of
// the game's disc, and the catalog "regional-launch.toml" that says which executable runs which
// disc. The catalog is read first thing; start-up then runs the disc here, answers a probe, or
// starts the disc's own executable and ends. The last choice is remembered beside the catalog.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace FenwarpV4::regional {

struct Profile {
    std::string id;
    std::string sha256;
    int64_t size = 0;
    std::filesystem::path backend;
};

// What start-up learnt from the catalog and what the launcher's disc choice needs.
struct RegionalState {
    // The catalog's folder (empty: no catalog), the running executable, the entries in file order.
    std::filesystem::path root;
    std::filesystem::path self;
    std::vector<Profile> profiles;
    bool disc_selection_locked = false;
    // The disc start-up found to belong to this executable.
    std::string selected_disc;
    // The other executable's profile and disc that the launcher's disc choice needs.
    const Profile* pending = nullptr;
    std::string pending_disc;
    // The command-line arguments handed on to a started executable.
    std::vector<std::string> launch_flags;
};
extern RegionalState g_regional;

// Reads the catalog found beside the program or up to three folders above it; a file that
// others could change counts as absent. Raises std::runtime_error on a broken catalog.
void load(const char* argv0);
// The backend as written in the catalog, resolved strictly inside `root`; raises when it is not
// relative or escapes the package.
std::filesystem::path inside(const std::filesystem::path& written);
// The first profile whose serial, data-file size and SHA-256 match the disc; null for none.
const Profile* identify(const std::string& disc, bool require_backend);
// Writes "europe-selection.toml" beside the catalog; raises on failure.
void remember(const Profile& profile, const std::string& disc);
// Starts the profile's executable with the disc, detached: 0 started, 1 not.
int spawn(const Profile& profile, const std::string& disc);
// -1: go on with normal start-up; otherwise the process's exit code.
int startup(int argc, char** argv);
// The launcher's disc choice: 0 this executable's (or no catalog), 1 another's (now pending),
// -1 no profile or an error.
int picked(const char* disc_path);
// Starts the pending executable: 0 started, 1 nothing pending or the start failed.
int handoff();

} // namespace FenwarpV4::regional
