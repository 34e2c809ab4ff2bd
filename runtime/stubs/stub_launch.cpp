// Start-up and session launch, second half, in its command-line form: no regional hand-off, no
// launcher, no dialogs; the disc and the BIOS come from the command line and the configuration.
#include "stubs/stub_launch.h"

#include "config/startup_bios_match.h"
#include "config/startup_disc_guard.h"

#include <cstdio>
#include <system_error>

namespace FenwarpV4::regional {
int startup(int, char**) {
    return -1;
}
} // namespace FenwarpV4::regional

int launcher_handoff_run() {
    return 2;
}

int ae_disc_verify(const char*, int* verdict, int* iso_readable, int* handoff) {
    *verdict = *iso_readable = *handoff = 0;
    return 0;
}

bool required_original_disc_matches(const std::filesystem::path&, std::string*) {
    return true;
}

void launcher_warning(const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s\n", title, text);
}

std::filesystem::path choose_session_disc(const std::optional<std::string>& cli_disc,
                                          const std::filesystem::path& configured) {
    // An empty --disc value counts as none given.
    const std::filesystem::path chosen =
        cli_disc && !cli_disc->empty() ? std::filesystem::path(*cli_disc) : configured;
    if (chosen.empty()) return {};
    const std::filesystem::path disc = normalize_disc_path_for_launch(chosen);
    std::error_code ec;
    return std::filesystem::is_regular_file(disc, ec) ? disc : std::filesystem::path();
}

std::filesystem::path resolve_bios_for_runtime(const std::string& argument, const char* argv0,
                                               bool) {
    const std::filesystem::path path = resolve_bios_path(argument.c_str(), argv0);
    return validate_bios_for_launch(path) ? path : std::filesystem::path();
}

bool validate_bios_for_launch(const std::filesystem::path& path) {
    const PsxBiosBackend* backend = bios_backend_for_file(path, nullptr, nullptr);
    return backend != nullptr && psx_bios_activate(backend);
}

void startup_worker_run(uint32_t) {}

int roster_index_for_disc(const std::vector<std::filesystem::path>&, const std::filesystem::path&) {
    return -1;
}
