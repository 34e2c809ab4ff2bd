/*
 * Changes the settings held in a LauncherModel one step at a time and turns the stored values into
 * display text. The cycle and label functions of an option work as a pair: the label decides how a
 * missing or out-of-range value is shown, and for several options the cycle then moves to the
 * entry after that shown default. Private helpers hold the shared rules for wrapping, aspect
 * choice, renderer lists and the vsync limit. Some functions accept a null model while others
 * dereference it at once, so the caller must know which kind it is calling. The last function
 * drives any such cycle and label pair on a copied model to list what an option can show.
 */
#include "launcher/launcher_options.h"

#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kMaxScale = 6;
constexpr int32_t kFullscreenExclusive = 2;
constexpr std::array<const char*, 3> kFullscreenLabels{"Off", "Borderless", "Exclusive"};
constexpr std::array<const char*, 3> kAspectLabels{"4:3 (Native)", "16:9 (Widescreen)",
                                                   "21:9 (Ultrawide)"};
// Aspect numbers serve both as indexes into kAspectLabels and as bit positions in the model's
// aspect_mask, so the two must stay in step.
constexpr int32_t kAspectWide = 1;
constexpr int32_t kAspectUltrawide = 2;
// Stands in for a stored cell count of 0, both when the count is shown and when it is changed.
constexpr int32_t kDefaultWsCells = 8;
constexpr int32_t kMaxWsCells = 16;
constexpr std::array<int32_t, 4> kSampleRates{32040, 32000, 44100, 48000};
constexpr int32_t kSampleRateFallback = 32000;
constexpr int32_t kMaxVolume = 100;
constexpr std::array<int32_t, 4> kWindowWidths{960, 1280, 1600, 1920};
// Follows kDefaultWindowWidth in the width list. An unset width is shown as 960, so the first
// cycle moves on to 1280 instead of appearing to do nothing.
constexpr int32_t kWindowWidthFallback = 1280;
constexpr int32_t kDefaultWindowWidth = 960;
constexpr int32_t kOpenGlOutput = 2;
constexpr size_t kRendererIdBytes = 64;
constexpr int32_t kMaxSupersampling = 4;
constexpr std::array<int32_t, 4> kAaValues{0, 2, 4, 8};
constexpr std::array<int32_t, 4> kFmvFilters{1, 2, 3, 4};
constexpr std::array<const char*, 4> kFmvFilterLabels{"Nearest", "Bilinear", "Sharp", "Bicubic"};
constexpr std::array<const char*, 4> kScreenKinds{"Raw", "CRT", "Composite", "Trinitron"};
constexpr int32_t kDefaultScanlinePct = 50;
constexpr int32_t kMaxScanlinePct = 100;
constexpr std::array<int32_t, 6> kInterpolationRates{0, 90, 120, 144, 165, 240};
// The entry after 0 in the rate list, used when the stored rate is not listed.
constexpr int32_t kInterpolationFallback = 90;
constexpr std::array<int32_t, 4> kRewindDepths{50, 100, 150, 200};
// The label shows an unlisted depth as 50, the first entry, so cycling from one goes to the second
// entry, 100.
constexpr int32_t kRewindDepthFallback = 100;
constexpr std::array<int32_t, 6> kRewindIntervals{1, 4, 8, 12, 15, 30};
constexpr int32_t kRewindIntervalFallback = 30;
// What the label shows for an unlisted interval. Its successor in the list is 30, which is why
// kRewindIntervalFallback is 30: changing one means changing the other.
constexpr int32_t kRewindIntervalShown = 15;
// The vsync values are consecutive because the cycle steps by adding 1 and max_vsync gives the
// last one allowed. A new mode has to keep the range unbroken.
constexpr int32_t kVsyncOn = 1;
constexpr int32_t kVsyncOff = 2;
constexpr int32_t kVsyncAdaptive = 3;
constexpr int32_t kVsyncVrr = 4;
constexpr int32_t kDeadzoneStep = 5;
constexpr int32_t kMaxDeadzone = 50;
constexpr int32_t kSecondPlayer = 1;
constexpr size_t kForcedByBytes = 128;
constexpr int32_t kMaxCycleLabels = 64;
constexpr size_t kCycleLabelBytes = 64;

// Returns a pointer into the list itself, not a copy, which lets next_in reach the neighbouring
// entry. Null means the value is not listed.
template <size_t N> const int32_t* find_in(const std::array<int32_t, N>& list, int32_t value) {
    const auto* it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? nullptr : it;
}

