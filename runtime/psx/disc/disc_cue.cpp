/*
 * Reads a cue sheet into a list of files and a list of tracks, and finds the named files on the
 * host. The parser goes line by line and keeps the state of the current track: TRACK opens it,
 * PREGAP and INDEX 00 add to it, and INDEX 01 completes it and ties it to the latest FILE. Lines
 * that come out of this order, or that are not recognised, are passed over without an error.
 * Whether the outcome can be mounted is a separate question, answered by usable().
 */
#include "psx/disc/disc_cue.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include "util/host_paths.h"
#include "util/util_escape.h"
#include "util/util_regular_file.h"

namespace FenwarpV4 {
namespace {

// The cast matters for bytes above 127: toupper is undefined for negative values other than EOF.
std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool equal_ci(const std::string& a, const std::string& b) {
    return a.size() == b.size() && upper(a) == upper(b);
}

// Saturates instead of overflowing on absurd times; the image reader refuses such layouts.
int32_t msf_frames(int m, int s, int f) {
    // A second has 75 frames and a minute 4,500, so 00:02:00 is 150. The sum is made in 64 bits,
    // where no three ints can overflow it.
    const int64_t v = int64_t{m} * 4500 + int64_t{s} * 75 + f;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Takes the number after the slash, so MODE1/2352 gives 2352. Zero stands for a missing or
// unexpected size.
uint32_t sector_size_of(const std::string& type, bool audio) {
    if (audio) return 2352;
    const size_t slash = type.find('/');
    if (slash == std::string::npos) return 0;
    const long n = std::strtol(type.c_str() + slash + 1, nullptr, 10);
    return (n == 2048 || n == 2336 || n == 2352) ? static_cast<uint32_t>(n) : 0;
}

// Whatever exists and is not a directory counts. A path that cannot be examined is treated as
// missing, and nothing is thrown.
bool is_regular_entry(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec);
}

// Splits the text after "FILE" into the file name and its type word; false when no name.
bool split_file_line(const std::string& rest, std::string& name, std::string& type) {
    // A quoted name may contain spaces, while an unquoted one ends at the first blank. An empty
    // name or a missing closing quote is refused.
    const size_t q1 = rest.find('"');
    if (q1 != std::string::npos) {
        const size_t q2 = rest.find('"', q1 + 1);
        if (q2 == std::string::npos || q2 == q1 + 1) return false;
        name = rest.substr(q1 + 1, q2 - q1 - 1);
        std::istringstream words(rest.substr(q2 + 1));
        // A missing type word leaves `type` empty, and the file then counts as not binary.
        words >> type;
        return true;
    }
    std::istringstream words(rest);
    if (!(words >> name)) return false;
    words >> type;
    return true;
}

// The line that getline(3) grows as it reads.
struct LineBuffer {
    char* text = nullptr;
    size_t capacity = 0;
    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    // getline allocates with malloc, so the memory must go back through free. Copying is disabled
    // because two owners would free it twice.
    ~LineBuffer() { std::free(text); }
};

} // namespace

bool CueSheet::usable() const {
    // The test for an empty list is needed because all_of is true when there is nothing to check.
    if (!ok || files.empty() || !nul_name_line.empty()) return false;
    return std::all_of(files.begin(), files.end(),
                       [](const CueFileRef& f) { return f.binary && f.exists; });
}

bool CueSheet::has_non_binary_file() const {
    return std::any_of(files.begin(), files.end(), [](const CueFileRef& f) { return !f.binary; });
}

std::string CueSheet::nul_name_refusal() const {
    return "names a track file with a NUL byte in its name: " + util_escape_controls(nul_name_line);
}

// Picks the file of the first data track. It also gives 0 for a sheet with only audio, so 0 does
// not prove that there is a data track or even a file.
size_t CueSheet::data_file_index() const {
    for (const CueTrackRef& t : tracks)
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

// `ext` includes the dot, as in ".cue".
bool path_has_extension_ci(const std::filesystem::path& path, const std::string& ext) {
    return equal_ci(path.extension().string(), ext);
}

// Tries the name as written, then looks through its directory for one that differs only in case,
// so GAME.BIN finds game.bin. Only the last component is matched this way. If nothing fits, the
// path as written is returned, and the caller has to test whether it exists.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& dir,
                                                const std::string& name) {
    std::string fixed = name;
    std::replace(fixed.begin(), fixed.end(), '\\', '/');
    const std::filesystem::path as_path(fixed);
    const std::filesystem::path candidate =
        host_path_is_absolute(as_path) ? as_path : dir / as_path;
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) return candidate;
    const std::filesystem::path parent = candidate.parent_path();
    if (!std::filesystem::is_directory(parent, ec)) return candidate;
    const std::string wanted = candidate.filename().string();
    std::filesystem::directory_iterator it(parent, ec);
    // Uses the error_code forms, so a directory that stops being readable ends the search instead
    // of throwing. With several matches the first one listed wins, and that order is unspecified.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (equal_ci(it->path().filename().string(), wanted)) return it->path();
    }
    return candidate;
}

