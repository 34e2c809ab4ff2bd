/*
 * Keeps the image path of each disc slot and finds missing discs by renumbering the file name of
 * one that is present. A slot's effective path is the player's own, or else the host's default,
 * and the readiness checks, the selection and the autofill all go through that rule. Whenever the
 * selected slot or its path changes, the effective path is passed on to launcher_model_set_rom, so
 * the model's ROM follows the selection. Autofill stores its finds through the same setter as a
 * manual choice.
 */
#include "launcher/launcher_discs.h"

#include "launcher/launcher_identify.h"
#include "launcher/launcher_text.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The words a disc's number follows in a file name, each tried with a blank and without one.
constexpr std::array<const char*, 2> kDiscWords{"disc", "cd"};
// The blank is tried first, so "disc 2" is looked for before "disc2".
constexpr std::array<const char*, 2> kSeparators{" ", ""};

bool valid(const LauncherModel* m, int32_t index) {
    return m && index >= 0 && index < m->disc_count;
}

// Expects an index that valid() has accepted. The result is never null and points into the model
// or the host's table, so it is not a copy and changes when the slot is rewritten.
const char* effective_path(const LauncherModel* m, int32_t index) {
    const size_t i = static_cast<size_t>(index);
    if (m->disc_path[i][0]) return m->disc_path[i];
    if (!m->discs || !m->discs[i].default_path) return "";
    return m->discs[i].default_path;
}

bool starts_with_ci(const char* text, const std::string& needle) {
    for (size_t i = 0; i < needle.size(); ++i) {
        if (!text[i]) return false;
        // The casts matter because tolower is undefined for negative char values, which bytes of
        // non-ASCII paths can be.
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(needle[i])))
            return false;
    }
    return true;
}

// The anchor's path with every "<word><sep><from>" (not followed by a digit) renumbered to `to`,
// keeping the path's own letters; empty when nothing matched or the result does not fit.
std::string renumber(const char* anchor, const char* word, const char* sep, int32_t from,
                     int32_t to) {
    const std::string prefix = std::string(word) + sep;
    const std::string needle = prefix + std::to_string(from);
    std::string out;
    bool replaced = false;
    for (const char* p = anchor; *p;) {
        // The digit test keeps "Disc 1" from matching inside "Disc 12". Reading the character
        // after the match is in bounds, as it is at worst the terminating zero.
        if (starts_with_ci(p, needle) &&
            !std::isdigit(static_cast<unsigned char>(p[needle.size()]))) {
            // Copies the prefix from the path, not from the needle, to keep its case: "Disc 1/Game
            // (Disc 1).cue" from 1 to 2 becomes "Disc 2/Game (Disc 2).cue", folder included.
            out.append(p, prefix.size());
            out += std::to_string(to);
            p += needle.size();
            replaced = true;
        } else {
            out += *p++;
        }
    }
    if (!replaced || out.size() >= kLauncherRomPathBytes) return {};
    return out;
}

// Stores the first renumbered sibling of the anchor that exists as slot `index`'s path.
bool fill_from_anchor(LauncherModel* m, int32_t index, const char* anchor, int32_t from,
                      int32_t to) {
    for (const char* word : kDiscWords)
        for (const char* sep : kSeparators) {
            const std::string candidate = renumber(anchor, word, sep, from, to);
            if (candidate.empty() || !lm_file_opens(candidate.c_str())) continue;
            // The setter cannot refuse this path for its length, because renumber applies the same
            // limit.
            launcher_model_set_disc_path(m, index, candidate.c_str());
            return true;
        }
    return false;
}

} // namespace

int32_t launcher_model_disc_count(const LauncherModel* m) {
    return m ? m->disc_count : 0;
}

