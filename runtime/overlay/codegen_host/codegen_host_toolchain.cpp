/*
 * Finds a folder of build tools, proves that it works and puts it into the environment for the
 * build. The search goes from explicit settings through the project tree and the per-user caches
 * to the system's own PATH, and a folder counts as a candidate when it holds cmake.
 * codegen_toolchain_ready runs the whole check: it clears dead cache links, resolves the folder,
 * compares the pack version and then tries the tools. Activation is a separate step that resolves
 * again and changes environment variables. The folder chosen and the repair note are left in the
 * shared host state.
 */
#include "overlay/codegen_host/codegen_host_toolchain.h"

#include "overlay/codegen_host/codegen_host_env.h"
#include "overlay/codegen_host/codegen_host_paths.h"
#include "overlay/codegen_host/codegen_host_state.h"
#include "platform/platform_env.h"
#include "platform/platform_fs.h"
#include "platform/platform_process.h"

#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kDefaultMinVersion = "1.0.14";
constexpr const char* kVersionFile = "morrant-toolchain.json";
constexpr const char* kCacheLeaf = "toolchains/cmake-clang-v1";
constexpr size_t kVersionBytes = 63;
constexpr size_t kVersionFileBytes = 4095;
constexpr size_t kMaxCacheBases = 12;
// A --version answer or a probe build that takes longer than this counts as failed.
constexpr int kToolTimeoutMs = 60000;
constexpr const char* kBrokenNote =
    "The toolchain at %s cannot compile or link (path or library error). Run tools/setup.sh or "
    "set MORRANT_TOOLCHAIN_DIR.";
constexpr const char* kHealedNote = "Removed a broken toolchain link (compiler or linker failed "
                                    "a smoke test). Run tools/setup.sh to continue.";

bool has_cmake(const std::string& bin) {
    std::string cmake;
    return codegen_join_path(cmake, kCodegenPathBytes, bin, "cmake") && codegen_is_file(cmake);
}

// "bin" in `dir` when it holds cmake, else the first such bin one level down.
bool resolve_bin_under(const std::string& dir, std::string& out) {
    if (!codegen_is_dir(dir)) return false;
    std::string bin;
    if (codegen_join_path(bin, kCodegenPathBytes, dir, "bin") && has_cmake(bin)) {
        out = bin;
        return true;
    }
    // Entries are tried in the order readdir returns them, so with several packs side by side the
    // choice is not by version. Dot names are skipped, which also keeps "." and ".." out.
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return false;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const std::string& name : names) {
        std::string sub;
        if (codegen_join_path(sub, kCodegenPathBytes, dir, name) &&
            codegen_join_path(bin, kCodegenPathBytes, sub, "bin") && has_cmake(bin)) {
            out = bin;
            return true;
        }
    }
    return false;
}

// A null leaf takes the folder itself as the base. Empty, overlong and repeated bases are dropped
// silently; the "+ 1" leaves room for a terminating NUL.
void add_base(std::vector<std::string>& bases, const std::string& folder, const char* leaf) {
    if (folder.empty() || bases.size() >= kMaxCacheBases) return;
    std::string base = folder;
    if (leaf != nullptr && !codegen_join_path(base, kCodegenToolchainBytes, folder, leaf)) return;
    if (base.size() + 1 > kCodegenToolchainBytes) return;
    for (const std::string& known : bases)
        if (known == base) return;
    bases.push_back(base);
}

// The order here is the search order. When XDG_DATA_HOME is already $HOME/.local/share, the HOME
// entries repeat the XDG ones and add_base drops them.
std::vector<std::string> cache_bases() {
    std::vector<std::string> bases;
    add_base(bases, platform_env_string("MORRANT_TOOLCHAIN_CACHE", ""), nullptr);
    add_base(bases, platform_env_string("MORRANT_DATA_HOME", ""), kCacheLeaf);
    const std::string xdg = platform_env_string("XDG_DATA_HOME", "");
    if (!xdg.empty()) {
        add_base(bases, xdg, "morrant/toolchains/cmake-clang-v1");
        add_base(bases, xdg, "fenwarp/toolchains/cmake-clang-v1");
    }
    const std::string home = platform_env_string("HOME", "");
    if (!home.empty()) {
        add_base(bases, home, ".local/share/morrant/toolchains/cmake-clang-v1");
        add_base(bases, home, ".local/share/fenwarp/toolchains/cmake-clang-v1");
    }
    return bases;
}

