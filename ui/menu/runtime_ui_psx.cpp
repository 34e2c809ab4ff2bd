// The game's menu provider. Everything the menu changes goes through the host's callback table,
// the host volume and the mod system's provider; the provider keeps only copies (the video
// settings, the mod rows' values) that it re-reads each time the menu opens. One lock serialises
// every entry, and the item callbacks run under it.
#include "menu/runtime_ui_psx.h"

#include "config/config_launcher_records.h"
#include "host_base/host_volume.h"
#include "launcher/launcher_mod_provider.h"
#include "menu/runtime_ui_imgui.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kProviderName = "zevire-ve";
// GLSL 1.50 is the shading language of OpenGL 3.2; the ImGui backend puts this line at the head of
// its shaders.
constexpr const char* kGlslVersion = "#version 150";
constexpr const char* kTheme = "marrowline";
// Frame time used where no earlier frame gives one, because ImGui expects a positive DeltaTime.
constexpr double kFirstFrameSeconds = 1.0 / 60.0;

// Standard items: display.fullscreen, audio.volume, system.resume, system.return_to_launcher,
// system.quit and system.pause_in_menu.
constexpr uint64_t kStandardMask =
    (1ull << 0) | (1ull << 11) | (1ull << 12) | (1ull << 17) | (1ull << 18) | (1ull << 20);

// Used when the game description gives a count outside 1 to kMaxRenderers; the first two entries
// of kRenderers are then offered.
constexpr int32_t kDefaultRenderers = 2;
// Also the size of g_renderer_labels, so a larger count must never reach fill_extra.
constexpr int32_t kMaxRenderers = 3;
constexpr int32_t kRendererOpenGl = 1;
// The disc_insert answer that gets its own message in cb_action; 0 is success and any other value
// is a plain failure.
constexpr int kDiscTrayNetplay = 3;
// With fewer discs than this the disc rows are left out and the subtitle stays empty.
constexpr int kMultiDisc = 2;
// The provider's own items: four picture rows, then the two disc rows.
constexpr size_t kGraphicsItems = 4;
// The size of g_extra. A picture row added in fill_extra must stay ahead of the disc rows and
// raise both counts, because a single-disc game takes just the first kGraphicsItems entries.
constexpr size_t kExtraItems = 6;
// VRR is last in the vsync tables, so leaving it out only takes a shorter count.
constexpr size_t kVsyncChoices = 3;
constexpr size_t kVsyncChoicesVrr = 4;
// The bits of video_apply's answer that are kept; an answer of 9 (binary 1001), for example,
// leaves 1.
constexpr uint32_t kRestartMask = 0x7u;
constexpr uint32_t kDeveloperChannel = 2;

// request_exit kinds.
constexpr int kExitQuit = 0;
// Sent for the return to the launcher; the restart kind below is sent by menu_closed rather than
// by a row.
constexpr int kExitLauncher = 1;
constexpr int kExitRestart = 2;

// Navigation codes of the menu core.
constexpr int kInputToggle = kRecompRuntimeUiInputMenu;

// Gamepad buttons as SDL numbers them.
constexpr uint8_t kPadSouth = 0;
constexpr uint8_t kPadEast = 1;
// Back and the left stick button together open or close the menu; neither has a navigation code of
// its own.
constexpr uint8_t kPadBack = 4;
constexpr uint8_t kPadLeftStick = 7;
constexpr uint8_t kPadUp = 11;
constexpr uint8_t kPadDown = 12;
constexpr uint8_t kPadLeft = 13;
constexpr uint8_t kPadRight = 14;
// The width of g_pad_held. Shifting a 32-bit one by 32 or more is undefined, so higher buttons get
// no bit.
constexpr uint8_t kPadButtons = 32;

constexpr const char* kRenderers[] = {"Software", "OpenGL", "Vulkan"};
// Entry by entry the values of kRenderers. Here value and position are equal, which set_video's
// range check relies on.
constexpr int32_t kRendererValues[] = {0, 1, 2};
constexpr const char* kVsync[] = {"Off", "On", "Adaptive", "VRR"};
// Entry by entry the values of kVsync. Value and position differ here: Adaptive is at position 2
// but has the value -1, and VRR is at position 3 with the value 2.
constexpr int32_t kVsyncValues[] = {0, 1, -1, 2};

constexpr std::string_view kModKeyPrefix = "mod.";

// Left-button changes waiting for the next drawn frame; more than this are dropped.
constexpr size_t kMouseQueue = 8;

constexpr size_t kSubtitleBytes = 96;
constexpr size_t kStatusBytes = 160;

// Mod row kinds: the option type plus one.
constexpr int32_t kRowBoolean = 1;
constexpr int32_t kRowChoice = 2;
constexpr int32_t kRowInteger = 3;

// A mod feature allowed in the menu. Both ids must match exactly, and the section becomes the path
// of every row made from the feature's options.
struct WhitelistEntry {
    const char* package_id;
    const char* feature_id;
    const char* section;
};

constexpr WhitelistEntry kWhitelist[] = {
    {"marrowline.enhancement.fps60", "fps60", "Motion"},
    {"marrowline.enhancement.smooth-motion", "smooth-motion", "Motion"},
    {"psx.enhancement.internal-resolution", "internal-resolution", "Picture"},
    {"psx.enhancement.image-filtering", "image-filtering", "Filters and Effects"},
    {"psx.enhancement.crt-filter", "crt-filter", "Filters and Effects"},
    {"psx.enhancement.post-processing", "post-processing", "Filters and Effects"},
};

// Section order of the provider's and the mod rows; anything else ranks last.
constexpr const char* kSectionRanks[] = {"Picture", "Motion", "Audio", "Filters and Effects",
                                         "Extras"};

