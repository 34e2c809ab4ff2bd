/*
 * Supplies the comparisons from which canonical_sorted picks by overload for its record type. Keys
 * are compared left to right, an address first, and later fields only break ties. Each comparison
 * must stay strict, because std::sort needs equal keys to give false both ways.
 */
#include "config/config_list_orders.h"

#include <tuple>

#include "config/config_toml_read.h"

namespace FenwarpV4 {

// An sxy site always has its fold addresses once loaded; an empty list sorts first.
static uint32_t first_fold(const WidescreenSxyCullSite& s) {
    // Calling front() on an empty vector is undefined; 0 stands in, as no unsigned key is lower.
    return s.fold_addresses.empty() ? 0u : s.fold_addresses.front();
}

bool canonical_less(const WidescreenPackedXSite& a, const WidescreenPackedXSite& b) {
    return physical_address(a.address) < physical_address(b.address);
}

bool canonical_less(const WidescreenMaskedRejectSite& a, const WidescreenMaskedRejectSite& b) {
    return physical_address(a.address) < physical_address(b.address);
}

bool canonical_less(const ModImmediateSite& a, const ModImmediateSite& b) {
    // make_tuple stores values, so it can hold a computed key, while std::tie takes only lvalues.
    return std::make_tuple(physical_address(a.address), a.expected) <
           std::make_tuple(physical_address(b.address), b.expected);
}

bool canonical_less(const WidescreenSignedBoundSite& a, const WidescreenSignedBoundSite& b) {
    return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
}

bool canonical_less(const WidescreenCullKeepSite& a, const WidescreenCullKeepSite& b) {
    // The cast orders the last key as unsigned: a result of -1 would sort last, as 0xFFFFFFFF.
    return std::make_tuple(a.address, a.expected, static_cast<uint32_t>(a.result)) <
           std::make_tuple(b.address, b.expected, static_cast<uint32_t>(b.result));
}

bool canonical_less(const WidescreenSxyCullSite& a, const WidescreenSxyCullSite& b) {
    // Later folds are not compared: {0x20, 0x90} sorts before {0x30}.
    return first_fold(a) < first_fold(b);
}

bool canonical_less(const WidescreenCullScaleSite& a, const WidescreenCullScaleSite& b) {
    return a.address < b.address;
}

bool canonical_less(const WidescreenAngleSite& a, const WidescreenAngleSite& b) {
    return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
}

bool canonical_less(const WidescreenAspectConeSite& a, const WidescreenAspectConeSite& b) {
    return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
}

bool canonical_less(const RecompilerPatch& a, const RecompilerPatch& b) {
    return std::make_tuple(physical_address(a.address), a.expected, a.replacement) <
           std::make_tuple(physical_address(b.address), b.expected, b.replacement);
}

} // namespace FenwarpV4
