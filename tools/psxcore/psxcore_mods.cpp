/*
 * Carries the mod options into a mod session: psxcore_mods_commit arms the game options,
 * initialises the runtime, commits the disc and activates the plugins. It has to run before the
 * drive mounts the disc, because it may replace the caller's path with the runtime's effective
 * image. psxcore_mods_disc_mounted then gives the runtime the means to ask for the mounted image.
 * The save-state scope passes from the commit to the report through s_scope. An empty mod root
 * skips the runtime steps, and an empty game-options path skips the persistence.
 */
#include "psxcore_mods.h"

#include "config/config_game_options.h"
#include "mod_runtime/mod_activation.h"
#include "mod_runtime/mod_game_options.h"
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mod_runtime/mod_savestate_scope.h"
#include "mods/api/mod_counters.h"
#include "mods/api/mod_func_override.h"
#include "mods/api/mod_host_enh.h"
#include "mods/mod_launch_timing.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_mod_debug_request.h"
#include "psx/disc/disc_reader.h"
#include "psx_mod_plugin.h"
#include "psxcore_boot.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

constexpr size_t kExeHeaderBytes = 2048;
// Offset of the 32-bit start address in a PS-X EXE header; entry_of therefore needs at least 0x10
// + 4 = 20 bytes.
constexpr size_t kExeEntryOffset = 0x10;
constexpr size_t kGameOptionsJsonBytes = 3072;
// The integer fields of the request block, before the shader path.
constexpr size_t kHostEnhCodeFields = 23;

// The save-state scope the session start established.
std::string s_scope;

// Copies the word in host byte order: the bytes 00 00 01 80 give 0x80010000 on a little-endian
// host. A result of 0 stands for "no entry known".
uint32_t entry_of(const std::vector<uint8_t>& header) {
    if (header.size() < kExeEntryOffset + 4) return 0;
    uint32_t entry = 0;
    std::memcpy(&entry, header.data() + kExeEntryOffset, 4);
    return entry;
}

// The entry address from the boot executable's header: the --exe file, else the disc's program.
uint32_t boot_entry(const PsxcoreModsOptions& o, const std::string& disc) {
    std::vector<uint8_t> header(kExeHeaderBytes);
    if (!o.exe.empty()) {
        std::ifstream in(o.exe, std::ios::binary);
        in.read(reinterpret_cast<char*>(header.data()),
                static_cast<std::streamsize>(header.size()));
        // A read that ends early sets the stream's fail state, so a file shorter than 2048 bytes
        // gives 0, just like one that does not open.
        return in ? entry_of(header) : 0;
    }
    PS1::ISOReader iso;
    // The checks run left to right: the volume descriptor is parsed only on an image that opened,
    // and the boot file's name is looked up only after that.
    if (disc.empty() || !iso.Open(disc) || !iso.ParseVolumeDescriptor()) return 0;
    const uint64_t n = iso.ReadFile(psxcore_boot_file_name(iso), header.data(), header.size());
    return n == header.size() ? entry_of(header) : 0;
}

const char* mounted_image() {
    return cdrom_mounted_image_path();
}

int first_disc() {
    return 1;
}

// As start-up arms them: the declared fields with the file, saved by the exit handlers.
bool arm_game_options(const PsxcoreModsOptions& o) {
    FenwarpV4::GameOptions options;
    try {
        options = FenwarpV4::load_game_options(o.game_options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "psxcore: %s: %s\n", o.game_options.c_str(), e.what());
        return false;
    }
    game_options_arm(o.options_file.c_str(), options);
    std::printf("fenwarp: game options persistence armed (%d field(s)) -> %s\n",
                game_options_count(), o.options_file.c_str());
    // Runs at a normal end of the process, through exit() or a return from main, but not after
    // abort().
    std::atexit(game_options_save_now);
    return true;
}

} // namespace

void psxcore_mods_finish(const PsxcoreModsOptions& o) {
    if (o.game_options.empty()) return;
    std::vector<char> json(kGameOptionsJsonBytes);
    game_options_debug_json(json.data(), static_cast<int>(json.size()));
    std::printf("game-options: %s\n", json.data());
}

int psxcore_mods_option(int argc, char** argv, int& i, PsxcoreModsOptions& o) {
    const std::string a = argv[i];
    if (a == "--mods-report") {
        o.report = true;
        return 1;
    }
    // Picks the field that the value goes into; a null pointer means the argument belongs to some
    // other option group.
    std::string* value = a == "--mods"           ? &o.root
                         : a == "--game-id"      ? &o.game_id
                         : a == "--exe"          ? &o.exe
                         : a == "--game-options" ? &o.game_options
                         : a == "--options-file" ? &o.options_file
                                                 : nullptr;
    if (value == nullptr) return 0;
    // Tested before i moves, so on -1 the index still points at the option whose value is missing.
    if (i + 1 >= argc) return -1;
    *value = argv[++i];
    return 1;
}