// One mod option shown in the menu.
struct ModRow {
    // "mod." and the row's index in g_mod_rows, set by add_mod_items once the list is complete.
    // mod_row turns it back into the index, so rows must not be reordered or removed afterwards.
    std::string key;
    std::string path;
    std::string label;
    std::string help;
    std::string package_id;
    std::string feature_id;
    std::string option_id;
    // One of the kRow constants; 0 until make_row fills the row.
    int32_t kind = 0;
    int32_t feature_index = 0;
    // The option's index within its feature, with which refresh_mod_rows reads the current value
    // again.
    int32_t option_index = 0;
    // The texts exchanged with the mod system. Entry i belongs to entry i of choice_labels, so
    // both lists must grow together.
    std::vector<std::string> choice_values;
    std::vector<std::string> choice_labels;
    // Points into choice_labels, which must not change once these are filled.
    std::vector<const char*> label_pointers;
    int32_t min = 0;
    int32_t max = 1;
    int32_t step = 1;
    // 0 or 1 for a boolean, an index into choice_values for a choice, the number itself for an
    // integer.
    int32_t value = 0;
};

// The pointer as the menu's ImGui frames see it. ImGui reads the button once a frame, so each
// press and release waits for a frame of its own: a click quicker than a frame still arrives as a
// press followed by a release. The position is in window coordinates; drawing scales it to the
// frame. It is forgotten when the menu opens and at each navigation key, so that a pointer resting
// over a row does not take the selection back from the keys until the mouse moves again.
struct MenuMouse {
    // False hides the pointer from ImGui until the next mouse event; the button queue is
    // unaffected.
    bool known = false;
    float x = 0.0f;
    float y = 0.0f;
    // The window size at the last mouse event, or 0 when the window was not found, in which case
    // the position is used unscaled.
    int window_w = 0;
    int window_h = 0;
    // The button as the last drawn frame saw it, which can lag behind the real button while
    // presses holds changes.
    bool down = false;
    // Oldest first; true is a press and false a release.
    std::vector<bool> presses;
    // Summed over all wheel events since the last drawn frame, then set back to 0.
    float wheel = 0.0f;
};

// Provider state, guarded by the provider lock. reset_state() gives the values before attach.
RecompRuntimeUi* g_ui = nullptr;
// Borrowed from the caller of p_attach and kept by address, so the table must outlive the
// attachment. Null between attachments.
const PsxMenuHost* g_host = nullptr;
const RecompLauncherCModProvider* g_mods = nullptr;
// A working copy. Setting one picture row changes one field and sends the whole structure to the
// host.
PsxHostVideoSettings g_video{};
int32_t g_renderers = kDefaultRenderers;
// The disc chosen in the row, counted from 1; it is not mounted until the insert row is used.
int32_t g_disc = 1;
int32_t g_pause_in_menu = 1;
// True only while a pause that this menu asked for, and the host accepted, is in force. Closing
// the menu resumes the game only then.
bool g_paused = false;
// Restart bits from the latest video_apply; when nonzero, closing the menu asks for a restart.
uint32_t g_restart = 0;
bool g_vsync_overridden = false;
// One bit per held gamepad button, kept up to date while the menu is closed too, so that the chord
// can open it.
uint32_t g_pad_held = 0;
// The menu description is given this buffer's address at attach; menu_opened rewrites the text in
// place.
char g_subtitle[kSubtitleBytes] = {};
char g_status[kStatusBytes] = {};
const char* g_renderer_labels[kMaxRenderers] = {};
RecompRuntimeUiItem g_extra[kExtraItems] = {};
// The item table given to the model. Its entries point at strings and pointer arrays inside
// g_mod_rows, so that vector must not grow or be cleared while the table is in use.
std::vector<RecompRuntimeUiItem> g_all_items;
std::vector<ModRow> g_mod_rows;
// The menu's own ImGui context, created by the first draw and destroyed by release_gl, not by
// reset_state.
ImGuiContext* g_ctx = nullptr;
bool g_gl_ready = false;
uint64_t g_last_ns = 0;
MenuMouse g_mouse;

void reset_state() {
    // This only forgets the pointer; p_detach destroys the model beforehand.
    g_ui = nullptr;
    g_host = nullptr;
    g_mods = nullptr;
    g_video = {};
    g_renderers = kDefaultRenderers;
    g_disc = 1;
    g_pause_in_menu = 1;
    g_paused = false;
    g_restart = 0;
    g_vsync_overridden = false;
    g_pad_held = 0;
    g_subtitle[0] = '\0';
    g_status[0] = '\0';
    g_all_items.clear();
    g_mod_rows.clear();
    g_mouse = {};
}

void show_status(const char* text) {
    // A text longer than 159 characters is cut, and the terminator always fits.
    std::snprintf(g_status, sizeof(g_status), "%s", text);
    recomp_runtime_ui_set_status(g_ui, g_status);
}

