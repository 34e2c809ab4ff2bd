/*
 * Carries out the modctl subcommands that resolve, change, install, remove, migrate and check
 * media files. Each entry point checks its argument count first and returns 2 for arguments that
 * do not fit, which main answers with the usage text; 1 means the work failed and 0 that it
 * succeeded. Except for the media check, each one builds its own manager and passes it through
 * open_root before any other work. Changes and removals are made on that manager first and written
 * back with save_state only after they succeed.
 */
#include "modctl_manage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mods/mod_legacy_video.h"
#include "mods/mod_media.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_resolve_stages.h"

namespace modctl {

namespace {

using FenwarpV4::ModPackageManager;

constexpr int kUsage = 2;

// Returns 1 so that a caller can print the reason and fail in one statement.
int refuse(const std::string& sentence) {
    std::fprintf(stderr, "%s\n", sentence.c_str());
    return 1;
}

// Scans the root and reads its state.toml; false after printing why.
bool open_root(ModPackageManager& manager, const char* root) {
    manager.set_root(root);
    std::string error;
    // The order matters: state is loaded only over a finished scan, and error holds the reason
    // from whichever step failed.
    if (!manager.scan(&error) || !manager.load_state(&error)) {
        refuse(error);
        return false;
    }
    return true;
}

// Leaves on untouched for other words, so the caller must test the result before using it.
bool parse_switch(const char* text, bool& on) {
    if (std::strcmp(text, "on") == 0) {
        on = true;
        return true;
    }
    if (std::strcmp(text, "off") == 0) {
        on = false;
        return true;
    }
    return false;
}

// Runs the change named by argv[1] on a loaded manager; -1 when the arguments fit no change.
int change(ModPackageManager& manager, int argc, char** argv, std::string& error) {
    const std::string command = argv[1];
    bool on = false;
    // A word other than on or off makes this test fail and falls through to -1, so it ends in the
    // usage text and not in a refusal.
    if (command == "enable" && argc == 6 && parse_switch(argv[5], on))
        return manager.set_feature_enabled(argv[3], argv[4], on, &error);
    if (command == "option" && argc == 7)
        return manager.set_feature_option(argv[3], argv[4], argv[5], argv[6], &error);
    if (command == "select" && argc == 5) return manager.select_version(argv[3], argv[4], &error);
    if (command == "set-enabled" && argc == 5 && parse_switch(argv[4], on))
        return manager.set_enabled(argv[3], on, &error);
    if (command == "resource" && argc == 7)
        return manager.set_feature_resource_path(argv[3], argv[4], argv[5], argv[6], &error);
    return -1;
}

} // namespace

int run_resolve(int argc, char** argv) {
    if (argc < 4) return kUsage;
    std::string exe;
    std::string disc;
    bool defer = false;
    bool identity = false;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its value, fails this test and ends in the usage branch.
        // The extra ++i keeps the value from being read as an option.
        if (arg == "--exe" && i + 1 < argc) {
            exe = argv[++i];
        } else if (arg == "--disc" && i + 1 < argc) {
            disc = argv[++i];
        } else if (arg == "--defer") {
            defer = true;
        } else if (arg == "--identity") {
            identity = true;
        } else {
            return kUsage;
        }
    }
    ModPackageManager manager;
    if (!open_root(manager, argv[2])) return 1;
    const FenwarpV4::ModResolution plan = manager.resolve(argv[3], exe, disc, defer);
    if (plan.ok) {
        std::printf("ok=1 fingerprint=%s\n", plan.fingerprint.c_str());
    } else {
        std::printf("ok=0\n");
    }
    std::string ids;
    // Each id brings its own leading blank, so an empty plan prints just "packages:".
    for (const FenwarpV4::ModPackage* package : plan.packages)
        ids += " " + package->id;
    std::printf("packages:%s\n", ids.c_str());
    for (const std::string& error : plan.errors)
        std::printf("error: %s\n", error.c_str());
    for (const auto& diagnostic : plan.diagnostics)
        std::printf("diagnostic: %s | resource=%s\n", diagnostic.message.c_str(),
                    diagnostic.resource.c_str());
    for (const auto& implicit : plan.implicit_features)
        std::printf("implicit: %s/%s required by %s/%s\n", implicit.package.c_str(),
                    implicit.feature.c_str(), implicit.required_by_package.c_str(),
                    implicit.required_by_feature.c_str());
    // The identity text is printed only for a plan that resolved; a failed one still lists its
    // errors above and returns 1.
    if (identity && plan.ok) std::fputs(FenwarpV4::plan_identity_text(plan, disc).c_str(), stdout);
    return plan.ok ? 0 : 1;
}

int run_change(int argc, char** argv) {
    // Covers just argv[2] and argv[3]; change checks the exact count for each command, after the
    // root was opened.
    if (argc < 4) return kUsage;
    ModPackageManager manager;
    if (!open_root(manager, argv[2])) return 1;
    std::string error;
    const int changed = change(manager, argc, argv, error);
    if (changed < 0) return kUsage;
    // A refused change returns before save_state runs, so nothing is written for it.
    if (changed == 0 || !manager.save_state(&error)) return refuse(error);
    std::printf("ok\n");
    return 0;
}

int run_install(int argc, char** argv) {
    if (argc != 4) return kUsage;
    ModPackageManager manager;
    if (!open_root(manager, argv[2])) return 1;
    std::string id;
    std::string version;
    std::string error;
    if (!manager.install_archive(argv[3], &id, &version, &error)) return refuse(error);
    std::printf("installed %s %s\n", id.c_str(), version.c_str());
    return 0;
}

int run_remove(int argc, char** argv) {
    if (argc != 5) return kUsage;
    ModPackageManager manager;
    if (!open_root(manager, argv[2])) return 1;
    std::string error;
    // The state is saved only once the version is removed; either failure leaves its reason in
    // error.
    if (!manager.remove_version(argv[3], argv[4], &error) || !manager.save_state(&error))
        return refuse(error);
    std::printf("ok\n");
    return 0;
}

int run_migrate(int argc, char** argv) {
    if (argc != 4) return kUsage;
    ModPackageManager manager;
    if (!open_root(manager, argv[2])) return 1;
    std::string error;
    if (!FenwarpV4::migrate_legacy_video_settings(manager, argv[3], &error)) return refuse(error);
    std::printf("ok\n");
    return 0;
}

int run_media(int argc, char** argv) {
    if (argc != 6) return kUsage;
    char* end = nullptr;
    const unsigned long long size = std::strtoull(argv[4], &end, 10);
    // The first test catches an empty size, which strtoull would read as 0. The second refuses
    // trailing characters: in base 10, 0x10 stops at the x.
    if (*argv[4] == '\0' || *end != '\0') return kUsage;
    FenwarpV4::ModMediaBuffer buffer;
    std::string error;
    if (!FenwarpV4::load_mod_media(argv[2], argv[3], size, argv[5], buffer, &error))
        return refuse(error);
    // The buffer is read only after a successful load.
    std::printf("ok %zu\n", buffer->size());
    return 0;
}

} // namespace modctl
