// launcher-probe's fake mod commit, added to the fake mod provider that --feature and --fake import
// fill:
//   --mods-commit ok|fail:TEXT   a `commit` slot that prints "fake commit PATH" on standard error
//                                and succeeds, or fails with TEXT (may be empty) as the error
//   --mods-progress MS           a provider that prepares in the background: its
//                                `commit_with_progress` reports (0.5, "Checking files") every
//                                20 ms for MS milliseconds, then prints "fake committed" and
//                                succeeds; a report answered 0 prints "fake cancelled" and fails
#include "launcher_probe_mods.h"

#include "config/config_launcher_records.h"
#include "launcher/launcher_mod_provider.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

constexpr auto kReportInterval = std::chrono::milliseconds(20);
constexpr float kReportedFraction = 0.5f;
constexpr const char* kReportedText = "Checking files";
constexpr const char* kFailPrefix = "fail:";

struct ModsOptions {
    std::optional<bool> commit_ok;
    std::string error; // the error slot's answer
    std::optional<long> progress_ms;
};

ModsOptions g_mods;

int fake_commit(void*, const char* image_path) {
    std::fprintf(stderr, "fake commit %s\n", image_path ? image_path : "");
    std::fflush(stderr);
    return g_mods.commit_ok.value_or(true) ? 1 : 0;
}

const char* fake_error(void*) {
    return g_mods.error.c_str();
}

int fake_commit_with_progress(void*, const char*, LauncherModProgressFn progress, void* ctx) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(*g_mods.progress_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (!progress(ctx, kReportedFraction, kReportedText)) {
            std::fprintf(stderr, "fake cancelled\n");
            std::fflush(stderr);
            return 0;
        }
        std::this_thread::sleep_for(kReportInterval);
    }
    std::fprintf(stderr, "fake committed\n");
    std::fflush(stderr);
    return 1;
}

} // namespace

int mods_probe_option(const std::string& arg, const std::string& value) {
    if (arg == "--mods-commit") {
        if (value == "ok") {
            g_mods.commit_ok = true;
        } else if (value.rfind(kFailPrefix, 0) == 0) {
            g_mods.commit_ok = false;
            g_mods.error = value.substr(std::string(kFailPrefix).size());
        } else {
            return -1;
        }
        return 1;
    }
    if (arg == "--mods-progress") {
        char* end = nullptr;
        const long ms = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end || ms < 0) return -1;
        g_mods.progress_ms = ms;
        return 1;
    }
    return 0;
}

void mods_probe_apply(RecompLauncherCGameInfo& info, RecompLauncherCModProvider& provider) {
    if (!g_mods.commit_ok && !g_mods.progress_ms) return;
    provider.commit = reinterpret_cast<LauncherModProviderSlot>(fake_commit);
    provider.error = reinterpret_cast<LauncherModProviderSlot>(fake_error);
    if (g_mods.progress_ms) {
        provider.background_preparation = 1;
        provider.commit_with_progress =
            reinterpret_cast<LauncherModProviderSlot>(fake_commit_with_progress);
    }
    info.mod_provider = &provider;
}
