// The launcher screens' shared file statics: the active theme, the textures the frame loop loads
// for one window, the connected gamepads, the pending mod binding capture, the layout switches and
// the colour-emoji sprites. Defined once here; every screen file reads them through this header.
#pragma once

#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_images.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct LauncherTheme;

namespace rui {

class LauncherModPreparation;

inline constexpr int kCartTextures = 5;
inline constexpr int kAutomapIdle = -1;

// A mod option waiting for an input ("key:N", "mouse:N", "wheel:up" or "wheel:down").
struct ModBindingCapture {
    uint64_t id = 0; // 0: none
    int32_t slot = 0;
    int32_t frame = 0;
    bool allow_wheel = false;
    std::string captured;
};

// One colour emoji: its text, the glyph code shown in its place and its pixels when rendered.
struct EmojiSprite {
    std::string text;
    int32_t glyph = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
    bool ready = false;
    int32_t rect = -1; // custom glyph rectangle in the font atlas, -1: none
};

struct LauncherTextures {
    LauncherTexture boxart{};
    LauncherTexture pad{};
    LauncherTexture pad_analog{};
    LauncherTexture pad_digital{};
    LauncherTexture brand{};
    LauncherTexture wordmark{};
    LauncherTexture cart[kCartTextures]{};
    LauncherTexture tpak{};
    LauncherTexture verdict_ok{};
    LauncherTexture verdict_warn{};
    LauncherTexture verdict_bad{};
    LauncherTexture verdict_none{};
    LauncherTexture memcard{};
};

inline const LauncherTheme* g_th = nullptr;
inline LauncherTextures g_tex;
inline LauncherPadInfo g_pads[kLauncherPadSlots]{};
inline int g_pad_count = 0;
inline bool s_pad_nav_armed = false;
// A gamepad's East or Start button was pressed in this frame's events (the footer's focus nudge).
inline bool s_pad_nudge_pressed = false;
// The running frame loop's mod preparation (null outside a run).
inline LauncherModPreparation* s_launch_commit = nullptr;
inline ModBindingCapture s_mod_binding_capture;
// Auto Map All's step; negative while it does not run.
inline int s_automap_i = kAutomapIdle;
inline bool g_lobby_settings_synced = false;
inline bool g_game_fill_h = false;
inline float g_game_visible_h = 0.0f;
inline bool g_save_fill_h = false;
inline bool g_settings_two_col = false;
inline std::vector<EmojiSprite> g_emoji_sprites;
inline std::unordered_map<std::string, size_t> g_emoji_lookup;
inline int32_t g_emoji_px = 0;
inline size_t g_emoji_sprite_bytes = 0;
// The largest number of bytes of colour-emoji pixels kept.
inline constexpr size_t kEmojiSpriteBudget = 0x7FFFFF;
inline bool g_emoji_atlas_dirty = false;

} // namespace rui
