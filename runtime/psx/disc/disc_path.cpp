/*
 * Decides which file to mount for a chosen path and which file holds the disc's data.
 * resolve_disc_path makes the path absolute and branches on its extension: a cue sheet is kept
 * when usable and otherwise swapped for a payload from find_cue_fallback, while a track image is
 * traded for the sheet that find_owning_cue ties to it. The standard filesystem queries here
 * report through std::error_code, so a directory that cannot be opened counts as holding no match.
 */
#include "psx/disc/disc_path.h"

#include <array>
#include <system_error>

#include "psx/disc/disc_cue.h"
#include "util/host_paths.h"

namespace FenwarpV4 {
namespace {

constexpr std::array<const char*, 4> kImageExtensions = {".bin", ".img", ".iso", ".car"};

bool is_image_extension(const std::filesystem::path& p) {
    for (const char* ext : kImageExtensions)
        if (path_has_extension_ci(p, ext)) return true;
    return false;
}

// Whatever exists and is not a directory counts; a failed existence check gives false.
bool is_regular_entry(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec);
}

std::string file_name(const std::filesystem::path& p) {
    return p.filename().string();
}

// Ownership needs a usable sheet: one that names the image but cannot be mounted is passed over,
// so the bare image stays the choice.
bool cue_owns(const std::filesystem::path& cue, const std::filesystem::path& image) {
    const CueSheet sheet = parse_cue_sheet(cue);
    if (!sheet.usable()) return false;
    for (const CueFileRef& f : sheet.files)
        if (same_file_path(f.path, image)) return true;
    return false;
}

// Goes from the strongest evidence to the weakest: the sheet's data file, its first existing
// BINARY file, then files that merely share the sheet's name. An empty result means nothing
// fitted.
std::filesystem::path find_cue_fallback(const std::filesystem::path& requested,
                                        const CueSheet& sheet) {
    const size_t data = sheet.data_file_index();
    // The bound comes first because the index need not name an entry, for example when the sheet
    // lists no files.
    if (data < sheet.files.size() && sheet.files[data].binary && sheet.files[data].exists)
        return sheet.files[data].path;
    for (const CueFileRef& f : sheet.files)
        if (f.binary && f.exists) return f.path;
    // For game.cue this probes game.bin, game.img, game.iso and game.car, in that order.
    for (const char* ext : kImageExtensions) {
        std::filesystem::path candidate = requested;
        candidate.replace_extension(ext);
        if (is_regular_entry(candidate)) return candidate;
    }
    std::error_code ec;
    const std::filesystem::path dir = requested.parent_path();
    const std::filesystem::path stem = requested.stem();
    // The scan finds what the exact probes miss on a case-sensitive host, such as game.BIN for
    // game.cue, though the stem must match exactly. If the directory cannot be opened, ec is set
    // and the loop body never runs.
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        if (p.stem() == stem && is_image_extension(p)) return p;
    }
    return {};
}

// Called only after find_cue_fallback came back empty, so no listed file is both BINARY and
// present; past the non-BINARY test, the files left to report are the absent ones.
std::string cue_failure_message(const std::string& n, const CueSheet& sheet) {
    const std::string head = "The cue sheet \"" + n + "\" ";
    if (!sheet.ok) return head + "could not be read.";
    if (sheet.has_non_binary_file())
        return head + "references a non-BINARY track payload (WAVE/MP3), which has no fixed "
                      "sector geometry and cannot be mounted.";
    if (!sheet.files.empty()) {
        std::string missing;
        for (const CueFileRef& f : sheet.files) {
            if (f.exists) continue;
            if (!missing.empty()) missing += ", ";
            missing += "\"" + f.name + "\"";
        }
        return head + "references files that are not next to it: " + missing + ".";
    }
    return head + "names no FILE.";
}

} // namespace

std::filesystem::path absolute_or_self(const std::filesystem::path& path) {
    if (host_path_is_absolute(path)) return path;
    std::error_code ec;
    std::filesystem::path abs = host_absolute(path, ec);
    return ec ? path : abs;
}

// Two existing paths are compared by file identity, which sees through links. Otherwise only the
// normalised spelling counts: a/./b equals a/b, but a relative and an absolute form of one path
// differ.
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec) &&
        std::filesystem::equivalent(a, b, ec) && !ec)
        return true;
    return a.lexically_normal() == b.lexically_normal();
}

// The same-named sheet is tried first. The scan then covers sets such as "Game (Track 1).bin"
// listed by "Game.cue"; directory order is unspecified, so with several owners any of them may
// win.
std::filesystem::path find_owning_cue(const std::filesystem::path& image) {
    std::filesystem::path sibling = image;
    sibling.replace_extension(".cue");
    std::error_code ec;
    if (std::filesystem::exists(sibling, ec) && cue_owns(sibling, image)) return sibling;
    const std::filesystem::path dir = image.parent_path();
    if (!std::filesystem::is_directory(dir, ec)) return {};
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        if (!path_has_extension_ci(p, ".cue") || same_file_path(p, sibling)) continue;
        if (cue_owns(p, image)) return p;
    }
    return {};
}

DiscPathResolution resolve_disc_path(const std::filesystem::path& chosen) {
    DiscPathResolution r;
    r.requested_path = absolute_or_self(chosen);
    // These defaults make each early return below complete: the requested file is mounted as it
    // stands.
    r.mount_path = r.data_path = r.requested_path;
    if (chosen.empty() || path_has_extension_ci(r.requested_path, ".chd")) return r;

    if (path_has_extension_ci(r.requested_path, ".cue")) {
        const CueSheet sheet = parse_cue_sheet(r.requested_path);
        const size_t data = sheet.data_file_index();
        if (sheet.usable()) {
            r.uses_cue = true;
            if (data < sheet.files.size()) r.data_path = sheet.files[data].path;
            return r;
        }
        const std::string n = file_name(r.requested_path);
        // A name cut at a NUL byte may name another file: the sheet is refused, not replaced.
        if (!sheet.nul_name_line.empty()) {
            r.message = "The cue sheet \"" + n + "\" " + sheet.nul_name_refusal() + ".";
            return r;
        }
        const std::filesystem::path fallback = find_cue_fallback(r.requested_path, sheet);
        // With no fallback, mount_path stays on the sheet and both flags stay false; the message
        // alone marks the failure.
        if (fallback.empty()) {
            r.message = cue_failure_message(n, sheet);
            return r;
        }
        r.mount_path = r.data_path = absolute_or_self(fallback);
        r.fell_back_from_cue = true;
        r.message = "The cue sheet \"" + n + "\" does not resolve to a usable BINARY payload; " +
                    "falling back to \"" + file_name(fallback) +
                    "\". CD audio tracks described by the cue will not be available.";
        return r;
    }

    if (is_image_extension(r.requested_path)) {
        const std::filesystem::path cue = find_owning_cue(r.requested_path);
        if (cue.empty()) return r;
        const CueSheet sheet = parse_cue_sheet(cue);
        r.mount_path = absolute_or_self(cue);
        const size_t data = sheet.data_file_index();
        if (data < sheet.files.size()) r.data_path = sheet.files[data].path;
        r.uses_cue = r.cue_found_for_image = true;
        // A one-track sheet is mounted just the same, but silently, since the player gains no
        // further tracks.
        if (sheet.tracks.size() >= 2) {
            r.message = "Mounting \"" + file_name(cue) + "\" instead of \"" +
                        file_name(r.requested_path) + "\" so the disc's " +
                        std::to_string(sheet.tracks.size()) +
                        " tracks (including CD audio) are available.";
        }
    }
    return r;
}

} // namespace FenwarpV4
