// modrt: the mod runtime from the command line, with three test plugins of its own.
//
//   modrt ROOT GAME DISC report [--commits N]
//   modrt ROOT GAME DISC disc [--raw LBA[+OFF]] [--user LBA[+OFF]] [--file PATH] [--cdda LBA]
//   modrt ROOT GAME DISC provider SCRIPT   (the launcher's mod provider; "-": standard input)
//   modrt ROOT GAME DISC csv LIST PKG FEAT (a netplay feature list applied to a copy)
//   modrt ROOT GAME DISC hooks | snapshot | live PACKAGE FEATURE OPTION VALUE... |
//                        cmd NAME [ARGS]
//   modrt ROOT GAME DISC netplay OP... [--valid] [--fp HEX] [--count N]
//                        [--offer PKG VERSION FEATURES]... [--profile VERSION
//                        [--settings PKG FEATURE] [--loading PKG FEATURE PLUGIN]]
//                        (OP: clear negotiated direct view end title settings-fp; the title
//                        profile, whose simulation plugin is test.view, is registered first)
//   modrt scope-digest [SLOT=VALUE]... [--isolation FP]
//   modrt timing-ring N CAP
//   modrt parse NAME TEXT
#include "mod_runtime/mod_lobby_caps.h"
#include "mod_runtime/mod_netplay_plans.h"
#include "mod_runtime/mod_netplay_title.h"
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_savestate_scope.h"
#include "modrt_hooks.h"
#include "modrt_provider.h"
#include "mods/api/mod_disc_layer.h"
#include "mods/api/mod_host_enh.h"
#include "mods/mod_launch_timing.h"
#include "psx/disc/disc_iso.h"
#include "psx/disc/disc_reader.h"
#include "psxcore_mods.h"
#include "util/psx_hash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Declared here because no header carries it. The definition returns the result of registrations
// that ran during static initialization, so main can test it before it does anything else.
bool modrt_plugins_registered();

