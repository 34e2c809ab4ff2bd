/*
 * Turns a folder path into an install verdict and a status text. validate tidies the path, has
 * find_pack settle on one folder, opens that folder with texpack_create, and then lets
 * check_images walk the files separately so that the two counts can be compared. The helpers
 * reject a pack by throwing, and gpu_hd_textures_validate_install turns what they throw into text
 * behind "Not installed - ". An empty path, a missing folder or a pack without images is an
 * ordinary 0 result with its own text and no such prefix.
 */
#include "content/gpu_hd_textures_validate.h"

#include "content/content_file.h"
#include "content/texpack_name.h"
#include "content/texpack_state.h"
#include "content/texture_image.h"
#include "util/host_paths.h"
#include "util/util_toml.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <toml.hpp>

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxSearchVisits = 4096;
// Direct children of the picked folder have depth 0, so 3 admits folders up to four levels below
// it.
constexpr int kMaxCandidateDepth = 3;
constexpr uint64_t kMaxTotalBytes = 4294967296ull;
constexpr size_t kMaxImages = 65536;
constexpr size_t kPackErrorBytes = 1024;
constexpr const char* kNoPack = "No texture pack installed";
constexpr const char* kMissing = "No texture pack installed - selected folder is missing.";
constexpr const char* kLimits = "Replacement image exceeds installer limits.";

// A failure whose text follows "Not installed - ".
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The text reduced to its ASCII letters and digits, upper-cased.
std::string normalised(const std::string& text) {
    // Spelling variants of one ID meet here: "abc_123.45" and "ABC-12345" both give "ABC12345".
    std::string out;
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            out.push_back(static_cast<char>(c - 'a' + 'A'));
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out.push_back(c);
    }
    return out;
}

// A folder with "replacements" that targets the game, by its texture-pack.toml when it has one,
// else by its own name. TOML errors propagate.
bool is_candidate(const fs::path& dir, const std::string& target) {
    std::error_code ec;
    if (!fs::is_directory(dir / "replacements", ec)) return false;
    const fs::path marker = dir / "texture-pack.toml";
    if (fs::is_regular_file(marker, ec)) {
        const toml::value doc = util_toml_parse_file(marker);
        // Once the marker exists it alone decides. A missing or mistyped game_ids throws, and a
        // list without the target gives false even if the folder's name would match.
        for (const std::string& id : toml::find<std::vector<std::string>>(doc, "game_ids"))
            if (normalised(id) == target) return true;
        return false;
    }
    return normalised(dir.filename().string()) == target;
}

// The one pack folder at or below `folder` for `target` (as the caller gave it).
fs::path find_pack(const fs::path& folder, const std::string& target_text) {
    const std::string target = normalised(target_text);
    // The picked folder wins outright, so packs nested inside it are not searched for and cannot
    // make the choice ambiguous.
    if (is_candidate(folder, target)) return folder;
    std::vector<fs::path> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec);
    size_t visits = 0;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Files count as visits too, so a large folder of loose files can also use up the limit.
        if (++visits > kMaxSearchVisits)
            throw Refusal("Folder scan limit reached; select the pack folder itself.");
        // is_directory follows links, so linked folders need their own test to be left out.
        if (it->is_symlink() || !it->is_directory()) continue;
        const std::string name = it->path().filename().string();
        // These folders are neither tested nor entered, which keeps their contents from using up
        // the visit limit.
        if (it.depth() > kMaxCandidateDepth || name == "replacements" || name == "dumps") {
            it.disable_recursion_pending();
            continue;
        }
        // The search still descends into a match, so a second match nested inside it counts as
        // several packs.
        if (is_candidate(it->path(), target)) found.push_back(it->path());
    }
    // A failed increment ends the loop just as reaching the end does. Without this test a partial
    // search could pass for a complete one.
    if (ec) throw fs::filesystem_error("cannot search the selected folder", folder, ec);
    if (found.empty())
        throw Refusal("Incompatible or unidentified pack: no target for " + target_text +
                      ". Select a matching game-ID folder or a pack declaring game_ids in "
                      "texture-pack.toml.");
    if (found.size() > 1)
        throw Refusal("Several compatible packs found; select the desired pack folder.");
    return found.front();
}

