#include "overlay/codegen_host/codegen_host_toolchain_calls.h"

#include "overlay/codegen_host/codegen_host_paths.h"
#include "overlay/codegen_host/codegen_host_state.h"
#include "overlay/codegen_host/codegen_host_toolchain.h"

#include <cstdio>

namespace {

constexpr const char* kNoPacks = "This build installs no toolchain packs; run tools/setup.sh.";
constexpr const char* kNoToolchain = "No working toolchain found. Run tools/setup.sh (cmake, "
                                     "ninja, g++, the mipsel cross compiler), or set "
                                     "MORRANT_TOOLCHAIN_DIR.";

void set_message(char* message, size_t size, const char* text) {
    if (message != nullptr && size > 0) std::snprintf(message, size, "%s", text);
}

} // namespace

int32_t codegen_toolchain_ready_call() {
    return codegen_toolchain_ready() ? 1 : 0;
}

int32_t codegen_ensure_toolchain(int32_t, const char* zip, char* message, size_t message_size,
                                 PrepProgressFn, void*) {
    if (zip != nullptr && zip[0] != '\0') {
        set_message(message, message_size, kNoPacks);
        return 0;
    }
    if (codegen_toolchain_ready()) {
        codegen_activate_toolchain_path();
        return 1;
    }
    set_message(message, message_size, kNoToolchain);
    return 0;
}

int32_t codegen_toolchain_update_available(char* latest, uint64_t latest_size, char* current,
                                           uint64_t current_size) {
    if (latest != nullptr && latest_size > 0) latest[0] = '\0';
    if (current != nullptr && current_size > 0) current[0] = '\0';
    std::string bin;
    bool system = false;
    std::string version;
    if (current != nullptr && current_size > 0 && codegen_resolve_toolchain_bin(bin, system) &&
        codegen_read_pack_version(codegen_parent_folder(bin), version))
        std::snprintf(current, current_size, "%s", version.c_str());
    return 0;
}

const char* codegen_toolchain_repair_note() {
    const std::string& note = codegen_host_state().tc_repair_note;
    return note.empty() ? nullptr : note.c_str();
}
