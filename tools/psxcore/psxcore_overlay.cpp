// psxcore's native shard options and the shard-manifest subcommand.
#include "psxcore_overlay.h"

#include "overlay/overlay_manifest.h"
#include "overlay_loader/overlay_autocapture.h"
#include "overlay_loader/overlay_autocompile.h"
#include "overlay_loader/overlay_capture.h"
#include "overlay_loader/overlay_loader.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

constexpr size_t kDumpBuffer = 1u << 20;

// Accepts hex text with or without 0x, and only when the whole text is a number that fits 32 bits:
// "1F" gives 31, while "1G" and "100000000" are refused. The target is written only on success, so
// a caller's default survives a failure.
bool parse_hex(const std::string& text, uint32_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 16);
    if (*end != '\0' || v > UINT32_MAX) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

bool dump_one(const std::string& what) {
    std::vector<char> buf(kDumpBuffer);
    const size_t colon = what.find(':');
    // Without a colon, find gives npos and substr returns the whole text. "lazy_at:80010000"
    // splits into the kind "lazy_at" and the address 0x80010000.
    const std::string kind = what.substr(0, colon);
    uint32_t address = 0;
    if (colon != std::string::npos && !parse_hex(what.substr(colon + 1), &address)) {
        std::fprintf(stderr, "psxcore: bad address in --dump-overlay %s\n", what.c_str());
        return false;
    }
    // Each branch also tests for the colon, so "candidates:10" and a bare "candidates_at" both end
    // in the unknown-kind message instead of dropping the address or using 0.
    if (kind == "candidates" && colon == std::string::npos)
        overlay_loader_dump_candidates(buf.data(), buf.size());
    else if (kind == "candidates_at" && colon != std::string::npos)
        overlay_loader_dump_candidates_at(address, buf.data(), buf.size());
    else if (kind == "lazy_at" && colon != std::string::npos)
        overlay_loader_dump_lazy_at(address, buf.data(), buf.size());
    else if (kind == "native_ring" && colon == std::string::npos)
        overlay_loader_dump_native_ring(buf.data(), buf.size());
    else if (kind == "shadow" && colon == std::string::npos)
        overlay_loader_dump_shadow(buf.data(), buf.size());
    else if (kind == "shadow_detail" && colon == std::string::npos)
        overlay_loader_dump_shadow_detail(buf.data(), buf.size());
    else {
        std::fprintf(stderr, "psxcore: unknown --dump-overlay %s\n", what.c_str());
        return false;
    }
    std::printf("%s\n", buf.data());
    return true;
}

void dump_stats() {
    int active = 0, valid = 0;
    // The outputs this dump does not print are passed as null, with size 0 for the text buffers.
    overlay_loader_get_status(&active, &valid, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                              nullptr, nullptr);
    uint32_t libraries = 0, invalidations = 0, revalidations = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    overlay_loader_get_counters(&libraries, &invalidations, nullptr, &native, &interp, &stale,
                                nullptr, nullptr, nullptr, nullptr, &revalidations);
    uint64_t calls = 0, divergences = 0;
    uint32_t detail = 0;
    overlay_loader_get_shadow_summary(&calls, &divergences, &detail);
    // Widens counters of different types to 64 bits, so that one format string prints them all.
    // The order of the rows is the order of the output lines.
    const struct {
        const char* name;
        uint64_t value;
    } rows[] = {
        {"active", static_cast<uint64_t>(active)},
        {"valid", static_cast<uint64_t>(valid)},
        {"libraries", libraries},
        {"native_dispatches", native},
        {"interp_dispatches", interp},
        {"would_run", overlay_loader_would_run()},
        {"invalidations", invalidations},
        {"revalidations", revalidations},
        {"stale_blocked", stale},
        {"rehashes", overlay_loader_rehashes()},
        {"gen_fastpath", overlay_loader_gen_fastpath()},
        {"pair_aliases", overlay_loader_pair_aliases()},
        {"candidate_overflow", overlay_loader_candidate_overflow()},
        {"shadow_calls", calls},
        {"divergences", divergences},
    };
    for (const auto& r : rows)
        std::printf("%s=%" PRIu64 "\n", r.name, r.value);
    // A null reason means autocompile is not degraded and prints as an empty value, so the line is
    // there in either case.
    const char* degraded = autocompile_degraded_reason();
    std::printf("capture_entries=%u\ncapture_active=%d\nac_configured=%d\nac_degraded=%s\n",
                overlay_capture_count(), overlay_capture_active(), autocompile_configured(),
                degraded ? degraded : "");
    std::printf("detail_addr=0x%08X\ntier_dir=%s\nlast_msg=%s\n", detail, overlay_loader_tier_dir(),
                overlay_loader_last_msg());
}

// The overlay machinery's shutdown, in its order; psxcore ends through exit() on every path.
void overlay_shutdown() {
    // The order matters: the two producers are shut down first, then pending captures are waited
    // for, and only then is the JSON written, so that it includes what finished during the wait.
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    std::fflush(stdout);
}

bool make_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    // An empty folder counts as present: the parent path of a plain "capture.json" is empty, which
    // means the current directory.
    if (folder.empty() || std::filesystem::is_directory(folder, ec)) return true;
    std::filesystem::create_directories(folder, ec);
    // Judged by the error code, because create_directories also returns false when there was
    // nothing left to create.
    if (!ec) return true;
    std::fprintf(stderr, "psxcore: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
    return false;
}

