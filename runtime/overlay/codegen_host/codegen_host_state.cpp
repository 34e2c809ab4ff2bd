/*
 * Builds the host's single shared state on the first call and returns that same object to every
 * caller.
 */
#include "overlay/codegen_host/codegen_host_state.h"

CodegenHostState& codegen_host_state() {
    static CodegenHostState state;
    return state;
}