namespace {

using namespace FenwarpV4;

// Slots 0 to 63 are accepted by scope_digest; 64 is the first number it turns down.
constexpr int kImmediateSlots = 64;
// Bytes printed from a sector, which makes 32 hex digits. The same number limits how far into a
// sector an offset may point.
constexpr size_t kShownBytes = 16;
// The user data of a CD-ROM data sector, without sync, header and error correction bytes.
constexpr uint32_t kUserSectorBytes = 2048;
// Matches the id that modrt_plugins.cpp registers with an empty activation, so the profile names a
// plugin that exists but does nothing when it is activated.
constexpr char kTitleSimulationPlugin[] = "test.view";

// Returns the exit code 2 so that callers can write "return usage()" and leave with the text
// printed.
int usage() {
    std::fprintf(stderr, "usage: modrt ROOT GAME DISC "
                         "report|disc|hooks|snapshot|live|cmd|netplay|provider|csv ... | "
                         "scope-digest ... | "
                         "timing-ring N CAP | parse NAME TEXT\n");
    return 2;
}

// Writes two lowercase digits for a byte, high half first, so 0x0F becomes "0f" and the output has
// exactly 2 * n characters. The caller vouches that n bytes can be read at data.
std::string hex(const uint8_t* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// Looks the name up in a table of the host's own parse functions and prints the integer that the
// chosen one returns. The text goes to that function unchanged, so whether a word is accepted is
// decided there; an unknown name is a usage error here.
int parse(const std::string& name, const char* text) {
    static const std::map<std::string, int (*)(const char*)> parsers = {
        {"screen_kind", psx_host_enh_parse_screen_kind},
        {"tristate", psx_host_enh_parse_tristate},
        {"strength", psx_host_enh_parse_strength},
        {"smoothing", psx_host_enh_parse_smoothing},
        {"dithering", psx_host_enh_parse_dithering},
        {"texture_filter", psx_host_enh_parse_texture_filter},
        {"fmv_filter", psx_host_enh_parse_fmv_filter},
        {"rewind_depth", psx_host_enh_parse_rewind_depth},
        {"rewind_interval", psx_host_enh_parse_rewind_interval},
        {"internal_resolution", psx_host_enh_parse_internal_resolution},
        {"resolution_min", psx_host_enh_parse_resolution_min},
        {"supersample", psx_host_enh_parse_supersample},
        {"post_aa", psx_host_enh_parse_post_aa},
    };
    const auto it = parsers.find(name);
    if (it == parsers.end()) return usage();
    std::printf("%d\n", it->second(text));
    return 0;
}

// Puts n scopes through the process-wide ring and then takes a snapshot of at most capacity
// entries. The scope in the loop body is destroyed before the next one is built, so the scopes
// follow one another and do not nest.
int timing_ring(uint64_t n, uint32_t capacity) {
    HostLaunchTimingRing& ring = host_launch_timing_ring();
    for (uint64_t i = 0; i < n; ++i)
        HostLaunchTimingScope scope(kLaunchCommit, {}, {}, ring);
    // One element more than the snapshot may fill, so a capacity of 0 still gives a real buffer to
    // point at.
    std::vector<HostLaunchTimingEntry> out(capacity + 1);
    uint64_t total = 0;
    uint64_t overwritten = 0;
    const uint32_t count = host_launch_timing_snapshot(out.data(), capacity, &total, &overwritten);
    std::printf("count=%u total=%llu overwritten=%llu", count,
                static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(overwritten));
    // With a count of 0 the snapshot gave no entry, and out[0] would show a default value as if it
    // were a sequence number.
    if (count > 0) std::printf(" first_seq=%llu", static_cast<unsigned long long>(out[0].seq));
    std::printf("\nstage16=%s\n", host_launch_timing_stage_name(16));
    return 0;
}

// Fills a table of selectors from SLOT=VALUE words and prints the digest of it together with the
// isolation text. Slots that are not named stay 0, and when a slot is named twice the later value
// wins: "3=7 3=9" leaves 9 in slot 3.
int scope_digest(int argc, char** argv, int i) {
    int selectors[kImmediateSlots] = {};
    std::string isolation;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        // As the last word, "--isolation" has no value to take, so it falls through to the slot
        // code below, has no "=", and ends in the usage text.
        if (a == "--isolation" && i + 1 < argc) {
            isolation = argv[++i];
            continue;
        }
        const size_t eq = a.find('=');
        const int slot = std::atoi(a.substr(0, eq).c_str());
        // The test for a missing "=" has to come before the value is cut out. The slot was read
        // from the whole word in that case, which does no harm since the word is refused here.
        if (eq == std::string::npos || slot < 0 || slot >= kImmediateSlots) return usage();
        selectors[slot] = std::atoi(a.substr(eq + 1).c_str());
    }
    std::printf("%s\n", fixed_immediates_digest(isolation, selectors).c_str());
    return 0;
}

// Opens the image with disc patches enabled, prints its layout, then works through the options in
// the order given. From the successful iso_open on, each return has to close the handle first.
int disc(const std::string& image, int argc, char** argv, int i) {
    mod_runtime_enable_disc_patches();
    void* handle = iso_open(image.c_str());
    if (handle == nullptr) {
        std::fprintf(stderr, "modrt: cannot open %s\n", image.c_str());
        return 1;
    }
    // A second reader opens the same image by itself, so its sector count can be compared with the
    // one from the handle on the same output line. A failed open shows as 0 and does not stop the
    // command.
    PS1::ISOReader stock;
    const uint32_t stock_sectors = stock.Open(image) ? stock.GetSectorCount() : 0;
    std::printf("stock_sectors=%u tracks=%d sectors=%u extent_start=%u\n", stock_sectors,
                iso_track_count(handle), iso_sector_count(handle), mod_runtime_disc_extent_start());
    const int cdda = iso_cdda_track_count(handle);
    // The line is left out for an image without CDDA tracks. Track numbers start at 1, and the
    // lead-out is the sector count of the CDDA view.
    if (cdda != 0) {
        std::printf("cdda tracks=%d", cdda);
        for (int t = 1; t <= cdda; ++t)
            std::printf(" start%d=%u", t, iso_cdda_track_start_lba(handle, t));
        std::printf(" leadout=%u\n", iso_cdda_sector_count(handle));
    }
    // Options are taken in pairs of name and value. A single word left at the end has no partner
    // and is ignored: "--raw 16 --user" performs the raw read alone.
    for (; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const std::string value = argv[i + 1];
        // LBA, or LBA+OFF for the bytes from OFF on.
        char* rest = nullptr;
        // For "150+24" the conversion stops at the plus sign, leaving lba 150 and rest on "+24",
        // from which the offset 24 is read. A path given to --file passes through here too, but
        // its branch uses neither number.
        const uint32_t lba = static_cast<uint32_t>(std::strtoul(value.c_str(), &rest, 10));
        const bool has_offset = rest != nullptr && *rest == '+';
        const size_t offset = has_offset ? std::strtoul(rest + 1, nullptr, 10) : 0;
        // Cleared again for each option, so a read that stores nothing prints zeros and not bytes
        // from the sector before.
        uint8_t sector[kModRawSectorBytes] = {};
        if (a == "--raw" || a == "--user") {
            const bool raw = a == "--raw";
            const uint32_t size = raw ? kModRawSectorBytes : kUserSectorBytes;
            // The last offset allowed still leaves 16 bytes to print. For user data this is 2048 -
            // 16 = 2032, which shows bytes 2032 to 2047.
            if (offset > size - kShownBytes) {
                iso_close(handle);
                return usage();
            }
            if (raw)
                iso_read_raw_sector(handle, lba, sector, size);
            else
                iso_read_sector(handle, lba, sector, size);
            // Adding 2 skips the dashes, so the line begins "raw" or "user". User reads print
            // their offset even when it is 0; raw reads print it when one was written.
            if (has_offset || !raw)
                std::printf("%s %u+%zu: %s\n", a.c_str() + 2, lba, offset,
                            hex(sector + offset, kShownBytes).c_str());
            else
                std::printf("raw %u: %s\n", lba, hex(sector, kShownBytes).c_str());
        } else if (a == "--cdda") {
            // This read goes through the runtime and not through the handle. The sector bytes are
            // not printed, just the result and the sector number handed back in redirect, which
            // stays 0 if the call does not set it.
            uint32_t redirect = 0;
            const int result = mod_runtime_read_cdda_sector(lba, sector, sizeof sector, &redirect);
            std::printf("cdda %u: result=%d stock=%u\n", lba, result, redirect);
        } else if (a == "--file") {
            std::vector<uint8_t> bytes;
            uint32_t start = 0;
            uint32_t size = 0;
            std::string error;
            if (mod_runtime_read_disc_file_sectors(value, 0, bytes, &start, &size, &error)) {
                uint8_t digest[32];
                // Hashes the reported file size and not bytes.size(), so whatever the buffer holds
                // past the end of the file does not change the digest.
                psx_sha256_compute(bytes.data(), size, digest);
                std::printf("file %s: start=%u size=%u sha256=%s\n", value.c_str(), start, size,
                            hex(digest, sizeof digest).c_str());
            } else {
                std::printf("file %s: error %s\n", value.c_str(), error.c_str());
            }
        } else {
            iso_close(handle);
            return usage();
        }
    }
    iso_close(handle);
    return 0;
}

// Works in two passes. The first collects options and operations from the command line, the second
// runs the operations in order against the same runtime state. Options therefore apply to all
// operations, wherever they stand: "negotiated --valid" and "--valid negotiated" do the same.
int netplay(const std::string& disc_path, int argc, char** argv, int i) {
    PsxLobbyMatchCaps& caps = *psx_lobby_match_caps();
    std::vector<std::string> ops;
    // -1 means that no count was given, which keeps "--count 0" usable as a real value.
    int count = -1;
    // The profile points into argv, which lives as long as the process.
    static PSXModNetplayProfile profile{};
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--profile" && i + 1 < argc) {
            // The version doubles as the sign that a profile was asked for. --settings or
            // --loading without --profile fill in their fields, but nothing is registered.
            profile.plugin_id = kTitleSimulationPlugin;
            profile.version = argv[++i];
        } else if (a == "--settings" && i + 2 < argc) {
            profile.settings_package_id = argv[++i];
            profile.settings_feature_id = argv[++i];
        } else if (a == "--loading" && i + 3 < argc) {
            profile.loading_package_id = argv[++i];
            profile.loading_feature_id = argv[++i];
            profile.loading_plugin_id = argv[++i];
        } else if (a == "--valid") {
            caps.valid = 1;
        } else if (a == "--fp" && i + 1 < argc) {
            // A fingerprint makes the caps valid without a separate --valid. The bounded print
            // cuts a text that is too long and still ends it with a zero.
            caps.valid = 1;
            std::snprintf(caps.content_fingerprint, sizeof caps.content_fingerprint, "%s",
                          argv[++i]);
        } else if (a == "--count" && i + 1 < argc) {
            count = std::atoi(argv[++i]);
        } else if (a == "--offer" && i + 3 < argc && caps.offer_count < kLobbyOfferSlots) {
            // Claims the next slot and advances the count in one step. Once all slots are used the
            // condition fails, "--offer" is stored as an operation, and the run ends in the usage
            // text when it gets there.
            PsxLobbyOffer& o = caps.offers[caps.offer_count++];
            caps.valid = 1;
            std::snprintf(o.package, sizeof o.package, "%s", argv[++i]);
            std::snprintf(o.version, sizeof o.version, "%s", argv[++i]);
            std::snprintf(o.features, sizeof o.features, "%s", argv[++i]);
        } else {
            // Unknown words and options that lack values are not refused here. They fail when
            // their turn comes in the second pass, after the operations before them have already
            // run.
            ops.push_back(a);
        }
    }
    // Applied after the loop so that it overrides the number counted from --offer in either order.
    // Two offers with "--count 1" leave both records filled and an offer_count of 1.
    if (count >= 0) caps.offer_count = count;
    if (profile.version != nullptr && !psx_mod_register_netplay_profile(&profile)) {
        std::fprintf(stderr, "modrt: the title profile is not valid\n");
        return 2;
    }
    for (const std::string& op : ops) {
        std::string error;
        std::string settings_fp;
        // Starts as true because "end" reports nothing; its line reads result=1.
        bool result = true;
        if (op == "clear") {
            result = mod_runtime_clear_for_netplay(&error);
        } else if (op == "negotiated") {
            result = mod_runtime_commit_for_netplay(disc_path, &error);
        } else if (op == "direct") {
            result = mod_runtime_commit_for_direct_netplay(disc_path, &error);
        } else if (op == "view") {
            result = mod_runtime_commit_netplay_view(disc_path, &error);
        } else if (op == "end") {
            mod_runtime_end_netplay();
        } else if (op == "title") {
            result = mod_runtime_commit_netplay(disc_path, &error);
        } else if (op == "settings-fp") {
            result = mod_runtime_netplay_settings_fingerprint(caps, settings_fp, &error);
            std::printf("settings_fp=%s\n", settings_fp.c_str());
        } else {
            return usage();
        }
        // Printed after each operation, so a run shows how the plan and the view change from step
        // to step. A failed operation shows as result=0 with its error and does not stop the ones
        // that follow; the exit code stays 0.
        std::printf("result=%d\n", result ? 1 : 0);
        if (!error.empty()) std::printf("error: %s\n", error.c_str());
        std::printf("plan=%s\nsession_plan_fp=%s\nown_view=%d\n", mod_runtime_fingerprint().c_str(),
                    mod_runtime_session_plan_fp().c_str(),
                    mod_runtime_netplay_view_active() ? 1 : 0);
    }
    return 0;
}

} // namespace