// The value after `value` in `list`, wrapping; `fallback` for a value not listed.
template <size_t N>
int32_t next_in(const std::array<int32_t, N>& list, int32_t value, int32_t fallback) {
    const int32_t* at = find_in(list, value);
    if (!at) return fallback;
    // The end test comes before at[1] is read, so the last entry wraps to the front. For example,
    // 48000 in kSampleRates gives 32040.
    return at + 1 == list.end() ? list.front() : at[1];
}

// Any non-zero value counts as on and becomes 0, so the field holds exactly 0 or 1 afterwards.
void flip(int32_t& field) {
    field = field ? 0 : 1;
}

// The next index of a list of `count` entries, wrapping; a negative index steps to 1.
int32_t next_index(int32_t value, int32_t count) {
    // Labels clamp a negative index to entry 0, so the step goes to entry 1, the one after what is
    // shown. With a single entry the minimum gives 0, which keeps the index in range. The count
    // must be at least 1.
    if (value < 0) return std::min(1, count - 1);
    return value + 1 >= count ? 0 : value + 1;
}

// Formats that use one number simply leave b unused, since printf ignores surplus arguments. Text
// longer than the buffer is cut by snprintf and still terminated.
const char* format(char* buffer, size_t cap, const char* fmt, int32_t a, int32_t b = 0) {
    std::snprintf(buffer, cap, fmt, a, b);
    return buffer;
}

// A stored adaptive_view flag has no effect while the game does not offer the mode, so callers
// test this and not the raw field.
bool adaptive_on(const LauncherModel* m) {
    return m->offer_adaptive_view && m->settings.adaptive_view;
}

// True when the game supplies neither its own aspect labels nor a mask. The view mode is then
// driven by the widescreen flag, otherwise by the aspect number.
bool plain_view_setup(const LauncherModel* m) {
    return m->aspect_label_count <= 0 && m->aspect_mask == 0;
}

bool aspect_bit(const LauncherModel* m, int32_t aspect) {
    return (m->aspect_mask & (1u << aspect)) != 0;
}

// The next offered aspect after `aspect` for the view-mode cycle; -1 when none follows.
int32_t next_view_aspect(const LauncherModel* m, int32_t aspect) {
    // With a label list the entries are simply consecutive, and the mask is not consulted.
    if (m->aspect_label_count > 0) return aspect + 1 < m->aspect_label_count ? aspect + 1 : -1;
    if (aspect < 0) return 0;
    if (aspect == 0 && aspect_bit(m, kAspectWide)) return kAspectWide;
    // The test also accepts aspect 0, so a game without 16:9 skips straight to 21:9. With mask 4
    // the order is 0, 2, then -1; with mask 6 it is 0, 1, 2, then -1.
    if (aspect <= kAspectWide && aspect_bit(m, kAspectUltrawide)) return kAspectUltrawide;
    return -1;
}

// A renderer id table takes precedence over a plain label list: label_list is false whenever this
// is true.
bool identifiers(const LauncherModel* m) {
    return m->renderer_ids != nullptr;
}

bool label_list(const LauncherModel* m) {
    return !identifiers(m) && m->renderer_labels && m->renderer_count > 0;
}

// Keeps the index and the id text in step, so renderer changes should go through here. When there
// is an id table, the index must lie inside it, because it is read without a check.
void store_renderer(LauncherModel* m, int32_t index) {
    m->settings.renderer = index;
    const char* id = identifiers(m) ? m->renderer_ids[index] : nullptr;
    lm_copy_text(m->settings.renderer_id, kRendererIdBytes, id);
}

bool internal_resolution_lists(const LauncherModel* m) {
    return m && m->offer_internal_resolution && m->internal_resolution_labels &&
           m->internal_resolution_values;
}

// A profile's own list replaces the built-in names only when its count is positive, so the result
// is at least 1 and count - 1 is a valid upper bound for clamping.
int32_t screen_kind_count(const LauncherModel* m) {
    return m->profile && m->profile->screen_kind_count > 0
               ? m->profile->screen_kind_count
               : static_cast<int32_t>(kScreenKinds.size());
}

int32_t max_vsync(const LauncherModel* m) {
    return m->offer_vrr ? kVsyncVrr : kVsyncAdaptive;
}

} // namespace

void launcher_model_cycle_scale(LauncherModel* m) {
    int32_t& scale = m->settings.window_scale;
    // Both an unset scale and the largest one lead to 1, so the order is 1 to 6 and back to 1.
    scale = scale <= 0 || scale >= kMaxScale ? 1 : scale + 1;
}

void launcher_model_set_scale(LauncherModel* m, int32_t scale) {
    if (m) m->settings.window_scale = std::clamp(scale, 1, kMaxScale);
}

