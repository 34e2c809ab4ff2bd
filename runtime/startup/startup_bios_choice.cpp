/*
 * Picks the BIOS image the game starts on and activates the backend that belongs to it.
 * resolve_bios_for_runtime drives the choice: it takes the named path or else the remembered one,
 * has validate_bios_for_launch match and activate it, and otherwise turns to the bundled image or
 * the file dialog. A path it returns has an activated backend; an empty path means that no BIOS is
 * ready. The program folder must be set before any question about modules, because an empty one
 * counts as no module support.
 */
#include "startup/startup_bios_choice.h"

#include "psx/core/psx_bios_module.h"
#include "psx_bios_backend.h"
#include "startup/startup_bios_match.h"
#include "startup/startup_disc_choice.h"
#include "startup/startup_paths.h"

#include <cstdio>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

bool s_openbios_allowed = true;
// Resolved through resolve_bios_path. When empty, bundled_fallback skips the lookup and reports
// the image as missing.
std::string s_bundled_bios_rel = "bios/openbios.bin";

namespace {

constexpr uint32_t kBytesPerKb = 1024;
constexpr size_t kMismatchTextMax = 512;
constexpr size_t kModuleErrorBytes = 256;

// The program's folder as text, set at the start of every BIOS choice; modules live below it.
std::string s_bios_exe_dir;

bool modules_supported_here() {
    return !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str()) != 0;
}

bool is_file_entry(const fs::path& path) {
    // The error_code form makes a failed lookup count as absent instead of throwing.
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

bool activate(const PsxBiosBackend* backend) {
    return backend != nullptr && psx_bios_activate(backend) != 0;
}

// A known retail image not in this build: a module is loaded from the cache or built now.
bool prepare_module(const fs::path& path, const char* label) {
    const std::string image = path.string();
    // Only an image without a cached module gets the notice, as building one can take a minute.
    if (!psx_bios_module_is_cached(image.c_str(), s_bios_exe_dir.c_str()))
        startup_report(ReportKind::information, "Preparing your BIOS",
                       std::string(label) +
                           " is not part of this build, so it will be compiled from your own "
                           "image now. This happens once and can take a minute; the game starts "
                           "when it finishes.");
    char error[kModuleErrorBytes] = {};
    const PsxBiosBackend* backend =
        psx_bios_module_acquire(image.c_str(), s_bios_exe_dir.c_str(), 1, error, sizeof error);
    if (backend) return activate(backend);
    startup_report(ReportKind::warning, "BIOS Not Prepared",
                   std::string("Could not build a backend for this BIOS: ") + error +
                       "\n\nSee the log beside the executable. Clear the BIOS field to play on the "
                       "bundled OpenBIOS.");
    return false;
}

// The player's own BIOS through the dialog, remembered in "bios.cfg"; empty when cancelled.
fs::path ask_for_bios(const char* argv0) {
    const std::string accepted = bios_accepted_images();
    const std::string& name = s_picker_game_name;
    startup_report(ReportKind::information,
                   (name + " \xE2\x80\x94 PlayStation BIOS needed").c_str(),
                   name +
                       " requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation "
                       "BIOS\n\nIn the next window, select your PlayStation BIOS dump. This build "
                       "requires the exact image it was compiled from: " +
                       accepted + ". Usually named " + psx_expected_bios_label() +
                       " and exactly 512 KB. Dump from your own console or otherwise legally "
                       "obtain it.\n\n(This is NOT the game disc \xE2\x80\x94 that is asked for "
                       "next.)");
    const std::string title =
        name + " \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
    const std::vector<FileFilter> filters = {{"PlayStation BIOS (*.bin)", "*.bin"},
                                             {"All Files (*.*)", "*.*"}};
    fs::path picked;
    // A refused file opens the dialog again, after validate_bios_for_launch has told the player
    // why; only cancelling ends the loop. The path is remembered after validation, so a refused
    // pick does not reach "bios.cfg".
    while (pick_runtime_file(title, filters, picked, "--bios")) {
        if (validate_bios_for_launch(picked)) {
            write_cached_path(argv0, "bios.cfg", picked);
            return picked;
        }
    }
    return {};
}

// The bundled OpenBIOS image, activated; empty after "Bundled BIOS Missing".
fs::path bundled_fallback(const PsxBiosBackend* bundled, const char* argv0) {
    if (!s_bundled_bios_rel.empty()) {
        const fs::path path = resolve_bios_path(s_bundled_bios_rel.c_str(), argv0);
        // The file must match the bundled backend itself. One that belongs to another backend is
        // treated as missing, because the bundled code would run against different data.
        if (is_file_entry(path) && bios_backend_for_file(path, nullptr, nullptr) == bundled &&
            activate(bundled))
            return path;
    }
    const char* image = bundled->image->image_id ? bundled->image->image_id : "";
    startup_report(
        ReportKind::warning, "Bundled BIOS Missing",
        std::string("This build ships its own BIOS (") + image +
            "), but the bundled image is missing or does not match.\n\nExpected next "
            "to the executable:\n" +
            (s_bundled_bios_rel.empty() ? std::string("(default path)") : s_bundled_bios_rel) +
            "\n\nReinstall or rebuild.");
    return {};
}

// Why a BIOS the player named is not used, on one line before the bundled one stands in: a silent
// stand-in would look as if the named image ran.
void report_bios_not_used(const std::string& named, const char* why) {
    std::fprintf(stderr, "fenwarp: BIOS %s not used: %s; falling back to the bundled BIOS\n",
                 named.c_str(), why);
}

// The reason a named BIOS that exists cannot serve, or null when it is the bundled image itself.
const char* unusable_reason(const fs::path& path, const PsxBiosBackend* bundled, bool refused) {
    // Opened just to learn whether it can be read. This test comes first so that an unreadable
    // file is not described as the wrong image.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        return "the file cannot be read";
    }
    if (refused) return "it is not an image this build accepts";
    // Null tells the caller that there is nothing to report: the player named the very image that
    // is about to run.
    if (bios_backend_for_file(path, nullptr, nullptr) == bundled) return nullptr;
    return "this build runs only on its bundled BIOS";
}

} // namespace

