// The launcher's toolchain callbacks. This build installs nothing: "ensure" checks readiness in
// every mode, and there is no release source to offer an update from.
#pragma once

#include "config/config_launcher_records.h"

#include <cstdint>

int32_t codegen_toolchain_ready_call();
int32_t codegen_ensure_toolchain(int32_t mode, const char* zip, char* message, size_t message_size,
                                 PrepProgressFn progress, void* user);
int32_t codegen_toolchain_update_available(char* latest, uint64_t latest_size, char* current,
                                           uint64_t current_size);
const char* codegen_toolchain_repair_note();