int psxcore_mods_commit(const PsxcoreModsOptions& o, std::string& disc) {
    using namespace FenwarpV4;
    // Done ahead of the root test, so that --game-options also works without --mods. Its failure
    // gives exit code 2, those of the mod steps below give 1.
    if (!o.game_options.empty() && !arm_game_options(o)) return 2;
    if (o.root.empty()) return 0;
    std::string error;
    // A failure here is only printed; control still goes on to the commits, which decide whether
    // the run can start.
    if (!mod_runtime_initialize(o.root, o.game_id, boot_entry(o, disc), o.exe, &error))
        std::printf("fenwarp: mods unavailable: %s\n", error.c_str());
    for (int i = 0; i < o.commits; ++i) {
        // One timing scope for each commit. mark_ok is reached only on success, so a commit that
        // fails leaves its scope unmarked.
        HostLaunchTimingScope timing(kLaunchRuntimeCommit);
        if (!mod_runtime_commit(disc, &error, true)) {
            std::fprintf(stderr, "fenwarp: cannot launch with selected mods: %s\n", error.c_str());
            return 1;
        }
        timing.mark_ok();
    }
    // The host requests go back to their defaults before the plugins are activated. A reset after
    // activation would wipe out what the plugins had just asked for.
    psx_audio_sync_set_enabled(0);
    psx_mod_internal_resolution_reset();
    debug_server_request(0);
    psx_host_enh_reset();
    psx_mod_set_adaptive_backdrop_preload(0); // off unless a plugin turns it on
    mod_runtime_activate_plugins();
    if (const char* activation = mod_runtime_activation_error()) {
        std::fprintf(stderr, "fenwarp: %s\n", activation);
        return 1;
    }
    func_override_install();
    // Filled as a local first, so s_scope changes only once the scope is established.
    std::string scope;
    if (!mod_runtime_savestate_scope(scope, &error)) {
        std::fprintf(stderr, "fenwarp: cannot establish save-state scope: %s\n", error.c_str());
        return 1;
    }
    s_scope = scope;
    // An empty effective path leaves the caller's disc as it is; otherwise disc becomes the path
    // to mount.
    const std::string effective = mod_runtime_effective_disc_path().string();
    if (!effective.empty()) {
        std::printf("fenwarp: stock disc remains %s; mounting private mod cache %s\n", disc.c_str(),
                    effective.c_str());
        disc = effective;
    }
    if (o.report) psxcore_mods_report();
    std::fflush(stdout);
    return 0;
}

void psxcore_mods_disc_mounted(const PsxcoreModsOptions& o) {
    // Set even without a mod root; only the disc patches depend on one.
    mod_runtime_set_mounted_disc_resolver(&mounted_image, &first_disc);
    if (!o.root.empty()) mod_runtime_enable_disc_patches();
}

void psxcore_mods_report() {
    using namespace FenwarpV4;
    const RuntimeMods& rt = runtime_mods();
    std::string plugins;
    for (const ModResolution::Plugin& p : rt.resolution.plugins)
        plugins += (plugins.empty() ? "" : ",") + p.id;
    std::printf("mod-report: plan=%s ok=%d plugins=%s\n", rt.resolution.fingerprint.c_str(),
                rt.resolution.ok ? 1 : 0, plugins.c_str());
    PsxHostEnhRequests requests;
    psx_host_enh_requests(&requests);
    // The copy takes the first 23 * 4 = 92 bytes of the struct, so the integer fields must lie
    // there without gaps. A field added before the shader path needs kHostEnhCodeFields raised, or
    // the line leaves it out.
    int32_t fields[kHostEnhCodeFields];
    std::memcpy(fields, &requests, sizeof fields);
    std::string codes;
    for (int32_t field : fields)
        codes += " " + std::to_string(field);
    std::printf("mod-report: requests%s shader=%s\n", codes.c_str(), requests.shader_path);
    std::printf("mod-report: debug_server_requested=%d internal_resolution=%u audio_sync=%d\n",
                debug_server_requested(), psx_mod_internal_resolution_request(),
                psx_audio_sync_enabled());
    std::printf("mod-report: effective_disc=%s\n", mod_runtime_effective_disc_path().c_str());
    std::printf("mod-report: scope=%s\n", s_scope.c_str());
    std::string counters;
    for (const ModCounter& c : mod_counters_snapshot())
        counters += " " + c.name + "=" + std::to_string(c.value);
    std::printf("mod-report: counters%s\n", counters.c_str());
    // Sized for the full ring first, then cut to the number of entries the snapshot returned, so
    // the loop prints no unused slots.
    std::vector<HostLaunchTimingEntry> ring(kLaunchTimingRingSlots);
    ring.resize(host_launch_timing_snapshot(ring.data(), kLaunchTimingRingSlots, nullptr, nullptr));
    for (const HostLaunchTimingEntry& e : ring)
        std::printf("mod-report: timing seq=%llu scope=%llu parent=%llu stage=%s ok=%u "
                    "truncated=%u package=%s feature=%s\n",
                    static_cast<unsigned long long>(e.seq),
                    static_cast<unsigned long long>(e.scope_id),
                    static_cast<unsigned long long>(e.parent_id),
                    host_launch_timing_stage_name(static_cast<uint32_t>(e.stage)), e.ok,
                    e.labels_truncated, e.package, e.feature);
}
