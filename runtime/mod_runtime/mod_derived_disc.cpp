/*
 * Supplies the steps for producing a disc image from a source image and an xdelta patch: finding
 * the raw image behind a CUE sheet, locating the decoder, running it as a child process, and
 * checking the size of a finished image. The steps share no state and leave their order to the
 * caller. Failures come back as an empty path or false, with a text where the caller passed an
 * error string.
 */
#include "mod_runtime/mod_derived_disc.h"

#include "platform/platform_process.h"
#include "platform/platform_switch_read.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace FenwarpV4 {

namespace {

constexpr const char* kDecoderName = "xdelta3";

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// tolower is undefined for negative values, so each character is taken as unsigned char.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The name of a FILE line, or false when the line holds none.
bool file_entry_name(const std::string& line, std::string& name) {
    // Accepts the keyword in any letter case after leading blanks. The line FILE "My Game.bin"
    // BINARY gives My Game.bin; the quotes are what allow blanks in a name.
    size_t i = 0;
    while (i < line.size() && is_blank(line[i]))
        ++i;
    if (line.size() - i < 4 || lower(line.substr(i, 4)) != "file") return false;
    i += 4;
    while (i < line.size() && is_blank(line[i]))
        ++i;
    if (i >= line.size()) return false;
    if (line[i] == '"') {
        const size_t close = line.find('"', i + 1);
        // An unclosed quote counts as no name, and the caller goes on to the next line.
        if (close == std::string::npos) return false;
        name = line.substr(i + 1, close - i - 1);
        return true;
    }
    // An unquoted name also ends at a carriage return, which getline leaves on lines that end in
    // CR LF.
    size_t end = i;
    while (end < line.size() && !is_blank(line[end]) && line[end] != '\r')
        ++end;
    name = line.substr(i, end - i);
    return true;
}

} // namespace

fs::path raw_image_path(const fs::path& image, std::string* error) {
    // A path that isn't a CUE is returned as it is, without testing that it exists.
    if (lower(image.extension().string()) != ".cue") return image;
    std::ifstream in(image);
    if (!in) {
        if (error) *error = "cannot open disc CUE: " + image.string();
        return {};
    }
    std::string line;
    std::string name;
    // The first FILE line with a name wins. The name is taken relative to the CUE's folder, unless
    // it is absolute, in which case it replaces that folder.
    while (std::getline(in, line))
        if (file_entry_name(line, name)) return (image.parent_path() / name).lexically_normal();
    if (error) *error = "disc CUE has no source file: " + image.string();
    return {};
}

fs::path xdelta_decoder_path(const fs::path& mods_root) {
    // An empty setting counts as unset; the default decoder lies beside the mods folder, not in
    // it.
    const std::optional<std::string> configured = fenwarp_switch::FENWARP_XDELTA3();
    const fs::path decoder = configured && !configured->empty()
                                 ? fs::path(*configured)
                                 : mods_root.parent_path() / kDecoderName;
    std::error_code ec;
    const fs::path absolute = fs::absolute(decoder, ec);
    return ec ? decoder : absolute;
}

bool run_xdelta_decode(const fs::path& decoder, const fs::path& source, const fs::path& patch,
                       const fs::path& output, std::string* error) {
    // Each path is an argument of its own. The -f lets xdelta3 overwrite an existing output, and
    // -s names the image the patch builds on.
    const std::vector<std::string> argv = {
        decoder.string(), "-f", "-n", "-d", "-s", source.string(), patch.string(), output.string()};
    PlatformProcess process;
    std::string reason;
    if (!platform_process_spawn(argv, PlatformSpawnOptions{}, process, &reason)) {
        if (error) *error = "cannot start trusted xdelta3 decoder (" + reason + ")";
        return false;
    }
    constexpr int kNoTimeLimit = -1;
    if (platform_process_wait(process, kNoTimeLimit, &reason) != 1) {
        // Ends the child when waiting failed, so it isn't left writing the output.
        platform_process_kill(process, kNoTimeLimit);
        if (error) *error = "cannot start trusted xdelta3 decoder (" + reason + ")";
        return false;
    }
    if (process.exit_code == 0) return true;
    // The code is printed as unsigned, so -1 reads 4294967295.
    if (error)
        *error = "trusted xdelta3 decoder failed with exit code " +
                 std::to_string(static_cast<uint32_t>(process.exit_code));
    return false;
}

// Compares the size only and doesn't read the content. Errors from the file system mean false, not
// an exception.
bool valid_cached_disc(const fs::path& path, const ModResolution::DerivedDisc& disc) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || ec) return false;
    const uintmax_t size = fs::file_size(path, ec);
    return !ec && size == disc.output_size;
}

} // namespace FenwarpV4