void launcher_model_cycle_fullscreen(LauncherModel* m) {
    int32_t& value = m->settings.fullscreen;
    // A negative value is labelled "Off", so it steps to 1 just as 0 does. The full order is 0, 1,
    // 2, 0.
    value = value < 0 ? 1 : value >= kFullscreenExclusive ? 0 : value + 1;
}

void launcher_model_set_fullscreen(LauncherModel* m, int32_t value) {
    if (m) m->settings.fullscreen = std::clamp(value, 0, kFullscreenExclusive);
}

void launcher_model_toggle_fullscreen(LauncherModel* m) {
    // Either full-screen mode returns to windowed, and windowed goes to borderless. Exclusive is
    // therefore not remembered across two toggles.
    m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
    return kFullscreenLabels[static_cast<size_t>(
        std::clamp(m->settings.fullscreen, 0, kFullscreenExclusive))];
}

void launcher_model_toggle_filter(LauncherModel* m) {
    flip(m->settings.linear_filter);
    // Linear and sharp exclude each other where the three-way filter is offered. Without that
    // offer the sharp flag is left as it was.
    if (m->settings.linear_filter && m->offer_scaling_filter) m->settings.sharp_filter = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel* m) {
    if (!m || !m->offer_scaling_filter) return;
    RecompLauncherCSettings& s = m->settings;
    // The order is nearest, linear, sharp, nearest, spread over two flags. Sharp is tested first,
    // as in the label, so if both flags happen to be set the step clears both and lands on
    // nearest.
    if (s.sharp_filter) {
        s.sharp_filter = s.linear_filter = 0;
    } else if (s.linear_filter) {
        s.linear_filter = 0;
        s.sharp_filter = 1;
    } else {
        s.linear_filter = 1;
    }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
    if (!m) return "Nearest";
    if (m->settings.sharp_filter) return "Sharp fractional";
    return m->settings.linear_filter ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
    if (m && m->offer_affine_filter) flip(m->settings.affine_filter);
}

void launcher_model_toggle_frame_blend(LauncherModel* m) {
    if (m && m->offer_frame_blend) flip(m->settings.frame_blend);
}

void launcher_model_set_run_ahead(LauncherModel* m, int32_t frames) {
    constexpr int32_t kMaxRunAhead = 4;
    if (m && m->offer_run_ahead) m->settings.run_ahead = std::clamp(frames, 0, kMaxRunAhead);
}

