/*
 * Sets up overlay capture, native overlay loading and automatic compilation from one input record.
 * startup_worker_run first settles the capture file, taken from the environment, a settings file
 * or the program's folder, and then passes that same path to the capture service, the compile
 * command and the autocompiler. The loader is initialised before the compile step, which reads the
 * loader's code generation hash and may switch autocapture back on. Folders that cannot be created
 * are reported on stderr and replaced by a fallback or left out. A capture path refused twice ends
 * the job with an exception.
 */
#include "startup/startup_worker.h"

#include "mods/mod_launch_timing.h"
#include "overlay/overlay_backend.h"
#include "overlay_loader/overlay_autocapture.h"
#include "overlay_loader/overlay_autocompile.h"
#include "overlay_loader/overlay_capture.h"
#include "overlay_loader/overlay_loader.h"
#include "platform/platform_fs.h"
#include "platform/platform_switch_read.h"
#include "psx_guest_calls.h"
#include "startup/startup_options.h"
#include "startup/startup_paths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kCaptureFileName = "overlay_captures.json";
constexpr const char* kSettingsFileName = ".fenwarp.env";
constexpr const char* kTrustPurpose = "overlay captures";
// The program's folder and up to seven above it.
constexpr int kSettingsSearchFolders = 8;
constexpr std::streamsize kSettingsReadLimit = 64 * 1024;

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// Removes one matching outer pair only: 'a' becomes a, while "a' and a lone quote stay as they
// are.
std::string unquoted(const std::string& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// A text switch that is set and not empty.
std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) value.reset();
    return value;
}

bool has_settings(const OverlayCaptureSettings& s) {
    return !s.captures.empty() || !s.capture_root.empty();
}

fs::path resolved(const fs::path& base, const std::string& value) {
    const fs::path path(value);
    return path.is_absolute() ? path : base / path;
}

// Environment first (against the project root), then the settings files in their order.
OverlayCaptureSettings capture_settings(const StartupWorkerInput& in, const fs::path& exe) {
    // The first source that sets either value supplies both: sources are never merged. With only
    // the capture root in the environment, a captures value in a settings file is ignored.
    OverlayCaptureSettings s;
    if (const auto v = non_empty(fenwarp_switch::PSX_OVERLAY_CAPTURES())) s.captures = *v;
    if (const auto v = non_empty(fenwarp_switch::PSX_OVERLAY_CAPTURE_ROOT())) s.capture_root = *v;
    s.base = in.project_root;
    if (has_settings(s)) return s;
    for (const char* name : {kSettingsFileName, ".env"}) {
        OverlayCaptureSettings file;
        if (read_overlay_settings_file(in.project_root / name, file) && has_settings(file))
            return file;
    }
    fs::path folder = exe;
    // Starts in the program's folder and climbs one parent per turn. The walk ends early at the
    // filesystem root, whose parent is itself.
    for (int i = 0; i < kSettingsSearchFolders && !folder.empty(); ++i) {
        const fs::path candidate = folder / kSettingsFileName;
        std::error_code ec;
        // Files above the program's folder decide where files are written: only trusted ones.
        const bool usable =
            fs::exists(candidate, ec) &&
            (i == 0 || platform_fs_check_trusted(candidate.string(), kTrustPurpose));
        // A fresh record for each candidate, so a file without usable settings leaves neither
        // values nor its base folder behind for the next one.
        OverlayCaptureSettings file;
        if (usable && read_overlay_settings_file(candidate, file) && has_settings(file))
            return file;
        const fs::path parent = folder.parent_path();
        if (parent == folder) break;
        folder = parent;
    }
    // Both values are empty here, which makes capture_file choose the file beside the program.
    return s;
}