// True only when the environment could be prepared, the run itself succeeded and the program
// exited with 0. The preparation works on a copy of the arguments, and the captured output is
// discarded.
bool runs_ok(const std::vector<std::string>& argv) {
    std::string output;
    int exit_code = -1;
    std::vector<std::string> child = argv;
    std::vector<std::string> environment;
    return codegen_env_prepare_child(child, environment) &&
           platform_process_run(child, kToolTimeoutMs, output, exit_code, nullptr, {},
                                environment) == 1 &&
           exit_code == 0;
}

// The cross compiler as the activated PATH would find it: the bin folder first.
bool cross_compiler_answers(const std::string& bin) {
    constexpr const char* kCross = "mipsel-linux-gnu-gcc";
    std::string path;
    // A compiler present in the bin folder decides alone: if it fails to answer, the one on PATH
    // is not tried.
    if (codegen_join_path(path, kCodegenPathBytes, bin, kCross) && codegen_is_file(path))
        return runs_ok({path, "--version"});
    return codegen_env_find_program(kCross, path) && runs_ok({path, "--version"});
}

// Compiles and links a one-line program in a fresh temporary folder, which shows faults that a
// --version answer hides, such as a missing library. The result is not run.
bool probe_compiles(const std::string& gxx) {
    std::string folder;
    if (!platform_fs_make_temp_dir("fenwarp-tc-", folder)) return false;
    const std::string stem = folder + "/fenwarp-tc-probe-" + std::to_string(::getpid());
    const std::string source = stem + ".cpp";
    bool ok = false;
    {
        // The block closes the stream before the compiler starts, so that the buffered source has
        // reached the file.
        std::ofstream out(source, std::ios::binary);
        out << "int main() { return 0; }\n";
        ok = static_cast<bool>(out);
    }
    ok = ok && runs_ok({gxx, source, "-o", stem});
    // Clean-up runs after a failed build too. The files go first because rmdir removes only an
    // empty folder.
    std::remove(source.c_str());
    std::remove(stem.c_str());
    ::rmdir(folder.c_str());
    return ok;
}

} // namespace

// Compares number by number, not as text: 1.0.14 meets 1.0.9 because 14 > 9. A minimum that runs
// out first is met, so 1.0.14 meets 1.0, whereas 1.0 does not meet 1.0.14. A suffix ends the
// comparison on its side, so 1.0.14-rc2 still meets 1.0.14.
bool codegen_version_meets(const std::string& version, const std::string& minimum) {
    // Skips a leading "v" only when a digit follows, so v1.0.14 reads like 1.0.14.
    auto start = [](const std::string& text) -> size_t {
        return text.size() > 1 && (text[0] == 'v' || text[0] == 'V') &&
                       std::isdigit(static_cast<unsigned char>(text[1]))
                   ? 1
                   : 0;
    };
    // Reads one component; false when that side has run out.
    auto component = [](const std::string& text, size_t& at, unsigned long long& value) {
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
        value = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        if (at < text.size() && text[at] == '.') {
            ++at;
        } else {
            at = text.size() + 1; // any other character ends this side
        }
        return true;
    };
    size_t v = start(version);
    size_t m = start(minimum);
    for (;;) {
        unsigned long long have = 0;
        unsigned long long need = 0;
        if (!component(minimum, m, need)) return true;
        if (!component(version, v, have)) return false;
        if (have != need) return have > need;
    }
}

