/*
 * Answers a command-line flag with a JSON report on the project, its generated sources and the
 * toolchain, then ends the process with a code that scripts can test. Without the flag it returns
 * at once and start-up goes on. The report draws on the shared host state, which the source and
 * toolchain checks fill in, so those checks have to run before the fields are printed.
 */
#include "overlay/codegen_host/codegen_host.h"
#include "overlay/codegen_host/codegen_host_paths.h"
#include "overlay/codegen_host/codegen_host_scan.h"
#include "overlay/codegen_host/codegen_host_sources.h"
#include "overlay/codegen_host/codegen_host_state.h"
#include "overlay/codegen_host/codegen_host_toolchain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kSelfcheckFlag = "--setup-selfcheck";
constexpr int kExitPresent = 0;
constexpr int kExitNoRoot = 1;
constexpr int kExitMissing = 2;

// The value is printed as it stands, so it must already be JSON: text goes through
// codegen_json_str first, while true, false and null are passed bare. Only the closing key leaves
// out the comma.
void print_key(const char* key, const std::string& value, bool last = false) {
    std::printf("  %s: %s%s\n", codegen_json_str(key).c_str(), value.c_str(), last ? "" : ",");
}

const char* json_bool(bool value) {
    return value ? "true" : "false";
}

[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

} // namespace

void fenwarp_codegen_host_forward_if_built(const CodegenHostConfig* cfg, int argc, char** argv) {
    bool asked = false;
    for (int i = 1; i < argc && !asked; ++i)
        asked = argv[i] != nullptr && std::strcmp(argv[i], kSelfcheckFlag) == 0;
    if (!asked) return;
    if (!codegen_config_usable(cfg)) {
        std::printf("{\"error\": \"no codegen host config linked\"}\n");
        finish(kExitNoRoot);
    }
    // This call also discovers the project root. It returns 0 when no root is found, so the empty
    // root has to be tested separately below, or that case would pass for "present".
    const bool missing = codegen_sources_missing(cfg) != 0;
    CodegenHostState& s = codegen_host_state();
    if (s.project_root.empty()) {
        std::printf("{\"error\": \"project root not found\"}\n");
        finish(kExitNoRoot);
    }
    std::string dispatch;
    const bool dispatch_present = codegen_join_path(dispatch, kCodegenPathBytes, s.project_root,
                                                    codegen_game_dispatch(*cfg)) &&
                                  codegen_is_file(dispatch);
    std::string toml;
    const bool overlay_cache =
        codegen_join_path(toml, kCodegenPathBytes, s.project_root, codegen_game_toml(*cfg)) &&
        codegen_scan_overlay_cache(codegen_read_file(toml));
    // Has to precede the printing of toolchain_note, because it clears and rewrites that note. It
    // can also remove a dead cache link and start compilers, so the report is not purely passive.
    const bool toolchain_ready = codegen_toolchain_ready();
    std::printf("{\n");
    print_key("display_name", codegen_json_str(codegen_display_name(*cfg)));
    print_key("project_root", codegen_json_str(s.project_root.c_str()));
    print_key("expected_bios_stem", codegen_json_str(""));
    print_key("expected_bios_id", codegen_json_str(""));
    print_key("expected_bios_crc32", "null");
    print_key("game_dispatch", codegen_json_str(codegen_game_dispatch(*cfg)));
    print_key("game_dispatch_present", json_bool(dispatch_present));
    print_key("bios_backends_present", json_bool(codegen_bios_backends_missing() == 0));
    print_key("sources_missing", json_bool(missing));
    print_key("overlay_cache_configured", json_bool(overlay_cache));
    print_key("toolchain_ready", json_bool(toolchain_ready));
    print_key("toolchain_note", codegen_json_str(s.tc_repair_note.c_str()), true);
    std::printf("}\n");
    // Only the sources decide the code: a toolchain that is not ready still exits with 0.
    finish(missing ? kExitMissing : kExitPresent);
}

void psx_game_codegen_forward_if_built(int argc, char** argv) {
    fenwarp_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);
}