fs::path capture_file(const StartupWorkerInput& in, const fs::path& exe) {
    const OverlayCaptureSettings s = capture_settings(in, exe);
    const fs::path fallback = exe / kCaptureFileName;
    fs::path file = fallback;
    // An explicit capture file wins over a capture root. With base /proj, root caps and serial X1,
    // the second branch gives /proj/caps/X1/overlay_captures.json, so each serial has its own
    // file.
    if (!s.captures.empty())
        file = resolved(s.base, s.captures);
    else if (!s.capture_root.empty())
        file = resolved(s.base, s.capture_root) / in.serial / kCaptureFileName;
    std::error_code ec;
    // Succeeds without an error when the folder already exists; only a real failure leads to the
    // fallback.
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "fenwarp: cannot create overlay capture store %s: %s\n",
                     file.parent_path().string().c_str(), ec.message().c_str());
        return fallback;
    }
    return file.lexically_normal();
}

// The capture file the service took: the chosen one, else the one beside the program.
fs::path set_capture_path(const fs::path& file, const fs::path& exe) {
    // A zero result means the service refused the path. The path that was accepted is returned,
    // because the compile command must read the same file the service writes.
    if (overlay_capture_set_path(file.c_str())) return file;
    const fs::path fallback = exe / kCaptureFileName;
    if (!overlay_capture_set_path(fallback.c_str()))
        throw std::runtime_error("overlay capture path exceeds runtime limit");
    return fallback;
}

void configure_history(const StartupWorkerInput& in) {
    std::string folder;
    if (in.capture_history && !in.capture_persist_dir.empty()) {
        const fs::path history = in.project_root / in.capture_persist_dir;
        std::error_code ec;
        fs::create_directories(history, ec);
        if (ec)
            std::fprintf(stderr, "fenwarp: cannot create overlay capture history %s: %s\n",
                         history.string().c_str(), ec.message().c_str());
        else
            folder = history.string();
    }
    // Called in every case, so the service also learns that history is off. If history is on but
    // its folder is unset or could not be created, the flag stays 1 and the folder is null.
    overlay_capture_configure_history(in.capture_history ? 1 : 0,
                                      folder.empty() ? nullptr : folder.c_str(), in.serial.c_str());
}

void init_loader(const StartupWorkerInput& in, const fs::path& cache) {
    overlay_loader_init(cache.c_str(), in.serial.c_str(), in.config_hash);
    for (uint32_t address : in.native_block)
        overlay_loader_native_block_add(address);
    if (!in.native_block.empty())
        std::printf("fenwarp: overlay native blocklist seeded with %zu entr%s\n",
                    in.native_block.size(), in.native_block.size() == 1 ? "y" : "ies");
    // Autocapture stays off until configure_autocompile has a command to run; that function is
    // what turns it on.
    overlay_autocapture_set_enabled(0);
}

struct Toolchain {
    fs::path root;
    bool usable = false;
    fs::path gcc;
};

Toolchain probe_toolchain(const fs::path& exe) {
    Toolchain tc;
    tc.root = exe / "overlay_toolchain";
    std::error_code ec;
    // The interpreter must exist first. The hash of the include folder is then compared with the
    // loader's code generation hash, unless the stale-toolchain switch skips that check.
    tc.usable = fs::exists(tc.root / "python" / "python3", ec) &&
                (fenwarp_switch::PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN() ||
                 autocompile_check_toolchain_hash((tc.root / "include").c_str(),
                                                  overlay_loader_codegen_hash()));
    // Filled in even when the toolchain is not usable, since a compiler found here can still serve
    // a gcc command given in the input.
    tc.gcc = toolchain_gcc_path(tc.root);
    return tc;
}

// The child runs in the project root, not in this process's working folder: a relative path
// to the configuration is handed on made absolute.
std::string game_toml_argument(const fs::path& game_toml) {
    if (game_toml.empty()) return "game.toml";
    std::error_code ec;
    const fs::path absolute = fs::absolute(game_toml, ec);
    return (ec ? game_toml : absolute.lexically_normal()).string();
}