int32_t launcher_model_disc_selected(const LauncherModel* m) {
    if (!m || m->disc_count <= 0) return -1;
    // A stored selection outside the set is clamped on reading and not corrected in the model:
    // with 3 slots, -2 reads as 0 and 7 reads as 2.
    if (m->disc_selected < 0) return 0;
    return m->disc_selected >= m->disc_count ? m->disc_count - 1 : m->disc_selected;
}

int32_t launcher_model_disc_number(const LauncherModel* m, int32_t index) {
    if (!valid(m, index) || !m->discs) return 0;
    const int32_t number = m->discs[index].number;
    return number < 1 ? index + 1 : number;
}

const char* launcher_model_disc_label(LauncherModel* m, int32_t index) {
    if (!valid(m, index)) return "";
    if (m->discs && lm_given(m->discs[index].label)) return m->discs[index].label;
    // A made-up label is written into the slot's own buffer in the model, hence the non-const
    // parameter. The text stays valid as long as the model does.
    char* out = m->disc_label_text[static_cast<size_t>(index)];
    std::snprintf(out, kLauncherDiscLabelBytes, "Disc %d", launcher_model_disc_number(m, index));
    return out;
}

const char* launcher_model_disc_path(const LauncherModel* m, int32_t index) {
    return valid(m, index) ? effective_path(m, index) : "";
}

const char* launcher_model_disc_suggested_name(const LauncherModel* m, int32_t index) {
    if (!valid(m, index) || !m->discs || !m->discs[index].default_path) return "";
    const char* path = m->discs[index].default_path;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    return last ? last + 1 : path;
}

bool launcher_model_disc_ready(const LauncherModel* m, int32_t index) {
    // Tries the file on each call, so the answer follows the disk and costs a file access.
    return valid(m, index) && lm_file_opens(effective_path(m, index));
}

int32_t launcher_model_discs_ready_count(const LauncherModel* m) {
    int32_t ready = 0;
    for (int32_t i = 0; m && i < m->disc_count; ++i)
        if (launcher_model_disc_ready(m, i)) ++ready;
    return ready;
}

void launcher_model_select_disc(LauncherModel* m, int32_t index) {
    if (!valid(m, index) || m->disc_selected == index) return;
    m->disc_selected = index;
    launcher_model_set_rom(m, m->discs ? effective_path(m, index) : "");
}

void launcher_model_set_disc_path(LauncherModel* m, int32_t index, const char* path) {
    if (!valid(m, index)) return;
    // A path that does not fit would name another file: refused whole.
    if (path && std::strlen(path) >= kLauncherRomPathBytes) return;
    lm_copy_text(m->disc_path[static_cast<size_t>(index)], kLauncherRomPathBytes, path);
    // The effective path is read again after the copy, so clearing the selected slot falls back to
    // the host's default.
    if (m->disc_selected == index) launcher_model_set_rom(m, effective_path(m, index));
}

int32_t launcher_model_autofill_sibling_discs(LauncherModel* m) {
    if (!m || m->disc_count < 2) return 0;
    int32_t anchor = -1;
    for (int32_t i = 0; i < m->disc_count && anchor < 0; ++i)
        if (launcher_model_disc_ready(m, i)) anchor = i;
    if (anchor < 0) return 0;
    // Copied so that the search text does not depend on the model while slots are being filled.
    const std::string anchor_path = effective_path(m, anchor);
    const int32_t anchor_number = launcher_model_disc_number(m, anchor);
    int32_t filled = 0;
    for (int32_t i = 0; i < m->disc_count; ++i) {
        const int32_t number = launcher_model_disc_number(m, i);
        // A slot with the anchor's number is skipped, since renumbering would only lead back to
        // the anchor's own file. With disc 1 present, slots 2 and 3 missing and only a file for
        // disc 2 found, the result is 1.
        if (i == anchor || launcher_model_disc_ready(m, i) || number == anchor_number) continue;
        if (fill_from_anchor(m, i, anchor_path.c_str(), anchor_number, number)) ++filled;
    }
    return filled;
}