int32_t saturate32(int64_t v) {
    // Values outside the range stick to its ends: 3000000000 becomes 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The text's leading decimal number (optional sign), saturated to 32 bits; 0 without digits.
int32_t leading_number(const char* text) {
    const char* p = text;
    bool negative = false;
    // Steps past either sign but notes only the minus, so "+5" gives 5 and "-5" gives -5.
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int64_t v = 0;
    // The cap is 2147483648, one above the largest int32, so that "-2147483648" comes out exact;
    // without the minus, saturate32 brings it down to 2147483647. Capping at every digit also
    // keeps v far from overflowing, however long the text is.
    constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    constexpr int kBase = 10;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = std::min(v * kBase + (*p - '0'), kCap);
    return saturate32(negative ? -v : v);
}

// Row N of a key "mod.N", or null.
ModRow* mod_row(const char* key) {
    const std::string_view k = key;
    // The prefix alone, with no digits after it, names no row.
    if (!k.starts_with(kModKeyPrefix) || k.size() == kModKeyPrefix.size()) return nullptr;
    size_t n = 0;
    constexpr size_t kBase = 10;
    for (const char c : k.substr(kModKeyPrefix.size())) {
        if (c < '0' || c > '9') return nullptr;
        n = n * kBase + static_cast<size_t>(c - '0');
        // Checked after every digit, so n cannot overflow on a long key. With 3 rows, "mod.2"
        // gives row 2, while "mod.12" passes at 1 and is refused at 12.
        if (n >= g_mod_rows.size()) return nullptr;
    }
    return n < g_mod_rows.size() ? &g_mod_rows[n] : nullptr;
}

bool is(const RecompRuntimeUiItem* item, const char* key) {
    return item->key != nullptr && std::strcmp(item->key, key) == 0;
}

int host_disc_count() {
    // Without a host or this callback the count is 0, which the callers treat as a game without
    // disc changes.
    return g_host != nullptr && g_host->disc_count != nullptr ? g_host->disc_count() : 0;
}

template <typename Fn> Fn mod_slot(LauncherModProviderSlot slot) {
    // The provider stores its functions as untyped pointers. The compiler cannot check the match,
    // so Fn must be exactly the function type of that slot.
    return reinterpret_cast<Fn>(const_cast<void*>(slot));
}

// Copies the mod system's current option values into the rows. It runs at attach, after the rows
// are built, and again at each opening.
void refresh_mod_rows() {
    if (g_mods == nullptr || g_mods->feature_option_get == nullptr) return;
    const auto option_get = mod_slot<LauncherModFeatureOptionGetFn>(g_mods->feature_option_get);
    for (ModRow& row : g_mod_rows) {
        RecompLauncherCModOption option{};
        // An option that cannot be read keeps the value the row already has.
        if (option_get(g_mods->context, row.package_id.c_str(), row.feature_id.c_str(),
                       row.option_index, &option) == 0)
            continue;
        if (row.kind == kRowBoolean) {
            // Only "true" and "1" count as on; other texts, including an empty one, are off.
            row.value =
                std::strcmp(option.value, "true") == 0 || std::strcmp(option.value, "1") == 0;
        } else if (row.kind == kRowChoice) {
            const auto it =
                std::find(row.choice_values.begin(), row.choice_values.end(), option.value);
            // A stored text that matches no choice shows as the first one; nothing is written back
            // to the mod system.
            row.value = it == row.choice_values.end()
                            ? 0
                            : static_cast<int32_t>(it - row.choice_values.begin());
        } else {
            // The number is not held to row.min and row.max here.
            row.value = leading_number(option.value);
        }
    }
}

const WhitelistEntry* whitelisted(const RecompLauncherCModFeature& f) {
    for (const WhitelistEntry& e : kWhitelist)
        if (std::strcmp(e.package_id, f.package_id) == 0 && std::strcmp(e.feature_id, f.id) == 0)
            return &e;
    return nullptr;
}

// The row of one option, or false when its type is not shown or a choice has no choices.
bool make_row(const RecompLauncherCModFeature& f, int feature_index, int option_index,
              const RecompLauncherCModOption& o, const char* section, ModRow* row) {
    if (o.type != kLauncherModOptionBoolean && o.type != kLauncherModOptionChoice &&
        o.type != kLauncherModOptionInteger)
        return false;
    // Valid only because the test above lets through just the three types that have a kRow
    // constant. Boolean rows keep ModRow's default range of 0 to 1.
    row->kind = static_cast<int32_t>(o.type) + 1;
    row->path = section;
    row->label = std::string(f.name) + " - " + o.label;
    row->help = o.description;
    row->package_id = f.package_id;
    row->feature_id = f.id;
    row->option_id = o.id;
    row->feature_index = feature_index;
    row->option_index = option_index;
    if (row->kind == kRowInteger) {
        row->min = saturate32(o.minimum);
        row->max = saturate32(o.maximum);
        // A step of zero or less becomes 1, so that the row can still move.
        row->step = std::max(saturate32(o.step), 1);
    } else if (row->kind == kRowChoice) {
        if (g_mods->feature_choice_get != nullptr) {
            const auto choice_get =
                mod_slot<LauncherModFeatureChoiceGetFn>(g_mods->feature_choice_get);
            // A choice that cannot be read is left out of both lists, so positions may differ from
            // the provider's: if choice 1 of 3 fails, choices 0 and 2 end up at 0 and 1.
            // set_mod_row sends the text and not the index, so the shift does not matter to the
            // mod system.
            for (int c = 0; c < o.choice_count; ++c) {
                RecompLauncherCModChoice choice{};
                if (choice_get(g_mods->context, f.package_id, f.id, o.id, c, &choice) == 0)
                    continue;
                row->choice_values.emplace_back(choice.value);
                // A choice without a label is shown by its value.
                row->choice_labels.emplace_back(choice.label[0] != '\0' ? choice.label
                                                                        : choice.value);
            }
        }
        if (row->choice_values.empty()) return false;
        // The row's value is an index, so the largest one is the last choice; min stays 0.
        row->max = static_cast<int32_t>(row->choice_values.size()) - 1;
    }
    return true;
}

// Appends the rows of all whitelisted features, in the provider's order; the caller empties the
// list first. Values are not read into the rows here, which is why p_attach calls refresh_mod_rows
// afterwards.
void build_mod_rows() {
    if (g_mods == nullptr || g_mods->feature_count == nullptr || g_mods->feature_get == nullptr ||
        g_mods->feature_option_get == nullptr)
        return;
    const auto count = mod_slot<LauncherModFeatureCountFn>(g_mods->feature_count);
    const auto feature_get = mod_slot<LauncherModFeatureGetFn>(g_mods->feature_get);
    const auto option_get = mod_slot<LauncherModFeatureOptionGetFn>(g_mods->feature_option_get);
    const int n = count(g_mods->context);
    for (int i = 0; i < n; ++i) {
        RecompLauncherCModFeature f{};
        // Unreadable and hidden features, the developer channel and the "Advanced" group are
        // passed over even when whitelisted.
        if (feature_get(g_mods->context, i, &f) == 0 || f.hidden != 0 ||
            f.channel == kDeveloperChannel || std::strcmp(f.group, "Advanced") == 0)
            continue;
        const WhitelistEntry* entry = whitelisted(f);
        if (entry == nullptr) continue;
        for (int o = 0; o < f.option_count; ++o) {
            RecompLauncherCModOption option{};
            if (option_get(g_mods->context, f.package_id, f.id, o, &option) == 0) continue;
            ModRow row;
            if (make_row(f, i, o, option, entry->section, &row))
                g_mod_rows.push_back(std::move(row));
        }
    }
}

// Must run once, after the last row was added: the items take raw pointers into the rows, and a
// growing g_mod_rows would move the strings and leave those pointers dangling.
void add_mod_items() {
    for (size_t i = 0; i < g_mod_rows.size(); ++i) {
        ModRow& row = g_mod_rows[i];
        row.key = std::string(kModKeyPrefix) + std::to_string(i);
        // All labels are added before data() is taken below, since a growing vector could move the
        // array.
        for (const std::string& label : row.choice_labels)
            row.label_pointers.push_back(label.c_str());
        const uint32_t kind = row.kind == kRowBoolean  ? kRecompRuntimeUiToggle
                              : row.kind == kRowChoice ? kRecompRuntimeUiChoice
                                                       : kRecompRuntimeUiRange;
        const bool choice = row.kind == kRowChoice;
        g_all_items.push_back(RecompRuntimeUiItem{
            row.key.c_str(), row.path.c_str(), row.label.c_str(), row.help.c_str(), kind, row.min,
            row.max, row.step, choice ? row.label_pointers.data() : nullptr,
            choice ? row.label_pointers.size() : 0, nullptr});
    }
}

size_t section_rank(const char* path) {
    const std::string_view p = path != nullptr ? path : "";
    const auto* end = std::end(kSectionRanks);
    // The position in kSectionRanks, or 5 when the path is null or not listed; "Disc" therefore
    // comes after the listed sections.
    return static_cast<size_t>(std::find(std::begin(kSectionRanks), end, p) -
                               std::begin(kSectionRanks));
}

// The provider's own items for n discs and the game description.
void fill_extra(const RecompLauncherCGameInfo& info, int discs) {
    // Labels from the game description replace the built-in ones as a set; the array must hold at
    // least g_renderers entries. g_renderers must be settled before this call.
    const bool labels = info.renderer_labels != nullptr;
    for (int32_t i = 0; i < g_renderers; ++i)
        g_renderer_labels[i] = labels ? info.renderer_labels[i] : kRenderers[i];
    const size_t vsync = info.offer_vrr != 0 ? kVsyncChoicesVrr : kVsyncChoices;
    g_extra[0] = {"graphics.renderer",
                  "Picture",
                  "Renderer",
                  "Applies with a restart when the menu closes.",
                  kRecompRuntimeUiChoice,
                  0,
                  g_renderers - 1,
                  1,
                  g_renderer_labels,
                  static_cast<size_t>(g_renderers),
                  kRendererValues};
    g_extra[1] = {"graphics.render_thread",
                  "Picture",
                  "Render thread",
                  "Use a second CPU thread for OpenGL; restarts when this menu closes.",
                  kRecompRuntimeUiToggle,
                  0,
                  1,
                  1,
                  nullptr,
                  0,
                  nullptr};
    g_extra[2] = {"graphics.present_thread",
                  "Picture",
                  "Present thread",
                  "Present OpenGL frames on another thread. Requires Render thread; restarts "
                  "when this menu closes.",
                  kRecompRuntimeUiToggle,
                  0,
                  1,
                  1,
                  nullptr,
                  0,
                  nullptr};
    g_extra[3] = {"graphics.vsync",
                  "Picture",
                  "VSync",
                  "Driver synchronization and variable-refresh presentation.",
                  kRecompRuntimeUiChoice,
                  0,
                  static_cast<int32_t>(vsync) - 1,
                  1,
                  kVsync,
                  vsync,
                  kVsyncValues};
    // The row shows disc numbers from 1, not indexes. The upper bound is at least 1, so the range
    // stays valid when the host reports no discs.
    g_extra[4] = {"media.disc",
                  "Disc",
                  "Selected disc",
                  "Choose a disc, then Insert disc and resume.",
                  kRecompRuntimeUiRange,
                  1,
                  std::max(1, discs),
                  1,
                  nullptr,
                  0,
                  nullptr};
    g_extra[5] = {"media.insert",
                  "Disc",
                  "Insert disc and resume",
                  "Change the disc while the game keeps running.",
                  kRecompRuntimeUiAction,
                  0,
                  0,
                  0,
                  nullptr,
                  0,
                  nullptr};
}

// ---- Item callbacks (run under the provider lock) ----

int cb_get(void*, const RecompRuntimeUiItem* item, int32_t* out) {
    // Mod rows are tried first because their keys are generated. The result is 1 when a value was
    // written to out and 0 for an unknown key.
    if (const ModRow* row = mod_row(item->key)) {
        *out = row->value;
        return 1;
    }
    if (item->key == nullptr) return 0;
    const std::string_view key = item->key;
    // The volume is read from the host each time, unlike the settings below, which come from the
    // provider's copies.
    if (key == "audio.volume")
        *out = host_volume_get();
    else if (key == "display.fullscreen")
        *out = g_video.fullscreen;
    else if (key == "graphics.renderer")
        *out = g_video.renderer;
    else if (key == "graphics.render_thread")
        *out = g_video.render_thread;
    else if (key == "graphics.present_thread")
        *out = g_video.present_thread;
    else if (key == "graphics.vsync")
        *out = g_video.vsync;
    else if (key == "system.pause_in_menu")
        *out = g_pause_in_menu;
    else if (key == "media.disc")
        *out = g_disc;
    else
        return 0;
    return 1;
}

int set_mod_row(ModRow* row, int32_t value) {
    if (g_host == nullptr || g_host->mod_set == nullptr) return 0;
    std::string text;
    if (row->kind == kRowBoolean) {
        text = value != 0 ? "true" : "false";
    } else if (row->kind == kRowChoice) {
        // Refuses an index outside the choices before it is used to look up the text.
        if (value < 0 || static_cast<size_t>(value) >= row->choice_values.size()) return 0;
        text = row->choice_values[static_cast<size_t>(value)];
    } else {
        text = std::to_string(value);
    }
    // Under netplay the host answers 0 both for a refusal and for a change queued until the
    // next start, so its answer cannot tell them apart and is not used.
    g_host->mod_set(row->package_id.c_str(), row->feature_id.c_str(), row->option_id.c_str(),
                    text.c_str());
    // The row shows the chosen value at once; refresh_mod_rows replaces it with the mod system's
    // own value at the next opening.
    row->value = value;
    return 1;
}

int set_video(const std::string_view key, int32_t value) {
    if (key == "display.fullscreen") {
        g_video.fullscreen = value;
    } else if (key == "graphics.renderer") {
        // Only the offered renderers are accepted: with two on offer, 2 is refused and nothing is
        // sent to the host.
        if (value < 0 || value >= g_renderers) return 0;
        g_video.renderer = value;
    } else if (key == "graphics.render_thread") {
        g_video.render_thread = value != 0;
    } else if (key == "graphics.present_thread") {
        g_video.present_thread = value != 0;
    } else {
        // Anything not matched above is taken to be the vsync value, so cb_set must pass in no
        // other keys.
        g_video.vsync = value;
    }
    if (g_host != nullptr && g_host->video_apply != nullptr) {
        const auto bits = static_cast<int32_t>(g_host->video_apply(&g_video));
        // Each answer replaces the bits of the previous one, so a later answer of 0 cancels a
        // restart that an earlier change called for. A negative answer leaves them as they were.
        if (bits >= 0) g_restart = static_cast<uint32_t>(bits) & kRestartMask;
    }
    return 1;
}

int set_pause_in_menu(int32_t value) {
    g_pause_in_menu = value != 0;
    if (g_host == nullptr || g_host->set_paused == nullptr) return 1;
    // The switch takes effect while the menu is still open: turning it on pauses the game now,
    // turning it off resumes it. g_paused becomes true only if the host accepts.
    if (g_pause_in_menu && recomp_runtime_ui_is_open(g_ui) && !g_paused)
        g_paused = g_host->set_paused(1) != 0;
    else if (!g_pause_in_menu && g_paused) {
        g_host->set_paused(0);
        g_paused = false;
    }
    return 1;
}

int cb_set(void*, const RecompRuntimeUiItem* item, int32_t value) {
    if (ModRow* row = mod_row(item->key)) return set_mod_row(row, value);
    if (item->key == nullptr) return 0;
    const std::string_view key = item->key;
    if (key == "audio.volume") {
        host_volume_set(value);
        return 1;
    }
    if (key == "display.fullscreen" || key == "graphics.renderer" ||
        key == "graphics.render_thread" || key == "graphics.present_thread" ||
        key == "graphics.vsync")
        return set_video(key, value);
    if (key == "system.pause_in_menu") return set_pause_in_menu(value);
    if (key == "media.disc") {
        // This only selects a disc from 1 to the host's current count; the insert row does the
        // change.
        if (value < 1 || g_host == nullptr || g_host->disc_count == nullptr ||
            g_host->disc_count() < value)
            return 0;
        g_disc = value;
        return 1;
    }
    return 0;
}

int cb_action(void*, const RecompRuntimeUiItem* item) {
    if (g_host == nullptr) return 0;
    if (is(item, "system.resume")) {
        recomp_runtime_ui_close(g_ui);
    } else if (is(item, "system.return_to_launcher") || is(item, "system.quit")) {
        // Both exits close the menu before the request goes to the host.
        recomp_runtime_ui_close(g_ui);
        if (g_host->request_exit != nullptr)
            g_host->request_exit(is(item, "system.quit") ? kExitQuit : kExitLauncher);
    } else if (is(item, "media.insert")) {
        // A missing callback counts as a failure. On any failure the menu stays open so that the
        // message can be read.
        const int r = g_host->disc_insert != nullptr ? g_host->disc_insert(g_disc) : -1;
        if (r == 0)
            recomp_runtime_ui_close(g_ui);
        else if (r == kDiscTrayNetplay)
            show_status("Disc changes are unavailable in this game mode.");
        else
            show_status("That disc could not be inserted.");
    }
    return 0;
}

int cb_enabled(void*, const RecompRuntimeUiItem* item) {
    // The rows depend on each other: the render thread needs OpenGL, and the present thread needs
    // OpenGL and the render thread. Both tests use the copy in g_video, so they follow a change at
    // once.
    if (is(item, "graphics.render_thread")) return g_video.renderer == kRendererOpenGl;
    if (is(item, "graphics.present_thread"))
        return g_video.renderer == kRendererOpenGl && g_video.render_thread != 0;
    if (is(item, "graphics.vsync")) return !g_vsync_overridden;
    if (item->key != nullptr && std::string_view(item->key).starts_with("media.")) {
        // A count of two or more also proves that g_host is not null, which the next line relies
        // on.
        if (host_disc_count() < kMultiDisc) return 0;
        return g_host->netplay_active == nullptr || g_host->netplay_active() == 0;
    }
    return 1;
}

void menu_opened() {
    // Also drops button changes still queued from the last time the menu was open, so that an old
    // click cannot hit a row now.
    g_mouse = {};
    recomp_runtime_ui_enter_section(g_ui, 0);
    recomp_runtime_ui_leave_section(g_ui);
    if (g_host->video_get != nullptr) g_host->video_get(&g_video);
    refresh_mod_rows();
    // A restart is judged by the changes made during this opening alone.
    g_restart = 0;
    // An answer below 1 becomes 1, the lowest number the disc row accepts.
    g_disc = std::max(1, g_host->disc_mounted != nullptr ? g_host->disc_mounted() : 1);
    if (host_disc_count() >= kMultiDisc)
        std::snprintf(g_subtitle, sizeof(g_subtitle), "Mounted: Disc %d", static_cast<int>(g_disc));
    else
        g_subtitle[0] = '\0';
    g_paused = false;
    if (g_pause_in_menu && g_host->set_paused != nullptr) {
        // The host can refuse to pause. g_paused then stays false, so closing the menu does not
        // resume a game it never paused.
        if (g_host->set_paused(1) != 0)
            g_paused = true;
        else
            show_status("Online: the game keeps running");
    }
}

void menu_closed() {
    // A pause made by something else is left alone.
    if (g_paused && g_host->set_paused != nullptr) g_host->set_paused(0);
    g_paused = false;
    if (g_restart != 0) {
        // Cleared before the request, so that one set of changes asks for one restart.
        g_restart = 0;
        if (g_host->request_exit != nullptr) g_host->request_exit(kExitRestart);
    }
}

void cb_visibility(void*, int open) {
    // menu_opened and menu_closed use g_host without testing it, so this check must stay ahead of
    // both.
    if (g_host == nullptr) return;
    if (open)
        menu_opened();
    else
        menu_closed();
}

// ---- Provider entries ----

void toggle() {
    // The caller must hold the provider lock.
    if (recomp_runtime_ui_is_open(g_ui))
        recomp_runtime_ui_close(g_ui);
    else
        recomp_runtime_ui_open(g_ui);
}

// Builds a fresh menu for the host, replacing an earlier one. Returns 1 on success and 0 on
// refusal; the window and the pointer after it are not used.
int p_attach(void*, SDL_Window*, void*, const PsxMenuHost* host) {
    std::lock_guard<std::mutex> guard(rui_psx::lock());
    // The version must match exactly, since the rest of the table is read by its layout. This
    // refusal and the next happen before anything is changed, so an existing menu survives them.
    if (host == nullptr || host->version != kPsxMenuHostVersion) return 0;
    if (host->default_selection != 0 &&
        (host->disc_count == nullptr || host->disc_count() < kMultiDisc))
        return 0;
    g_host = host;
    // The old model goes first, because the tables its items were described with are rewritten
    // below.
    recomp_runtime_ui_destroy(g_ui);
    g_ui = nullptr;
    const int discs = host_disc_count();

    // Zeroed, so that a host without launcher_game_info gets the defaults: two renderers, built-in
    // labels, no VRR and no mod rows.
    RecompLauncherCGameInfo info{};
    if (host->launcher_game_info != nullptr) host->launcher_game_info(&info);
    g_renderers = info.renderer_count >= 1 && info.renderer_count <= kMaxRenderers
                      ? info.renderer_count
                      : kDefaultRenderers;
    g_mods = static_cast<const RecompLauncherCModProvider*>(info.mod_provider);
    fill_extra(info, discs);

    g_vsync_overridden = false;
    if (g_mods != nullptr && g_mods->feature_count != nullptr && g_mods->feature_get != nullptr) {
        const auto count = mod_slot<LauncherModFeatureCountFn>(g_mods->feature_count);
        const auto feature_get = mod_slot<LauncherModFeatureGetFn>(g_mods->feature_get);
        const int n = count(g_mods->context);
        for (int i = 0; i < n; ++i) {
            RecompLauncherCModFeature f{};
            // One enabled feature that turns vsync off is enough to disable the VSync row. This is
            // worked out here only, not at each opening.
            if (feature_get(g_mods->context, i, &f) != 0 && f.enabled != 0 && f.vsync_off != 0)
                g_vsync_overridden = true;
        }
    }

    RecompRuntimeUiStandardDesc desc{};
    desc.base.title = "Game menu";
    desc.base.subtitle = g_subtitle;
    desc.base.theme = kTheme;
    desc.base.accept_hint = "Enter / Cross";
    desc.base.back_hint = "Esc / Circle";
    desc.base.get = cb_get;
    desc.base.set = cb_set;
    desc.base.action = cb_action;
    desc.base.enabled = cb_enabled;
    desc.base.visibility = cb_visibility;
    desc.items_mask = kStandardMask;

    // The order from here on matters: empty the rows, build them all, take pointers to them, sort
    // the items, read the values, then create the model.
    g_mod_rows.clear();
    g_all_items.assign(g_extra,
                       g_extra + (discs < kMultiDisc ? kGraphicsItems : std::size(g_extra)));
    build_mod_rows();
    add_mod_items();
    // The sort is stable, so within "Picture" the provider's own four rows stay ahead of the mod
    // rows. Only the items move; g_mod_rows keeps its order, so the "mod.N" keys still fit.
    std::stable_sort(g_all_items.begin(), g_all_items.end(),
                     [](const RecompRuntimeUiItem& a, const RecompRuntimeUiItem& b) {
                         return section_rank(a.path) < section_rank(b.path);
                     });
    refresh_mod_rows();
    desc.extra_items = g_all_items.data();
    desc.extra_count = g_all_items.size();
    g_ui = recomp_runtime_ui_create_standard(&desc);
    if (g_ui == nullptr) {
        // With g_host null again, the item callbacks that need a host refuse or do nothing.
        g_host = nullptr;
        return 0;
    }
    return 1;
}

int p_event(void*, const SDL_Event* event) {
    // Takes no lock here because sdl_event takes it; the mutex is not recursive, so locking twice
    // would hang. p_draw passes on to draw for the same reason.
    return rui_psx::sdl_event(event);
}

int p_is_open(void*) {
    std::lock_guard<std::mutex> guard(rui_psx::lock());
    return recomp_runtime_ui_is_open(g_ui);
}

void p_set_open(void*, int open) {
    std::lock_guard<std::mutex> guard(rui_psx::lock());
    if (open)
        recomp_runtime_ui_open(g_ui);
    else
        recomp_runtime_ui_close(g_ui);
}

void p_draw(void*, int width, int height) {
    rui_psx::draw(width, height);
}

void p_detach(void*) {
    // Runs before the guard because it takes the lock itself. The OpenGL context the menu was
    // drawn with must be current.
    rui_psx::release_gl();
    std::lock_guard<std::mutex> guard(rui_psx::lock());
    // Closed while g_host is still set, so that menu_closed can reach the host; reset_state
    // forgets it last.
    recomp_runtime_ui_close(g_ui);
    recomp_runtime_ui_destroy(g_ui);
    reset_state();
}

// The fields are given by position, so their order must follow PsxMenuProvider. The null is the
// context, which the entries ignore.
const PsxMenuProvider g_provider{kPsxMenuProviderVersion,
                                 kProviderName,
                                 nullptr,
                                 p_attach,
                                 p_event,
                                 p_is_open,
                                 p_set_open,
                                 p_draw,
                                 p_detach};

// The menu code of a mapped gamepad button, or -1.
int pad_code(uint8_t button) {
    switch (button) {
    case kPadSouth:
        return kRecompRuntimeUiInputAccept;
    case kPadEast:
        return kRecompRuntimeUiInputBack;
    case kPadUp:
        return kRecompRuntimeUiInputUp;
    case kPadDown:
        return kRecompRuntimeUiInputDown;
    case kPadLeft:
        return kRecompRuntimeUiInputLeft;
    case kPadRight:
        return kRecompRuntimeUiInputRight;
    default:
        return -1;
    }
}

// The menu code of a mapped key, or -1.
int key_code(SDL_Keycode key) {
    switch (key) {
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE:
        return kRecompRuntimeUiInputBack;
    case SDLK_RETURN:
    case SDLK_SPACE:
    case SDLK_KP_ENTER:
        return kRecompRuntimeUiInputAccept;
    case SDLK_UP:
        return kRecompRuntimeUiInputUp;
    case SDLK_DOWN:
        return kRecompRuntimeUiInputDown;
    case SDLK_LEFT:
        return kRecompRuntimeUiInputLeft;
    case SDLK_RIGHT:
        return kRecompRuntimeUiInputRight;
    default:
        return -1;
    }
}

// The result is 1 when the event is used up by the menu and 0 when it is left to the host.
int pad_button(const SDL_ControllerButtonEvent& e, bool down) {
    const bool open = recomp_runtime_ui_is_open(g_ui) != 0;
    const uint32_t bit = e.button < kPadButtons ? 1u << e.button : 0u;
    const uint32_t before = g_pad_held;
    g_pad_held = down ? g_pad_held | bit : g_pad_held & ~bit;
    // Releases change only the held bits; while the menu is open they are still kept from the
    // host.
    if (!down) return open ? 1 : 0;
    constexpr uint32_t kChord = (1u << kPadBack) | (1u << kPadLeftStick);
    // Toggles only on the press that completes the chord, in either order. Back gives 0x10, adding
    // the left stick gives 0x90 and toggles; pressing South as well gives 0x91, but before already
    // held the chord, so nothing toggles again.
    if ((g_pad_held & kChord) == kChord && (before & kChord) != kChord) {
        toggle();
        return 1;
    }
    if (!open) return 0;
    if (const int code = pad_code(e.button); code >= 0) {
        g_mouse.known = false;
        recomp_runtime_ui_handle_input(g_ui, static_cast<uint32_t>(code), 1, 0);
    }
    // Buttons without a menu code are used up too while the menu is open.
    return 1;
}

int key_down(const SDL_KeyboardEvent& e) {
    const SDL_Keycode key = e.keysym.sym;
    const bool toggles = key == SDLK_F10 || (key == SDLK_l && (e.keysym.mod & KMOD_CTRL) != 0);
    // Repeats are ignored here, or holding the key would open and close the menu over and over.
    if (toggles && e.repeat == 0) {
        toggle();
        return 1;
    }
    if (!recomp_runtime_ui_is_open(g_ui)) return 0;
    if (const int code = key_code(key); code >= 0) {
        g_mouse.known = false;
        // Unlike gamepad presses, key repeats are passed on and marked as repeats.
        recomp_runtime_ui_handle_input(g_ui, static_cast<uint32_t>(code), 1, e.repeat != 0);
    }
    return 1;
}

void mouse_at(uint32_t window_id, int x, int y) {
    g_mouse.known = true;
    g_mouse.x = static_cast<float>(x);
    g_mouse.y = static_cast<float>(y);
    g_mouse.window_w = 0;
    g_mouse.window_h = 0;
    // The size is read at every mouse event, so the scaling follows a resized window.
    if (SDL_Window* window = SDL_GetWindowFromID(window_id))
        SDL_GetWindowSize(window, &g_mouse.window_w, &g_mouse.window_h);
}

// Mouse events while the menu is open reach its ImGui frames; motion is also left to the host.
int mouse_event(const SDL_Event& e) {
    if (!recomp_runtime_ui_is_open(g_ui)) return 0;
    switch (e.type) {
    case SDL_MOUSEMOTION:
        mouse_at(e.motion.windowID, e.motion.x, e.motion.y);
        return 0;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        mouse_at(e.button.windowID, e.button.x, e.button.y);
        // Other buttons move the pointer but are not queued. At the limit the newest change is the
        // one dropped.
        if (e.button.button == SDL_BUTTON_LEFT && g_mouse.presses.size() < kMouseQueue)
            g_mouse.presses.push_back(e.type == SDL_MOUSEBUTTONDOWN);
        return 1;
    default:
        // Only wheel events get here, because sdl_event passes in no other mouse types than the
        // ones above.
        g_mouse.wheel += static_cast<float>(e.wheel.y);
        return 1;
    }
}

// Hands the pointer to the frame about to be drawn at width x height.
void feed_mouse(ImGuiIO& io, int width, int height) {
    // ImGui's convention for no mouse.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    if (g_mouse.known) {
        // In a window 640 wide drawn at 1280, sx is 2, so x = 100 becomes 200 in the frame.
        const float sx = g_mouse.window_w > 0 ? static_cast<float>(width) / g_mouse.window_w : 1;
        const float sy = g_mouse.window_h > 0 ? static_cast<float>(height) / g_mouse.window_h : 1;
        io.MousePos = ImVec2(g_mouse.x * sx, g_mouse.y * sy);
    }
    if (!g_mouse.presses.empty()) {
        // One change per frame: a press and release that arrive together give a frame with the
        // button down and then one with it up. With an empty queue the button keeps its last
        // state.
        g_mouse.down = g_mouse.presses.front();
        g_mouse.presses.erase(g_mouse.presses.begin());
    }
    io.MouseDown[0] = g_mouse.down;
    io.MouseWheel = g_mouse.wheel;
    g_mouse.wheel = 0.0f;
}

} // namespace