void launcher_model_toggle_widescreen(LauncherModel* m) {
    if (m->offer_widescreen) flip(m->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel* m) {
    if (m->offer_adaptive_view) flip(m->settings.adaptive_view);
}

// Runs through the fixed views and then adaptive, treating them as one list although they are
// stored in separate fields. A plain game goes native, 16:9, adaptive, native, skipping whatever
// is not offered.
void launcher_model_cycle_view_mode(LauncherModel* m) {
    if (!m) return;
    RecompLauncherCSettings& s = m->settings;
    const bool plain = plain_view_setup(m);
    if (adaptive_on(m)) {
        // Leaving adaptive also resets the fixed view to its first entry, otherwise the cycle
        // would resume from whatever was stored underneath.
        s.adaptive_view = 0;
        if (plain)
            s.widescreen = 0;
        else
            s.aspect = 0;
        return;
    }
    if (plain) {
        if (m->offer_widescreen && !s.widescreen) {
            s.widescreen = 1;
            return;
        }
        // Reached from 16:9, or from native when widescreen is not offered. Clearing the flag
        // makes native the stored view beneath adaptive, and the final view when adaptive is not
        // offered.
        s.widescreen = 0;
        if (m->offer_adaptive_view) s.adaptive_view = 1;
        return;
    }
    const int32_t next = next_view_aspect(m, s.aspect);
    if (next >= 0) {
        s.aspect = next;
        return;
    }
    // No aspect is left, so adaptive comes next if offered. The aspect number stays as it is
    // underneath until the following step resets it to 0.
    if (m->offer_adaptive_view)
        s.adaptive_view = 1;
    else
        s.aspect = 0;
}

const char* launcher_model_view_mode_label(const LauncherModel* m) {
    if (!m) return "Native";
    if (adaptive_on(m)) return "Adaptive";
    if (!plain_view_setup(m)) return launcher_model_aspect_label(m);
    return m->settings.widescreen ? "16:9 fixed" : "Native";
}

void launcher_model_cycle_aspect(LauncherModel* m) {
    RecompLauncherCSettings& s = m->settings;
    // While adaptive view is active in either full-screen mode the aspect stays fixed; in a window
    // it can still be cycled.
    if (adaptive_on(m) && s.fullscreen != 0) return;
    if (m->aspect_labels && m->aspect_label_count > 0) {
        s.aspect = next_index(s.aspect, m->aspect_label_count);
        return;
    }
    if (m->aspect_mask == 0) return;
    // A negative aspect is displayed as 4:3, so the step moves to 16:9 if the mask has it.
    if (s.aspect < 0) {
        s.aspect = aspect_bit(m, kAspectWide) ? kAspectWide : 0;
        return;
    }
    // Looks for the next set bit above the current aspect. With mask 4, aspect 0 skips 1 and
    // becomes 2; from 2 the loop does not run and the aspect returns to 0.
    for (int32_t next = s.aspect + 1; next <= kAspectUltrawide; ++next)
        if (aspect_bit(m, next)) {
            s.aspect = next;
            return;
        }
    s.aspect = 0;
}

const char* launcher_model_aspect_label(const LauncherModel* m) {
    if (m->aspect_labels && m->aspect_label_count > 0) {
        const char* label =
            m->aspect_labels[std::clamp(m->settings.aspect, 0, m->aspect_label_count - 1)];
        return label ? label : "";
    }
    return kAspectLabels[static_cast<size_t>(std::clamp(m->settings.aspect, 0, kAspectUltrawide))];
}

bool launcher_model_aspect_offered(const LauncherModel* m, int32_t aspect) {
    // The native aspect needs no bit in the mask. The game's own label list plays no part in this
    // answer.
    if (aspect == 0) return true;
    return (aspect == kAspectWide || aspect == kAspectUltrawide) && aspect_bit(m, aspect);
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
    if (!m || m->display_layout_count <= 0) return;
    // next_index needs a positive count, which the check above ensures.
    m->settings.display_layout = next_index(m->settings.display_layout, m->display_layout_count);
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
    if (!m || !m->display_layouts || m->display_layout_count <= 0) return "Default";
    const char* label =
        m->display_layouts[std::clamp(m->settings.display_layout, 0, m->display_layout_count - 1)];
    return label ? label : "";
}

void launcher_model_ws_cells_delta(LauncherModel* m, int32_t delta) {
    // A stored 0 is replaced before the delta is applied, so +1 from an unset count gives 9, not
    // 1. The lower bound of 1 keeps 0 free to mean unset.
    const int32_t cells = m->settings.ws_cells == 0 ? kDefaultWsCells : m->settings.ws_cells;
    m->settings.ws_cells = std::clamp(cells + delta, 1, kMaxWsCells);
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
    static char buffer[16];
    const int32_t cells = m->settings.ws_cells == 0 ? kDefaultWsCells : m->settings.ws_cells;
    return format(buffer, sizeof(buffer), "%d cells", std::clamp(cells, 1, kMaxWsCells));
}

void launcher_model_cycle_freq(LauncherModel* m) {
    m->settings.sample_rate = next_in(kSampleRates, m->settings.sample_rate, kSampleRateFallback);
}

void launcher_model_volume_delta(LauncherModel* m, int32_t delta) {
    m->settings.volume = std::clamp(m->settings.volume + delta, 0, kMaxVolume);
}

void launcher_model_cycle_window_size(LauncherModel* m) {
    m->settings.window_width =
        next_in(kWindowWidths, m->settings.window_width, kWindowWidthFallback);
}

const char* launcher_model_window_size_label(const LauncherModel* m) {
    static char buffer[32];
    const int32_t width =
        m->settings.window_width <= 0 ? kDefaultWindowWidth : m->settings.window_width;
    const int32_t aspect = m->settings.aspect;
    // Multiplying before dividing keeps the integer result close: 1280 at 16:9 gives 720, and 1920
    // at 21:9 gives 822 with the fraction dropped. Aspects of 2 and above share the 21:9 formula.
    const int32_t height = aspect <= 0   ? width * 3 / 4
                           : aspect == 1 ? width * 9 / 16
                                         : width * 9 / 21;
    return format(buffer, sizeof(buffer), "%d \u00d7 %d", width, height);
}

int32_t launcher_model_renderer_count(const LauncherModel* m) {
    if (!m) return 0;
    // An id table with no entries yields 0, while a game with neither ids nor labels gets the
    // built-in pair, hence the 2 below.
    if (identifiers(m)) return std::max(m->renderer_count, 0);
    if (m->renderer_labels && m->renderer_count > 0) return m->renderer_count;
    return 2;
}

bool launcher_model_renderer_offered(const LauncherModel* m) {
    return m->offer_renderer && (!identifiers(m) || m->renderer_count > 0);
}

void launcher_model_toggle_renderer(LauncherModel* m) {
    if ((identifiers(m) || label_list(m)) && m->renderer_count > 0) {
        // The remainder wraps the last renderer to 0. The positive count tested above also keeps
        // this from dividing by zero.
        store_renderer(m, (m->settings.renderer + 1) % m->renderer_count);
        return;
    }
    flip(m->settings.renderer);
}

void launcher_model_set_renderer(LauncherModel* m, int32_t index) {
    // Unlike the toggle, this checks that the choice is offered. An index out of range is clamped,
    // but an empty id table changes nothing.
    if (!m->offer_renderer) return;
    const int32_t count = launcher_model_renderer_count(m);
    if (count < 1) return;
    store_renderer(m, std::clamp(index, 0, count - 1));
}

void launcher_model_set_renderer_id(LauncherModel* m, const char* id) {
    if (!m->offer_renderer || !identifiers(m) || !lm_given(id)) return;
    // Matches the exact, case-sensitive id and skips null entries. If nothing matches, the current
    // renderer stays selected.
    for (int32_t i = 0; i < m->renderer_count; ++i)
        if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], id) == 0) {
            store_renderer(m, i);
            return;
        }
}

