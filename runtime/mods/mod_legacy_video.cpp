/*
 * Turns old video and audio keys of a TOML settings file into feature selections of the mod
 * package manager. Small builders first translate the keys of one group into option texts, then
 * Migration::apply filters these against the selected package and writes them through the manager.
 * A copy of the selections taken at the start decides which features are left alone and is put
 * back if anything throws or the final save fails. The state is saved once, after all groups, and
 * only if something changed.
 */
#include "mods/mod_legacy_video.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <toml.hpp>

#include "mods/mod_option_value.h"
#include "util/util_toml.h"

namespace FenwarpV4 {

namespace {

using Toml = toml::basic_value<toml::discard_comments, std::map, std::vector>;
using OptionSet = std::map<std::string, std::string>;

constexpr int kSignificantDigits = 12;
constexpr double kPercent = 100.0;

const Toml kEmptyTable = Toml(Toml::table_type{});

// A missing key and a value that is not a table both give the shared empty table, so the builders
// simply find no keys. It has to be a namespace-level object because a reference to it is
// returned.
const Toml& table_of(const Toml& doc, const char* key) {
    if (!doc.is_table() || !doc.contains(key)) return kEmptyTable;
    const Toml& value = doc.at(key);
    return value.is_table() ? value : kEmptyTable;
}

// Booleans, arrays and other types give an empty text, which callers treat the same as a missing
// key.
std::string text_of(const Toml& table, const char* key) {
    if (!table.contains(key)) return {};
    const Toml& value = table.at(key);
    if (value.is_integer()) return std::to_string(value.as_integer());
    if (value.is_floating()) {
        char text[48];
        std::snprintf(text, sizeof text, "%.*g", kSignificantDigits, value.as_floating());
        return text;
    }
    if (value.is_string()) return value.as_string().str;
    return {};
}

// Keeps "not set" apart from false, because an explicit false still migrates as a choice.
std::optional<bool> switch_of(const Toml& table, const char* key) {
    if (!table.contains(key) || !table.at(key).is_boolean()) return std::nullopt;
    return table.at(key).as_boolean();
}

void copy_text(OptionSet& set, const Toml& video, const char* key, const char* option) {
    std::string text = text_of(video, key);
    if (!text.empty()) set[option] = std::move(text);
}

void copy_switch(OptionSet& set, const Toml& video, const char* key, const char* option,
                 const char* on, const char* off) {
    if (const std::optional<bool> value = switch_of(video, key)) set[option] = *value ? on : off;
}

OptionSet image_filtering(const Toml& video) {
    OptionSet set;
    copy_text(set, video, "texture_filtering", "texture_filtering");
    copy_text(set, video, "fmv_filter", "fmv_filtering");
    std::string dithering = text_of(video, "dithering");
    // The old values "scaled" and "on" both become "native". Texts other than native, fine and off
    // are dropped without an error.
    if (dithering == "scaled" || dithering == "on") dithering = "native";
    if (dithering == "native" || dithering == "fine" || dithering == "off")
        set["dithering"] = dithering;
    copy_switch(set, video, "antialiasing", "smoothing", "smooth", "sharp");
    return set;
}

OptionSet crt_filter(const Toml& video) {
    OptionSet set;
    copy_text(set, video, "crt_filter", "screen_model");
    copy_switch(set, video, "scanlines", "scanlines", "on", "off");
    const std::string strength = text_of(video, "scanline_strength");
    if (strength.empty()) return set;
    char* end = nullptr;
    const double value = std::strtod(strength.c_str(), &end);
    // The whole text must be a number, so "0.5x" throws and the entire migration is rolled back.
    // NaN needs its own test because it would slip through both comparisons of the range check
    // below.
    if (end != strength.c_str() + strength.size() || std::isnan(value))
        throw std::runtime_error("scanline_strength is not a number: " + strength);
    // A number out of range loses just the strength; the screen model and the scanline switch
    // gathered so far are kept.
    if (value < 0.0 || value > 1.0) return set;
    // The fraction becomes a whole percentage of at least 1: 0.25 gives 25, while 0.001 and 0 both
    // give 1.
    const long percent = std::max(1L, std::lround(value * kPercent));
    set["scanline_strength"] = std::to_string(percent);
    // Since strength 0 is stored as 1 percent, scanlines that were on are switched off here to
    // keep them invisible. If the file has no scanlines switch, none is added.
    if (value == 0.0 && set.count("scanlines") && set["scanlines"] == "on")
        set["scanlines"] = "off";
    return set;
}

OptionSet internal_resolution(const Toml& video) {
    OptionSet set;
    copy_text(set, video, "internal_resolution", "resolution");
    // The supersampling factor is a fallback, read only if internal_resolution gave nothing: 2
    // becomes "2x".
    if (!set.count("resolution")) {
        const std::string supersampling = text_of(video, "supersampling");
        if (!supersampling.empty()) set["resolution"] = supersampling + "x";
    }
    copy_text(set, video, "dynamic_resolution_min", "minimum");
    copy_text(set, video, "supersample", "supersample");
    copy_switch(set, video, "dynamic_resolution", "dynamic_resolution", "on", "off");
    return set;
}

class Migration {
  public:
    Migration(ModPackageManager& manager, std::map<std::string, ModSelection> snapshot)
        : manager_(manager), snapshot_(std::move(snapshot)) {}

