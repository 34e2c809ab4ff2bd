// The session's disc: mounting, the multi-disc roster and its tray hook, warm routes, region and
// text image guard, and the disc speed.
#include "host/host_cadence.h"
#include "host/host_disc_tray.h"
#include "host/host_mod_present.h"
#include "host/host_osd.h"
#include "host/host_runtime_menu.h"
#include "mod_runtime/mod_runtime.h"
#include "platform/platform_sdl3.h"
#include "psx/cdrom/cdrom.h"
#include "psx/disc/disc_identify.h"
#include "psx/disc/disc_path.h"
#include "psx/gpu/gpu.h"
#include "psx_mod_plugin.h"
#include "startup/startup_disc_choice.h"
#include "startup/startup_disc_guard.h"
#include "startup/startup_launcher_callbacks.h"
#include "startup/startup_paths.h"
#include "startup/startup_session.h"

#include <cstdio>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kDiscTrayMessageMs = 2500;

// What the disc-tray hook updates when the game swaps discs.
struct DiscTrayContext {
    // Positions count from 1, as they do in the drive's roster, so the default means the first
    // disc.
    int selected = 1;
    std::string disc_text;
    fs::path disc_path;
    fs::path settings_path;
};

// The mounted roster disc, for the mods' disc lookups.
const char* mounted_disc_path() {
    return cdrom_disc_roster_path(cdrom_disc_selected());
}

int mounted_disc_index() {
    return cdrom_disc_selected();
}

// A swapped disc is remembered in settings.toml (unless the file is broken) and shown.
void disc_tray_hook(void* context, int index, const char* path) {
    // The context is the static record that session_mount_disc registers, which outlives that
    // call, so the pointer is still good whenever a swap happens later.
    auto* tray = static_cast<DiscTrayContext*>(context);
    tray->selected = index;
    // A null path becomes empty text, because a std::string must not be built from a null pointer.
    tray->disc_text = path ? path : "";
    tray->disc_path = tray->disc_text;
    // The file is read again at each swap so that its other settings are written back with the new
    // disc. On a syntax error nothing is saved, which keeps the player's text from being
    // overwritten, but the record above and the message below still follow the swap.
    FenwarpV4::UserSettings settings = FenwarpV4::load_user_settings(tray->settings_path);
    if (!settings.syntax_error) {
        settings.has_disc_selected = settings.has_disc_path = true;
        settings.disc_selected = index;
        settings.disc_path = tray->disc_path;
        FenwarpV4::save_user_settings(tray->settings_path, settings);
    }
    char text[64];
    std::snprintf(text, sizeof text, "Disc %d inserted", index);
    host_osd_push(text, kDiscTrayMessageMs);
}

// A roster of two or more discs goes to the drive with the session disc's position.
void set_disc_roster(const StartupValues& v, const std::string& disc) {
    // With one disc or none there is nothing to swap, so the drive gets no roster and the mods get
    // no resolver.
    if (v.disc_roster.size() < 2) return;
    std::vector<std::string> texts;
    for (const fs::path& p : v.disc_roster)
        texts.push_back(normalize_disc_path_for_launch(p).string());
    // The pointers are taken in a second pass, once the list of texts is complete. Taken while it
    // was still growing, they could dangle when the vector reallocates. They last only until this
    // function returns.
    std::vector<const char*> paths;
    for (const std::string& t : texts)
        paths.push_back(t.c_str());
    // The index found counts from 0 and is negative when the disc is not in the roster. For the
    // third disc it is 2, so position 3 goes to the drive; a disc that is not listed falls back to
    // the configured selection.
    const int found = roster_index_for_disc(v.disc_roster, disc);
    cdrom_disc_roster_set(paths.data(), static_cast<int>(paths.size()),
                          found >= 0 ? found + 1 : v.disc_selected);
    mod_runtime_set_mounted_disc_resolver(mounted_disc_path, mounted_disc_index);
}

