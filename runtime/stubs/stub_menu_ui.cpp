// Inert runtime menu UI: nothing is created, so every call on it has nothing to act on.
#include "stubs/stub_menu_ui.h"

RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiDesc*) {
    return nullptr;
}
void recomp_runtime_ui_open(RecompRuntimeUi*) {}
void recomp_runtime_ui_close(RecompRuntimeUi*) {}
int recomp_runtime_ui_is_open(RecompRuntimeUi*) {
    return 0;
}
void recomp_runtime_ui_set_status(RecompRuntimeUi*, const char*) {}
void recomp_runtime_ui_handle_input(RecompRuntimeUi*, unsigned, int, int) {}
void recomp_runtime_ui_render_argb8888(RecompRuntimeUi*, uint32_t*, int, int, int) {}
void recomp_runtime_ui_destroy(RecompRuntimeUi*) {}
const PsxMenuProvider* recomp_ui_psx_menu_provider() {
    return nullptr;
}
