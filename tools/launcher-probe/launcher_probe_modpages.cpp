// launcher-probe's mod pages block:
//   --provider FILE   the scripted fake mod provider (scripted_mods.h) as the game's mod provider
//   --mods-root DIR   the mod runtime's launcher provider over the mods folder DIR
//   dir-path-url PATH prints "url=<the folder URL of PATH>"
//   dir-url PATH      prints "url=<text>" for an existing folder, else "error=<text>"
#include "launcher_probe_modpages.h"

#include "config/config_launcher_records.h"
#include "launcher/launcher_mod_provider.h"
#include "mod_runtime/mod_runtime.h"
#include "mods/api/mod_launcher_provider.h"
#include "screens/launcher_mods_rules.h"
#include "scripted_mods.h"

#include <cstdio>
#include <optional>

namespace {

struct ModPagesOptions {
    bool scripted = false;
    std::optional<std::string> mods_root;
};

ModPagesOptions g_pages;
RecompLauncherCModProvider g_scripted{};

} // namespace

int modpages_probe_option(const std::string& arg, const std::string& value) {
    if (arg == "--provider") {
        std::string error;
        if (!scripted_mods::load(value, &error)) {
            std::fprintf(stderr, "launcher-probe: %s\n", error.c_str());
            return -1;
        }
        g_pages.scripted = true;
        return 1;
    }
    if (arg == "--mods-root") {
        if (value.empty()) return -1;
        g_pages.mods_root = value;
        return 1;
    }
    return 0;
}

void modpages_probe_apply(RecompLauncherCGameInfo& info, const char* game_id) {
    if (g_pages.mods_root) {
        std::string error;
        if (!FenwarpV4::mod_runtime_initialize(*g_pages.mods_root, game_id ? game_id : "", 0, {},
                                               &error)) {
            std::fprintf(stderr, "launcher-probe: mods unavailable: %s\n", error.c_str());
            return;
        }
        info.mod_provider = FenwarpV4::mod_runtime_launcher_provider();
    } else if (g_pages.scripted) {
        scripted_mods::fill(&g_scripted);
        info.mod_provider = &g_scripted;
    }
}

bool modpages_probe_handles(const std::string& command) {
    return command == "dir-path-url" || command == "dir-url";
}

int modpages_probe_run(const std::vector<std::string>& command) {
    if (command.size() != 2) {
        std::fprintf(stderr, "launcher-probe: %s PATH\n", command[0].c_str());
        return 2;
    }
    if (command[0] == "dir-path-url") {
        std::printf("url=%s\n", rui::launcher_directory_path_url(command[1]).c_str());
        return 0;
    }
    std::string url, error;
    if (rui::launcher_directory_url(command[1].c_str(), &url, &error))
        std::printf("url=%s\n", url.c_str());
    else
        std::printf("error=%s\n", error.c_str());
    return 0;
}