const char* launcher_model_renderer_id(const LauncherModel* m) {
    return m ? m->settings.renderer_id : "";
}

const char* launcher_model_renderer_note(const LauncherModel* m) {
    return m ? m->renderer_note : nullptr;
}

const char* launcher_model_renderer_label_at(const LauncherModel* m, int32_t index) {
    if (identifiers(m)) {
        if (index < 0 || index >= m->renderer_count) return "";
        // A label is optional beside an id: when it is absent the id itself is shown.
        if (m->renderer_labels && lm_given(m->renderer_labels[index]))
            return m->renderer_labels[index];
        return m->renderer_ids[index] ? m->renderer_ids[index] : "";
    }
    if (label_list(m)) {
        if (index < 0 || index >= m->renderer_count) return "";
        return m->renderer_labels[index] ? m->renderer_labels[index] : "";
    }
    return index == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label(const LauncherModel* m) {
    int32_t index = m->settings.renderer;
    // Only a plain label list has its index clamped. With an id table, an index out of range
    // yields empty text from the lookup.
    if (label_list(m)) index = std::clamp(index, 0, m->renderer_count - 1);
    return launcher_model_renderer_label_at(m, index);
}

bool launcher_model_render_pipeline_offered(const LauncherModel* m) {
    // The pipeline options depend on the renderer at index 1 being selected, so a renderer change
    // can make them appear or vanish.
    return m && m->offer_render_pipeline && m->settings.renderer == 1;
}

bool launcher_model_render_pipeline_children_enabled(const LauncherModel* m) {
    return launcher_model_render_pipeline_offered(m) && m->settings.render_thread;
}

void launcher_model_cycle_supersampling(LauncherModel* m) {
    int32_t& value = m->settings.supersampling;
    // Everything up to 1 is shown as "1x", so it steps to 2. The order is 1, 2, 3, 4, 1.
    value = value <= 1 ? 2 : value >= kMaxSupersampling ? 1 : value + 1;
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
    static char buffer[8];
    const int32_t value = m->settings.supersampling;
    if (value <= 1) return "1x";
    return format(buffer, sizeof(buffer), "%dx", std::min(value, kMaxSupersampling));
}

bool launcher_model_internal_resolution_offered(const LauncherModel* m) {
    return launcher_model_internal_resolution_count(m) > 0;
}

// Gives 0 for a null model, a missing offer or a missing table. The other functions for this
// option use it as their bound, and so reach the tables only when both exist.
int32_t launcher_model_internal_resolution_count(const LauncherModel* m) {
    return internal_resolution_lists(m) ? std::max(m->internal_resolution_count, 0) : 0;
}

const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int32_t index) {
    if (index < 0 || index >= launcher_model_internal_resolution_count(m)) return "";
    const char* label = m->internal_resolution_labels[index];
    return label ? label : "";
}

// The settings keep the resolution's value, not its position, so the position is searched for each
// time. With duplicate values the first one wins, and -1 means the stored value is not in the
// table.
int32_t launcher_model_internal_resolution_index(const LauncherModel* m) {
    const int32_t count = launcher_model_internal_resolution_count(m);
    for (int32_t i = 0; i < count; ++i)
        if (m->internal_resolution_values[i] == m->settings.internal_resolution) return i;
    return -1;
}

const char* launcher_model_internal_resolution_label(const LauncherModel* m) {
    // An unlisted value passes -1 on, which the lookup answers with empty text.
    return launcher_model_internal_resolution_label_at(m,
                                                       launcher_model_internal_resolution_index(m));
}