// Decodes every replacement image once; returns how many there are.
size_t check_images(const fs::path& replacements) {
    size_t count = 0;
    uint64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(replacements, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // This comes before the extension test, so a link of any name refuses the pack.
        if (it->is_symlink()) throw Refusal("Linked replacement files are not supported.");
        if (!it->is_regular_file()) continue;
        const std::string name = it->path().filename().string();
        if (!texpack_image_extension(name)) continue;
        TexPackKey key;
        if (texpack_parse_name(name.c_str(), &key) == 0)
            throw Refusal("Invalid replacement filename: " + name);
        const uint64_t size = it->file_size();
        total += size;
        // The total already includes this file, so exactly 4294967296 bytes pass and one more is
        // refused. count rises only when the tests before it are false, because || stops at the
        // first true one.
        if (size < 1 || size > kContentFileMaxBytes || total > kMaxTotalBytes ||
            ++count > kMaxImages)
            throw Refusal(kLimits);
        std::vector<uint8_t> bytes;
        DecodedTextureImage image;
        std::string error;
        if (!content_file_read(it->path(), &bytes) ||
            !texture_image_decode(bytes.data(), bytes.size(), kTextureImageMaxBytes, &image,
                                  &error))
            throw Refusal("Invalid image " + name + ": " + error);
        // Both sides must grow by the same whole factor. For a 64x32 key, 256x128 fits (4 and 4),
        // 256x64 does not (4 and 2), and 96x48 fails on the remainder.
        const bool fits = image.width % key.width == 0 && image.height % key.height == 0 &&
                          image.width / key.width == image.height / key.height;
        if (!fits) throw Refusal("Replacement image has an incompatible scale: " + name);
    }
    if (ec) throw fs::filesystem_error("cannot walk the replacement folder", replacements, ec);
    return count;
}

struct PackCloser {
    void operator()(TexPack* pack) const { texpack_destroy(pack); }
};

// The status text and result of one validation; `resolved_out` gets the pack folder on success.
int validate(const char* folder, const std::string& target, std::string& message,
             std::string& resolved_out) {
    if (folder == nullptr || folder[0] == '\0') {
        message = kNoPack;
        return 0;
    }
    std::error_code ec;
    fs::path picked = FenwarpV4::host_absolute(folder, ec);
    if (ec || !fs::is_directory(picked, ec)) {
        message = kMissing;
        return 0;
    }
    picked = picked.lexically_normal();
    // A trailing separator survives normalisation as an empty filename: "packs/game/" becomes
    // "packs/game" here, so that the name tests see "game".
    if (picked.filename().empty() && picked.has_parent_path()) picked = picked.parent_path();
    // Picking the inner folder is accepted by stepping up to the pack that holds it.
    if (picked.filename() == "replacements") picked = picked.parent_path();

    const fs::path pack_dir = find_pack(picked, target);
    char error[kPackErrorBytes] = {};
    TexPack* raw = nullptr;
    if (texpack_create(pack_dir.string().c_str(), &raw, error, sizeof error) == 0)
        throw Refusal(error);
    // Owns the pack from here on, so the refusals thrown below still destroy it.
    const std::unique_ptr<TexPack, PackCloser> pack(raw);
    TexPackInfo info;
    texpack_get_info(pack.get(), &info);
    if (info.ambiguous_count != 0 || info.diagnostic[0] != '\0')
        throw Refusal(info.diagnostic[0] != '\0' ? info.diagnostic
                                                 : "Ambiguous replacement names.");

    const size_t count = check_images(pack_dir / "replacements");
    if (count == 0) {
        message = kNoPack;
        return 0;
    }
    // check_images counts files while the opened pack counts its own replacements, so a difference
    // means some file did not become a replacement of its own.
    if (count != info.replacement_count)
        throw Refusal("Incomplete or aliased pack: replacement/image counts differ.");
    resolved_out = pack_dir.string();
    message = "Installed - " + std::to_string(count) + " validated images; target " + target +
              ". Asset coverage depends on the pack.";
    return 1;
}

} // namespace

int gpu_hd_textures_validate_install(const char* folder, const char* target, char* resolved,
                                     size_t resolved_size, char* message, size_t message_size) {
    if (resolved != nullptr && resolved_size != 0) resolved[0] = '\0';
    const std::string game = target == nullptr ? std::string() : std::string(target);
    std::string text;
    std::string pack_dir;
    int result = 0;
    try {
        result = validate(folder, game, text, pack_dir);
        // The path needs its terminating zero as well. A path that does not fit turns success into
        // a refusal, since a shortened one would name another folder.
        if (result == 1 && (resolved == nullptr || resolved_size < pack_dir.size() + 1))
            throw Refusal("Selected path is too long.");
    } catch (const std::exception& e) {
        text = std::string("Not installed - ") + e.what();
        result = 0;
    } catch (...) {
        text = "Not installed - texture pack validation failed";
        result = 0;
    }
    // Written last and only on success, so a refusal leaves the caller with the empty string set
    // at entry.
    if (result == 1) texpack_error_text(resolved, resolved_size, pack_dir);
    texpack_error_text(message, message_size, text);
    return result;
}
