// The widgets of a mod feature's options, shared by every launcher screen that shows them: a
// checkbox, a choice combo, a number field or slider, a one-line text field and three input-binding
// slots. Each edits the value's text form and hands a finished change to the mod provider.
#pragma once

#include "launcher/launcher_mod_provider.h"

#include <cstddef>
#include <cstdint>

struct LauncherModel;

namespace rui {

// Draws one option of `feature` and commits a finished change through the provider; inside an
// ImGui window, under the caller's id scope for the feature.
void draw_mod_feature_option(LauncherModel* model, const RecompLauncherCModFeature& feature,
                             const RecompLauncherCModOption& option);
// The same for a package's own option (package options have no disabled state), committed with
// the provider's package-option slot.
void draw_mod_package_option(LauncherModel* model, const RecompLauncherCModPackage& package,
                             const RecompLauncherCModOption& option);
// The combo `id` of a choice option at the cursor (its width set by the caller), the preview and
// the choices drawn as data; writes the picked value into `out` and answers true when one was
// picked.
bool draw_mod_choice_combo(const char* id, const RecompLauncherCModProvider* provider,
                           const RecompLauncherCModFeature& feature,
                           const RecompLauncherCModOption& option, char* out, size_t out_size);
// Each writes the new value into `out` and answers true when it is to be committed now.
bool draw_mod_text_option(const RecompLauncherCModOption& option, char* out, size_t out_size);
bool draw_mod_integer_option(const RecompLauncherCModOption& option, char* out, size_t out_size,
                             bool audio_buffer);
bool draw_mod_binding_option(const RecompLauncherCModOption& option, char* out, size_t out_size);
// The number control itself; true when the user changed *value this frame, with `*commit` set
// when the change is finished (a slider released, a typed number left, a step button pressed).
bool rui_mod_integer_control(int64_t* value, int64_t minimum, int64_t maximum, int64_t step,
                             bool slider, int64_t divisor, bool* commit);
// The caption of one binding slot ("Add...", "Right mouse", a key's name, ...).
const char* mod_binding_caption(const char* slot, char* out, size_t out_size);
// Forgets the integer edits and the text field's owner, as at start-up.
void mod_option_widgets_reset();

} // namespace rui