void launcher_model_set_internal_resolution(LauncherModel* m, int32_t index) {
    // An index out of range is ignored here, not clamped as for the renderer.
    if (index >= 0 && index < launcher_model_internal_resolution_count(m))
        m->settings.internal_resolution = m->internal_resolution_values[index];
}

const char* launcher_model_internal_resolution_note(const LauncherModel* m) {
    return internal_resolution_lists(m) ? m->internal_resolution_note : nullptr;
}

void launcher_model_cycle_aa(LauncherModel* m) {
    m->settings.antialiasing = next_in(kAaValues, m->settings.antialiasing, 0);
}

const char* launcher_model_aa_label(const LauncherModel* m) {
    switch (m->settings.antialiasing) {
    case 0:
        return "Off";
    case 2:
        return "2x";
    case 4:
        return "4x";
    case 8:
        return "8x";
    // Values other than 0, 2, 4 and 8 read as "On", and cycling from one of them goes to 0.
    default:
        return "On";
    }
}

void launcher_model_toggle_texture_filter(LauncherModel* m) {
    int32_t& value = m->settings.texture_filter;
    // Without a list from the game this is a plain switch between nearest and bilinear. With one,
    // the setting holds an entry of that list, not its index.
    if (m->texture_filter_count <= 0) {
        flip(value);
        return;
    }
    const int32_t* first = m->texture_filter_values;
    const int32_t* last = first + m->texture_filter_count;
    const int32_t* at = std::find(first, last, value);
    // The order of the tests matters: at + 1 is formed only once the value is known to be in the
    // list.
    value = at == last || at + 1 == last ? *first : at[1];
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
    const int32_t value = m->settings.texture_filter;
    if (m->texture_filter_count <= 0) return value == 0 ? "Nearest" : "Bilinear";
    // An unlisted value keeps index 0 and so shows the first label.
    int32_t index = 0;
    for (int32_t i = 0; i < m->texture_filter_count; ++i)
        if (m->texture_filter_values[i] == value) {
            index = i;
            break;
        }
    const char* label = m->texture_filter_labels[index];
    return label ? label : "";
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
    if (m && m->offer_fmv_filter)
        m->settings.fmv_filter = next_in(kFmvFilters, m->settings.fmv_filter, kFmvFilters[0]);
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
    const int32_t value = m ? m->settings.fmv_filter : 0;
    // An unlisted value is shown as the last entry, and cycling from it goes to the first, just as
    // a step from the last entry would.
    if (!find_in(kFmvFilters, value)) return kFmvFilterLabels.back();
    // Works because the filter values run from 1 to 4 without gaps, so value 3 picks label 2,
    // "Sharp". A table with gaps would need a search.
    return kFmvFilterLabels[static_cast<size_t>(value - 1)];
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
    if (!m || !m->offer_shader) return;
    // Checked before anything is written, so a refused path leaves the previous preset, output and
    // renderer intact. A length equal to the buffer size is refused too, as the terminator needs a
    // byte.
    if (path && std::strlen(path) >= sizeof(m->settings.shader_path)) return;
    RecompLauncherCSettings& s = m->settings;
    lm_copy_text(s.shader_path, sizeof(s.shader_path), path);
    if (!s.shader_path[0]) return;
    s.output_method = kOpenGlOutput;
    s.renderer = 1;
    // Index 1 of the id table is read only if it has two entries. Otherwise the id is set from
    // empty text although the renderer index is still 1.
    const bool second = m->renderer_ids && m->renderer_count >= 2;
    lm_copy_text(s.renderer_id, sizeof(s.renderer_id), second ? m->renderer_ids[1] : "");
}

void launcher_model_clear_shader_path(LauncherModel* m) {
    // Removes the path alone; the output method and renderer chosen when it was set stay in force.
    if (m && m->offer_shader) m->settings.shader_path[0] = '\0';
}

void launcher_model_cycle_screen_kind(LauncherModel* m) {
    m->settings.screen_kind = next_index(m->settings.screen_kind, screen_kind_count(m));
}

int32_t launcher_model_screen_kind_count(const LauncherModel* m) {
    return screen_kind_count(m);
}

const char* launcher_model_screen_kind_name(const LauncherModel* m, int32_t index) {
    // The clamp keeps a stored index usable when the profile has fewer kinds than the index
    // suggests.
    const int32_t i = std::clamp(index, 0, screen_kind_count(m) - 1);
    if (m->profile && m->profile->screen_kind_count > 0) {
        const char* name = m->profile->screen_kinds[i];
        return name ? name : "";
    }
    return kScreenKinds[static_cast<size_t>(i)];
}

