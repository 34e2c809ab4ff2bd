/*
 * Decides, before normal start-up, which executable of a regional package runs which disc. Loading
 * comes first: it fills one shared state object with the catalog's folder, this executable and the
 * checked entries, and the later steps read it. Start-up then takes a disc from the command line
 * or the saved selection, matches it by serial, size and digest, and goes on here, answers a probe
 * or starts the matching executable. The launcher's choice takes two steps: one call marks another
 * executable's entry as pending, a later one starts it.
 */
#include "startup/startup_regional.h"

#include "config/config_atomic_write.h"
#include "platform/platform_fs.h"
#include "platform/platform_process.h"
#include "psx/disc/disc_identify.h"
#include "psx/disc/disc_path.h"
#include "util/psx_hash_file.h"
#include "util/util_toml.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include <toml.hpp>

namespace fs = std::filesystem;

namespace FenwarpV4::regional {

// Pointers into `profiles` (what identify returns, and `pending`) stay valid because load fills
// the vector once, before any lookup.
RegionalState g_regional{};

namespace {

constexpr const char* kCatalogName = "regional-launch.toml";
constexpr const char* kSelectionName = "europe-selection.toml";
constexpr const char* kTrustPurpose = "regional launch";
// The program's folder and up to three above it.
constexpr int kCatalogSearchFolders = 4;
constexpr size_t kDigestBytes = 32;
// Each byte is written as two hex digits, so a catalog digest must be 2 * 32 = 64 characters long.
constexpr size_t kDigestHexDigits = 2 * kDigestBytes;

// Two different spellings still match when they lead to one existing file, for example through a
// link. An error, such as a missing file, counts as different.
bool same_file(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The catalog file, or empty when none is found (or the one found may not be trusted).
fs::path find_catalog() {
    fs::path folder = g_regional.self.parent_path();
    for (int i = 0; i < kCatalogSearchFolders && !folder.empty(); ++i) {
        const fs::path candidate = folder / kCatalogName;
        // The nearest catalog decides. When it fails the trust check the search ends empty and
        // does not go on to a folder further up.
        if (fs::is_regular_file(fs::status(candidate)))
            return platform_fs_check_trusted(candidate.string(), kTrustPurpose) ? candidate
                                                                                : fs::path();
        fs::path parent = folder.parent_path();
        // The root folder is its own parent, so the climb has to stop there.
        if (parent.empty() || parent == folder) break;
        folder = std::move(parent);
    }
    return {};
}

// toml::find raises on a missing key or a wrong type, so one bad entry stops the whole load.
// `inside` needs g_regional.root, which load sets before it reads any entry.
Profile read_profile(const toml::value& entry) {
    Profile p;
    p.id = toml::find<std::string>(entry, "id");
    p.sha256 = toml::find<std::string>(entry, "sha256");
    p.size = toml::find<toml::integer>(entry, "size");
    p.backend = inside(toml::find<std::string>(entry, "backend"));
    if (p.id.empty() || p.sha256.size() != kDigestHexDigits || p.size == 0)
        throw std::runtime_error("Invalid regional identity");
    return p;
}

bool is_self(const Profile& p) {
    return same_file(p.backend, g_regional.self);
}

std::string absolute_normal(const std::string& disc) {
    return fs::absolute(fs::path(disc)).lexically_normal().string();
}

// The started executable must be one the user (or root) alone can change.
bool backend_usable(const fs::path& backend) {
    std::error_code ec;
    return fs::is_regular_file(backend, ec) &&
           platform_fs_check_trusted(backend.string(), kTrustPurpose);
}

} // namespace

void load(const char* argv0) {
    g_regional.self = fs::weakly_canonical(fs::absolute(fs::path(argv0 ? argv0 : "")));
    std::string exe;
    // The path the platform reports replaces the one built from argv0, which may be a bare name.
    // Both the catalog search and is_self depend on `self`.
    if (platform_fs_exe_path(exe) && !exe.empty()) g_regional.self = fs::weakly_canonical(exe);
    const fs::path catalog = find_catalog();
    if (catalog.empty()) return;
    g_regional.root = fs::weakly_canonical(catalog.parent_path());
    const toml::value doc = util_toml_parse_file(catalog);
    const auto& table = doc.as_table();
    const auto locked = table.find("disc_selection_locked");
    g_regional.disc_selection_locked =
        locked != table.end() && locked->second.is_boolean() && locked->second.as_boolean();
    // Entries gather in a local list and reach g_regional only once all checks have passed, so an
    // error never leaves half a catalog behind.
    std::vector<Profile> read;
    for (const toml::value& entry : toml::find<toml::array>(doc, "profile")) {
        Profile p = read_profile(entry);
        for (const Profile& earlier : read)
            if (earlier.id == p.id || same_file(earlier.backend, p.backend))
                throw std::runtime_error("Duplicate regional profile");
        read.push_back(std::move(p));
    }
    bool declared = false;
    for (const Profile& p : read)
        declared = declared || is_self(p);
    if (!declared) throw std::runtime_error("Executable not declared in regional catalog");
    g_regional.profiles = std::move(read);
}

fs::path inside(const fs::path& written) {
    std::string text = written.string();
    // The text itself is tested, so "C:\x", "\\host\x" and "/x" are refused on every platform,
    // whatever fs::path counts as absolute there.
    const bool drive =
        text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' && is_separator(text[2]);
    const bool network = text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]);
    if (text.empty() || drive || network || is_separator(text[0]))
        throw std::runtime_error("Profile backend must be relative");
    for (char& c : text)
        if (c == '\\') c = '/';
    // Links and ".." are resolved before the test. With the root at /pkg, "eu/../us/run" becomes
    // /pkg/us/run and passes, while "../run" yields a relative path beginning with ".." and is
    // refused.
    const fs::path result = fs::weakly_canonical(g_regional.root / text);
    const fs::path relative = result.lexically_relative(g_regional.root);
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        throw std::runtime_error("Profile backend escapes package");
    return result;
}