bool start_capture(const PsxcoreOverlayOptions& o) {
    if (o.capture.empty()) return true;
    // The folder has to exist before the path is handed over, and capture is switched on only
    // after the path was accepted.
    if (!make_folder(std::filesystem::path(o.capture).parent_path())) return false;
    if (!overlay_capture_set_path(o.capture.c_str())) return false;
    overlay_capture_set_enabled(1);
    if (o.history) {
        // An empty history folder passes make_folder without creating anything and reaches the
        // call below as "", which keeps the history without copies.
        if (!make_folder(o.history_dir)) return false;
        overlay_capture_configure_history(1, o.history_dir.c_str(), o.game.c_str());
    }
    return true;
}

} // namespace

int psxcore_overlay_option(int argc, char** argv, int& i, PsxcoreOverlayOptions& o) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    std::string* target = a == "--overlay-cache"             ? &o.cache
                          : a == "--overlay-game"            ? &o.game
                          : a == "--overlay-config-hash"     ? &o.config_hash
                          : a == "--overlay-publish"         ? &o.publish
                          : a == "--overlay-fp-file"         ? &o.fp_file
                          : a == "--overlay-capture"         ? &o.capture
                          : a == "--overlay-history"         ? &o.history_dir
                          : a == "--overlay-autocompile"     ? &o.autocompile_cmd
                          : a == "--overlay-autocompile-cwd" ? &o.autocompile_cwd
                                                             : nullptr;
    if (target != nullptr) {
        if (!has_value) return -1;
        *target = argv[++i];
        // These flags record that an option was given, which its text cannot show when the value
        // is empty: --overlay-history "" still sets history. The "or" keeps a flag set while later
        // options are read.
        o.history = o.history || target == &o.history_dir;
        o.autocompile = o.autocompile || target == &o.autocompile_cmd;
        o.autocompile_has_cwd = o.autocompile_has_cwd || target == &o.autocompile_cwd;
        return 1;
    }
    if (a == "--dump-overlay") {
        if (!has_value) return -1;
        // May be given more than once; the requests are printed in this order. The text is not
        // checked here, so a wrong kind is reported only by dump_one, after the run.
        o.dumps.emplace_back(argv[++i]);
        return 1;
    }
    if (a == "--dump-overlay-stats") {
        o.dump_stats = true;
        return 1;
    }
    return 0;
}

namespace {

// The start-up worker's autocompile calls.
void start_autocompile(const PsxcoreOverlayOptions& o) {
    if (!o.autocompile) return;
    // A folder or file that was not given is passed as null, not as an empty string.
    autocompile_set_cache_paths(o.cache.empty() ? nullptr : o.cache.c_str(),
                                o.capture.empty() ? nullptr : o.capture.c_str());
    autocompile_configure(o.autocompile_cmd.c_str(),
                          o.autocompile_has_cwd ? o.autocompile_cwd.c_str() : nullptr);
    overlay_autocapture_set_enabled(1);
    code_provider_init("", autocompile_toolchain_available() != 0);
}

} // namespace

bool psxcore_overlay_start(const PsxcoreOverlayOptions& o) {
    // Capture comes first, as it can fail on a folder or path; nothing has been configured for
    // autocompile by then.
    if (!start_capture(o)) return false;
    start_autocompile(o);
    // Registered only when capture or autocompile is in use, and before the cache steps, so the
    // shutdown also runs when the hash below is refused.
    if (!o.capture.empty() || o.autocompile) std::atexit(overlay_shutdown);
    // Without a cache folder the loader is not started; the config hash is then not parsed and
    // --overlay-publish has no effect.
    if (o.cache.empty()) return true;
    uint32_t hash = 0;
    if (!parse_hex(o.config_hash, &hash)) {
        std::fprintf(stderr, "psxcore: --overlay-config-hash needs a hex number\n");
        return false;
    }
    overlay_loader_init(o.cache.c_str(), o.game.c_str(), hash);
    if (!o.publish.empty()) {
        OverlayPrepared* prepared = nullptr;
        // The join ends the worker before prepared is read, so the captured references stay valid
        // and need no lock. The commit then runs on the calling thread; a null result prints
        // publish=0.
        std::thread([&] { prepared = overlay_loader_prepare_published(o.publish.c_str()); }).join();
        std::printf("publish=%d\n", prepared ? overlay_loader_commit_published(prepared) : 0);
    }
    return true;
}

bool psxcore_overlay_finish(const PsxcoreOverlayOptions& o) {
    if (!o.fp_file.empty()) {
        const int n = overlay_loader_write_fp_file(o.fp_file.c_str());
        // Only a negative count is a failure; 0 is a valid result and is printed.
        if (n < 0) {
            std::fprintf(stderr, "psxcore: cannot write fingerprints %s\n", o.fp_file.c_str());
            return false;
        }
        std::printf("fingerprints=%d\n", n);
    }
    for (const std::string& what : o.dumps)
        if (!dump_one(what)) return false;
    if (o.dump_stats) dump_stats();
    std::fflush(stdout);
    return true;
}

int psxcore_shard_manifest(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: psxcore shard-manifest FILE\n");
        return 2;
    }
    OverlayManifest m;
    // A rejected manifest is a result to print, not an error of the command, so it also exits with
    // 0; only wrong usage gives 2.
    if (!parse_manifest(argv[2], m)) {
        std::printf("manifest: rejected\n");
        return 0;
    }
    // Room for 16 hex digits and the terminator; "none" stays when the manifest has no pair.
    char pair[20] = "none";
    if (m.pair_present) std::snprintf(pair, sizeof(pair), "%016" PRIX64, m.pair_id);
    std::printf("manifest: entries=%zu segment=0x%08X pair=%s provenance=%d\n", m.entries.size(),
                m.segment, pair, m.provenance);
    for (const OverlayManifestEntry& e : m.entries)
        std::printf("F 0x%08X crc=0x%08X ranges=%u\n", e.address, e.crc, e.nranges);
    return 0;
}
