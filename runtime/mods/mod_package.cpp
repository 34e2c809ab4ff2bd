/*
 * Checks id syntax, looks up a package's parts by id and converts channels to and from their
 * names. The lookups scan in order and return the first match, or null, as a pointer into the
 * package itself, so the result must not outlive it.
 */
#include "mods/mod_package.h"

namespace FenwarpV4 {

// Allows 1 to 96 characters. Upper case, blanks and slashes are refused, and a dot may not come
// first or last.
bool valid_mod_id(const std::string& text) {
    if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
    for (char c : text) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id) {
    for (const ModFeature& feature : package.features)
        if (feature.id == feature_id) return &feature;
    return nullptr;
}

// Option ids are matched within their feature, so two features may use the same one.
const ModOption* find_option(const ModPackage& package, const std::string& feature_id,
                             const std::string& option_id) {
    for (const ModOption& option : package.options)
        if (option.feature == feature_id && option.id == option_id) return &option;
    return nullptr;
}

const ModResource* find_resource(const ModPackage& package, const std::string& feature_id,
                                 const std::string& resource_id) {
    for (const ModResource& resource : package.resources)
        if (resource.feature == feature_id && resource.id == resource_id) return &resource;
    return nullptr;
}

const char* mod_channel_name(ModChannel channel) {
    switch (static_cast<int32_t>(channel)) {
    case 1:
        return "experimental";
    case 2:
        return "developer";
    // Any number other than 1 or 2 is named "stable".
    default:
        return "stable";
    }
}

// Names must match exactly, including case; an unknown one leaves out unchanged.
bool mod_channel_from_name(const std::string& text, ModChannel& out) {
    if (text == "stable") {
        out = ModChannel::stable;
    } else if (text == "experimental") {
        out = ModChannel::experimental;
    } else if (text == "developer") {
        out = ModChannel::developer;
    } else {
        return false;
    }
    return true;
}

} // namespace FenwarpV4
