// The Settings view's AUDIO block (sample rate, volume, high-quality SPU), its LOCALIZATION block
// (the interface language) and, when the mod system lists the low-latency audio feature, the
// audio-buffer option of that feature, written through the mod provider.
#pragma once

#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// The registry's draw function: the bordered child "audio" around the rows.
void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme);

namespace rui {

inline constexpr int kAudioBufferMinMs = 20;
inline constexpr int kAudioBufferMaxMs = 180;
inline constexpr int kAudioBufferStepMs = 5;
inline constexpr int kAudioBufferDefaultMs = 70;

void draw_audio_controls(LauncherModel* model, const LauncherTheme* theme);
// The audio-buffer slider with its reset button; true when the value changed this frame (slider
// moved or reset pressed), the new value then in *value_ms.
bool draw_audio_buffer_slider(const char* id, int* value_ms);
// The slider's position for a stored value: 0 below the minimum, the last step above the maximum.
int audio_buffer_position(int value_ms);
// The slider's text for a stored value, "70 ms - Recommended" and the like, into `out`.
void audio_buffer_text(int value_ms, char* out, size_t out_size);

} // namespace rui
