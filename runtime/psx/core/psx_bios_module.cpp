/*
 * Turns a player's BIOS dump into a registered backend. Acquiring identifies the dump by size and
 * CRC, then looks for a match among the registered backends, then for a shared library in the
 * cache, and last runs the outside build script and loads what it wrote. Loading checks the
 * library's tags before handing it the callback tables, and registers its descriptor, which then
 * points into a library that is never closed. One static record holds the progress reporter, the
 * last message and the callback table. The build runs synchronously, its output being cut into
 * lines that drive the progress report.
 */
#include "psx/core/psx_bios_module.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_module.h"
#include "platform/platform_process.h"
#include "psx/core/psx_bios_hle.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_game_tables.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_kernel_bless.h"
#include "psx/core/psx_sites.h"
#include "psx/ports/debug_server_hooks.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx/trace/debug_fntrace.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "psx_mod_plugin.h"
#include "psx_module_abi.h"
#include "util/psx_hash.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

// The stem goes into the cache file name and the build command; the label is what
// psx_bios_module_known_id returns. A dump has to match both the CRC and the size, 0x80000 bytes
// (512 KiB), to be accepted.
const PsxKnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, PSX_BIOS_KNOWN_SIZE},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, PSX_BIOS_KNOWN_SIZE},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, PSX_BIOS_KNOWN_SIZE},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, PSX_BIOS_KNOWN_SIZE},
};

namespace {

// Limit in characters for the quoted, echoed command line; build_module refuses a longer one
// before it starts anything.
constexpr size_t kMaxCommand = 6142;
// Buffer size with the terminator, so a cache path can have at most 1399 characters.
constexpr size_t kMaxCachePath = 1400;
constexpr size_t kMaxFolderPath = 1200;
constexpr size_t kLinePiece = 1023;

// The module loader's record: the host's progress reporter, the last message, and the callback
// table a loaded module keeps the pointer to for its whole life.
struct BiosModuleRecord {
    // Null while no host listens; reports are then dropped.
    PsxBiosModuleProgressFn s_progress_fn;
    // Handed back unchanged as the reporter's first argument.
    void* s_progress_ctx;
    char s_last_msg[512];
    PsxBiosModuleCallbacks callbacks;
};
// Initialised at compile time, so it is valid even for code that runs before main.
constinit BiosModuleRecord s_bios_module{};

// Formats into the last-message buffer and prints from there, so the printed text is cut to 511
// characters too. An argument must not point into that buffer, as it is being overwritten.
void note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_bios_module.s_last_msg, sizeof s_bios_module.s_last_msg, format, args);
    va_end(args);
    std::printf("psx_bios_module: %s\n", s_bios_module.s_last_msg);
    std::fflush(stdout);
}

void progress(float fraction, const char* text) {
    if (s_bios_module.s_progress_fn)
        s_bios_module.s_progress_fn(s_bios_module.s_progress_ctx, fraction, text);
}