const Profile* identify(const std::string& disc, bool require_backend) {
    const DiscPathResolution resolved = resolve_disc_path(disc);
    const DiscIdentity id = identify_disc(disc, "", 0, false, false, nullptr);
    if (!id.opened || !id.iso9660 || resolved.fell_back_from_cue) return nullptr;
    for (const Profile& p : g_regional.profiles) {
        // The cheap tests come first, so the file is hashed only when serial and size already
        // agree.
        if (id.boot_serial != p.id) continue;
        if (static_cast<int64_t>(fs::file_size(resolved.data_path)) != p.size) continue;
        uint8_t digest[kDigestBytes];
        // A failed read ends the search: the remaining profiles would need the digest of the same
        // file.
        if (psx_sha256_file(resolved.data_path, digest) != kPsxSha256FileOk) return nullptr;
        if (psx_sha256_hex(digest) != p.sha256) continue;
        if (require_backend && !backend_usable(p.backend)) continue;
        return &p;
    }
    return nullptr;
}

void remember(const Profile& profile, const std::string& disc) {
    const toml::value table{{"profile", profile.id}, {"disc", disc}};
    std::string error;
    if (!psx::atomic_write_file(g_regional.root / kSelectionName, toml::format(table, 0), &error))
        throw std::runtime_error(error == "temporary write failed"
                                     ? "Cannot save regional selection"
                                     : "Cannot commit regional selection");
}

int spawn(const Profile& profile, const std::string& disc) {
    std::vector<std::string> argv = {profile.backend.string(), "--disc", disc};
    argv.insert(argv.end(), g_regional.launch_flags.begin(), g_regional.launch_flags.end());
    if (!platform_process_spawn_detached(argv)) return 1;
    // Saved only after a successful start, so a failed one leaves the previous selection in place.
    remember(profile, disc);
    return 0;
}

int startup(int argc, char** argv) {
    try {
        load(argc > 0 ? argv[0] : nullptr);
        if (g_regional.profiles.empty()) return -1;
        std::string disc;
        bool disc_given = false, select_only = false, probe = false, exec_probe = false,
             ui_route = false;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--disc" && i + 1 < argc) {
                disc = argv[++i];
                disc_given = true;
            } else if (arg == "--game" && i + 1 < argc) {
                // Dropped together with its value and not handed on: in a package, a start without
                // --game takes the game.toml beside the executable.
                ++i;
            } else if (arg == "--regional-select-only") {
                select_only = true;
            } else if (arg == "--regional-probe") {
                probe = true;
            } else if (arg == "--regional-ui-route-probe") {
                // The extra flag makes a started executable that runs this same code print
                // "regional entered" and end, so the whole route can be tested without a game
                // session.
                exec_probe = ui_route = true;
                g_regional.launch_flags.push_back("--regional-exec-probe");
            } else {
                if (arg == "--regional-exec-probe") exec_probe = true;
                g_regional.launch_flags.push_back(arg);
            }
        }
        // The result when no profile fits: a disc or action asked for on the command line fails
        // with 1, while a saved selection that no longer matches gives -1 and normal start-up goes
        // on.
        const int refused = disc_given || select_only || probe ? 1 : -1;
        if (!disc_given) {
            const fs::path record = g_regional.root / kSelectionName;
            // symlink_status does not follow links, so a dangling link still counts as a record
            // and is reported as unreadable.
            if (fs::exists(fs::symlink_status(record))) {
                try {
                    disc = toml::find<std::string>(util_toml_parse_file(record), "disc");
                } catch (const std::exception&) {
                    std::fprintf(stderr, "Ignoring unreadable European selection record\n");
                }
            }
        }
        if (disc.empty()) return select_only || probe ? 1 : -1;
        // The record may be read by a run started in another folder. From /pkg/us, "../eu/a.cue"
        // becomes /pkg/eu/a.cue.
        disc = absolute_normal(disc);
        const Profile* profile = identify(disc, true);
        if (profile == nullptr) {
            std::fprintf(stderr, "Unsupported European disc or missing backend\n");
            return refused;
        }
        if (select_only || probe) {
            if (select_only) remember(*profile, disc);
            std::printf("regional profile=%s backend=%s\n", profile->id.c_str(),
                        profile->backend.filename().string().c_str());
            return 0;
        }
        if (!is_self(*profile)) {
            if (ui_route) return picked(disc.c_str()) == 1 ? handoff() : 1;
            return spawn(*profile, disc);
        }
        if (exec_probe) {
            std::printf("regional entered=%s\n", profile->id.c_str());
            return 0;
        }
        g_regional.selected_disc = disc;
        remember(*profile, disc);
        return -1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional launcher: %s\n", e.what());
        return 1;
    }
}

int picked(const char* disc_path) {
    if (g_regional.profiles.empty()) return 0;
    try {
        const std::string disc = absolute_normal(disc_path ? disc_path : "");
        const Profile* profile = identify(disc, true);
        if (profile == nullptr) return -1;
        if (is_self(*profile)) {
            remember(*profile, disc);
            return 0;
        }
        // Nothing is saved yet: spawn does that once handoff has started the other executable.
        g_regional.pending = profile;
        g_regional.pending_disc = disc;
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional selection: %s\n", e.what());
        return -1;
    }
}

int handoff() {
    if (g_regional.pending == nullptr) return 1;
    try {
        return spawn(*g_regional.pending, g_regional.pending_disc);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional handoff: %s\n", e.what());
        return 1;
    }
}

} // namespace FenwarpV4::regional