const char* psx_expected_bios_label() {
    // The pinned image's name followed by ".BIN"; this game pins none.
    return ".BIN";
}

std::string bios_accepted_images() {
    std::string text;
    const uint32_t count = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        // The bundled image is left out, since the list tells players which dumps of their own
        // they can supply.
        if (!b || !b->image || b->image->bundled) continue;
        if (!text.empty()) text += ", ";
        text += b->image->image_id ? b->image->image_id : "";
        text += " (" + std::to_string(b->image->size / kBytesPerKb) + " KB)";
    }
    if (modules_supported_here())
        for (const PsxKnownBiosImage& known : psx_known_bios_images) {
            // A label already in the text, for instance from a backend in this build, is not
            // listed twice. Sizes are given in KB: 524288 bytes read as 512.
            if (text.find(known.label) != std::string::npos) continue;
            if (!text.empty()) text += ", ";
            text += std::string(known.label) + " (" + std::to_string(known.size / kBytesPerKb) +
                    " KB, built on first use)";
        }
    return text.empty() ? "(this build ships its own BIOS)" : text;
}

std::string bios_mismatch_text(uint64_t size, uint32_t crc32) {
    char text[kMismatchTextMax];
    // The list of accepted images varies in length; snprintf cuts the message to the buffer and
    // keeps it terminated.
    std::snprintf(text, sizeof text,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled "
                  "from.\n\nThis build accepts: %s\n\nThe compiled-in code would execute "
                  "against mismatched data and crash.",
                  static_cast<unsigned long long>(size), crc32, bios_accepted_images().c_str());
    return text;
}

// Tries the backends first, then a module for a known image, and reports a mismatch last. Success
// also activates the backend, so this is more than a query.
bool validate_bios_for_launch(const fs::path& path) {
    uint32_t crc = 0;
    uint64_t size = 0;
    if (const PsxBiosBackend* backend = bios_backend_for_file(path, &crc, &size))
        return activate(backend);
    // The size is narrowed to 32 bits for the lookup. Without the limit a file of 4295491584 bytes
    // would wrap to 524288 and pass for a 512 KB image.
    if (modules_supported_here() && size <= UINT32_MAX)
        if (const char* label = psx_bios_module_known_id(crc, static_cast<uint32_t>(size)))
            return prepare_module(path, label);
    startup_report(ReportKind::warning, "BIOS Mismatch", bios_mismatch_text(size, crc));
    return false;
}

fs::path resolve_bios_for_runtime(const std::string& argument, const char* argv0, bool given) {
    // Must come first: modules_supported_here reads this folder, both two lines down and later
    // during validation.
    s_bios_exe_dir = exe_dir_from_argv(argv0).string();
    const PsxBiosBackend* bundled = psx_bios_bundled();
    const bool openbios_only = !psx_bios_has_selectable() && !modules_supported_here();
    // No backend is registered at all, so no image could be activated and the player is sent to
    // the launcher instead.
    if (psx_bios_registry_seeded_count() == 0) {
        startup_report(ReportKind::warning, "Setup host \xE2\x80\x94 finish Generate & rebuild",
                       "This executable is the first-run setup host (no game/BIOS code "
                       "linked).\n\nUse Generate & rebuild in the launcher. After that succeeds, "
                       "open this same shortcut again \xE2\x80\x94 it starts the game from "
                       "build-release/ (where bios/, mods/, and settings live).\n\nOr run "
                       "build-release/<game>.exe directly.");
        return {};
    }
    const bool fallback = s_openbios_allowed && bundled != nullptr;
    const bool named = given && !argument.empty();
    fs::path candidate;
    if (named) {
        // Not checked for existence here, so that a missing named file can be reported below. A
        // remembered path that no longer exists is dropped without a message.
        candidate = resolve_bios_path(argument.c_str(), argv0);
    } else {
        const fs::path remembered = read_cached_path(argv0, "bios.cfg");
        if (is_file_entry(remembered)) candidate = remembered;
    }
    if (fallback && openbios_only) {
        // Only the bundled image can run: a named one is set aside, with the reason.
        if (named && !is_file_entry(candidate))
            report_bios_not_used(argument, "no such file");
        else if (const char* why = named ? unusable_reason(candidate, bundled, false) : nullptr)
            report_bios_not_used(argument, why);
        return bundled_fallback(bundled, argv0);
    }
    if (is_file_entry(candidate)) {
        if (validate_bios_for_launch(candidate)) return candidate;
        // Without a fallback a refused image ends the choice; validate_bios_for_launch has already
        // shown the reason.
        if (!fallback) return {};
        // Passing true for `refused` rules out the null result, so there is a reason to print. A
        // refused remembered path is not reported here, as the player did not name it this time.
        if (named) report_bios_not_used(argument, unusable_reason(candidate, bundled, true));
    } else if (!fallback) {
        // Reached with no usable path and no bundled image to stand in, including when a named
        // file does not exist.
        return ask_for_bios(argv0);
    } else if (named) {
        report_bios_not_used(argument, "no such file");
    }
    return bundled_fallback(bundled, argv0);
}