const PsxMenuProvider* recomp_ui_psx_menu_provider() {
    return &g_provider;
}

void recomp_ui_psx_menu_input(int code) {
    // Locks here because rui_psx::input does not.
    std::lock_guard<std::mutex> guard(rui_psx::lock());
    rui_psx::input(code);
}

namespace rui_psx {

std::mutex& lock() {
    // Created at first use, which C++ makes thread-safe. It is not recursive, and host callbacks
    // run while it is held, so they must not call back into an entry that locks.
    static std::mutex mu;
    return mu;
}

RecompRuntimeUi* model() {
    // Takes no lock: the caller must hold lock() for as long as it uses the pointer, which is null
    // while no menu is attached.
    return g_ui;
}

void input(int code) {
    // Expects the caller to hold the lock, as recomp_ui_psx_menu_input does.
    if (g_ui == nullptr) return;
    if (code == kInputToggle)
        toggle();
    else
        recomp_runtime_ui_handle_input(g_ui, static_cast<uint32_t>(code), 1, 0);
}

int sdl_event(const SDL_Event* event) {
    std::lock_guard<std::mutex> guard(lock());
    if (g_ui == nullptr || event == nullptr) return 0;
    switch (event->type) {
    case SDL_CONTROLLERBUTTONDOWN:
        return pad_button(event->cbutton, true);
    case SDL_CONTROLLERBUTTONUP:
        return pad_button(event->cbutton, false);
    case SDL_KEYDOWN:
        return key_down(event->key);
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        return mouse_event(*event);
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_CONTROLLERAXISMOTION:
        // These do nothing in the menu but are reported as used while it is open, which keeps them
        // from the game behind it.
        return recomp_runtime_ui_is_open(g_ui);
    default:
        return 0;
    }
}

void draw(int width, int height) {
    std::lock_guard<std::mutex> guard(lock());
    if (!recomp_runtime_ui_is_open(g_ui) || width <= 0 || height <= 0) return;
    // The host may have an ImGui context of its own, so each path that switches contexts puts this
    // one back.
    ImGuiContext* caller = ImGui::GetCurrentContext();
    if (g_ctx == nullptr) {
        g_ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(g_ctx);
        // Keeps ImGui from writing its settings file.
        ImGui::GetIO().IniFilename = nullptr;
    }
    ImGui::SetCurrentContext(g_ctx);
    // Needs a current OpenGL context. After a failure this draw shows nothing and the next one
    // tries again.
    if (!g_gl_ready) g_gl_ready = ImGui_ImplOpenGL3_Init(kGlslVersion);
    if (!g_gl_ready) {
        ImGui::SetCurrentContext(caller);
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    // DisplaySize is already the size of the frame being drawn, so no further scaling is needed.
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    // Must come before NewFrame, which reads the mouse state.
    feed_mouse(io, width, height);
    const uint64_t now = SDL_GetPerformanceCounter();
    double dt = kFirstFrameSeconds;
    if (g_last_ns != 0 && now > g_last_ns)
        dt = static_cast<double>(now - g_last_ns) /
             static_cast<double>(SDL_GetPerformanceFrequency());
    g_last_ns = now;
    io.DeltaTime = static_cast<float>(dt);
    // Catches a difference so small that it rounds to zero as a float.
    if (io.DeltaTime <= 0.0f) io.DeltaTime = static_cast<float>(kFirstFrameSeconds);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    recomp_runtime_ui_render_imgui(g_ui);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(caller);
}

void release_gl() {
    std::lock_guard<std::mutex> guard(lock());
    // A second call, or one before the first draw, does nothing.
    if (g_ctx == nullptr) return;
    ImGuiContext* caller = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(g_ctx);
    // The backend is shut down while its context is still current and alive, and only if its start
    // succeeded.
    if (g_gl_ready) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(g_ctx);
    // If the menu's own context was the current one, it no longer exists and must not be restored.
    ImGui::SetCurrentContext(caller == g_ctx ? nullptr : caller);
    g_ctx = nullptr;
    g_gl_ready = false;
    g_last_ns = 0;
}

} // namespace rui_psx
