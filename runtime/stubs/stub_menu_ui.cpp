// Inert built-in menu provider: none, so nothing attaches.
#include "stubs/stub_menu_ui.h"

const PsxMenuProvider* recomp_ui_psx_menu_provider() {
    return nullptr;
}