// Copies text into the caller's buffer, cut to its size.
void set_error(char* out, size_t size, const std::string& text) {
    // A zero size has to leave here, because size - 1 below would wrap around to a huge value.
    if (out == nullptr || size == 0) return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Follows symbolic links, so a link to a file counts while a folder does not. An empty path gives
// false.
bool is_regular_file(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Identity {
    uint32_t crc32 = 0;
    uint32_t size = 0;
};

// Reads the whole file to compute its CRC and leaves id untouched on failure.
bool read_identity(const char* path, Identity& id) {
    if (path == nullptr) return false;
    // Opening at the end makes tellg give the file size.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return false;
    const std::streamoff size = f.tellg();
    // Rejects an empty file and a failed tellg (-1), and caps the size at 8 MiB before that much
    // memory is allocated.
    if (size < 1 || size > 0x800000) return false;
    std::vector<char> bytes(static_cast<size_t>(size));
    f.seekg(0);
    if (!f.read(bytes.data(), size)) return false;
    id.crc32 = crc32_compute(bytes.data(), bytes.size());
    id.size = static_cast<uint32_t>(size);
    return true;
}

// Returns a pointer into the static table, or null unless size and CRC both match the same entry.
const PsxKnownBiosImage* known_image(uint32_t crc32, uint32_t size) {
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.size == size && k.crc32 == crc32) return &k;
    return nullptr;
}

bool format_into(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, so a result equal to size was already cut:
    // a buffer of 8 holds 7 characters. Empty output counts as failure as well.
    return n > 0 && static_cast<size_t>(n) < size;
}

// Creates each missing folder of the path's prefixes (a prefix ends before a '/' that is not the
// first character); errors are ignored, the build reports what is missing.
void make_parent_folders(const std::string& path) {
    if (path.size() >= kMaxFolderPath) return;
    // For "/a/b/c.so" this makes "/a" and then "/a/b"; parents come first because mkdir creates
    // just one level.
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

// One build argument quoted for the echoed command line (a shell would read it back as is).
std::string display_quote(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Cuts the build output into lines for the progress report; a line longer than kLinePiece is
// passed on in pieces.
class LineSplitter {
  public:
    // A chunk may end in the middle of a line; the rest stays in line_ until a later chunk
    // completes it.
    void feed(const std::string& chunk) {
        for (char c : chunk) {
            if (c == '\n') {
                psx_bios_module_report_line(line_.c_str());
                line_.clear();
                continue;
            }
            line_ += c;
            // A line of 1500 characters is reported as 1023 and then 477. After one of exactly
            // 1023 the newline reports an empty line, which psx_bios_module_report_line drops.
            if (line_.size() == kLinePiece) {
                psx_bios_module_report_line(line_.c_str());
                line_.clear();
            }
        }
    }
    // Reports a last line that had no newline; call it once the output has ended.
    void finish() {
        if (!line_.empty()) psx_bios_module_report_line(line_.c_str());
        line_.clear();
    }

  private:
    std::string line_;
};

// Runs the build and returns its exit code; 0xFFFFFFFF when it could not be started.
uint32_t run_build(const std::vector<std::string>& argv) {
    PlatformSpawnOptions options;
    options.capture_output = true;
    PlatformProcess process;
    std::string error;
    if (!platform_process_spawn(argv, options, process, &error)) {
        note("cannot start the build: %s", error.c_str());
        return 0xFFFFFFFFu;
    }
    LineSplitter lines;
    for (;;) {
        std::string chunk;
        const PlatformReadResult r = platform_process_read(process, chunk, -1);
        // The chunk is handled before the result is tested, so text that arrives together with the
        // end of output is not lost.
        if (!chunk.empty()) {
            std::fwrite(chunk.data(), 1, chunk.size(), stdout);
            std::fflush(stdout);
            lines.feed(chunk);
        }
        if (r == PlatformReadResult::EndOfOutput || r == PlatformReadResult::Failed) break;
    }
    lines.finish();
    platform_process_close(process);
    // The exit code is used only when the wait answers 1; any other answer counts as a build that
    // did not run.
    if (platform_process_wait(process, -1) != 1) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(process.exit_code);
}

// Runs the build script for one image and succeeds only if it exits with 0 and the module file
// exists afterwards. On failure error holds the reason.
bool build_module(const PsxBiosToolchainProbe& probe, const char* image, const char* stem,
                  const std::string& out, std::string& error) {
    const bool gcc = probe.gcc_usable != 0;
    // The arguments go to the process as a list, not through a shell, so paths with spaces need no
    // quoting here; the quoted line below serves the length check and the log.
    std::vector<std::string> argv = {probe.python,  probe.build_script,
                                     "--dump",      image,
                                     "--toolchain", probe.toolchain_dir,
                                     "--stem",      stem,
                                     "--out",       out,
                                     "--flavor",    "2",
                                     "--arch-abi",  kPsxModuleArch,
                                     "--compiler",  gcc ? "gcc" : "tcc"};
    if (!gcc) {
        argv.insert(argv.end(), {"--tcc", probe.tcc});
    } else if (probe.gcc[0] != '\0') {
        // Passed only when compiler.txt named a compiler. If one was merely found on the path,
        // probe.gcc is empty and the script gets no compiler path.
        argv.insert(argv.end(), {"--gcc", probe.gcc});
    }
    std::string line;
    for (const std::string& a : argv)
        line += (line.empty() ? "" : " ") + display_quote(a);
    if (line.size() > kMaxCommand) {
        error = "build command too long";
        return false;
    }
    // The build is a background job: it runs below the program's priority.
    std::string nice;
    // Added after the line was put together, so neither the length check nor the echoed command
    // includes it. Without nice on the path the build runs at normal priority.
    if (platform_process_find_in_path("nice", nice)) argv.insert(argv.begin(), {nice, "-n", "10"});

    note("building %s backend from %s with %s (one-time; this can take a while)", stem, image,
         gcc ? "gcc" : "tcc");
    progress(0.02f, "Starting the BIOS build…");
    std::printf("psx_bios_module: %s\n", line.c_str());
    std::fflush(stdout);

    const uint32_t code = run_build(argv);
    if (code != 0) {
        char text[96];
        // A build that could not be started has the code 0xFFFFFFFF, which the cast shows as -1.
        std::snprintf(text, sizeof text, "bios_module_build.py exited %d (see log above)",
                      static_cast<int>(code));
        error = text;
        return false;
    }
    if (!is_regular_file(out)) {
        error = "builder reported success but wrote no module";
        return false;
    }
    return true;
}

// A module reports to the debug server through the console's table, as the console does.
void trace_dispatch(uint32_t address) {
    debug_server_hooks().trace_dispatch(address);
}

void log_probe() {
    debug_server_hooks().log_probe();
}

// A module calls the mod runtime's guest-function dispatch through the console's table, which
// the runtime registers after the callbacks may have been filled.
int dispatch_mod_guest_function(CPUState* cpu, uint32_t address) {
    return mod_hooks().dispatch_guest_function(cpu, address);
}

} // namespace

// Turns one build line into a progress report. Leading spaces are skipped so that indented lines
// still match a prefix: "  compile: x" reports 0.30 with the fixed text. Without a reporter it
// does nothing.
void psx_bios_module_report_line(const char* raw) {
    if (s_bios_module.s_progress_fn == nullptr || raw == nullptr) return;
    const char* line = raw;
    while (*line == ' ')
        ++line;
    // Blank lines and lines with this opcode message are kept from the reporter; run_build still
    // prints them to stdout.
    if (*line == '\0' || std::strstr(line, "opcode 0x2F")) return;
    struct Prefix {
        const char* prefix;
        float fraction;
        const char* text;
    };
    static const Prefix kPrefixes[] = {
        {"dump:", 0.05f, nullptr},
        {"emit:", 0.15f, "Recompiling your BIOS image…"},
        {"compile:", 0.30f, "Compiling the BIOS backend (this is the long step)…"},
        {"self-check:", 0.90f, "Checking the built backend…"},
        {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
    };
    // A negative fraction goes out with a line that matches no prefix, so the reporter must accept
    // -1 as "no new position".
    float fraction = -1.0f;
    const char* replaced = nullptr;
    for (const Prefix& p : kPrefixes)
        if (std::strncmp(line, p.prefix, std::strlen(p.prefix)) == 0) {
            fraction = p.fraction;
            replaced = p.text;
            break;
        }
    char text[200];
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n'))
        --n;
    // The reporter gets at most 199 bytes of the line, in a local buffer that is gone after the
    // call; it has to copy text it wants to keep.
    if (n > sizeof text - 1) n = sizeof text - 1;
    std::memcpy(text, line, n);
    text[n] = '\0';
    // A prefix without a text of its own, such as "dump:", passes the build's line through.
    s_bios_module.s_progress_fn(s_bios_module.s_progress_ctx, fraction, replaced ? replaced : text);
}

// Fills the probe and returns 1 if a module can be built: python3, the build script and the code
// generator must be there, plus either a C++ compiler or the tcc in the toolchain folder. After a
// 0 the probe may be partly filled.
int psx_bios_module_probe_toolchain(const char* base, PsxBiosToolchainProbe* probe) {
    if (base == nullptr || base[0] == '\0' || probe == nullptr) return 0;
    *probe = PsxBiosToolchainProbe{};
    // The folder is held to 1023 characters, which leaves room in the 1100-byte fields for the
    // file names appended below.
    if (!format_into(probe->toolchain_dir, 1024, "%s/overlay_toolchain", base)) return 0;
    const char* dir = probe->toolchain_dir;
    std::string python;
    if (!platform_process_find_in_path("python3", python) ||
        !format_into(probe->python, sizeof probe->python, "%s", python.c_str()) ||
        !format_into(probe->build_script, sizeof probe->build_script, "%s/bios_module_build.py",
                     dir) ||
        !format_into(probe->bios_codegen, sizeof probe->bios_codegen, "%s/fenwarp-bios", dir) ||
        !format_into(probe->tcc, sizeof probe->tcc, "%s/tcc/tcc", dir))
        return 0;
    if (!is_regular_file(probe->python) || !is_regular_file(probe->build_script) ||
        !is_regular_file(probe->bios_codegen))
        return 0;
    // A missing tcc is no failure yet; it matters only if no C++ compiler turns up.
    probe->tcc_present = is_regular_file(probe->tcc) ? 1 : 0;
    std::ifstream compiler(std::string(dir) + "/compiler.txt");
    std::string first;
    if (compiler && std::getline(compiler, first)) {
        // Trailing blanks and a carriage return would become part of the file name and make the
        // check below fail.
        while (!first.empty() &&
               (first.back() == ' ' || first.back() == '\r' || first.back() == '\n'))
            first.pop_back();
        // A path that names no regular file is ignored, and the search goes on along the path.
        if (is_regular_file(first)) format_into(probe->gcc, sizeof probe->gcc, "%s", first.c_str());
    }
    if (probe->gcc[0] != '\0') {
        probe->gcc_usable = 1;
        return 1;
    }
    // The module's gcc tier is C++: a C compiler on the path (which the shard tiers count) cannot
    // build it, so without a C++ compiler the build goes to tcc.
    std::string cxx;
    probe->gcc_usable =
        platform_process_find_in_path("g++", cxx) || platform_process_find_in_path("c++", cxx) ? 1
                                                                                               : 0;
    return probe->gcc_usable || probe->tcc_present ? 1 : 0;
}

// Tells whether building is possible at all; it looks at no dump, so a yes does not mean that a
// given image is known.
int psx_bios_module_supported(const char* base) {
    PsxBiosToolchainProbe probe;
    return psx_bios_bundled() != nullptr && psx_bios_module_probe_toolchain(base, &probe) ? 1 : 0;
}

const char* psx_bios_module_known_id(uint32_t crc32, uint32_t size) {
    const PsxKnownBiosImage* k = known_image(crc32, size);
    return k ? k->label : nullptr;
}

// The module architecture, format, codegen hash and flavor are part of the folder name, so a host
// that differs in one of them looks elsewhere instead of finding an unfit module. For SCPH1001 the
// path ends in bm2_<hash>_f2/SCPH1001_37157331 plus the suffix. Returns 0 if the path does not
// fit.
int psx_bios_module_cache_path(const char* base, const char* stem, uint32_t crc32, char* out,
                               size_t out_size) {
    if (base == nullptr || stem == nullptr || out == nullptr || out_size == 0) return 0;
    return format_into(out, out_size, "%s/cache/bios/%s/bm%u_%08x_f%u/%s_%08X%s", base,
                       kPsxModuleArch, PSX_BIOS_MODULE_FORMAT, kPsxCodegenHash,
                       PSX_BIOS_MODULE_FLAVOR, stem, crc32, kPsxModuleSuffix)
               ? 1
               : 0;
}

// Reads the whole dump for its CRC, then tests only that the cache file exists. The module is not
// opened, so psx_bios_module_acquire may still reject it.
int psx_bios_module_is_cached(const char* image_path, const char* base) {
    Identity id;
    if (!read_identity(image_path, id)) return 0;
    const PsxKnownBiosImage* k = known_image(id.crc32, id.size);
    char path[kMaxCachePath];
    return k && psx_bios_module_cache_path(base, k->stem, id.crc32, path, sizeof path) &&
                   is_regular_file(path)
               ? 1
               : 0;
}

// Clears the table first, so a callback not assigned here stays at its default. A new callback
// needs its line here before a module can use it.
void psx_bios_module_fill_callbacks(PsxBiosModuleCallbacks* cb) {
    if (cb == nullptr) return;
    *cb = PsxBiosModuleCallbacks{};
    cb->size = sizeof(PsxBiosModuleCallbacks);
    cb->arith_overflow = psx_arith_overflow;
    cb->break_trap = psx_break;
    cb->unaligned_access = psx_unaligned_access;
    cb->rfe_escape_check = psx_rfe_escape_check;
    cb->dirty_ram_dispatch = dirty_ram_dispatch;
    cb->dirty_ram_is_dirty = dirty_ram_is_dirty;
    cb->dirty_ram_text_native_ok = dirty_ram_text_native_ok;
    cb->kernel_bless_dispatchable = psx_kernel_bless_dispatchable;
    cb->game_address_in_text = psx_game_address_in_text;
    cb->fntrace_is_game_started = fntrace_is_game_started;
    cb->fntrace_record = fntrace_record;
    cb->trace_dispatch = trace_dispatch;
    cb->log_probe = log_probe;
    cb->segment_miss_record_kind = psx_segment_miss_record_kind;
    // From here to frame_count and mod_guest_functions the table holds addresses of host
    // variables, not their values, so a module sees later changes, such as a hook installed after
    // loading.
    cb->bios_hle_hook = &g_bios_hle.g_psx_bios_hle_hook;
    cb->dispatch_depth = &g_dispatch.g_psx_dispatch_depth;
    cb->dispatch_static_hits = &g_dispatch.process.g_dispatch_static_hits;
    cb->current_func_addr = &g_dispatch.g_debug_current_func_addr;
    cb->bail_flattened = &g_dispatch.process.g_psx_bail_flattened;
    cb->ram_mask = &g_psx_ram_mask;
    cb->frame_count = &s_frame_count;
    cb->mod_guest_functions = &g_psx_mod_guest_functions;
    cb->mod_dispatch_guest_function = dispatch_mod_guest_function;
}

// Opens a module, checks it and registers its backend; on failure it returns null with the reason
// in error. The order matters: exports, ABI tag and codegen hash are checked before init receives
// the tables.
const PsxBiosBackend* psx_bios_module_load(const char* path, char* error, size_t error_size) {
    if (path == nullptr || path[0] == '\0' || !is_regular_file(path)) {
        set_error(error, error_size, "module file missing");
        return nullptr;
    }
    PlatformModule module;
    std::string why;
    if (!platform_module_open(path, module, &why)) {
        set_error(error, error_size, "dlopen failed: " + why);
        return nullptr;
    }
    // Closes the library on each failure after opening. It must not be used once the backend is
    // registered, since the registry would keep a pointer into an unloaded library.
    auto fail = [&](const std::string& text) -> const PsxBiosBackend* {
        platform_module_close(module);
        set_error(error, error_size, text);
        return nullptr;
    };
    using U32Fn = uint32_t (*)();
    using InitFn = int (*)(PsxOverlayCallbacks*, PsxBiosModuleCallbacks*);
    using BackendFn = const PsxBiosBackend* (*)();
    auto abi = reinterpret_cast<U32Fn>(platform_module_symbol(module, "psx_bios_module_abi"));
    auto hash =
        reinterpret_cast<U32Fn>(platform_module_symbol(module, "psx_bios_module_codegen_hash"));
    auto init = reinterpret_cast<InitFn>(platform_module_symbol(module, "psx_bios_module_init"));
    auto backend_fn =
        reinterpret_cast<BackendFn>(platform_module_symbol(module, "psx_bios_module_backend"));
    if (!abi || !hash || !init || !backend_fn) return fail("not a BIOS module (exports missing)");
    char text[96];
    if (const uint32_t tag = abi(); tag != PSX_BIOS_MODULE_ABI) {
        std::snprintf(text, sizeof text, "ABI tag %08x != host %08x", tag, PSX_BIOS_MODULE_ABI);
        return fail(text);
    }
    if (const uint32_t h = hash(); h != kPsxCodegenHash) {
        std::snprintf(text, sizeof text, "codegen hash %08x != host %08x", h, kPsxCodegenHash);
        return fail(text);
    }
    // The table lives in the static record because the module keeps its address; a local one would
    // dangle after return. A further load refills the same table in place.
    PsxBiosModuleCallbacks& callbacks = s_bios_module.callbacks;
    psx_bios_module_fill_callbacks(&callbacks);
    PsxOverlayCallbacks* const runtime = g_overlay_loader_table.callbacks();
    if (runtime == nullptr)
        return fail("no native code table: the overlay loader is not installed");
    if (!init(runtime, &callbacks)) return fail("module init refused the callback tables");
    const PsxBiosBackend* backend = backend_fn();
    // The image and both dispatch entries are required; image is also read by the registration and
    // the message below.
    if (!backend || !backend->image || !backend->dispatch || !backend->dispatch_call)
        return fail("module descriptor incomplete");
    if (!psx_bios_register(backend)) return fail("backend registry full");
    note("loaded %s (%s, CRC %08X)", path,
         backend->image->image_id ? backend->image->image_id : "?", backend->image->crc32);
    return backend; // the library stays loaded for the rest of the process
}

// Returns a backend for the dump without activating it. On success error is left unwritten.
const PsxBiosBackend* psx_bios_module_acquire(const char* image_path, const char* base,
                                              int build_allowed, char* error, size_t error_size) {
    if (psx_bios_bundled() == nullptr) {
        set_error(error, error_size, "no bundled backend (setup host)");
        return nullptr;
    }
    Identity id;
    if (!read_identity(image_path, id)) {
        set_error(error, error_size, "cannot read the BIOS file");
        return nullptr;
    }
    const PsxKnownBiosImage* known = known_image(id.crc32, id.size);
    if (known == nullptr) {
        set_error(error, error_size, "no shipped profile matches this image (size/CRC)");
        return nullptr;
    }
    // A matching backend that is already registered, built in or loaded earlier, is returned as
    // is, so asking twice for one dump neither loads nor builds again.
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->crc32 == id.crc32 && b->image->size == PSX_BIOS_KNOWN_SIZE)
            return b;
    }
    char path[kMaxCachePath];
    if (!psx_bios_module_cache_path(base, known->stem, id.crc32, path, sizeof path)) {
        set_error(error, error_size, "cache path too long");
        return nullptr;
    }
    if (is_regular_file(path)) {
        char why[256] = "";
        if (const PsxBiosBackend* b = psx_bios_module_load(path, why, sizeof why)) return b;
        note("cached module %s rejected: %s (rebuilding)", path, why);
        // Removes the rejected file so that the build's result can take its place. This happens
        // even when building is not allowed, and the call then ends with "not built yet".
        std::remove(path);
    }
    if (!build_allowed) {
        set_error(error, error_size, "not built yet");
        return nullptr;
    }
    PsxBiosToolchainProbe probe;
    if (!psx_bios_module_probe_toolchain(base, &probe)) {
        set_error(error, error_size, "no overlay toolchain beside the executable (or no compiler)");
        return nullptr;
    }
    // The path contains folders named after the hash and format, which do not exist before the
    // first build.
    make_parent_folders(path);
    std::string why;
    if (!build_module(probe, image_path, known->stem, path, why)) {
        set_error(error, error_size, why);
        return nullptr;
    }
    char load_why[256] = "";
    if (const PsxBiosBackend* b = psx_bios_module_load(path, load_why, sizeof load_why)) return b;
    set_error(error, error_size, std::string("freshly built module rejected: ") + load_why);
    return nullptr;
}

// Replaces both values; a null function turns reporting off. The reporter is called on the thread
// that runs the build, which waits for it, and ctx has to stay valid while it is set.
void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void* ctx) {
    s_bios_module.s_progress_fn = fn;
    s_bios_module.s_progress_ctx = ctx;
}

// Points to the static buffer, so the text changes with the next message.
const char* psx_bios_module_last_message() {
    return s_bios_module.s_last_msg;
}