// The configured speed ("instant" 0, "4x" 4, "2x" 2, else 1) and the instant-load budget; a
// mod's disc speed wins over both.
void set_disc_speed(const FenwarpV4::RuntimeConfig& rt) {
    const std::string& word = rt.disc_speed;
    const HostModLoadRequests& mod = host_mod_load_requests();
    const int configured = word == "instant" ? 0 : word == "4x" ? 4 : word == "2x" ? 2 : 1;
    // A divisor of 0 is a real request (instant), so a negative number is what stands for "no
    // request". With "4x" configured, a mod value of -1 gives 4 and a mod value of 0 gives 0.
    const int speed = mod.disc_divisor >= 0 ? mod.disc_divisor : configured;
    cdrom_set_game_speed(speed);
    // The budget is chosen apart from the speed, so a mod may set one without the other. When
    // neither source gives a positive number, the drive keeps the rate it has.
    if (mod.disc_instant_budget > 0)
        cdrom_set_instant_rate(mod.disc_instant_budget);
    else if (rt.has_instant_max_per_frame && rt.instant_max_per_frame > 0)
        cdrom_set_instant_rate(rt.instant_max_per_frame);
    if (speed != 1)
        std::printf("fenwarp: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n",
                    speed, cdrom_get_instant_rate());
}

// Every route carries its own sector list and its own budget per frame, separate from the budget
// that set_disc_speed chooses for the session.
void arm_warm_routes(const FenwarpV4::RuntimeConfig& rt) {
    for (const auto& route : rt.warm_cd_routes) {
        cdrom_register_warm_route(route.arm_lba, route.lbas.data(),
                                  static_cast<int>(route.lbas.size()), route.instant_max_per_frame);
        std::printf("fenwarp: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n",
                    route.arm_lba, route.lbas.size(), route.instant_max_per_frame);
    }
}

// Mounts the disc; false after the "could not be mounted" warning.
bool mount_disc(const std::string& disc) {
    cdrom_init(disc.empty() ? nullptr : disc.c_str());
    // Starting with no disc is a valid choice and counts as success; only a disc that was named
    // and did not mount is a failure.
    if (disc.empty() || cdrom_has_disc()) return true;
    // The path is resolved here just to explain the failure. The mounted path is added when it
    // differs from the one selected, so the player does not read the same path twice.
    const FenwarpV4::DiscPathResolution r = FenwarpV4::resolve_disc_path(disc);
    std::string text = "The disc image was found and verified, but the CD-ROM drive could not "
                       "mount it, so the game would boot with an empty drive.\n\nSelected:\n" +
                       disc;
    if (r.mount_path.string() != disc) text += "\nMounted as:\n" + r.mount_path.string();
    if (!r.message.empty()) text += "\n\n" + r.message;
    text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; "
            "selecting the .bin directly also works.";
    launcher_warning("Disc Could Not Be Mounted", text.c_str());
    return false;
}

// Without a disc, or with any region other than "PAL", the console powers on in video mode 0. The
// mode is set before the guest cadence is matched to the video standard, and that order must stay.
void identify_and_guard(const StartupValues& v, const std::string& disc) {
    bool pal = false;
    if (!disc.empty()) {
        const FenwarpV4::DiscIdentity id =
            FenwarpV4::identify_disc(disc, v.game_id, 0, false, false, nullptr);
        pal = id.region == "PAL";
        if (!id.region.empty())
            std::printf("fenwarp: disc region %s (serial %s)\n", id.region.c_str(),
                        id.boot_serial.c_str());
    }
    gpu_set_power_on_video_mode(pal ? 1 : 0);
    sync_guest_cadence_to_video_standard();
    if (v.has_game) arm_text_image_guard(v.exe_path, v.load_address, disc);
    mod_runtime_enable_disc_patches();
}

} // namespace

// The mount comes first because the later steps work on the mounted drive. Its failure is the only
// way to get false, and then no roster, tray hook, warm route or speed has been set.
bool session_mount_disc(const StartupValues& v, const std::string& disc, const char* argv0) {
    if (!mount_disc(disc)) return false;
    set_disc_roster(v, disc);
    // Static because the hook keeps this address after the function returns. The assignment below
    // refills it on every call, so a later session does not start with the disc of the one before.
    static DiscTrayContext tray;
    tray = DiscTrayContext{v.disc_selected, disc, disc, exe_dir_from_argv(argv0) / "settings.toml"};
    psx_disc_tray_set_host_hook(disc_tray_hook, &tray);
    psx_runtime_menu_init();
    arm_warm_routes(v.game.runtime);
    identify_and_guard(v, disc);
    set_disc_speed(v.game.runtime);
    return true;
}