CueSheet parse_cue_sheet(const std::filesystem::path& sheet_path) {
    CueSheet sheet;
    const UtilFile in = util_open_regular_file(sheet_path, nullptr, nullptr);
    if (!in) return sheet;
    sheet.ok = true;
    const std::filesystem::path dir = sheet_path.parent_path();

    // `pending` is the track still waiting for its INDEX 01, `last` the one just completed; -1
    // means none. They decide which gap and index lines apply.
    int32_t pending = -1;
    int32_t last = -1;
    bool audio = false;
    uint32_t sector_size = 0;
    int32_t pregap = 0;
    int32_t index0 = 0;
    bool has_index0 = false;

    LineBuffer buffer;
    ssize_t got = 0;
    while ((got = ::getline(&buffer.text, &buffer.capacity, in.get())) >= 0) {
        // Built from the returned length and not as a C string, so a NUL byte stays in the line
        // and can be detected in a file name.
        std::string line(buffer.text, static_cast<size_t>(got));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string up = upper(line);
        int a = 0, m = 0, s = 0, f = 0;
        char type[32] = {0};

        // Upper-casing keeps the length, so the position also holds for the original line, from
        // which the name is cut with its case intact.
        const size_t file_at = up.find("FILE");
        if (file_at != std::string::npos) {
            std::string name, ftype;
            if (!split_file_line(line.substr(file_at + 4), name, ftype)) {
                // A FILE line without a name adds nothing.
            } else if (name.find('\0') != std::string::npos) {
                // No path can carry the byte: the name would end there and open another file.
                if (sheet.nul_name_line.empty()) sheet.nul_name_line = line;
            } else {
                CueFileRef ref;
                ref.name = name;
                ref.path = resolve_cue_relative_file(dir, name);
                ref.binary = equal_ci(ftype, "BINARY");
                ref.exists = is_regular_entry(ref.path);
                sheet.files.push_back(std::move(ref));
            }
            // A new FILE line drops a track that has not reached INDEX 01, so index lines are
            // ignored until the next TRACK.
            pending = last = -1;
            pregap = index0 = 0;
            has_index0 = false;
        } else if (std::sscanf(up.c_str(), " TRACK %d %31s", &a, type) == 2) {
            pending = a;
            audio = std::string(type).find("AUDIO") != std::string::npos;
            sector_size = sector_size_of(type, audio);
            pregap = index0 = 0;
            has_index0 = false;
            last = -1;
        } else if (std::sscanf(up.c_str(), " PREGAP %d:%d:%d", &m, &s, &f) == 3) {
            // A pregap counts only between TRACK and INDEX 01; later it would belong to no open
            // track.
            if (pending > 0) pregap = msf_frames(m, s, f);
        } else if (std::sscanf(up.c_str(), " POSTGAP %d:%d:%d", &m, &s, &f) == 3) {
            // A postgap applies to the track just completed, so it must come after that track's
            // INDEX 01 and before the next TRACK or FILE.
            if (last >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == last)
                sheet.tracks.back().postgap = msf_frames(m, s, f);
        } else if (std::sscanf(up.c_str(), " INDEX %d %d:%d:%d", &a, &m, &s, &f) == 4) {
            if (pending <= 0 || sheet.files.empty()) continue;
            if (a == 0) {
                index0 = msf_frames(m, s, f);
                has_index0 = true;
            } else if (a == 1) {
                CueTrackRef t;
                t.number = pending;
                t.audio = audio;
                t.file_index = sheet.files.size() - 1;
                // Index times are stored as given, counted from the start of the file. INDEX 00
                // 03:00:00 and INDEX 01 03:02:00 become 13,500 and 13,650, a gap of 150 frames.
                t.index1 = msf_frames(m, s, f);
                t.index0 = index0;
                t.has_index0 = has_index0;
                t.pregap = pregap;
                t.sector_size = sector_size;
                sheet.tracks.push_back(t);
                last = pending;
                pending = -1;
            }
        }
    }
    return sheet;
}

} // namespace FenwarpV4