// A text search rather than a JSON parse, over at most the first 4095 bytes.
bool codegen_read_pack_version(const std::string& root, std::string& out) {
    std::string path;
    if (!codegen_join_path(path, kCodegenPathBytes, root, kVersionFile)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return false;
    std::string text(kVersionFileBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    const size_t key = text.find("\"version\"");
    if (key == std::string::npos) return false;
    // The 9 is the length of "version" with both its quotes, so the search starts behind the key
    // and finds the quote that opens the value.
    const size_t open = text.find('"', key + 9);
    if (open == std::string::npos) return false;
    const size_t close = text.find('"', open + 1);
    if (close == std::string::npos) return false;
    out = text.substr(open + 1, std::min(close - open - 1, kVersionBytes));
    return !out.empty();
}

bool codegen_pack_meets_min_version(const std::string& root) {
    std::string minimum = platform_env_string("MORRANT_TOOLCHAIN_MIN_VERSION", "");
    if (minimum.empty()) minimum = kDefaultMinVersion;
    // These values switch the check off, and then even a pack without a version file passes. With
    // the check on, a pack whose version cannot be read fails.
    if (minimum == "0" || strcasecmp(minimum.c_str(), "off") == 0 ||
        strcasecmp(minimum.c_str(), "none") == 0)
        return true;
    std::string version;
    return codegen_read_pack_version(root, version) && codegen_version_meets(version, minimum);
}

// The first hit wins, and `out` is written only on success. `system` becomes true only for the
// PATH fallback; callers then skip the version check and leave the environment alone.
bool codegen_resolve_toolchain_bin(std::string& out, bool& system) {
    system = false;
    const std::string& reported = codegen_host_state().cli_toolchain_bin;
    if (!reported.empty() && codegen_is_dir(reported) && has_cmake(reported)) {
        out = reported;
        return true;
    }
    for (const PlatformEnvName name : {PlatformEnvName("MORRANT_TOOLCHAIN_DIR"),
                                       PlatformEnvName(fenwarp_switch_name::FENWARP_TOOLCHAIN_DIR),
                                       PlatformEnvName("TOOLCHAIN_DIR")}) {
        const std::string dir = codegen_env_get(name);
        // A variable that is set but leads to no cmake does not end the search; the next source is
        // tried.
        if (!dir.empty() && resolve_bin_under(dir, out)) return true;
    }
    const std::string& root = codegen_host_state().project_root;
    if (!root.empty()) {
        std::string pointer;
        std::string line;
        if (codegen_join_path(pointer, kCodegenPathBytes, root, "toolchain/.fenwarp-bin") &&
            codegen_read_first_line(pointer, kCodegenToolchainBytes - 1, line)) {
            line = codegen_trim_right(line);
            // The pointer file names the bin folder itself, not its parent, so it is tested
            // directly instead of through resolve_bin_under.
            if (codegen_is_dir(line) && has_cmake(line)) {
                out = line;
                return true;
            }
        }
        std::string folder;
        if (codegen_join_path(folder, kCodegenPathBytes, root, "toolchain") &&
            resolve_bin_under(folder, out))
            return true;
    }
    for (const std::string& base : cache_bases()) {
        std::string folder;
        for (const char* leaf : {"latest", "offline"})
            if (codegen_join_path(folder, kCodegenPathBytes, base, leaf) &&
                resolve_bin_under(folder, out))
                return true;
        // Reaches packs in subfolders with other names, for example a bin in <base>/1.0.14, once
        // "latest" and "offline" have given nothing.
        if (resolve_bin_under(base, out)) return true;
    }
    std::string cmake;
    if (!codegen_env_find_program("cmake", cmake)) return false;
    out = codegen_parent_folder(cmake);
    system = true;
    return true;
}

bool codegen_toolchain_bin_is_healthy(const std::string& bin) {
    std::string cmake;
    std::string gxx;
    std::string ld;
    if (!codegen_join_path(cmake, kCodegenPathBytes, bin, "cmake") ||
        !codegen_join_path(gxx, kCodegenPathBytes, bin, "g++") ||
        !codegen_join_path(ld, kCodegenPathBytes, bin, "ld"))
        return false;
    // Cheap file tests stand ahead of the runs they guard, and the first failure stops the chain.
    // Up to four programs are started, so with 60 seconds allowed for each, the check can take
    // about four minutes at worst.
    return codegen_is_file(cmake) && runs_ok({cmake, "--version"}) && codegen_is_file(gxx) &&
           codegen_is_file(ld) && runs_ok({gxx, "--version"}) && probe_compiles(gxx) &&
           cross_compiler_answers(bin);
}

bool codegen_heal_toolchain_cache() {
    bool removed = false;
    for (const std::string& base : cache_bases()) {
        std::string latest;
        struct stat link {};
        struct stat target {};
        // lstat looks at the link itself, while the stat below follows it and fails when the
        // target is gone. A link whose target offers no bin with cmake is removed as well; no tool
        // is run to decide this.
        if (!codegen_join_path(latest, kCodegenPathBytes, base, "latest") ||
            ::lstat(latest.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            continue;
        std::string bin;
        // Only a link is ever removed: a real folder is the user's, whatever it holds.
        if ((::stat(latest.c_str(), &target) != 0 || !resolve_bin_under(latest, bin)) &&
            ::unlink(latest.c_str()) == 0)
            removed = true;
    }
    return removed;
}

void codegen_activate_toolchain_path() {
    std::string bin;
    bool system = false;
    if (!codegen_resolve_toolchain_bin(bin, system) || system) return;
    codegen_host_state().toolchain_bin = bin;
    const std::string old_path = codegen_env_get("PATH");
    // An empty old PATH gets no colon, since an empty PATH entry would mean the current folder.
    // Standing first makes the pack's tools win over the system's.
    codegen_env_set("PATH", old_path.empty() ? bin : bin + ":" + old_path);
    for (const char* name : {"python3", "python"}) {
        std::string python;
        if (codegen_join_path(python, kCodegenPathBytes, bin, name) && codegen_is_file(python)) {
            codegen_env_set("MORRANT_PYTHON", python);
            break;
        }
    }
    const std::string root = codegen_parent_folder(bin);
    // This is the first variable codegen_resolve_toolchain_bin consults. It gets the folder above
    // bin, which resolve_bin_under expects.
    codegen_env_set("MORRANT_TOOLCHAIN_DIR", root);
    codegen_env_set("ZLIB_ROOT", root);
    const std::string prefix = codegen_env_get("CMAKE_PREFIX_PATH");
    if (prefix.empty())
        codegen_env_set("CMAKE_PREFIX_PATH", root);
    else if (prefix.find(root) == std::string::npos)
        codegen_env_set("CMAKE_PREFIX_PATH", root + ":" + prefix);
}

bool codegen_toolchain_ready() {
    CodegenHostState& s = codegen_host_state();
    s.tc_repair_note.clear();
    // Healing comes before the search so that dead links are gone by then. Its note can accompany
    // a true result, when another toolchain turns out to be healthy.
    if (codegen_heal_toolchain_cache()) s.tc_repair_note = kHealedNote;
    std::string bin;
    bool system = false;
    if (!codegen_resolve_toolchain_bin(bin, system)) return false;
    s.toolchain_bin = bin;
    // A pack that is too old returns here without a note about broken tools, though toolchain_bin
    // already names it.
    if (!system && !codegen_pack_meets_min_version(codegen_parent_folder(bin))) return false;
    if (codegen_toolchain_bin_is_healthy(bin)) return true;
    // The healing note takes precedence over the broken one. snprintf cuts the text to the buffer,
    // so a very long path shortens the advice after it.
    if (s.tc_repair_note.empty()) {
        char note[kCodegenNoteBytes];
        std::snprintf(note, sizeof note, kBrokenNote, bin.c_str());
        s.tc_repair_note = note;
    }
    return false;
}
