// Stand-in for the built-in in-game menu provider until it lands: there is none, so the host
// keeps its fallback menu.
#pragma once

struct PsxMenuProvider;
// Null: no built-in provider here.
const PsxMenuProvider* recomp_ui_psx_menu_provider();
