// Controller pak cards of consoles whose controllers take an accessory pak: the pak-kind picker of
// a port, one pak card, the transfer pak's body (its cartridge and battery save) and the "tpak"
// panel holding every port's card. This console declares no pak ports, so none of it shows here.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// A combo "None" / "Transfer Pak" of the given width.
void pak_kind_picker(LauncherModel* model, int port, float width);
// The port's card ("pk%d" holding the bordered "pak%d"); nothing unless it has a transfer pak.
void draw_pak_card(LauncherModel* model, const LauncherTheme& theme, int port, float width);
// The transfer pak's picture, cartridge, its buttons and the battery save rows.
void pak_body_transfer(LauncherModel* model, const LauncherTheme& theme, int port);
// The first four ports with a transfer pak, as many cards to a row as fit.
void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme);
