// Names the game's menu provider to the host before the program's entry, so the host attaches it
// as the chosen provider (not the default one) and single-disc sessions get the menu too.
#include "host_base/host_menu_host.h"
#include "menu/runtime_ui_psx.h"

namespace {

bool mr_register_ingame_menu() {
    return psx_menu_set_provider(recomp_ui_psx_menu_provider()) == 1;
}

[[maybe_unused]] const bool g_ingame_menu_registered = mr_register_ingame_menu();

} // namespace