void launcher_model_set_screen_kind(LauncherModel* m, int32_t index) {
    if (m && m->offer_screen_kind)
        m->settings.screen_kind = std::clamp(index, 0, screen_kind_count(m) - 1);
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
    return launcher_model_screen_kind_name(m, m->settings.screen_kind);
}

void launcher_model_toggle_scanlines(LauncherModel* m) {
    if (!m || !m->offer_scanlines) return;
    flip(m->settings.scanlines);
    // Switching on with no strength stored would have nothing to show, so 50 is filled in. A
    // strength already chosen survives being switched off and on.
    if (m->settings.scanlines && m->settings.scanline_pct == 0)
        m->settings.scanline_pct = kDefaultScanlinePct;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* m, int32_t pct) {
    // The minimum is 1 because 0 means no strength has been chosen.
    if (m && m->offer_scanlines) m->settings.scanline_pct = std::clamp(pct, 1, kMaxScanlinePct);
}

int32_t launcher_model_scanline_strength_pct(const LauncherModel* m) {
    // A value outside 1 to 100 reads as 50 and is not pulled to the nearest bound: 130 gives 50,
    // not 100. The stored field is not corrected.
    if (!m || m->settings.scanline_pct < 1 || m->settings.scanline_pct > kMaxScanlinePct)
        return kDefaultScanlinePct;
    return m->settings.scanline_pct;
}

void launcher_model_toggle_frame_interp(LauncherModel* m) {
    flip(m->settings.frame_interpolation);
}

void launcher_model_cycle_interp_fps(LauncherModel* m) {
    m->settings.interpolation_fps =
        next_in(kInterpolationRates, m->settings.interpolation_fps, kInterpolationFallback);
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
    static char buffer[16];
    // Rate 0 is a real entry of the cycle, reached again after 240, and has its own wording
    // instead of a number.
    if (m->settings.interpolation_fps == 0) return "Display refresh";
    return format(buffer, sizeof(buffer), "%d fps", m->settings.interpolation_fps);
}

void launcher_model_toggle_spu_hq(LauncherModel* m) {
    flip(m->settings.spu_high_quality);
}

void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
    if (m && m->offer_rewind) flip(m->settings.rewind);
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
    if (m && m->offer_rewind)
        m->settings.rewind_depth =
            next_in(kRewindDepths, m->settings.rewind_depth, kRewindDepthFallback);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
    static char buffer[16];
    const int32_t value = m ? m->settings.rewind_depth : 0;
    return format(buffer, sizeof(buffer), "%d",
                  find_in(kRewindDepths, value) ? value : kRewindDepths.front());
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    if (m && m->offer_rewind)
        m->settings.rewind_interval =
            next_in(kRewindIntervals, m->settings.rewind_interval, kRewindIntervalFallback);
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
    static char buffer[16];
    const int32_t value = m ? m->settings.rewind_interval : 0;
    return format(buffer, sizeof(buffer), "%d",
                  find_in(kRewindIntervals, value) ? value : kRewindIntervalShown);
}

void launcher_model_cycle_vsync(LauncherModel* m) {
    if (!m || !m->offer_vsync) return;
    int32_t& value = m->settings.vsync;
    const int32_t limit = max_vsync(m);
    // Zero, negative and too large values are treated as on, so they step to off. With VRR offered
    // the order is 1, 2, 3, 4, 1; without it, 1, 2, 3, 1.
    value = value <= 0 || value > limit ? kVsyncOff : value == limit ? kVsyncOn : value + 1;
}

void launcher_model_set_vsync(LauncherModel* m, int32_t value) {
    // A mode the game does not offer is ignored and the current one kept.
    if (m && m->offer_vsync && value >= kVsyncOn && value <= max_vsync(m))
        m->settings.vsync = value;
}

void launcher_model_toggle_vsync(LauncherModel* m) {
    // Every mode except off switches to off, so adaptive or VRR comes back as plain on after two
    // toggles.
    if (m && m->offer_vsync)
        m->settings.vsync = m->settings.vsync == kVsyncOff ? kVsyncOn : kVsyncOff;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
    switch (m ? m->settings.vsync : kVsyncOn) {
    case kVsyncOff:
        return "Off";
    case kVsyncAdaptive:
        return "Adaptive";
    case kVsyncVrr:
        return "VRR";
    default:
        return "On";
    }
}

