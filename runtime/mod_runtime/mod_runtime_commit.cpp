// The commit of the player's selections for a disc image: stock-disc check, digest, media
// preparation, resolution and installation.
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/mod_launch_timing.h"
#include "platform/platform_fs.h"
#include "psx/disc/disc_content.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace FenwarpV4 {

namespace {

// Read, write and search for the owner only; the process umask can remove bits from this mode but
// not add any.
constexpr mode_t kPrivateFolderMode = 0700;

// Media preparers hand back files here, so the folder belongs to this user alone: the per-user
// data folder, never a shared temporary folder where another user could plant the files.
fs::path import_folder(std::string* error) {
    std::string data;
    if (!platform_fs_data_dir(data, error)) return {};
    const fs::path folder = fs::path(data) / "fenwarp" / "imports";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        // Only the parents are made here, with default permissions. The last level is left to
        // mkdir so that it has the private mode from the moment it exists.
        fs::create_directories(folder.parent_path(), ec);
        // A failed mkdir is still fine when the folder is there by now, for example because
        // another process created it after the first check.
        if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0 && !fs::is_directory(folder, ec)) {
            if (error) *error = "cannot create import folder: " + folder.string();
            return {};
        }
    }
    return folder;
}

// Makes sure a digest exists for this disc, then lets the manager prepare the selected resources.
// Errors collect in the runtime's last error and are copied out by runtime_fail.
bool prepare_resources(const fs::path& disc_path, std::string* error, bool verify) {
    HostLaunchTimingScope timing(kLaunchPrepareResources);
    RuntimeMods& rt = runtime_mods();
    if (!rt.initialized) {
        timing.mark_ok();
        return true;
    }
    // The digest is cached per path, so a commit that has just measured this disc does not hash it
    // twice. An empty digest counts as not measured and is tried again.
    if (verify && !disc_path.empty() &&
        (disc_path != rt.digest_disc_path || rt.disc_digest.empty())) {
        std::string digest;
        if (!measured_disc_digest(disc_path, digest, &rt.last_error)) {
            rt.disc_failure = rt.last_error;
            return runtime_fail(error);
        }
        rt.digest_disc_path = disc_path;
        rt.disc_digest = digest;
    }
    const fs::path imports = import_folder(&rt.last_error);
    if (imports.empty()) return runtime_fail(error);
    const ModPrepareProgress progress =
        active_prepare_progress ? *active_prepare_progress : ModPrepareProgress{};
    const bool ok = rt.manager.prepare_resources(rt.runtime_game_id, disc_path, imports,
                                                 &rt.last_error, false, progress);
    if (!ok) return runtime_fail(error);
    timing.mark_ok();
    return true;
}

} // namespace

bool mod_runtime_prepare_resources(const fs::path& disc_path, std::string* error) {
    return prepare_resources(disc_path, error, true);
}

bool mod_runtime_try_prepare_cached(const fs::path&) {
    return false;
}

bool mod_runtime_commit(const fs::path& disc_path, std::string* error, bool local_session) {
    HostLaunchTimingScope timing(kLaunchCommit);
    RuntimeMods& rt = runtime_mods();
    rt.disc_failure.clear();
    // Runs before the initialised test, so a disc that does not match is refused even when no mod
    // runtime is in use.
    if (!required_disc_content_matches(disc_path.string(), required_disc_sha256(), error,
                                       required_disc_fps()))
        return false;
    rt.own_view_plan = false;
    if (!rt.initialized) {
        timing.mark_ok();
        return true;
    }
    if (!preparation_continues(-1.0f, "Checking selected content", error)) return false;
    // Only a local session may reuse the digest of the same path. Any other session measures
    // again, because the file could have changed under an unchanged name.
    if (!(local_session && disc_path == rt.digest_disc_path)) {
        std::string digest;
        // A failure is not reported here: the empty digest makes prepare_resources measure again,
        // and that attempt records disc_failure and the message.
        if (!measured_disc_digest(disc_path, digest, nullptr)) digest.clear();
        rt.digest_disc_path = disc_path;
        rt.disc_digest = digest;
    }
    if (!prepare_resources(disc_path, error, true)) return false;
    ModResolution plan;
    {
        HostLaunchTimingScope resolve(kLaunchResolve);
        plan = rt.manager.resolve(rt.runtime_game_id, rt.exe_digest, rt.disc_digest, false);
        resolve.mark_ok(plan.ok);
    }
    // The two flags are opposites: a local session saves the selection and skips the netplay
    // content check, while any other session checks the content and saves nothing.
    const bool ok = install_plan(std::move(plan), local_session, !local_session, error);
    timing.mark_ok(ok);
    return ok;
}

const std::string& mod_runtime_disc_failure() {
    return runtime_mods().disc_failure;
}

bool mod_runtime_prepare_for_launcher(const fs::path& disc_path, std::string* error,
                                      const ModRuntimeProgress& progress) {
    const ModRuntimeProgress* saved = active_prepare_progress;
    active_prepare_progress = &progress;
    // The destructor puts the earlier callback back on every way out, exceptions included, so the
    // thread never keeps a pointer to a `progress` object that has ended.
    struct Restore {
        const ModRuntimeProgress* saved;
        ~Restore() { active_prepare_progress = saved; }
    } restore{saved};
    return mod_runtime_commit(disc_path, error, true);
}

} // namespace FenwarpV4