// The toolchain's own compile command for the tier.
std::string built_command(const StartupWorkerInput& in, const Toolchain& tc,
                          const fs::path& captures, const fs::path& exe, const char* compiler) {
    // The project root passed here is the toolchain's folder, not the input's project root. The
    // output folder has to remain the cache folder given to the loader and the autocompiler, or
    // new shards would land elsewhere.
    std::vector<std::string> args = {(tc.root / "python" / "python3").string(),
                                     (tc.root / "compile_overlays.py").string(),
                                     "--captures",
                                     captures.string(),
                                     "--game-toml",
                                     game_toml_argument(in.game_toml),
                                     "--recompiler",
                                     (tc.root / "fenwarp-game").string(),
                                     "--runtime-include",
                                     (tc.root / "include").string(),
                                     "--project-root",
                                     tc.root.string(),
                                     "--out-dir",
                                     (exe / "cache").string()};
    // Compiled shards must follow the running program's mode, so the flag is added only when that
    // mode is on.
    if (g_psx_cps_mode) args.push_back("--cps");
    args.insert(args.end(), {"--compiler", compiler});
    const std::string name = compiler;
    if (name == "gcc" && !tc.gcc.empty()) args.insert(args.end(), {"--gcc", tc.gcc.string()});
    if (name == "tcc") args.insert(args.end(), {"--tcc", (tc.root / "tcc" / "tcc").string()});
    return shell_command_line(args);
}

// A command from the input is used unchanged and needs no bundled toolchain. Without one, the
// command is built from a usable toolchain; otherwise the result is empty and nothing is compiled
// for the tier.
std::optional<std::string> tier_command(const StartupWorkerInput& in, const Toolchain& tc, int tier,
                                        const fs::path& captures, const fs::path& exe) {
    const std::string where = tc.root.string();
    if (tier == kOverlayTierTcc) {
        if (in.tcc_command) return in.tcc_command;
        if (tc.usable) {
            std::printf("fenwarp: tcc tier using bundled toolchain (%s)\n", where.c_str());
            return built_command(in, tc, captures, exe, "tcc");
        }
        std::printf("fenwarp: tcc tier active but no bundled toolchain at %s (overlay gaps -> "
                    "interpreter)\n",
                    where.c_str());
        return std::nullopt;
    }
    if (in.gcc_command) return in.gcc_command;
    if (!tc.usable) return std::nullopt;
    std::printf("fenwarp: gcc tier using bundled toolchain (%s) with %s\n", where.c_str(),
                tc.gcc.empty() ? "gcc from PATH" : tc.gcc.string().c_str());
    return built_command(in, tc, captures, exe, "gcc");
}

void configure_autocompile(const StartupWorkerInput& in, const fs::path& captures,
                           const fs::path& exe) {
    const Toolchain tc = probe_toolchain(exe);
    // Two things are needed: a command to run (given, or built from the toolchain) and a compiler
    // (reported available, or named in compiler.txt). A usable toolchain with neither compiler
    // source gives false.
    const bool gcc_available = (in.gcc_command.has_value() || tc.usable) &&
                               (autocompile_toolchain_available() != 0 || !tc.gcc.empty());
    const char* backend = in.backend.empty() ? nullptr : in.backend.c_str();
    const int tier = overlay_backend_resolve(backend, gcc_available);
    std::optional<std::string> command = tier_command(in, tc, tier, captures, exe);
    // Replaces the tier's command and also supplies one where the tier had none, so an override
    // can enable compilation without a toolchain. The off switch is tested afterwards and still
    // wins.
    if (const auto over = non_empty(fenwarp_switch::PSX_OVERLAY_AUTOCOMPILE_CMD())) {
        command = *over;
        std::printf("fenwarp: overlay autocompile command overridden by environment\n");
    }
    const fs::path cache = exe / "cache";
    if (fenwarp_switch::PSX_OVERLAY_AUTOCOMPILE_OFF()) {
        std::printf("fenwarp: overlay autocompile disabled by environment\n");
    } else if (command) {
        // The paths and the command are set before autocapture is enabled, so captures are not
        // triggered while the autocompiler is half configured.
        autocompile_set_cache_paths(cache.c_str(), captures.c_str());
        const std::string cwd = non_empty(fenwarp_switch::PSX_OVERLAY_AUTOCOMPILE_CWD())
                                    .value_or(in.project_root.string());
        autocompile_configure(command->c_str(), cwd.c_str());
        overlay_autocapture_set_enabled(1);
        std::printf("fenwarp: overlay autocompile enabled (%s); cache=%s; captures=%s\n",
                    overlay_backend_name(tier), cache.string().c_str(), captures.string().c_str());
    }
    // Runs on every path, including when compilation is disabled or no command exists.
    code_provider_init(backend, gcc_available);
}

} // namespace

