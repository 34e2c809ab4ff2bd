// config-probe: loads the configuration files the way the program does and prints what it got.
//   config-probe game FILE                     the game.toml record with its code-generation
//                                              hash, or the error (exit 1)
//   config-probe options FILE                  the game_options.toml record, or the error
//   config-probe bios FILE                     the BIOS recompiler profile, or the error
//   config-probe settings FILE                 the settings.toml record with its flags
//   config-probe settings-roundtrip FILE       loads settings.toml and writes it back
//   config-probe upsert FILE KEY true|false    sets one [controller] boolean of a game.toml
//   config-probe sites FILE OUT                writes the game.toml's guest-code site list for
//                                              the code generator, or the error (exit 1)
#include <cstdio>
#include <cstring>
#include <exception>

#include "config/config_atomic_write.h"
#include "config/config_bios_profile.h"
#include "config/config_controller_upsert.h"
#include "config/config_game_config.h"
#include "config/config_game_options.h"
#include "config/config_user_settings.h"
#include "config_probe_print.h"

namespace {

int usage() {
    std::fputs("usage: config-probe game FILE\n"
               "       config-probe options FILE\n"
               "       config-probe bios FILE\n"
               "       config-probe settings FILE\n"
               "       config-probe settings-roundtrip FILE\n"
               "       config-probe upsert FILE KEY true|false\n"
               "       config-probe sites FILE OUT\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace FenwarpV4;
    if (argc < 3) return usage();
    const char* mode = argv[1];
    const std::filesystem::path file = argv[2];

    if (std::strcmp(mode, "game") == 0 && argc == 3) {
        try {
            print_game_config(stdout, load_game_config(file));
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    if (std::strcmp(mode, "sites") == 0 && argc == 4) {
        try {
            const std::string list = game_site_list(load_game_config(file));
            std::string error;
            if (psx::atomic_write_file(argv[3], list, &error)) return 0;
            std::fprintf(stderr, "config-probe: %s: %s\n", argv[3], error.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        return 1;
    }
    if (std::strcmp(mode, "options") == 0 && argc == 3) {
        try {
            print_game_options(stdout, load_game_options(file));
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    if (std::strcmp(mode, "bios") == 0 && argc == 3) {
        try {
            print_bios_profile(stdout, load_bios_config(file));
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    if (std::strcmp(mode, "settings") == 0 && argc == 3) {
        print_user_settings(stdout, load_user_settings(file));
        return 0;
    }
    if (std::strcmp(mode, "settings-roundtrip") == 0 && argc == 3) {
        const UserSettings settings = load_user_settings(file);
        if (save_user_settings(file, settings)) return 0;
        std::fprintf(stderr, "config-probe: %s was not written%s\n", file.string().c_str(),
                     settings.syntax_error ? " (it does not parse as TOML)" : "");
        return 1;
    }
    if (std::strcmp(mode, "upsert") == 0 && argc == 5) {
        const bool value = std::strcmp(argv[4], "true") == 0;
        if (!value && std::strcmp(argv[4], "false") != 0) return usage();
        if (upsert_game_toml_controller_bool(file, argv[3], value)) return 0;
        std::fprintf(stderr, "config-probe: %s was not changed\n", file.string().c_str());
        return 1;
    }
    return usage();
}
