// Manifest feature and option tables, the disabled_by pass and the option conditions that every
// content table may carry.
#include "mods/mod_manifest_reader.h"
#include "mods/mod_option_value.h"

namespace FenwarpV4::manifest {

namespace {

// Turns the manifest's feature and option tables into records on the shared package, and resolves
// the conditions that other tables carry against those records. Features are stored first because
// an option must belong to one that is already there. Options follow one table at a time, and a
// last pass checks disabled_by once they are all known. The patch, resource and requirement
// readers call read_conditions, which looks options up in the package, so this step has to run
// before them. A broken rule leaves through fail, which throws, and a record is appended only
// after its own checks have passed.
bool power_of_ten_divisor(int64_t value) {
    for (int64_t p = 1; p <= 1000000; p *= 10)
        if (value == p) return true;
    return false;
}

// The spelling must match one of these names exactly, case included. `out` stays untouched when
// none matches, and the caller turns the false into an error.
bool parse_option_type(const std::string& text, ModOptionType& out) {
    static const std::pair<const char*, ModOptionType> kNames[] = {
        {"boolean", ModOptionType::boolean}, {"choice", ModOptionType::choice},
        {"integer", ModOptionType::integer}, {"decimal", ModOptionType::decimal},
        {"binding", ModOptionType::binding},
    };
    for (const auto& [name, value] : kNames) {
        if (text == name) {
            out = value;
            return true;
        }
    }
    return false;
}

// True when the value lies inside the bounds and can be reached from min in whole steps. With min
// 1, max 10 and step 3 the values 1, 4, 7 and 10 pass, while 5 fails because (5 - 1) % 3 is 1. A
// step below 1 is refused first, so the modulo cannot divide by zero.
bool valid_integer_bounds(const ModOption& option, int64_t value) {
    if (option.max < option.min || option.step < 1) return false;
    if (value < option.min || value > option.max) return false;
    // Widened to 128 bits because value - min can leave the int64 range when min is far below zero
    // and the value is large.
    return (static_cast<__int128>(value) - option.min) % option.step == 0;
}

} // namespace

// Expects format_version, channel and the package's name fields to be filled in already: they
// decide which keys a feature may use and what it inherits.
void ManifestReader::read_features_and_options() {
    // Kept in the reader because read_requirements depends on it later.
    has_feature_tables_ = has(root_, "feature");
    if (has_feature_tables_) {
        for (const TomlValue& table : table_array(root_, "feature")) {
            ModFeature feature;
            feature.id = required_string(table, "id");
            feature.name = required_string(table, "name");
            feature.author = typed_string(table, "author", "");
            feature.description = typed_string(table, "description", "");
            feature.group = typed_string(table, "group", "General");
            // The flags are read leniently: hidden = "yes" has the wrong type and counts as false
            // instead of stopping the load.
            feature.default_enabled = lenient_bool(table, "default_enabled", false);
            feature.hidden = lenient_bool(table, "hidden", false);
            feature.quick = lenient_bool(table, "quick", false);
            if (has(table, "vsync")) {
                const std::string vsync = required_string(table, "vsync");
                if (pkg_.format_version < 11) fail("feature vsync requires format_version 11");
                if (vsync != "off") fail("feature vsync must be \"off\"");
                feature.vsync_off = true;
            }
            // The package channel is the starting value, so a feature without its own key inherits
            // it; from format 6 on the key may override it.
            feature.channel = pkg_.channel;
            if (has(table, "channel")) {
                const std::string channel = required_string(table, "channel");
                if (pkg_.format_version < 6) fail("per-feature channel requires format_version 6");
                if (!mod_channel_from_name(channel, feature.channel))
                    fail("channel must be stable, experimental or developer");
            }
            // The lookup runs before the push, so it sees only earlier features, and a second
            // table with the same id fails here.
            if (!valid_mod_id(feature.id) || find_feature(pkg_, feature.id))
                fail("invalid or duplicate feature id");
            if (feature.name.empty()) fail("feature name is empty");
            pkg_.features.push_back(std::move(feature));
        }
        // Reached when the key exists but its array is empty, which would leave nothing for
        // options and patches to belong to.
        if (pkg_.features.empty()) fail("package has no [[feature]] entries");
    } else {
        // One synthetic feature covers a package without feature tables, so its options and
        // patches still have an owner that find_feature can resolve. The id has to stay equal to
        // the one owning_feature returns for such manifests.
        ModFeature legacy;
        legacy.id = "legacy";
        legacy.name = pkg_.name;
        legacy.author = pkg_.author;
        legacy.description = pkg_.description;
        legacy.channel = pkg_.channel;
        legacy.legacy = true;
        pkg_.features.push_back(std::move(legacy));
    }

    for (const TomlValue& table : table_array(root_, "option"))
        read_option(table);

    // Runs after all options are stored, so an option may be disabled by one declared later in the
    // manifest.
    for (const ModOption& option : pkg_.options) {
        if (option.disabled_by.empty()) continue;
        // Tested before the lookup, because a boolean option naming itself would otherwise be
        // found and accepted.
        if (option.disabled_by == option.id) fail("option disabled_by references itself");
        const ModOption* other = find_option(pkg_, option.feature, option.disabled_by);
        if (!other || other->type != ModOptionType::boolean)
            fail("option disabled_by must name a boolean option in the same feature");
    }
}

// The slider, divisor and wheel rules compare the raw type text, since option.type is not set
// until parse_option_type runs further down.
void ManifestReader::read_option(const TomlValue& table) {
    ModOption option;
    option.feature = owning_feature(table);
    option.id = required_string(table, "id");
    option.label = required_string(table, "label");
    option.description = typed_string(table, "description", "");
    option.group = typed_string(table, "group", "General");
    option.disabled_by = typed_string(table, "disabled_by", "");
    const std::string type = required_string(table, "type");
    option.slider = lenient_bool(table, "slider", false);
    option.allow_wheel = lenient_bool(table, "allow_wheel", false);
    // Presence is kept apart from the value: display_divisor = 1 equals the default but still has
    // to meet the format and type rules.
    const bool has_divisor = has(table, "display_divisor");
    option.display_divisor = lenient_int(table, "display_divisor", 1);

    const int32_t version = pkg_.format_version;
    if (has_divisor) {
        if (version < 13 || type != "integer" || !option.slider)
            fail("display_divisor requires a format-13 integer slider");
        if (!power_of_ten_divisor(option.display_divisor))
            fail("display_divisor must be a power of ten from 1 to 1000000");
    }
    if (option.slider || has_divisor) {
        if (version < 12) fail("binding/slider options require format_version 12");
        if (type != "integer") fail("slider requires an integer option");
    } else if (type == "binding" || option.allow_wheel) {
        if (version < 12) fail("binding/slider options require format_version 12");
    }
    if (option.allow_wheel && type != "binding") fail("allow_wheel requires a binding option");

    if (!find_feature(pkg_, option.feature)) fail("option references unknown feature");
    // Ids are unique within a feature, not across the package, so two features may each declare an
    // option "speed".
    if (!valid_mod_id(option.id) || find_option(pkg_, option.feature, option.id))
        fail("invalid or duplicate option id");

    if (!parse_option_type(type, option.type)) fail("unknown option type");
    switch (option.type) {
    case ModOptionType::choice:
        option.default_value = required_string(table, "default");
        // toml::find throws when the key is absent, so a choice option must carry this array. The
        // choices are stored before the default is tested, because the test is handed the option
        // itself.
        for (const TomlValue& choice_table : toml::find(table, "choice").as_array()) {
            ModChoice choice;
            choice.value = required_string(choice_table, "value");
            choice.label = required_string(choice_table, "label");
            option.choices.push_back(std::move(choice));
        }
        if (!valid_option_value(option, option.default_value))
            fail("choice default is not declared");
        break;
    case ModOptionType::boolean:
        option.default_value = lenient_string(table, "default", "false");
        if (!valid_option_value(option, option.default_value))
            fail("boolean default must be true or false");
        break;
    case ModOptionType::decimal:
        // The bounds are TOML integers even for a decimal option, so min = 0.5 fails to load,
        // while the default is text.
        option.min = required_int(table, "min");
        option.max = required_int(table, "max");
        option.default_value = required_string(table, "default");
        if (option.max < option.min || !valid_option_value(option, option.default_value))
            fail("invalid decimal bounds/default");
        break;
    case ModOptionType::integer: {
        option.min = required_int(table, "min");
        option.max = required_int(table, "max");
        // An absent step becomes 1; an explicit 0 or negative step is refused by
        // valid_integer_bounds.
        option.step = lenient_int(table, "step", 1);
        const int64_t value = required_int(table, "default");
        if (!valid_integer_bounds(option, value)) fail("invalid integer bounds/default");
        // Stored as decimal text, so default_value has the same form for each option type.
        option.default_value = std::to_string(value);
        break;
    }
    case ModOptionType::binding:
        option.default_value = required_string(table, "default");
        if (!valid_option_value(option, option.default_value))
            fail("invalid input binding default");
        break;
    }
    pkg_.options.push_back(std::move(option));
}

// Merges the two spellings of a condition, the when_option/when_value pair and the when table,
// into one map from option id to value. The pair a, "1" together with when = { a = "1", b = "2" }
// gives two entries; a = "2" in the table would fail as a conflict.
void ManifestReader::read_conditions(const TomlValue& table, const std::string& feature,
                                     ModConditionMap& out, const std::string& kind) {
    const std::string when_option = typed_string(table, "when_option", "");
    const std::string when_value = typed_string(table, "when_value", "");
    if (when_option.empty() != when_value.empty())
        fail(kind + " condition requires both when_option and when_value");
    if (!when_option.empty()) out[when_option] = when_value;
    if (has(table, "when")) {
        for (const auto& [key, value] : toml::find(table, "when").as_table()) {
            // toml::get throws for a value that is not a string, so a condition on an integer
            // option is written "3", not 3.
            const std::string text = toml::get<std::string>(value);
            const auto found = out.find(key);
            if (found == out.end()) {
                out.emplace(key, text);
            } else if (found->second != text) {
                fail(kind + " has conflicting conditions for " + key);
            }
        }
    }
    // Checked after the merge, so both spellings pass the same test; an empty map needs no lookup.
    for (const auto& [option_id, value] : out) {
        const ModOption* option = find_option(pkg_, feature, option_id);
        if (!option) fail(kind + " references unknown option");
        if (!valid_option_value(*option, value)) fail(kind + " condition has invalid option value");
    }
}

} // namespace FenwarpV4::manifest