    void apply(const std::string& package_id, const std::string& feature_id,
               const OptionSet& options, bool enabled) {
        // The snapshot is asked, not the live selections, so changes made by this run never count
        // as the player's choice. A feature recorded there blocks the migration even if it is
        // disabled.
        const auto chosen = snapshot_.find(package_id);
        if (chosen != snapshot_.end() && chosen->second.features.count(feature_id)) return;
        const ModPackage* package = manager_.selected_package(package_id);
        if (!package || !find_feature(*package, feature_id)) return;
        OptionSet kept;
        for (const auto& [option_id, value] : options) {
            const ModOption* option = find_option(*package, feature_id, option_id);
            // Options the package does not know and values it does not accept are dropped one by
            // one; the remaining ones still migrate.
            if (option && valid_option_value(*option, value)) kept[option_id] = value;
        }
        // If options were given but none survived, the feature is not touched at all. An empty set
        // passes, as enhanced-audio has just its on/off state to carry over.
        if (!options.empty() && kept.empty()) return;
        std::string error;
        if (!manager_.set_feature_enabled(package_id, feature_id, enabled, &error))
            throw std::runtime_error(error);
        for (const auto& [option_id, value] : kept)
            if (!manager_.set_feature_option(package_id, feature_id, option_id, value, &error))
                throw std::runtime_error(error);
        changed_ = true;
    }

    bool changed() const { return changed_; }

  private:
    ModPackageManager& manager_;
    const std::map<std::string, ModSelection> snapshot_;
    bool changed_ = false;
};

} // namespace

bool migrate_legacy_video_settings(ModPackageManager& manager,
                                   const std::filesystem::path& settings_file, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(settings_file, ec)) return true;
    // Copied before the first change, because it serves both as the record of earlier choices and
    // as the state to restore.
    const std::map<std::string, ModSelection> snapshot = manager.selections;
    Migration migration(manager, snapshot);
    try {
        const Toml doc =
            util_toml_parse_file<toml::discard_comments, std::map, std::vector>(settings_file);
        const Toml& video = table_of(doc, "video");
        const Toml& audio = table_of(doc, "audio");
        const OptionSet filtering = image_filtering(video);
        if (!filtering.empty())
            migration.apply("psx.enhancement.image-filtering", "image-filtering", filtering, true);
        const OptionSet crt = crt_filter(video);
        if (!crt.empty()) migration.apply("psx.enhancement.crt-filter", "crt-filter", crt, true);
        const OptionSet resolution = internal_resolution(video);
        if (!resolution.empty())
            migration.apply("psx.enhancement.internal-resolution", "internal-resolution",
                            resolution, true);
        const std::optional<bool> geometry = switch_of(video, "geometry_correction");
        const std::optional<bool> perspective = switch_of(video, "perspective_texturing");
        if (geometry || perspective) {
            // One key is enough to write both options, with the absent one as "false". Geometry
            // true alone enables the feature with perspective off; if neither is true the feature
            // is stored as disabled.
            const OptionSet pgxp{{"geometry", geometry.value_or(false) ? "true" : "false"},
                                 {"perspective", perspective.value_or(false) ? "true" : "false"}};
            migration.apply("psx.enhancement.pgxp", "pgxp", pgxp,
                            geometry.value_or(false) || perspective.value_or(false));
        }
        OptionSet rewind_options;
        copy_text(rewind_options, video, "rewind_depth", "buffer");
        copy_text(rewind_options, video, "rewind_interval", "interval");
        const std::optional<bool> rewind = switch_of(video, "rewind");
        // A depth or interval without the rewind switch turns the feature on, while an explicit
        // rewind = false keeps it off and still carries the options.
        if (rewind || !rewind_options.empty())
            migration.apply("psx.feature.rewind", "rewind", rewind_options, rewind.value_or(true));
        if (const std::optional<bool> spu_hq = switch_of(audio, "spu_hq"))
            migration.apply("psx.enhancement.enhanced-audio", "enhanced-audio", {}, *spu_hq);
    } catch (const std::exception& e) {
        // Groups applied before the failure are undone too, so a bad late key leaves no partial
        // migration in memory.
        manager.selections = snapshot;
        if (error) *error = std::string("legacy video settings: ") + e.what();
        return false;
    }
    if (!migration.changed()) return true;
    std::string saved;
    // The manager already holds the new selections at this point, so a failed save has to put the
    // old ones back.
    if (!manager.save_state(&saved)) {
        manager.selections = snapshot;
        if (error) *error = saved;
        return false;
    }
    return true;
}

} // namespace FenwarpV4
