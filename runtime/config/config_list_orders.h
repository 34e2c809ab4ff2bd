// Canonical orders of the structured site lists of game.toml. The configuration hash sorts a copy
// of each list with these, so the hash does not depend on the order in which the file lists the
// entries. Every order is ascending over unsigned 32-bit keys.
#pragma once

#include <algorithm>
#include <vector>

#include "config/config_game_sites.h"

namespace FenwarpV4 {

bool canonical_less(const WidescreenPackedXSite& a, const WidescreenPackedXSite& b);
bool canonical_less(const WidescreenMaskedRejectSite& a, const WidescreenMaskedRejectSite& b);
bool canonical_less(const ModImmediateSite& a, const ModImmediateSite& b);
bool canonical_less(const WidescreenSignedBoundSite& a, const WidescreenSignedBoundSite& b);
bool canonical_less(const WidescreenCullKeepSite& a, const WidescreenCullKeepSite& b);
bool canonical_less(const WidescreenSxyCullSite& a, const WidescreenSxyCullSite& b);
bool canonical_less(const WidescreenCullScaleSite& a, const WidescreenCullScaleSite& b);
bool canonical_less(const WidescreenAngleSite& a, const WidescreenAngleSite& b);
bool canonical_less(const WidescreenAspectConeSite& a, const WidescreenAspectConeSite& b);
bool canonical_less(const RecompilerPatch& a, const RecompilerPatch& b);

// A copy of `list` in its canonical order; nothing is removed and `list` is left as it is.
template <class Record> std::vector<Record> canonical_sorted(const std::vector<Record>& list) {
    std::vector<Record> copy = list;
    std::sort(copy.begin(), copy.end(),
              [](const Record& a, const Record& b) { return canonical_less(a, b); });
    return copy;
}

} // namespace FenwarpV4
