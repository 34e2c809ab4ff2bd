/*
 * Carries a match arranged elsewhere from its launch record to the game's netplay callbacks and
 * reports the outcome in a status file beside the record. The steps depend on their order: the
 * record is read whole, the back end accepts it, the settled launch is fetched, the mods are
 * committed, and only then do the caller's settings change. A failing step ends the hand-off
 * through Handoff, which holds the reason, prints it and writes the status.
 */
#include "launcher/launcher_handoff.h"

#include "launcher/launcher_file.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_netplay_callbacks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The record path is kept in this many bytes; a longer one would name another file.
constexpr size_t kRecordPathBytes = 1024;
// The status file's whole name fits in this many bytes.
constexpr size_t kStatusPathBytes = 1100;
// This is also the capacity told to accept_handoff, which may write its refusal straight into the
// reason buffer.
constexpr size_t kReasonBytes = 512;
constexpr const char* kStatusSuffix = ".status";
// Bytes below this one (other than the escaped ones) are written as a space.
constexpr unsigned char kFirstPrintable = 0x21;

constexpr const char* kNoBackEnd =
    "this build of the game cannot start a match it did not negotiate itself; update the game";

// Makes the reason fit a JSON string on one line. The text a"b, a newline and c come out as a\"b
// c; a null reason gives an empty text.
std::string escape_reason(const char* why) {
    std::string out;
    for (const char* p = why ? why : ""; *p; ++p) {
        // Unsigned, because a signed char would make bytes from 0x80 up negative, and the test
        // below would turn UTF-8 text into spaces.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < kFirstPrintable) {
            out += ' ';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The path is borrowed, so the string behind it must outlive this object.
struct Handoff {
    const char* record_path;
    char reason[kReasonBytes] = {};

    // Prints and answers the failure; always 1.
    int fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        // The arguments must not point into `reason`, which is being overwritten here. A text the
        // back end has already put there goes through fail_with_reason instead.
        std::vsnprintf(reason, sizeof(reason), format, args);
        va_end(args);
        return fail_with_reason();
    }
    int fail_with_reason() {
        std::fprintf(stderr, "netplay handoff: %s\n", reason);
        handoff_status(record_path, 0, reason);
        return 1;
    }
};

// The record whole and NUL-terminated, or an empty text with the failure reported.
bool read_record(Handoff& h, std::string& text) {
    LauncherFile f = launcher_file_open(h.record_path, "rb");
    // The comma runs fail for its effects and yields false; fail itself returns 1, which would
    // read as success.
    if (!f) return h.fail("cannot read the launch record %s", h.record_path), false;
    if (std::fseek(f.get(), 0, SEEK_END) != 0)
        return h.fail("cannot read the launch record %s", h.record_path), false;
    const long size = std::ftell(f.get());
    // A failed ftell gives -1 and is caught here too. A record of exactly the maximum size still
    // passes.
    if (size <= 0 || size > kLauncherLaunchRecordMaxBytes)
        return h.fail("the launch record %s is empty or too large", h.record_path), false;
    std::rewind(f.get());
    text.assign(static_cast<size_t>(size), '\0');
    if (std::fread(text.data(), 1, text.size(), f.get()) != text.size())
        return h.fail("cannot read the launch record %s", h.record_path), false;
    return true;
}

void copy_out(char* out_path, size_t out_size, const char* text) {
    if (!out_path || out_size == 0) return;
    std::snprintf(out_path, out_size, "%s", text ? text : "");
}

} // namespace

void handoff_status(const char* record_path, int ok, const char* why) {
    if (!record_path || !record_path[0]) return;
    const std::string path = std::string(record_path) + kStatusSuffix;
    // The hand-off's own paths have at most 1023 characters, 1030 with the suffix, so they fit;
    // only other callers can meet this limit.
    if (path.size() >= kStatusPathBytes) return;
    // Opening with "wb" drops an earlier answer, so the file holds just the one line.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    const std::string line = ok ? std::string("{\"ok\":true}\n")
                                : "{\"ok\":false,\"why\":\"" + escape_reason(why) + "\"}\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

int launcher_netplay_handoff(const char* record_path, RecompLauncherCSettings* settings,
                             const RecompLauncherCGameInfo* game_info, const char* disc_path,
                             char* out_path, size_t out_size) {
    // Emptied before the first check, so a failed hand-off leaves it empty as well.
    setenv(kLauncherNetplayLaunchEnv, "", 1);
    const std::string full = record_path ? record_path : "";
    // 1023 characters are kept whole; a longer path is cut and then serves only the message below.
    // `h` points into `kept`, which must stay unchanged while `h` is in use.
    const std::string kept = full.substr(0, kRecordPathBytes - 1);
    Handoff h{kept.c_str()};
    if (full.size() >= kRecordPathBytes) {
        // A cut path would name another file: no record is read and no status file written.
        std::snprintf(h.reason, sizeof(h.reason), "cannot read the launch record %s",
                      h.record_path);
        std::fprintf(stderr, "netplay handoff: %s\n", h.reason);
        return 1;
    }
    const RecompLauncherCNetplayCallbacks* net = game_info ? game_info->netplay : nullptr;
    // These two callbacks are required; last_error, launch_taken and the mod provider are optional
    // and tested where they are used.
    if (!net || !net->accept_handoff || !net->get_launch) return h.fail("%s", kNoBackEnd);

    std::string text;
    if (!read_record(h, text)) return 1;

    if (net->accept_handoff(net->back_end_data, text.c_str(), h.reason,
                            static_cast<int32_t>(sizeof(h.reason))) != 0) {
        // The callback may have filled the buffer without a NUL, so one is forced before the text
        // is read.
        h.reason[sizeof(h.reason) - 1] = '\0';
        if (!h.reason[0]) return h.fail("the game refused the launch record");
        return h.fail_with_reason();
    }

    RecompLauncherCNetplayLaunch launch{};
    // Here 0 means failure, the reverse of accept_handoff. A launch that was fetched but is not
    // ready also counts as unsettled.
    if (net->get_launch(net->back_end_data, &launch) == 0 || launch.ready == 0) {
        const char* error = net->last_error ? net->last_error(net->back_end_data) : nullptr;
        const bool has_error = error && error[0];
        return h.fail("the game could not settle the match%s%s", has_error ? ": " : "",
                      has_error ? error : "");
    }

    const auto* provider = static_cast<const RecompLauncherCModProvider*>(game_info->mod_provider);
    if (provider && provider->commit_netplay &&
        provider->commit_netplay(provider->context, disc_path ? disc_path : "") == 0)
        return h.fail("the game's mods could not be cleared for the match");

    // No check follows, so the back end is told, and the settings and path are changed, only for a
    // match that goes ahead.
    if (net->launch_taken) net->launch_taken(net->back_end_data);
    if (settings) settings->netplay_launch = launch;
    copy_out(out_path, out_size, disc_path);
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", h.record_path,
                 launch.session, launch.player_slot);
    handoff_status(h.record_path, 1, nullptr);
    return 0;
}