const char* launcher_model_vsync_forced_off_by(const LauncherModel* m) {
    static char buffer[kForcedByBytes];
    const auto* provider =
        m ? static_cast<const RecompLauncherCModProvider*>(m->mod_provider) : nullptr;
    if (!provider || !provider->feature_count || !provider->feature_get) return nullptr;
    // The provider's callbacks are cast to these signatures before the call, so the functions
    // stored there must really have them. A mismatch would not be caught by the compiler.
    const auto count_fn = reinterpret_cast<int32_t (*)(void*)>(provider->feature_count);
    const auto get_fn = reinterpret_cast<int32_t (*)(void*, int32_t, RecompLauncherCModFeature*)>(
        provider->feature_get);
    const int32_t count = count_fn(provider->context);
    // One heap record is reused for every feature. It is reset at the start of each pass, so
    // fields a callback leaves unset cannot carry over from the feature before.
    auto feature = std::make_unique<RecompLauncherCModFeature>();
    for (int32_t i = 0; i < count; ++i) {
        *feature = RecompLauncherCModFeature{};
        if (!get_fn(provider->context, i, feature.get())) continue;
        if (!feature->enabled || !feature->vsync_off) continue;
        // The name is copied into the static buffer because the record is freed on return. A
        // feature without a name is shown by its id, and text beyond 127 characters is cut.
        std::snprintf(buffer, sizeof(buffer), "%s", feature->name[0] ? feature->name : feature->id);
        return buffer;
    }
    return nullptr;
}

void launcher_model_toggle_skip_fmv(LauncherModel* m) {
    flip(m->settings.skip_fmv);
}

void launcher_model_toggle_turbo_loads(LauncherModel* m) {
    flip(m->settings.turbo_loads);
}

void launcher_model_cycle_language(LauncherModel* m) {
    // The check keeps next_index away from a count of 0, which would otherwise yield an invalid
    // index of -1 for a negative language.
    if (m->language_count > 0)
        m->settings.language = next_index(m->settings.language, m->language_count);
}

const char* launcher_model_language_label(const LauncherModel* m) {
    if (!m->languages || m->language_count <= 0) return "";
    const char* label = m->languages[std::clamp(m->settings.language, 0, m->language_count - 1)];
    return label ? label : "";
}

void launcher_model_cycle_deadzone_pct(LauncherModel* m) {
    // Clamps, then rounds down to a multiple of 5, so a stored 13 counts as 10 and the next step
    // is 15. From 50 the cycle returns to 0.
    const int32_t current =
        std::clamp(m->settings.deadzone_pct[0], 0, kMaxDeadzone) / kDeadzoneStep * kDeadzoneStep;
    const int32_t next = current >= kMaxDeadzone ? 0 : current + kDeadzoneStep;
    // Both players get the same value, derived from the first player's alone; a different value
    // for the second player is overwritten.
    m->settings.deadzone_pct[0] = m->settings.deadzone_pct[kSecondPlayer] = next;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
    static char buffer[16];
    return format(buffer, sizeof(buffer), "%d%%",
                  std::clamp(m->settings.deadzone_pct[0], 0, kMaxDeadzone));
}

int32_t launcher_model_each_cycle_label(const LauncherModel* m, LauncherCycleFn cycle,
                                        LauncherLabelFn label, LauncherLabelEmitFn emit,
                                        void* user) {
    // The scratch model and label table are static, so a call made from inside emit would
    // overwrite this one's state. Emitted pointers refer to the table and hold their text only
    // until the next call.
    static LauncherModel scratch;
    static char seen[kMaxCycleLabels][kCycleLabelBytes];
    if (!m || !cycle || !label || !emit) return 0;
    scratch = *m;
    int32_t count = 0;
    for (int32_t step = 0; step < kMaxCycleLabels; ++step) {
        const char* text = label(&scratch);
        // The text is copied at once because a label function may return its own static buffer,
        // which the next step rewrites. This also means label pointers the caller still holds from
        // that function can change during the call.
        char current[kCycleLabelBytes];
        lm_copy_text(current, sizeof(current), text);
        // Stops at the first repeated text, not the first repeated value. Starting from vsync on
        // without VRR, it emits "On", "Off", "Adaptive", then meets "On" again and returns 3. Two
        // entries with the same label therefore end the list early, and a cycle that changes
        // nothing gives one label.
        for (int32_t i = 0; i < count; ++i)
            if (std::strcmp(seen[i], current) == 0) return count;
        std::memcpy(seen[count], current, sizeof(current));
        emit(seen[count], user);
        ++count;
        // Cycling comes after emitting, so the first label is the one for the current setting.
        cycle(&scratch);
    }
    // Reached only when 64 distinct labels have filled the table; the loop bound keeps count
    // within it.
    return count;
}
