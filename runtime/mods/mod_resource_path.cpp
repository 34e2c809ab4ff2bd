/*
 * Resolves a feature resource to a path on disk and tests whether a set of option conditions
 * holds. Both work on the package and selection passed in and keep no state, so the caller decides
 * which selection is judged. The path lookup stops at the first source that applies, and an empty
 * result means that no usable path was found.
 */
#include "mods/mod_resource_path.h"

#include <system_error>

#include "mods/mod_selection.h"

namespace FenwarpV4 {

namespace fs = std::filesystem;

bool conditions_match(const ModPackage& package, const ModSelection& selection,
                      const std::string& feature_id, const ModConditionMap& conditions) {
    for (const auto& [option_id, value] : conditions)
        if (effective_option_value(package, selection, feature_id, option_id) != value)
            return false;
    return true;
}

bool resource_is_folder(const ModResource& resource) {
    return resource.format == "folder" || resource.format == "directory";
}

fs::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                 const std::string& feature_id, const std::string& resource_id,
                                 const fs::path& generated) {
    const ModFeature* feature = find_feature(package, feature_id);
    if (!feature || feature->legacy) return {};
    if (const ModFeatureSelection* entry = find_feature_selection(package, selection, feature_id)) {
        const auto stored = entry->resources.find(resource_id);
        if (stored != entry->resources.end() && !stored->second.empty())
            return fs::path(stored->second);
    }
    const ModResource* resource = find_resource(package, feature_id, resource_id);
    if (resource && !resource->default_path.empty() && !package.directory.empty()) {
        // An absolute default_path replaces the directory in this join, so the containment test
        // below has to judge that case too.
        const fs::path candidate = package.directory / fs::path(resource->default_path);
        std::error_code ec;
        const bool kind_ok = resource_is_folder(*resource) ? fs::is_directory(candidate, ec)
                                                           : fs::is_regular_file(candidate, ec);
        if (!kind_ok || ec) return {};
        // canonical resolves symbolic links, so a link inside the package that leads elsewhere is
        // judged by its target.
        const fs::path real = fs::canonical(candidate, ec);
        if (ec) return {};
        const fs::path base = fs::canonical(package.directory, ec);
        if (ec) return {};
        // Outside the package the relative path starts with a ".." step; a file whose own name
        // merely begins with two dots is still inside.
        const fs::path relative = real.lexically_relative(base);
        // With base /m/a, the file /m/a/x gives "x" and passes, while /m/b/x gives "../b/x" and is
        // refused. The empty test must come first because begin() is dereferenced.
        if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return {};
        return candidate;
    }
    return generated;
}

} // namespace FenwarpV4