// Three commands need no game and are picked out first by their place in argv[1]. The others share
// ROOT GAME DISC and split again: netplay, provider and csv start the runtime alone, while the
// rest go through the session commit of psxcore_mods_commit.
int main(int argc, char** argv) {
    if (!modrt_plugins_registered() || !modrt_hook_plugins_registered()) return 1;
    if (argc >= 2 && std::strcmp(argv[1], "scope-digest") == 0) return scope_digest(argc, argv, 2);
    if (argc == 4 && std::strcmp(argv[1], "timing-ring") == 0)
        return timing_ring(std::strtoull(argv[2], nullptr, 10),
                           static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    if (argc == 4 && std::strcmp(argv[1], "parse") == 0) return parse(argv[2], argv[3]);
    if (argc < 5) return usage();
    PsxcoreModsOptions o;
    o.root = argv[1];
    o.game_id = argv[2];
    std::string disc_path = argv[3];
    const std::string command = argv[4];
    // These commands skip the session commit, since the netplay operations and provider scripts
    // ask for commits themselves. A failed initialization is printed and the command still runs.
    if (command == "netplay" || command == "provider" || command == "csv") {
        std::string error;
        if (!mod_runtime_initialize(o.root, o.game_id, 0, {}, &error))
            std::printf("fenwarp: mods unavailable: %s\n", error.c_str());
        if (command == "provider" && argc == 6) return modrt_provider(argv[5]);
        if (command == "csv" && argc == 8) return modrt_csv(argv[5], argv[6], argv[7]);
        // Also reached by provider and csv when their argument count does not fit.
        if (command != "netplay") return usage();
        return netplay(disc_path, argc, argv, 5);
    }
    // Index of the first argument that belongs to the command; "--commits N" moves it past its two
    // words.
    int i = 5;
    if (command == "report" && argc == 7 && std::strcmp(argv[5], "--commits") == 0) {
        o.commits = std::atoi(argv[6]);
        i = 7;
    }
    // The probes print results of their own, so the session report is turned off for them.
    const bool probe =
        command == "hooks" || command == "live" || command == "cmd" || command == "snapshot";
    if (command != "report" && command != "disc" && !probe) return usage();
    o.report = !probe;
    if (const int code = psxcore_mods_commit(o, disc_path)) return code;
    // Pushes the commit's lines out before the command starts, so that messages the command writes
    // to stderr do not overtake them when both streams go to one place.
    std::fflush(stdout);
    if (command == "disc") return disc(disc_path, argc, argv, i);
    if (command == "hooks") return modrt_hooks();
    if (command == "snapshot") return modrt_snapshot();
    if (command == "live") return modrt_live(argc, argv, i);
    if (command == "cmd") return modrt_cmd(argc, argv, i);
    // For report, words left over are a usage error, found after the commit has run and its output
    // is out.
    return i == argc ? 0 : usage();
}