bool read_overlay_settings_file(const fs::path& file, OverlayCaptureSettings& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string text(static_cast<size_t>(kSettingsReadLimit), '\0');
    in.read(text.data(), kSettingsReadLimit);
    // A file shorter than the limit sets the stream's fail state, so the count of bytes actually
    // read decides the length and cuts off the zero padding.
    text.resize(static_cast<size_t>(in.gcount()));
    out.base = file.parent_path();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        const size_t eq = line.find('=');
        // The split is at the first equals sign, so a value may contain more of them: A=b=c gives
        // key A and value b=c.
        if (line.empty() || line.front() == '#' || eq == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, eq));
        const std::string value = unquoted(trimmed(line.substr(eq + 1)));
        // A repeated key overwrites the earlier value, even with an empty one. Unknown keys are
        // ignored.
        if (key == fenwarp_switch_name::PSX_OVERLAY_CAPTURES) out.captures = value;
        if (key == fenwarp_switch_name::PSX_OVERLAY_CAPTURE_ROOT) out.capture_root = value;
    }
    return true;
}

fs::path toolchain_gcc_path(const fs::path& toolchain) {
    std::ifstream in(toolchain / "compiler.txt");
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    // Strips the carriage return that getline keeps from a CRLF file, so "/opt/gcc \r" becomes
    // /opt/gcc before the existence test.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    std::error_code ec;
    return !line.empty() && fs::exists(line, ec) ? fs::path(line) : fs::path();
}

std::string shell_command_line(const std::vector<std::string>& args) {
    // Characters that stand bare in a shell word; anything else needs quoting.
    const auto bare = [](unsigned char c) {
        // The unsigned parameter matters: isalnum is undefined for negative values, which a plain
        // char can hold for bytes above 127.
        return std::isalnum(c) || std::strchr("_@%+=:,./-", c) != nullptr;
    };
    std::string out;
    for (const std::string& arg : args) {
        // Works as a separator test because even an empty argument writes two quotes, so the
        // output is non-empty after the first one.
        if (!out.empty()) out += ' ';
        if (!arg.empty() && std::all_of(arg.begin(), arg.end(), bare)) {
            out += arg;
            continue;
        }
        out += '"';
        for (char c : arg) {
            // These four stay special inside double quotes. For example, a b$c becomes "a b\$c",
            // and the shell passes it on as one word with the dollar sign intact.
            if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out;
}

void startup_worker_run(const StartupWorkerInput& in) {
    FenwarpV4::HostLaunchTimingScope timing(FenwarpV4::kLaunchOverlayWorker);
    const fs::path exe = exe_dir_from_argv(in.argv0.c_str());
    const fs::path captures = set_capture_path(capture_file(in, exe), exe);
    overlay_capture_set_enabled(1);
    std::printf("fenwarp: additive overlay capture store = %s (+ .d history)\n",
                captures.string().c_str());
    configure_history(in);
    // Must come before configure_autocompile: the loader setup switches autocapture off and would
    // undo its enabling if run later.
    init_loader(in, exe / "cache");
    configure_autocompile(in, captures, exe);
    // Reached only when no step threw; an exception leaves the timing scope without its success
    // mark.
    timing.mark_ok();
}

std::string startup_worker_error_text(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to reach the stored object's type. The pointer must not be null,
        // as rethrow_exception requires one that holds an exception.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}
