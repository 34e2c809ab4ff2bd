// The debug server, PGXP, the bezel, 8 MiB of RAM and HD textures.
#include "builtin_options.h"
#include "builtin_registrars.h"
#include "host/host_mod_present.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/mod_plugin_registry.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_debug_request.h"
#include "psx/geometry/pgxp.h"

#include <cstdio>

namespace {

constexpr unsigned kArtworkPathBytes = 1024;

// Only a package the program ships may open the local control port: an installed archive could
// otherwise switch on an unauthenticated server.
void debug_server() {
    using namespace FenwarpV4;
    const RuntimeMods& rt = runtime_mods();
    // With no current plugin the owner is empty text, so the search below has no real package name
    // to match.
    const std::string owner = rt.current_plugin ? rt.current_plugin->package : std::string();
    // Both the id and the bundled origin must match, and null entries are skipped. The first match
    // files the request and returns, so the message after the loop is reached only when the
    // request was ignored.
    for (const ModPackage* package : rt.resolution.packages)
        if (package != nullptr && package->id == owner &&
            package->origin == ModPackageOrigin::bundled) {
            debug_server_request(1);
            return;
        }
    std::fprintf(stderr,
                 "fenwarp: debug server request of package %s ignored (not bundled; set "
                 "PSX_DEBUG_SERVER=1 to start the server)\n",
                 owner.c_str());
}

// Reads its options by exact text, so any spelling other than the one compared leaves that option
// at its default.
void pgxp() {
    const char* package = "psx.enhancement.pgxp";
    const char* feature = "pgxp";
    const auto is = [&](const char* id, const char* text) {
        return builtin::option(package, feature, id, builtin::kShortOption) == text;
    };
    // These two are opt-in: a missing option reads as empty text, differs from "true" and gives 0.
    pgxp_mod_request(1, is("cpu_mode", "true") ? 1 : 0, is("culling", "true") ? 1 : 0);
    // These two are opt-out: only the exact text "false" turns a correction off, so a missing or
    // misspelt option leaves it on.
    psx_pgxp_session_request_corrections(is("geometry", "false") ? 0 : 1,
                                         is("perspective", "false") ? 0 : 1);
}

void bezel() {
    char path[kArtworkPathBytes];
    // The buffer starts uninitialized, so the path may be used only inside this branch, after the
    // lookup has reported success. Without an image the setter is not called and activation just
    // prints a note.
    if (psx_mod_current_resource_path("artwork", path, sizeof path)) {
        psx_mod_set_bezel_artwork(path);
        return;
    }
    std::printf("fenwarp: bezel artwork enabled with no image selected\n");
}

// There are no options to read; activating the plugin is itself the request.
void ram_8mb() {
    psx_mod_set_main_ram_8mb(1);
}

void hd_textures() {
    char replacements[builtin::kShortOption];
    char dump[builtin::kShortOption];
    // The return value is kept because an absent option and one set to something other than "true"
    // lead to opposite results below.
    const bool has_replacements =
        psx_mod_current_option_value("replacements", replacements, sizeof replacements) != 0;
    psx_mod_current_option_value("dump", dump, sizeof dump);
    // An absent option means replacement is on; a present one must be exactly "true". The
    // short-circuit also keeps strcmp from reading the buffer when the query found nothing.
    const bool replace = !has_replacements || std::strcmp(replacements, "true") == 0;
    psx_mod_set_hd_texture_pack("pack", replace ? 1 : 0, std::strcmp(dump, "true") == 0 ? 1 : 0);
}

} // namespace

void psx_register_builtin_debug_plugin() {
    psx_mod_register_activation_plugin("psx.debug-server", debug_server);
}

void psx_register_builtin_pgxp_plugin() {
    psx_mod_register_activation_plugin("psx.pgxp", pgxp);
}

void psx_register_builtin_bezel_plugin() {
    psx_mod_register_activation_plugin("psx.bezel", bezel);
}

void psx_register_builtin_ram_plugins() {
    psx_mod_register_activation_plugin("psx.8mb-ram", ram_8mb);
}

void psx_register_builtin_hd_textures_plugin() {
    psx_mod_register_activation_plugin("psx.hd-textures", hd_textures);
}

// This initializer refers to every registrar in the file; a new plugin must be added to the list
// or it is not registered here.
static const bool kRegistered =
    (psx_register_builtin_debug_plugin(), psx_register_builtin_pgxp_plugin(),
     psx_register_builtin_bezel_plugin(), psx_register_builtin_ram_plugins(),
     psx_register_builtin_hd_textures_plugin(), true);
