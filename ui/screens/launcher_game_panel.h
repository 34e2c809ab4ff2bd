// The dashboard's game panel: the cover art of the chosen game, its verdict, its file name and the
// buttons that choose the image (the desktop's dialog, or the launcher's own browser).
#pragma once

struct LauncherModel;
struct LauncherTheme;
struct LauncherTexture;

void panel_game_draw(LauncherModel* model, const LauncherTheme* theme);

namespace rui {

// The box art at `height`, centred in `width` (narrowed to fit), or a drawn placeholder box when
// the texture is empty.
void hero_boxart_centered(const LauncherTexture& texture, float height, float width);

} // namespace rui
