// launcher-probe [OPTIONS] model [SCRIPT]: builds the model from the options and runs a script,
// one command a line ("#" comments and blank lines skipped, arguments with blanks in double
// quotes):
//   call NAME [ARG...]   a model operation by name ("-" a null text, "" an empty one)
//   print FIELD...       model fields, settings.FIELD, [i] for array entries
//   set FIELD VALUE      poll   wait-job [MS]   wait-status TEXT [MS]   release
//   and the binding commands of launcher_probe_binds.cpp
// Options: --game FIELD=VALUE, --disc-slot NUMBER,LABEL,PATH, --fake NAME=RESULT, --fake-delay MS,
// --hold,
// --bios-verdict PATH=KIND[:MESSAGE], --bios-with-image, --memcard-inspect, --persist,
// --feature ID,NAME,ENABLED,VSYNC_OFF, --sdl (SDL's video, gamepad and sensor subsystems started
// before the script, as the launcher window's open does); for `run`: --print-model FIELD,
// --print-events.
#include "launcher_probe_model.h"
#include "launcher_probe_screens.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_card_format.h"
#include "launcher/launcher_discs.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_keybinds.h"
#include "launcher/launcher_labels.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_pad_binds.h"
#include "launcher/launcher_patchers.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_texts.h"
#include "launcher_probe_binds.h"
#include "platform/platform_key_names.h"
#include "platform/platform_sdl3.h"
#include "psx/sio/memcard_file.h"
#include "screens/launcher_imgui.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Used by wait-job and wait-status when the script line gives no time, and by model_probe_run for
// the last wait on a running job.
constexpr int kDefaultWaitMs = 5000;
// The pause between two polls of the job in poll_until. A wait can therefore end somewhat later
// than its limit, by one pause plus the time of one poll.
constexpr int kPollMs = 10;
// parse_disc_slot refuses a further slot once this many are stored, so a ninth --disc-slot counts
// as a bad value.
constexpr size_t kMaxDiscSlots = 8;
// The one unsigned field --game reaches.
constexpr const char* kAspectMask = "aspect_mask";

// ---- Options ----

struct Fake {
    // Starts as success; parse_fake overwrites it from the result's prefix, ok or fail.
    bool ok = true;
    // Absent and empty differ here. With "ok" there is no text and fake_answer leaves both buffers
    // as the caller passed them; with "ok:" the text is present but empty, so an empty string is
    // written into the output buffer.
    std::optional<std::string> text;
};

// What a BIOS path is to be answered with. The kind is one of the six words parse_bios_verdict
// accepts, and fill_bios_verdict turns it into flags; the message is copied to the caller for each
// kind except fail.
struct BiosVerdict {
    std::string kind;
    std::string message;
};

// One entry of the feature list that fake_feature_get hands out by index, in the order of the
// options.
struct FeatureOption {
    std::string id;
    std::string name;
    uint32_t enabled = 0;
    uint32_t vsync_off = 0;
};

// Everything the command line asked for. It also owns memory that the game description points into
// after model_probe_apply (disc records, disc texts, the mod provider), so these members must not
// grow or be replaced while that description is in use.
struct ModelOptions {
    std::vector<std::pair<std::string, std::string>> game_fields;
    // Two strings for each slot: slot i has its label at 2 * i and its path at 2 * i + 1. The
    // order of the pushes in parse_disc_slot keeps this in step with discs.
    std::vector<std::string> disc_texts; // label, path per slot
    // Only the number is filled while options are parsed. The label and path pointers stay null
    // until model_probe_apply, because a growing disc_texts could move the strings they would
    // point to.
    std::vector<RecompLauncherCDisc> discs;
    // Keyed by callback name. The presence of a key decides whether model_probe_apply installs
    // that callback at all; the value decides how the callback answers.
    std::map<std::string, Fake> fakes;
    bool hold = false;
    // Keyed by the exact path text. The paths are compared as strings, so two spellings of one
    // file are two entries.
    std::map<std::string, BiosVerdict> bios_verdicts;
    bool bios_with_image = false;
    bool memcard_inspect = false;
    bool persist = false;
    std::vector<FeatureOption> features;
    std::vector<std::string> print_model;
    bool print_events = false;
    bool sdl = false;
    int fake_delay_ms = 0; // the fakes' wait after their progress report
    // Zeroed at the start and filled by model_probe_apply. The game description receives its
    // address, not a copy, so later changes made through model_probe_provider are seen there as
    // well.
    RecompLauncherCModProvider provider{};
};

// Filled during option parsing and then read by the fakes, which take no context of their own from
// it. The callbacks have fixed signatures, so a file-level object is how they reach the options.
ModelOptions g_opts;
// The longest wait --fake-delay takes, in milliseconds.
constexpr long kFakeDelayMaxMs = 600000;

// ---- Fakes ----

std::mutex g_hold_lock;
// Notified by the script's release command and once more at the end of model_probe_run. It works
// together with g_hold_lock and the count below.
std::condition_variable g_hold_changed;
// Number of releases not yet used up, guarded by g_hold_lock. Because it is a count and not a
// flag, a release given before the fake reaches its wait is not lost, and two releases let two
// fake calls through.
int g_releases = 0;

// Takes one release for each fake call when --hold is on, and returns at once otherwise. Example:
// after a single release the first held fake goes on and lowers the count to 0, and the next one
// waits again.
void wait_for_release() {
    if (!g_opts.hold) return;
    std::unique_lock<std::mutex> hold(g_hold_lock);
    // The predicate covers both a spurious wake-up and a release that came first: the count is
    // looked at under the lock, before sleeping and after each wake-up.
    g_hold_changed.wait(hold, [] { return g_releases > 0; });
    --g_releases;
}

// Common body of the fake jobs. The order matters: progress is reported first, then comes the
// fixed delay, then the wait for a release, and only then the result. A script can thus have the
// "generate working" report made while the answer is still held back, and choose when it arrives.
int32_t fake_answer(const char* name, char* out, size_t out_cap, char* message, size_t message_cap,
                    PrepProgressFn progress, void* user) {
    // A copy, so that the answer stays the one read here through the delay and the hold. The key
    // is present, since model_probe_apply installs a fake only when its name is in the map.
    const Fake fake = g_opts.fakes[name];
    if (progress) progress(user, 0.25f, (std::string(name) + " working").c_str());
    // Comes on top of the hold: with both set, the delay runs out first and the release is waited
    // for afterwards.
    if (g_opts.fake_delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_opts.fake_delay_ms));
    wait_for_release();
    // The one text has two destinations, chosen by the result. "ok:/tmp/game" writes /tmp/game
    // into the output buffer and leaves the message alone; "fail:no space" writes only the
    // message. snprintf cuts a text that does not fit and still terminates it.
    if (fake.text) {
        // Callbacks without an output buffer pass null here, and the text of their ok result is
        // then dropped.
        if (fake.ok && out) std::snprintf(out, out_cap, "%s", fake.text->c_str());
        if (!fake.ok) std::snprintf(message, message_cap, "%s", fake.text->c_str());
    }
    return fake.ok ? 1 : 0;
}

// The callbacks carry no name of their own, so each one needs a separate function that binds its
// key of the fakes map. The first parameter is ignored: the answer depends on the options alone,
// not on the input path.
#define PROBE_BUILD_FAKE(fn, name)                                                                 \
    int32_t fn(const char*, char* out, size_t out_cap, char* message, size_t message_cap,          \
               PrepProgressFn progress, void* user) {                                              \
        return fake_answer(name, out, out_cap, message, message_cap, progress, user);              \
    }
PROBE_BUILD_FAKE(fake_generate, "generate")
PROBE_BUILD_FAKE(fake_rebuild, "rebuild")
PROBE_BUILD_FAKE(fake_pgo, "pgo_optimize")
PROBE_BUILD_FAKE(fake_fmv_timing, "fmv_timing_optimize")
PROBE_BUILD_FAKE(fake_disc_prepare, "disc_prepare")
#undef PROBE_BUILD_FAKE

int32_t fake_bios_prepare(const char*, char* message, size_t message_cap, PrepProgressFn progress,
                          void* user) {
    // This callback has no output buffer, hence the null and the zero capacity. A text after "ok:"
    // has nowhere to go, while a text after "fail:" reaches the message.
    return fake_answer("bios_prepare", nullptr, 0, message, message_cap, progress, user);
}

int32_t fake_toolchain_ensure(int32_t, const char*, char* message, size_t message_cap,
                              PrepProgressFn progress, void* user) {
    // Same arrangement as for the BIOS fake: only a failure can carry a text back. The leading
    // number and path are ignored.
    return fake_answer("toolchain_ensure", nullptr, 0, message, message_cap, progress, user);
}

int32_t fake_toolchain_ready() {
    // A plain query without progress, so the delay, the hold and any text given with the option
    // have no effect on it. Only ok or fail counts.
    return g_opts.fakes["toolchain_ready"].ok ? 1 : 0;
}

int32_t fake_import(void*, const char*, const char*, const char*, const char*, const char*,
                    PrepProgressFn progress, void* user, char* message, size_t message_cap) {
    // The context and the five texts are ignored. Success writes nothing, and what the import is
    // supposed to have added is shown by the two feature callbacks below.
    return fake_answer("import", nullptr, 0, message, message_cap, progress, user);
}

int32_t fake_feature_count(void*) {
    // Faking import replaces the --feature list with one fixed feature, even when features were
    // given too. fake_feature_get makes the same choice, and the two must agree or the caller
    // would ask for entries that do not exist.
    return g_opts.fakes.count("import") ? 1 : static_cast<int32_t>(g_opts.features.size());
}

// Answers 1 and fills the record for a valid index, 0 for any other. Only the fields named here
// are written, so the rest of the record keeps what the caller put there.
int32_t fake_feature_get(void*, int32_t index, RecompLauncherCModFeature* out) {
    if (g_opts.fakes.count("import")) {
        if (index != 0) return 0;
        std::snprintf(out->package_id, sizeof(out->package_id), "pkg");
        std::snprintf(out->id, sizeof(out->id), "feat");
        return 1;
    }
    // The negative test comes before the cast, since -1 as size_t would be a very large number.
    // With three features, indices 0 to 2 pass.
    if (index < 0 || static_cast<size_t>(index) >= g_opts.features.size()) return 0;
    const FeatureOption& f = g_opts.features[static_cast<size_t>(index)];
    // The record has fixed-size text arrays; snprintf cuts a longer id or name to fit.
    std::snprintf(out->id, sizeof(out->id), "%s", f.id.c_str());
    std::snprintf(out->name, sizeof(out->name), "%s", f.name.c_str());
    out->enabled = f.enabled;
    out->vsync_off = f.vsync_off;
    return 1;
}

int32_t fill_bios_verdict(const char* path, RecompLauncherCBiosVerify* out) {
    // A null path is looked up as the empty string, because a std::string cannot be built from
    // null.
    const auto it = g_opts.bios_verdicts.find(path ? path : "");
    // A path without a --bios-verdict is refused with the message "no verdict", so a script
    // notices that it asked about a BIOS it did not describe.
    const BiosVerdict v =
        it == g_opts.bios_verdicts.end() ? BiosVerdict{"refuse", "no verdict"} : it->second;
    // The fail kind stands for a check that could not be made: it returns 0 and leaves the record
    // untouched. The refuse kind differs in that the check succeeds, with recognised set and the
    // other three flags 0.
    if (v.kind == "fail") return 0;
    out->recognised = 1;
    // The combined kind sets two flags. "usable+prepare" gives usable 1 and needs_prepare 1,
    // "prepare" gives 0 and 1, and "notneeded" gives 0 and 0 with not_needed 1.
    out->usable = v.kind == "usable" || v.kind == "usable+prepare";
    out->needs_prepare = v.kind == "prepare" || v.kind == "usable+prepare";
    out->not_needed = v.kind == "notneeded";
    std::snprintf(out->message, sizeof(out->message), "%s", v.message.c_str());
    return 1;
}

int32_t fake_bios_verify_with_image(void*, const char* bios, const char* image,
                                    RecompLauncherCBiosVerify* out) {
    // Printed so that a script's output shows which image the BIOS was checked with. The image
    // does not change the answer, which comes from the same table as the check without an image.
    std::printf("bios_verify_with_image bios=%s image=%s\n", bios, image);
    return fill_bios_verdict(bios, out);
}

// The one fake that does real work: it reads a card file and reports its use. It returns 0 for a
// missing path or record, a file that cannot be opened, and one shorter than a full card; a longer
// file is accepted and its tail ignored.
int32_t fake_memcard_inspect(const char* path, RecompLauncherCMemcard* out) {
    if (!path || !path[0] || !out) return 0;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> card(MEMCARD_SIZE);
    if (!in || !in.read(card.data(), MEMCARD_SIZE)) return 0;
    // A formatted PlayStation card begins with the letters MC. The block scan below runs whether
    // or not they are there.
    out->formatted = card[0] == 'M' && card[1] == 'C';
    // Frame 0 holds the card's header and the directory follows it, one frame for each block, so
    // block b is found at frame b + 1. For block 0 that is the byte at offset MEMCARD_FRAME. A
    // state of 0x51 masks to 0x50 and counts as used; 0xA0 stays 0xA0 and counts as free.
    for (size_t b = 0; b < kMemcardBlocks; ++b) {
        // A block in use starts with the state 0x5X in its directory entry.
        out->block_used[b] = (static_cast<uint8_t>(card[(b + 1) * MEMCARD_FRAME]) & 0xF0) == 0x50;
        // Adds to the value already in the record, so the count is right only when the caller
        // passes a zeroed record.
        out->used_blocks += out->block_used[b];
    }
    return 1;
}

void fake_persist(void*, const char* disc, const char* bios) {
    // Nothing is stored; the printed line is the whole effect and shows when the setup was
    // persisted and with which paths.
    std::printf("persist_setup disc=%s bios=%s\n", disc, bios);
}

void fake_persist_discs(void*, const char* const* discs, int32_t count, const char* bios) {
    std::string joined;
    // The separator goes before each entry but the first, so two discs print as a.cue|b.cue and a
    // count of 0 prints an empty list.
    for (int32_t i = 0; i < count; ++i)
        joined += (i ? "|" : "") + std::string(discs[i]);
    std::printf("persist_setup_discs count=%d discs=%s bios=%s\n", count, joined.c_str(), bios);
}

// ---- Fields ----

template <typename T> std::string format_value(const T& v) {
    // The type picks the text form at compile time. This one function serves both the print
    // command and the results of called operations, so both show a value in the same way.
    if constexpr (std::is_same_v<T, float>) {
        // Two fixed decimals keep the output comparable between runs: 0.25 prints as 0.25 and 1 as
        // 1.00.
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%.2f", static_cast<double>(v));
        return buf;
    } else if constexpr (std::is_same_v<T, const char*>) {
        // A null text prints as empty here, so print cannot tell it from an empty one. invoke does
        // not come this way for text results and shows null as "(null)".
        return v ? v : "";
    } else if constexpr (std::is_pointer_v<T>) {
        // Addresses change from run to run, so for other pointers only null or not null is shown.
        return v ? "set" : "null";
    } else {
        // The cast brings enums, flags and byte-sized integers to one type, so they print as
        // numbers.
        return std::to_string(static_cast<long long>(v));
    }
}

// Numbers are read with base 0, so a script may write 0x10 for 16, and 010 means 8. Text that does
// not start with a number gives 0, and the value is cast to the field's type without a range
// check.
template <typename T> void assign_value(T& field, const std::string& text) {
    if constexpr (std::is_same_v<T, float>)
        field = std::strtof(text.c_str(), nullptr);
    else if constexpr (std::is_integral_v<T>)
        field = static_cast<T>(std::strtoll(text.c_str(), nullptr, 0));
}

// Reads or writes `value` through the indices; char arrays are texts.
template <typename T>
bool access(T& value, const std::vector<size_t>& idx, size_t at, std::string* out,
            const std::string* in) {
    // Peels one array dimension per call, with at counting the indices used so far. For a field
    // int x[4][8], the text x[1][3] takes 1 at the outer level and 3 at the next, and then reaches
    // a plain int with at equal to 2, the number of indices given.
    if constexpr (std::is_array_v<T>) {
        using E = std::remove_extent_t<T>;
        // A char array ends the descent: it is one text, not a row of characters. An array of
        // texts therefore takes an index for the entry and none for the character.
        if constexpr (std::is_same_v<std::remove_cv_t<E>, char>) {
            if (at != idx.size()) return false;
            if (out) *out = value;
            // sizeof gives the size of the array itself because value is a reference to it, so a
            // longer text is cut to fit and terminated.
            if (in) std::snprintf(value, sizeof(value), "%s", in->c_str());
            return true;
        } else {
            // Refuses an index past the end and also a missing one, so a whole array cannot be
            // read at once; each entry has to be named. The test must come before the element is
            // touched below.
            if (at >= idx.size() || idx[at] >= std::extent_v<T>) return false;
            return access(value[idx[at]], idx, at + 1, out, in);
        }
    } else {
        // Indices left over at a plain value, as in view[0] for a single number, are an error and
        // not ignored.
        if (at != idx.size()) return false;
        if (out) *out = format_value(value);
        // Pointer fields can be read only. There is no object that a pointer made from script text
        // could refer to, so the assignment is not even compiled for them.
        if constexpr (!std::is_pointer_v<T>)
            if (in) assign_value(value, *in);
        return true;
    }
}

using FieldFn = std::function<bool(LauncherModel&, const std::vector<size_t>&, std::string*,
                                   const std::string*)>;

// Wraps one member as a function of a fixed signature, so that members of different types fit in
// one map. The member's real type stays known inside the lambda, where access is instantiated for
// it.
template <typename Rec, typename T> FieldFn model_field(T Rec::*member) {
    return [member](LauncherModel& m, const std::vector<size_t>& idx, std::string* out,
                    const std::string* in) {
        // The class named by the member pointer decides where the value lives: members of the
        // model are read from the model itself, the others from its settings record.
        if constexpr (std::is_same_v<Rec, LauncherModel>)
            return access(m.*member, idx, 0, out, in);
        else
            return access(m.settings.*member, idx, 0, out, in);
    };
}

// The script name is made from the member name, so the two cannot drift apart; renaming the member
// renames the field for scripts as well.
#define MF(name)                                                                                   \
    { #name, model_field(&LauncherModel::name) }
// The prefix separates settings from model fields that might have the same name, and it is part of
// the key that field_io looks up.
#define SF(name)                                                                                   \
    { "settings." #name, model_field(&RecompLauncherCSettings::name) }
// Built on the first call and kept until the program ends. Only members listed here can be reached
// by print, set and --print-model; a new one needs its line with MF or SF, after which its type,
// array bounds and indices are handled by access.
const std::map<std::string, FieldFn>& fields() {
    static const std::map<std::string, FieldFn> table{MF(view),
                                                      MF(launch_result),
                                                      MF(settings_tab),
                                                      MF(rom_set),
                                                      MF(rom_path),
                                                      MF(rom_size_text),
                                                      MF(disc_verdict),
                                                      MF(disc_selected),
                                                      MF(disc_path),
                                                      MF(media_prepared),
                                                      MF(built_exe_path),
                                                      MF(job_error),
                                                      MF(setup_open),
                                                      MF(setup_step),
                                                      MF(bios_unusable_shown),
                                                      MF(bios_confirm_open),
                                                      MF(bios_pending_path),
                                                      MF(bios_regen_from_setup),
                                                      MF(bios_uncommitted),
                                                      MF(bios_previous_path),
                                                      MF(bios_play_prompt_open),
                                                      MF(toolchain_auto_download),
                                                      MF(toolchain_present),
                                                      MF(toolchain_update_available),
                                                      MF(toolchain_update_skipped),
                                                      MF(toolchain_zip_path),
                                                      MF(bios_ok),
                                                      MF(bios_recognised),
                                                      MF(bios_needs_prepare),
                                                      MF(bios_not_needed),
                                                      MF(bios_status_text),
                                                      MF(job_running),
                                                      MF(job_spinner),
                                                      MF(job_progress),
                                                      MF(job_title),
                                                      MF(job_status),
                                                      MF(pgo_confirm_open),
                                                      MF(fmv_timing_confirm_open),
                                                      MF(mod_notice),
                                                      MF(memcard_block_mask),
                                                      MF(memcard_created),
                                                      MF(memcard_formatted),
                                                      MF(memcard_inspected),
                                                      MF(capture_active),
                                                      MF(capture_button),
                                                      MF(capture_slot),
                                                      MF(capture_pad),
                                                      MF(map_all_active),
                                                      MF(map_all_pad),
                                                      MF(map_all_index),
                                                      MF(capture_accepts_mouse),
                                                      MF(camera_capture_active),
                                                      MF(camera_capture_index),
                                                      MF(capture_shortcut),
                                                      MF(hotkey_capture_active),
                                                      MF(hotkey_capture_index),
                                                      MF(capture_wait_release),
                                                      MF(opened_in_game),
                                                      MF(gamepad_instance),
                                                      MF(gamepad_label),
                                                      MF(skip_confirm_open),
                                                      MF(selected_feature),
                                                      MF(selected_mod_package),
                                                      MF(mods_view),
                                                      MF(mod_search),
                                                      MF(lobby_list_fetched),
                                                      MF(nickname_display),
                                                      MF(lobby_name),
                                                      MF(lobby_status),
                                                      MF(default_host),
                                                      MF(host_port_text),
                                                      MF(join_port_text),
                                                      MF(room_players),
                                                      MF(lobby_public),
                                                      MF(lobby_min_counter),
                                                      MF(lobby_max_counter),
                                                      MF(player_name_open),
                                                      MF(player_name_prompted),
                                                      MF(player_name_error),
                                                      MF(host_error),
                                                      MF(host_dialog_open),
                                                      MF(network_dialog_open),
                                                      MF(join_dialog_open),
                                                      MF(moderation_dialog_open),
                                                      MF(report_dialog_open),
                                                      MF(in_lobby),
                                                      MF(browse_mode),
                                                      MF(selected_lobby),
                                                      MF(name_edit),
                                                      MF(lobby_url_edit),
                                                      MF(lobby_password),
                                                      MF(preferred_ip),
                                                      MF(local_address_count),
                                                      MF(lobby_endpoint),
                                                      MF(lan_lobby),
                                                      MF(join_direct_open),
                                                      MF(match_offer_shown),
                                                      MF(queue_picker_open),
                                                      MF(join_password),
                                                      MF(netplay_status),
                                                      MF(room_info_open),
                                                      MF(lobby_mods_open),
                                                      MF(input_delay_manual),
                                                      MF(rollback_window_manual),
                                                      MF(host_max_players),
                                                      SF(window_scale),
                                                      SF(fullscreen),
                                                      SF(linear_filter),
                                                      SF(widescreen),
                                                      SF(sample_rate),
                                                      SF(volume),
                                                      SF(input_source),
                                                      SF(deadzone_pct),
                                                      SF(skip_launcher),
                                                      SF(pad_mode),
                                                      SF(aspect),
                                                      SF(window_width),
                                                      SF(renderer),
                                                      SF(supersampling),
                                                      SF(antialiasing),
                                                      SF(texture_filter),
                                                      SF(screen_kind),
                                                      SF(frame_interpolation),
                                                      SF(interpolation_fps),
                                                      SF(language),
                                                      SF(bios_path),
                                                      SF(memcard_path),
                                                      SF(memcard_enabled),
                                                      SF(mouse_source),
                                                      SF(mouse_sensitivity),
                                                      SF(mouse_bind),
                                                      SF(ws_cells),
                                                      SF(adaptive_view),
                                                      SF(gamepad_name),
                                                      SF(gyro_sensitivity),
                                                      SF(sharp_filter),
                                                      SF(display_layout),
                                                      SF(multitap),
                                                      SF(multitap_analog),
                                                      SF(key_binding),
                                                      SF(pad_binding),
                                                      SF(shortcut_key),
                                                      SF(shortcut_pad),
                                                      SF(rewind_depth),
                                                      SF(rewind_interval),
                                                      SF(shader_path),
                                                      SF(fmv_filter),
                                                      SF(vsync),
                                                      SF(rewind),
                                                      SF(disc_index),
                                                      SF(virtual_stylus),
                                                      SF(frame_blend),
                                                      SF(run_ahead),
                                                      SF(renderer_id),
                                                      SF(gamepad_slot),
                                                      SF(scanlines),
                                                      SF(scanline_pct),
                                                      SF(internal_resolution),
                                                      SF(render_thread),
                                                      SF(output_method),
                                                      MF(pak_valid),
                                                      MF(light_gun_mouse_on),
                                                      MF(light_gun_crosshair_on),
                                                      MF(msu1_patch_offer),
                                                      MF(msu1_patch_skipped),
                                                      MF(password_text),
                                                      MF(rom_patch_status),
                                                      MF(patched_rom_path),
                                                      MF(patched_rom_sha1),
                                                      SF(pak_rom_path),
                                                      SF(pak_save_path),
                                                      SF(pak_enabled),
                                                      SF(audio_device),
                                                      SF(msu1_enabled),
                                                      SF(msu1_dir),
                                                      SF(solar_zip),
                                                      SF(solar_country),
                                                      SF(solar_source),
                                                      SF(solar_manual_step),
                                                      SF(solar_full_sun),
                                                      SF(integer_scale),
                                                      SF(hd_pack),
                                                      SF(hd_pack_dir),
                                                      SF(light_gun_mouse),
                                                      SF(light_gun_crosshair),
                                                      SF(rom_patch_enabled),
                                                      SF(rom_patch_path),
                                                      SF(rom_patch_cache),
                                                      SF(rom_patch_sha1),
                                                      SF(rom_patch_crc32),
                                                      MF(camera_label)};
    return table;
}
#undef MF
#undef SF

// "name[1][2]" into the name and its indices.
bool split_field(const std::string& text, std::string& name, std::vector<size_t>& idx) {
    // Without a bracket the search gives npos, substr then takes the whole text as the name, and
    // the loop does not run. "settings.key_binding[1][3]" gives the name settings.key_binding and
    // the indices 1 and 3.
    const size_t bracket = text.find('[');
    name = text.substr(0, bracket);
    for (size_t at = bracket; at != std::string::npos; at = text.find('[', at + 1)) {
        const size_t close = text.find(']', at);
        // An opened bracket without its close makes the whole field text invalid. Text between or
        // after closed brackets is skipped by the search for the next one.
        if (close == std::string::npos) return false;
        // Empty or non-numeric text reads as index 0. A negative one such as -1 wraps to a very
        // large number, which the bound test in access then refuses.
        idx.push_back(std::strtoull(text.substr(at + 1, close - at - 1).c_str(), nullptr, 10));
    }
    return true;
}

// The one way in for reading and writing a field by name: pass out to read, in to write, and null
// for the other. False covers a malformed text, an unlisted name and wrong indices alike, and the
// callers report all of these as an unknown field.
bool field_io(LauncherModel& m, const std::string& text, std::string* out, const std::string* in) {
    std::string name;
    std::vector<size_t> idx;
    if (!split_field(text, name, idx)) return false;
    const auto it = fields().find(name);
    return it != fields().end() && it->second(m, idx, out, in);
}

// ---- Calls ----

struct Arg {
    // Keeps the word as written, also for a null argument, where it is "-". Commands that do not
    // know null arguments can still use the text.
    std::string text;
    // Set by split_line for a bare "-" only. It lets a script pass null and an empty text as two
    // different arguments.
    bool null = false;
};

// Turns a script word into a parameter of the operation. A text parameter points into the Arg
// itself and so is valid only while run_call holds the argument list. Integers, flags and enums
// are read with base 0 and cast. Other pointer types do not compile here, which is why operations
// that fill a buffer go through the probe_ wrappers.
template <typename T> T convert(const Arg& a) {
    if constexpr (std::is_same_v<T, const char*>)
        return a.null ? nullptr : a.text.c_str();
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(std::strtod(a.text.c_str(), nullptr));
    else
        return static_cast<T>(std::strtoll(a.text.c_str(), nullptr, 0));
}

using Caller = std::function<bool(LauncherModel*, const std::vector<Arg>&, std::string&)>;

// True for a parameter that takes the model, const or not. Such a parameter is supplied by the
// probe and is not counted among the script's arguments.
template <typename T>
constexpr bool kModelParam =
    std::is_same_v<T, LauncherModel*> || std::is_same_v<T, const LauncherModel*>;

// Calls a function of any listed signature with converted words and leaves its result as text.
// Example: for f(LauncherModel*, int, const char*) skip is 1 and two words are needed; parameter 1
// takes word 0 and parameter 2 takes word 1.
template <typename R, typename... A, size_t... I>
bool invoke(R (*fn)(A...), LauncherModel* m, const std::vector<Arg>& args, std::string& out,
            std::index_sequence<I...>) {
    // The extra int keeps the tuple non-empty. tuple_element_t<0> is instantiated even when the
    // count test before it is false, so a function without parameters would not compile without
    // it.
    constexpr size_t skip =
        (sizeof...(A) > 0 && kModelParam<std::tuple_element_t<0, std::tuple<A..., int>>>) ? 1 : 0;
    // The count must match exactly, as the lambda below indexes args without a test of its own.
    // This is the only argument error that is detected; a word that is not a number is converted
    // to 0 or to its leading digits.
    if (args.size() != sizeof...(A) - skip) return false;
    // Runs once for each parameter. A function argument cannot carry a bare type, so an empty
    // type_identity object passes the parameter's type along, and the index pairs it with its
    // word.
    auto arg = [&](auto tag, size_t i) {
        using T = typename decltype(tag)::type;
        if constexpr (kModelParam<T>)
            return static_cast<T>(m);
        else
            return convert<T>(args[i - skip]);
    };
    // Void has no value to format, so a fixed word stands in for the result, and run_call prints
    // it without the arrow.
    if constexpr (std::is_void_v<R>) {
        fn(arg(std::type_identity<A>{}, I)...);
        out = "done";
    } else if constexpr (std::is_same_v<R, const char*>) {
        // The text is copied into out straight after the call. The wrappers that answer from a
        // static buffer depend on this, since their next call overwrites it.
        const char* text = fn(arg(std::type_identity<A>{}, I)...);
        out = text ? text : "(null)";
    } else {
        out = format_value(fn(arg(std::type_identity<A>{}, I)...));
    }
    return true;
}

// Deduces the signature from the function pointer and hides it behind Caller, so that operations
// with different parameters can share one table.
template <typename R, typename... A> Caller wrap(R (*fn)(A...)) {
    return [fn](LauncherModel* m, const std::vector<Arg>& args, std::string& out) {
        return invoke(fn, m, args, out, std::index_sequence_for<A...>{});
    };
}

// One operation in two forms: the erased call that scripts use, and its typed pointer when the
// signature is that of a cycle or a label function. The typed form is needed because
// launcher_model_each_cycle_label takes real function pointers, which cannot be got back out of a
// Caller.
struct CallEntry {
    Caller call;
    LauncherCycleFn cycle = nullptr;
    LauncherLabelFn label = nullptr;
};

// The signature is compared at compile time, so an operation becomes usable as a cycle or label
// operation just by being listed. For other signatures both pointers stay null.
template <typename F> CallEntry entry(F fn) {
    CallEntry e{wrap(fn)};
    if constexpr (std::is_same_v<F, LauncherCycleFn>) e.cycle = fn;
    if constexpr (std::is_same_v<F, LauncherLabelFn>) e.label = fn;
    if constexpr (std::is_same_v<F, const char* (*)(const LauncherModel*)>) e.label = fn;
    return e;
}

// The pad-binding getters that fill a buffer, as calls that answer a text.
const char* probe_pad_label(const char* path, const char* guid, int input) {
    // Static because the caller receives a pointer into it after this function has returned. Each
    // call overwrites the text of the one before.
    static char text[kLauncherLabelBytes];
    rui_psx_pad_binds_label(path, guid, input, text, sizeof(text));
    return text;
}

const char* probe_pad_name(const char* path, const char* guid) {
    // Has its own buffer, so a name and a label obtained one after the other do not overwrite each
    // other.
    static char text[kLauncherGamepadLabelBytes];
    rui_psx_pad_binds_name(path, guid, text, sizeof(text));
    return text;
}

// "GUID LABEL", or "none" past the last device.
const char* probe_pad_known_at(const char* path, int n) {
    // A static string for the same reason as the static buffers above: the returned pointer has to
    // outlive the call. It holds until the next call of this function.
    static std::string text;
    char guid[kLauncherPadGuidBytes] = {};
    char label[kLauncherGamepadLabelBytes] = {};
    text = rui_psx_pad_binds_known_at(path, n, guid, sizeof(guid), label, sizeof(label))
               ? std::string(guid) + " " + label
               : std::string("none");
    return text.c_str();
}

// Other consoles' binding calls: the pads of the last `pads` command, and rename names in which
// the two characters "\n" stand for a line feed.
void probe_hydrate_snes(LauncherModel* m) {
    binds_probe_hydrate_snes(m);
}

// A script line cannot hold a real line feed, since lines are what separates commands. The four
// characters a\nb become three, with a line feed in the middle. A null name gives an empty text.
std::string unescape_line_feeds(const char* name) {
    std::string text = name ? name : "";
    // Each replacement shortens the text by one character and leaves the line feed at position at,
    // so searching on from at + 1 continues right behind it.
    for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1))
        text.replace(at, 2, "\n");
    return text;
}

// A null name is passed on as null and not as an empty text, so a script can still try both. The
// temporary string made by unescape_line_feeds lives until the end of the full expression, which
// includes the call, so its pointer is valid there.
#define PROBE_RENAME(name)                                                                         \
    void probe_##name(LauncherModel* m, int player, const char* text) {                            \
        name(m, player, text ? unescape_line_feeds(text).c_str() : nullptr);                       \
    }
PROBE_RENAME(launcher_binds_rename_psx_gamepad)
PROBE_RENAME(launcher_binds_rename_snes_gamepad)
PROBE_RENAME(launcher_binds_rename_n64_gamepad)
#undef PROBE_RENAME

// The MSU-1 target of a path, or "(none)" when it does not fit.
const char* probe_msu1_target(const char* path) {
    // Static so that the returned text remains readable after the return; invoke copies it before
    // another call can change it.
    static char text[kMsu1TargetBytes];
    return lm_msu1_target_path(path, text, sizeof(text)) ? text : "(none)";
}

// The script name is the function's own name, and entry deduces how to call it. A function with a
// parameter that convert cannot make is refused by the compiler here.
#define CALL(fn)                                                                                   \
    { #fn, entry(fn) }
// Keeps the operation's own name for scripts while a wrapper from this file is what runs. It is
// meant for signatures or argument texts that the plain conversion cannot handle.
#define CALL_AS(name, fn)                                                                          \
    { #name, entry(fn) }
// Built on first use and then kept. Adding an operation takes one CALL line, or a wrapper and
// CALL_AS if it fills a buffer. The map keeps the first entry of a repeated key, so a second line
// with the same name would have no effect.
const std::map<std::string, CallEntry>& calls() {
    static const std::map<std::string, CallEntry> table{
        // Model state and image (Launcher model I).
        CALL(launcher_model_set_view), CALL(launcher_model_open_config),
        CALL(launcher_model_set_rom), CALL(launcher_model_effective_rom_path),
        CALL(launcher_model_can_restore_defaults), CALL(launcher_model_restore_defaults),
        // Disc sets.
        CALL(launcher_model_disc_count), CALL(launcher_model_disc_selected),
        CALL(launcher_model_disc_number), CALL(launcher_model_disc_label),
        CALL(launcher_model_disc_path), CALL(launcher_model_disc_suggested_name),
        CALL(launcher_model_disc_ready), CALL(launcher_model_discs_ready_count),
        CALL(launcher_model_select_disc), CALL(launcher_model_set_disc_path),
        CALL(launcher_model_autofill_sibling_discs),
        // Options.
        CALL(launcher_model_cycle_scale), CALL(launcher_model_set_scale),
        CALL(launcher_model_cycle_fullscreen), CALL(launcher_model_set_fullscreen),
        CALL(launcher_model_toggle_fullscreen), CALL(launcher_model_fullscreen_label),
        CALL(launcher_model_toggle_filter), CALL(launcher_model_cycle_scaling_filter),
        CALL(launcher_model_scaling_filter_label), CALL(launcher_model_toggle_affine_filter),
        CALL(launcher_model_toggle_frame_blend), CALL(launcher_model_set_run_ahead),
        CALL(launcher_model_toggle_widescreen), CALL(launcher_model_toggle_adaptive_view),
        CALL(launcher_model_cycle_view_mode), CALL(launcher_model_view_mode_label),
        CALL(launcher_model_cycle_aspect), CALL(launcher_model_aspect_label),
        CALL(launcher_model_aspect_offered), CALL(launcher_model_cycle_display_layout),
        CALL(launcher_model_display_layout_label), CALL(launcher_model_ws_cells_delta),
        CALL(launcher_model_ws_cells_label), CALL(launcher_model_cycle_freq),
        CALL(launcher_model_volume_delta), CALL(launcher_model_cycle_window_size),
        CALL(launcher_model_window_size_label), CALL(launcher_model_renderer_count),
        CALL(launcher_model_renderer_offered), CALL(launcher_model_toggle_renderer),
        CALL(launcher_model_set_renderer), CALL(launcher_model_set_renderer_id),
        CALL(launcher_model_renderer_id), CALL(launcher_model_renderer_note),
        CALL(launcher_model_renderer_label_at), CALL(launcher_model_renderer_label),
        CALL(launcher_model_render_pipeline_offered),
        CALL(launcher_model_render_pipeline_children_enabled),
        CALL(launcher_model_cycle_supersampling), CALL(launcher_model_supersampling_label),
        CALL(launcher_model_internal_resolution_offered),
        CALL(launcher_model_internal_resolution_count),
        CALL(launcher_model_internal_resolution_label_at),
        CALL(launcher_model_internal_resolution_index),
        CALL(launcher_model_internal_resolution_label),
        CALL(launcher_model_set_internal_resolution), CALL(launcher_model_internal_resolution_note),
        CALL(launcher_model_cycle_aa), CALL(launcher_model_aa_label),
        CALL(launcher_model_toggle_texture_filter), CALL(launcher_model_texture_filter_label),
        CALL(launcher_model_cycle_fmv_filter), CALL(launcher_model_fmv_filter_label),
        CALL(launcher_model_set_shader_path), CALL(launcher_model_clear_shader_path),
        CALL(launcher_model_cycle_screen_kind), CALL(launcher_model_screen_kind_count),
        CALL(launcher_model_screen_kind_name), CALL(launcher_model_set_screen_kind),
        CALL(launcher_model_screen_kind_label), CALL(launcher_model_toggle_scanlines),
        CALL(launcher_model_set_scanline_strength_pct), CALL(launcher_model_scanline_strength_pct),
        CALL(launcher_model_toggle_frame_interp), CALL(launcher_model_cycle_interp_fps),
        CALL(launcher_model_interp_fps_label), CALL(launcher_model_toggle_spu_hq),
        CALL(launcher_model_toggle_rewind_enabled), CALL(launcher_model_cycle_rewind_depth),
        CALL(launcher_model_rewind_depth_label), CALL(launcher_model_cycle_rewind_interval),
        CALL(launcher_model_rewind_interval_label), CALL(launcher_model_cycle_vsync),
        CALL(launcher_model_set_vsync), CALL(launcher_model_toggle_vsync),
        CALL(launcher_model_vsync_label), CALL(launcher_model_vsync_forced_off_by),
        CALL(launcher_model_toggle_skip_fmv), CALL(launcher_model_toggle_turbo_loads),
        CALL(launcher_model_cycle_language), CALL(launcher_model_language_label),
        CALL(launcher_model_cycle_deadzone_pct), CALL(launcher_model_deadzone_pct_label),
        // BIOS status and sidecars.
        CALL(launcher_model_refresh_bios_status), CALL(launcher_model_bios_applies),
        CALL(launcher_model_bios_missing), CALL(launcher_model_set_bios_path),
        CALL(lm_persist_setup_sidecars),
        // Jobs.
        CALL(launcher_model_start_prepare_disc), CALL(launcher_model_start_rebuild),
        CALL(launcher_model_begin_rebuild_locked), CALL(launcher_model_request_pgo_optimize),
        CALL(launcher_model_pgo_confirm_cancel), CALL(launcher_model_pgo_confirm_accept),
        CALL(launcher_model_request_fmv_timing_optimize),
        CALL(launcher_model_fmv_timing_confirm_cancel),
        CALL(launcher_model_fmv_timing_confirm_accept), CALL(launcher_model_begin_bios_prepare),
        CALL(launcher_model_can_advance_toolchain), CALL(launcher_model_skip_toolchain_update),
        CALL(launcher_model_start_ensure_toolchain), CALL(launcher_model_import_mod_resource),
        CALL(launcher_model_start_pending_mod_import), CALL(launcher_model_poll_prepare_disc),
        CALL(lm_bios_revert_uncommitted),
        // Setup and BIOS confirmation.
        CALL(launcher_model_request_bios_path), CALL(launcher_model_bios_confirm_accept),
        CALL(launcher_model_bios_confirm_cancel), CALL(lm_bios_kick_generate),
        CALL(launcher_model_bios_blocks_play), CALL(launcher_model_bios_play_prompt),
        CALL(launcher_model_bios_play_use_openbios), CALL(launcher_model_bios_play_generate),
        CALL(launcher_model_bios_play_cancel), CALL(launcher_model_setup_media_confirm_only),
        CALL(launcher_model_setup_needs_bios_regen), CALL(launcher_model_bios_prepare_available),
        CALL(launcher_model_bios_prepare_title), CALL(launcher_model_bios_prepare_note),
        CALL(launcher_model_bios_prepare_button), CALL(launcher_model_setup_bios_regen_blocker),
        CALL(launcher_model_can_start_bios_regen), CALL(launcher_model_setup_start_bios_regen),
        CALL(launcher_model_can_finish_setup), CALL(launcher_model_finish_setup),
        CALL(launcher_model_can_open_mods), CALL(launcher_model_can_launch),
        CALL(launcher_model_netplay_disc_ok),
        // Memory cards and player inputs.
        CALL(lm_inspect_memcard), CALL(launcher_model_memcard_blocks_used),
        CALL(launcher_model_set_memcard_path), CALL(launcher_model_toggle_memcard),
        CALL(launcher_model_new_memcard), CALL(launcher_model_multitap_available),
        CALL(launcher_model_multitap_enabled), CALL(launcher_model_toggle_multitap),
        CALL(launcher_model_visible_player_count), CALL(launcher_model_multitap_analog_available),
        CALL(launcher_model_multitap_analog_enabled), CALL(launcher_model_toggle_multitap_analog),
        CALL(launcher_model_virtual_stylus_available), CALL(launcher_model_virtual_stylus_enabled),
        CALL(launcher_model_toggle_virtual_stylus), CALL(launcher_model_cycle_player_src),
        CALL(launcher_model_set_source), CALL(launcher_model_set_pad_mode),
        CALL(launcher_model_active_button_count), CALL(launcher_model_deadzone_delta),
        CALL(launcher_model_set_deadzone), CALL(launcher_model_set_mouse_source),
        CALL(launcher_model_set_mouse_sensitivity), CALL(launcher_model_toggle_mouse_invert_x),
        CALL(launcher_model_toggle_mouse_invert_y), CALL(launcher_model_set_mouse_bind),
        CALL(launcher_model_set_gyro_sensitivity), CALL(launcher_model_request_skip_toggle),
        CALL(launcher_model_skip_confirm), CALL(launcher_model_skip_cancel),
        CALL(launcher_model_begin_capture), CALL(launcher_model_begin_capture_slot),
        CALL(launcher_model_begin_pad_capture), CALL(launcher_model_begin_map_all),
        CALL(launcher_model_map_all_advance), CALL(launcher_model_begin_assist_capture),
        CALL(launcher_model_set_captured_key), CALL(launcher_model_set_captured_pad),
        CALL(launcher_model_assist_pad_button_capture_binding), CALL(launcher_model_cancel_capture),
        CALL(launcher_model_begin_hk_capture), CALL(launcher_model_cancel_hk_capture),
        CALL(launcher_model_begin_camera_capture), CALL(launcher_model_cancel_camera_capture),
        CALL(launcher_model_reset_player_bindings), CALL(launcher_model_reset_assist_bindings),
        // Labels, relay texts, launcher texts and the card formatter (no model).
        CALL(launcher_model_scale_label), CALL(launcher_model_freq_label),
        CALL(launcher_model_player_src_label), CALL(launcher_button_name),
        CALL(launcher_hotkey_name), CALL(launcher_view_name), CALL(launcher_model_relay_error_text),
        CALL(launcher_i18n_set_language), CALL(launcher_i18n_language), CALL(launcher_i18n_text),
        CALL(launcher_i18n_pair), CALL(recompui_memcard_format_file),
        // Bindings with the model (players 1..8).
        CALL(launcher_binds_load), CALL(reload_player_display), CALL(launcher_binds_refresh),
        CALL(launcher_binds_set_button_slot), CALL(launcher_binds_set_button),
        CALL(launcher_binds_save_psx_keyboard), CALL(launcher_binds_set_pad_button),
        CALL(launcher_binds_reset_player), CALL(launcher_binds_apply_psx_pad_profile),
        CALL(launcher_binds_save_psx_gamepad),
        CALL_AS(launcher_binds_rename_psx_gamepad, probe_launcher_binds_rename_psx_gamepad),
        CALL(launcher_binds_delete_psx_gamepad), CALL(launcher_binds_hydrate_psx_pad_names),
        CALL(psx_guid_claimed_by_other), CALL(launcher_binds_set_hotkey),
        // Bindings without a model.
        CALL(launcher_binds_psx_known_count), CALL(launcher_binds_psx_name_is_custom),
        CALL(launcher_ini_kv_write), CALL(psx_kb_name_to_scancode), CALL(rui_psx_binds_init),
        CALL(rui_psx_binds_get), CALL(rui_psx_binds_set), CALL(rui_psx_binds_get_slot),
        CALL(rui_psx_binds_set_slot), CALL(rui_psx_binds_save), CALL(rui_psx_binds_reset),
        CALL(rui_psx_pad_binds_init), CALL(rui_psx_pad_binds_set), CALL(rui_psx_pad_binds_reset),
        CALL(rui_psx_pad_binds_remember), CALL(rui_psx_pad_binds_save_profile),
        CALL(rui_psx_pad_binds_rename), CALL(rui_psx_pad_binds_delete),
        CALL(rui_psx_pad_binds_known_count), CALL(rui_psx_pad_binds_name_is_custom),
        CALL(rui_psx_pad_binds_deadzone), CALL_AS(rui_psx_pad_binds_label, probe_pad_label),
        CALL_AS(rui_psx_pad_binds_name, probe_pad_name),
        CALL_AS(rui_psx_pad_binds_known_at, probe_pad_known_at),
        // The launcher's gamepads.
        CALL(launcher_input_gamepad_button_mask), CALL(launcher_input_gamepad_at_rest),
        CALL(launcher_input_shutdown),
        // Other consoles' media and ROM patches, and the patchers' path helpers (no model).
        CALL(launcher_model_set_tpak_rom), CALL(launcher_model_set_tpak_save),
        CALL(launcher_model_clear_tpak), CALL(launcher_model_tpak_enabled),
        CALL(launcher_model_toggle_tpak), CALL(launcher_model_set_audio_device),
        CALL(launcher_model_audio_device_label), CALL(lm_copy_file),
        CALL(launcher_model_import_sram), CALL(launcher_model_clear_sram),
        CALL(launcher_model_toggle_msu1), CALL(launcher_model_set_msu1_dir),
        CALL(launcher_model_apply_msu1_patch), CALL(launcher_model_skip_msu1_patch),
        CALL(launcher_model_set_solar_zip), CALL(launcher_model_set_solar_country),
        CALL(launcher_model_set_solar_source), CALL(launcher_model_set_solar_manual_step),
        CALL(launcher_model_set_solar_full_sun), CALL(launcher_model_toggle_integer_scale),
        CALL(launcher_model_toggle_hdpack), CALL(launcher_model_set_hdpack_dir),
        CALL(launcher_model_toggle_zapper_mouse), CALL(launcher_model_toggle_zapper_crosshair),
        CALL(launcher_model_password_reload), CALL(launcher_model_password_commit),
        CALL(launcher_model_set_rom_patch), CALL(launcher_model_clear_rom_patch),
        CALL(launcher_model_toggle_rom_patch), CALL(launcher_model_prepare_rom_patch),
        CALL(lm_path_extension), CALL_AS(lm_msu1_target_path, probe_msu1_target),
        // Other consoles' binding entry points.
        CALL(launcher_binds_set_field), CALL(launcher_binds_set_camera),
        CALL(launcher_binds_reset_camera), CALL(launcher_binds_refresh_camera),
        CALL(launcher_binds_snes_profile_exists), CALL(launcher_binds_apply_snes_pad_profile),
        CALL(launcher_binds_save_snes_gamepad),
        CALL_AS(launcher_binds_rename_snes_gamepad, probe_launcher_binds_rename_snes_gamepad),
        CALL(launcher_binds_delete_snes_gamepad), CALL(launcher_binds_save_n64_gamepad),
        CALL_AS(launcher_binds_rename_n64_gamepad, probe_launcher_binds_rename_n64_gamepad),
        CALL(launcher_binds_delete_n64_gamepad), CALL(launcher_binds_set_zapper),
        CALL_AS(launcher_binds_hydrate_snes_pad_names, probe_hydrate_snes)};
    return table;
}
#undef CALL
#undef CALL_AS

// ---- Script ----

// One line into words: blanks separate, double quotes keep blanks; a quoted word is never null.
std::vector<Arg> split_line(const std::string& line) {
    // Example: the line call f "a b" - gives four words: call, f, a b and a null argument. The
    // caller keeps the words; parameter texts later point into copies of them.
    std::vector<Arg> words;
    size_t i = 0;
    while (i < line.size()) {
        // Skipping blanks first means that runs of blanks do not make empty words. An empty
        // argument has to be written as a pair of quotes.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size()) break;
        Arg a;
        // A quote counts only at the start of a word; within a word it is an ordinary character.
        // There is no escape, so a quoted word cannot contain a double quote.
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            // With the closing quote missing, close is npos, which substr takes as up to the end
            // of the line: the rest of the line becomes the word.
            a.text = line.substr(i + 1, close == std::string::npos ? close : close - i - 1);
            i = close == std::string::npos ? line.size() : close + 1;
        } else {
            const size_t end = line.find_first_of(" \t", i);
            a.text = line.substr(i, end == std::string::npos ? end : end - i);
            // Tested only in the unquoted branch, so "-" in quotes is the text of one dash.
            a.null = a.text == "-";
            i = end == std::string::npos ? line.size() : end;
        }
        words.push_back(a);
    }
    return words;
}

void emit_label(const char* label, void*) {
    // Handed to launcher_model_each_cycle_label as its callback and prints one line for each label
    // it is given. The second parameter is the user pointer, which run_call passes as null.
    std::printf("label %s\n", label);
}

// Needs at least two words, which run_line checks before the call. Errors are printed and the
// script goes on; nothing is returned to the caller.
void run_call(LauncherModel* m, const std::vector<Arg>& w) {
    const std::string& name = w[1].text;
    std::vector<Arg> args(w.begin() + 2, w.end());
    // Handled apart from the table because its arguments are operations, not values. The two words
    // name entries of the table, whose typed pointers are then passed on.
    if (name == "launcher_model_each_cycle_label") {
        // A wrong number of arguments is turned into a failed lookup, so one message covers it and
        // unknown names.
        const auto cycle = args.size() == 2 ? calls().find(args[0].text) : calls().end();
        const auto label = args.size() == 2 ? calls().find(args[1].text) : calls().end();
        if (cycle == calls().end() || label == calls().end()) {
            std::printf("%s: needs a cycle and a label operation\n", name.c_str());
            return;
        }
        // The call is evaluated as an argument of printf, so the label lines from the callback
        // come out before this line with the returned number.
        std::printf("%s -> %d\n", name.c_str(),
                    launcher_model_each_cycle_label(m, cycle->second.cycle, label->second.label,
                                                    emit_label, nullptr));
        return;
    }
    // Gamepad queries see the pads' latest state, as in the launcher's frame loop.
    if (name.rfind("launcher_input_", 0) == 0) binds_probe_pump();
    const auto it = calls().find(name);
    std::string out;
    // An unlisted name and a wrong number of arguments give the same message. The call itself
    // takes place in this condition, after the name has been found.
    if (it == calls().end() || !it->second.call(m, args, out)) {
        std::printf("%s: unknown operation or wrong arguments\n", name.c_str());
        return;
    }
    // The result arrives as decimal text, and a set of button bits is easier to read in
    // hexadecimal. A mask of 4096 prints as 00001000.
    if (name == "launcher_input_gamepad_button_mask")
        std::printf("%s -> %08X\n", name.c_str(),
                    static_cast<unsigned>(std::strtoul(out.c_str(), nullptr, 10)));
    else if (out == "done")
        std::printf("%s done\n", name.c_str());
    else
        std::printf("%s -> %s\n", name.c_str(), out.c_str());
}

// Reduces the words to their texts for the binding commands. The null mark is lost on the way, so
// a bare "-" reaches them as a dash.
std::vector<std::string> texts(const std::vector<Arg>& words) {
    std::vector<std::string> out;
    for (const Arg& a : words)
        out.push_back(a.text);
    return out;
}

// Waits by polling, since launcher_model_poll_prepare_disc has to be called for the model to take
// up a job's progress; sleeping alone would leave its fields unchanged. True as soon as the
// condition holds, false once the time is over.
template <typename Done> bool poll_until(LauncherModel* m, int ms, Done done) {
    // The steady clock is used so that a change of the system time neither shortens nor lengthens
    // the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the clock. A state already reached returns true even with a
    // wait of 0 ms, and one reached by the last poll still counts although the time has run out in
    // the meantime.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        launcher_model_poll_prepare_disc(m);
    }
    return true;
}

// Runs one script line. The conditions include the number of words, so a known command with too
// few or too many words, such as set with no value, falls through to the binding commands and ends
// as an unknown script command if they do not take it.
void run_line(LauncherModel* m, const std::string& line) {
    const std::vector<Arg> w = split_line(line);
    if (w.empty()) return;
    const std::string& cmd = w[0].text;
    if (cmd == "call" && w.size() >= 2) {
        run_call(m, w);
    } else if (cmd == "print") {
        // Each field gets its own line, and one that is unknown does not keep the rest from being
        // printed.
        for (size_t i = 1; i < w.size(); ++i) {
            std::string out;
            if (field_io(*m, w[i].text, &out, nullptr))
                std::printf("%s=%s\n", w[i].text.c_str(), out.c_str());
            else
                std::printf("%s: unknown field\n", w[i].text.c_str());
        }
    } else if (cmd == "set" && w.size() == 3) {
        if (!field_io(*m, w[1].text, nullptr, &w[2].text))
            std::printf("%s: unknown field\n", w[1].text.c_str());
    } else if (cmd == "poll") {
        launcher_model_poll_prepare_disc(m);
    } else if (cmd == "wait-job") {
        // A time that is not a number reads as 0, which makes the wait a single test of the
        // condition.
        const int ms = w.size() > 1 ? std::atoi(w[1].text.c_str()) : kDefaultWaitMs;
        if (!poll_until(m, ms, [m] { return m->job_running == 0; }))
            std::printf("wait-job timeout\n");
    } else if (cmd == "wait-status" && w.size() >= 2) {
        const int ms = w.size() > 2 ? std::atoi(w[2].text.c_str()) : kDefaultWaitMs;
        const std::string want = w[1].text;
        // The whole status text has to match. The comparison is with std::string, so the
        // characters count and not the address of the model's buffer.
        if (!poll_until(m, ms, [m, &want] { return want == m->job_status; }))
            std::printf("wait-status timeout\n");
    } else if (cmd == "release") {
        // The count is raised under the lock so that a fake between its test and its sleep cannot
        // miss the change. All waiters are woken, but the count lets only one of them through for
        // each release.
        std::lock_guard<std::mutex> hold(g_hold_lock);
        ++g_releases;
        g_hold_changed.notify_all();
    } else if (!binds_probe_run(m, texts(w))) {
        std::printf("unknown script command: %s\n", cmd.c_str());
    }
    // Flushed after each line, so that a program feeding the script through a pipe sees the answer
    // before it sends the next command, and lines on standard error keep their place among the
    // output.
    std::fflush(stdout);
}

// Reads NAME=ok, NAME=fail, or either with a colon and a text. A repeated name replaces the
// earlier answer.
bool parse_fake(const std::string& value) {
    const size_t eq = value.find('=');
    if (eq == std::string::npos) return false;
    const std::string name = value.substr(0, eq);
    const std::string result = value.substr(eq + 1);
    Fake fake;
    // Only the start of the result is compared, which leaves room for the colon and text after it.
    // Anything that starts with neither word is refused.
    fake.ok = result.rfind("ok", 0) == 0;
    if (!fake.ok && result.rfind("fail", 0) != 0) return false;
    // The first colon ends the result word and later ones belong to the text: "ok:C:/out" gives
    // C:/out.
    const size_t colon = result.find(':');
    if (colon != std::string::npos) fake.text = result.substr(colon + 1);
    // A name outside this list is refused, so a misspelt fake is reported as a bad option and does
    // not silently leave the callback uninstalled. A new fake needs its name here and its line in
    // model_probe_apply.
    static const char* const kNames[] = {"generate",         "disc_prepare",        "rebuild",
                                         "pgo_optimize",     "fmv_timing_optimize", "bios_prepare",
                                         "toolchain_ensure", "toolchain_ready",     "import"};
    for (const char* known : kNames)
        if (name == known) {
            g_opts.fakes[name] = fake;
            return true;
        }
    return false;
}

// Only the first two commas separate, so the path may contain more: "2,Disc 2,/roms/a,b.cue" gives
// number 2, the label Disc 2 and the path /roms/a,b.cue.
bool parse_disc_slot(const std::string& value) {
    const size_t a = value.find(',');
    // Without a first comma the second is not searched for, and npos is carried over so that the
    // one test below covers both.
    const size_t b = a == std::string::npos ? a : value.find(',', a + 1);
    if (b == std::string::npos || g_opts.discs.size() >= kMaxDiscSlots) return false;
    RecompLauncherCDisc slot{};
    slot.number = std::atoi(value.substr(0, a).c_str());
    g_opts.discs.push_back(slot);
    // Label and path are pushed together right after the slot, which keeps the pairing by index
    // described at disc_texts. Nothing is pushed for a refused value.
    g_opts.disc_texts.push_back(value.substr(a + 1, b - a - 1));
    g_opts.disc_texts.push_back(value.substr(b + 1));
    return true;
}

bool parse_feature(const std::string& value) {
    std::vector<std::string> parts;
    std::stringstream in(value);
    // getline gives no part after a trailing comma, so "a,b,1," has three parts and is refused,
    // while an empty part in the middle is kept. Ids and names cannot contain a comma.
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    if (parts.size() != 4) return false;
    g_opts.features.push_back({parts[0], parts[1],
                               static_cast<uint32_t>(std::atoi(parts[2].c_str())),
                               static_cast<uint32_t>(std::atoi(parts[3].c_str()))});
    return true;
}

// The first equals sign ends the path, so a path that contains one cannot be given. A repeated
// path takes the later verdict.
bool parse_bios_verdict(const std::string& value) {
    const size_t eq = value.find('=');
    if (eq == std::string::npos) return false;
    const std::string rest = value.substr(eq + 1);
    const size_t colon = rest.find(':');
    // The first colon ends the kind and the rest is the message: "refuse:Wrong size: 3" gives
    // refuse and Wrong size: 3. Without a colon, substr up to npos takes the whole rest as the
    // kind.
    BiosVerdict v{rest.substr(0, colon), colon == std::string::npos ? "" : rest.substr(colon + 1)};
    // These words are compared literally by fill_bios_verdict. A kind added here without a branch
    // there would come out as recognised with no other flag set.
    static const char* const kKinds[] = {"usable", "prepare",   "usable+prepare",
                                         "refuse", "notneeded", "fail"};
    for (const char* kind : kKinds)
        if (v.kind == kind) {
            g_opts.bios_verdicts[value.substr(0, eq)] = v;
            return true;
        }
    return false;
}

// The game description's fields --game reaches: flags and numbers by pointer to member.
const std::map<std::string, int32_t RecompLauncherCGameInfo::*>& game_ints() {
    // Each name is made from its member, and the shared type int32_t lets one map of member
    // pointers serve them all. The unsigned aspect mask does not fit that type and is handled by
    // name in model_probe_option and model_probe_apply.
    static const std::map<std::string, int32_t RecompLauncherCGameInfo::*> table{
#define GI(name) {#name, &RecompLauncherCGameInfo::name}
        GI(offer_widescreen),
        GI(player_count),
        GI(pad_mode_per_player),
        GI(pad_mode_free),
        GI(default_pad_mode),
        GI(offer_window_size),
        GI(offer_renderer),
        GI(offer_internal_resolution),
        GI(offer_antialiasing),
        GI(offer_texture_filter),
        GI(offer_screen_kind),
        GI(offer_frame_interpolation),
        GI(offer_audio_quality),
        GI(offer_skip_fmv),
        GI(offer_turbo_loads),
        GI(bios_selectable),
        GI(offer_deadzone_steps),
        GI(offer_mouse),
        GI(offer_adaptive_view),
        GI(setup_required),
        GI(offer_gyro),
        GI(offer_scaling_filter),
        GI(offer_affine_filter),
        GI(generate_offered),
        GI(rebuild_after_prepare),
        GI(relaunch_after_build),
        GI(setup_generates),
        GI(toolchain_offered),
        GI(offer_rewind),
        GI(offer_vsync),
        GI(setup_offered),
        GI(bindings_file_owner),
        GI(shortcut_count),
        GI(offer_nickname),
        GI(offer_shader),
        GI(offer_fmv_filter),
        GI(ff_speed_min),
        GI(ff_speed_max),
        GI(offer_rom_patch),
        GI(offer_virtual_stylus),
        GI(offer_frame_blend),
        GI(offer_run_ahead),
        GI(offer_scanlines),
        GI(bios_change_needs_generate),
        GI(offer_render_pipeline),
        GI(direct_shortcut),
        GI(ff_speed_scale),
        GI(disc_locked),
        GI(quick_controls),
        GI(hide_linear_filter),
        GI(offer_vrr),
        GI(offer_smooth_motion),
        GI(offer_msu1),
        GI(offer_transfer_pak),
        GI(pak_port_count),
        GI(password_save_size),
        GI(password_offset),
        GI(offer_solar_sensor),
        GI(offer_integer_scale),
        GI(offer_hd_pack),
        GI(offer_light_gun)
#undef GI
    };
    return table;
}

const std::map<std::string, const char * RecompLauncherCGameInfo::*>& game_texts() {
    // The members are plain pointers, so setting one needs a string that stays alive;
    // model_probe_apply keeps those in g_game_texts.
    static const std::map<std::string, const char * RecompLauncherCGameInfo::*> table{
#define GT(name) {#name, &RecompLauncherCGameInfo::name}
        GT(title),
        GT(region_label),
        GT(media_word),
        GT(disc_prepare_title),
        GT(disc_prepare_note),
        GT(rom_sidecar_name),
        GT(generate_title),
        GT(generate_busy_text),
        GT(generate_done_text),
        GT(rebuild_busy_text),
        GT(rebuild_exit_text),
        GT(pgo_busy_text),
        GT(pgo_exit_text),
        GT(fmv_timing_busy_text),
        GT(fmv_timing_exit_text),
        GT(bios_prepare_title),
        GT(bios_prepare_note),
        GT(bios_prepare_button),
        GT(bios_prepare_busy_text),
        GT(bios_prepare_done_text),
        GT(renderer_note),
        GT(msu1_patch_path),
        GT(sram_path),
        GT(password_text_path),
        GT(password_save_path),
        GT(keybinds_path),
        GT(artwork_dir)
#undef GT
    };
    return table;
}

// The printer of --print-events.
void print_event(const SDL_Event* e) {
    // Prints the events that matter to input tests and returns for the rest without output or
    // flush. Key and button events share a branch for both directions, and the type then chooses
    // between the down and up words.
    switch (e->type) {
    case SDL_MOUSEMOTION:
        std::printf("event mouse-motion x=%d y=%d\n", e->motion.x, e->motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
        std::printf("event mouse-down button=%d clicks=%d x=%d y=%d\n", e->button.button,
                    e->button.clicks, e->button.x, e->button.y);
        break;
    case SDL_MOUSEBUTTONUP:
        std::printf("event mouse-up button=%d x=%d y=%d\n", e->button.button, e->button.x,
                    e->button.y);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        std::printf("event %s key=%d scancode=%d\n", e->type == SDL_KEYDOWN ? "key-down" : "key-up",
                    e->key.keysym.sym, e->key.keysym.scancode);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        std::printf("event %s which=%d button=%d\n",
                    e->type == SDL_CONTROLLERBUTTONDOWN ? "pad-down" : "pad-up", e->cbutton.which,
                    e->cbutton.button);
        break;
    case SDL_CONTROLLERAXISMOTION:
        std::printf("event pad-axis which=%d axis=%d value=%d\n", e->caxis.which, e->caxis.axis,
                    e->caxis.value);
        break;
    case SDL_TEXTINPUT:
        std::printf("event text %s\n", e->text.text);
        break;
    default:
        return;
    }
    // Flushed for each event so that the lines are already out if the run is ended from outside.
    std::fflush(stdout);
}

// A copy of the model taken by model_probe_remember, so its fields can still be printed after the
// run. Null until a copy has been made.
std::unique_ptr<LauncherModel> g_last_model;
// Owns the texts of --game options. The game description points into these strings, so nothing may
// be added once the pointers have been taken.
std::vector<std::string> g_game_texts;

} // namespace

// Takes the options that have no value. False means that the argument is not one of them, not that
// it is wrong.
bool model_probe_flag(const std::string& arg) {
    if (arg == "--hold")
        g_opts.hold = true;
    else if (arg == "--bios-with-image")
        g_opts.bios_with_image = true;
    else if (arg == "--memcard-inspect")
        g_opts.memcard_inspect = true;
    else if (arg == "--persist")
        g_opts.persist = true;
    else if (arg == "--print-events")
        g_opts.print_events = true;
    else if (arg == "--sdl")
        g_opts.sdl = true;
    else
        return false;
    return true;
}

// Takes the options with a value: 1 when stored, -1 when the option is known but its value is bad,
// 0 when the option belongs to someone else. Nothing is applied yet; model_probe_apply does that
// once parsing is over.
int model_probe_option(const std::string& arg, const std::string& value) {
    if (arg == "--game") {
        const size_t eq = value.find('=');
        if (eq == std::string::npos) return -1;
        const std::string name = value.substr(0, eq);
        // Names are checked here, while the bad option can still be reported. model_probe_apply
        // relies on this and has no error path of its own.
        if (!game_ints().count(name) && !game_texts().count(name) && name != kAspectMask) return -1;
        // Kept in the order given. When a field appears twice, both are applied in turn and the
        // later value stays. The value may contain further equals signs, as only the first one
        // splits.
        g_opts.game_fields.emplace_back(name, value.substr(eq + 1));
        return 1;
    }
    if (arg == "--disc-slot") return parse_disc_slot(value) ? 1 : -1;
    if (arg == "--fake") return parse_fake(value) ? 1 : -1;
    if (arg == "--fake-delay") {
        char* end = nullptr;
        const long ms = std::strtol(value.c_str(), &end, 10);
        // The empty value needs its own test, since strtol then stops at the terminator just as it
        // does after a full number. "50ms" fails because the end is not reached, and a number too
        // large for long comes back as the largest long and fails the upper limit.
        if (value.empty() || *end || ms < 0 || ms > kFakeDelayMaxMs) return -1;
        g_opts.fake_delay_ms = static_cast<int>(ms);
        return 1;
    }
    if (arg == "--bios-verdict") return parse_bios_verdict(value) ? 1 : -1;
    if (arg == "--feature") return parse_feature(value) ? 1 : -1;
    if (arg == "--print-model") {
        // Stored without a check. An unknown field is reported when model_probe_after_run tries to
        // print it.
        g_opts.print_model.push_back(value);
        return 1;
    }
    return 0;
}

// Copies the parsed options into the game description. Call it once, after the last option: it
// stores pointers into g_opts and g_game_texts, and further options or a second call could move
// the strings behind them.
void model_probe_apply(RecompLauncherCGameInfo& info) {
    // First of two passes. Numbers are written directly, but texts are only collected, because
    // each push_back may move the strings already stored and so change the addresses that c_str
    // gives.
    for (const auto& [name, value] : g_opts.game_fields) {
        if (name == kAspectMask) {
            // Read with base 0 like the other numbers, so a mask can be written in hexadecimal:
            // 0x5 sets bits 0 and 2.
            info.aspect_mask = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
            continue;
        }
        const auto number = game_ints().find(name);
        if (number != game_ints().end()) {
            info.*(number->second) = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 0));
            continue;
        }
        if (game_texts().count(name)) g_game_texts.push_back(value);
    }
    // Second pass, with g_game_texts now complete. The counter moves on for text fields only, in
    // the same order as the first pass pushed them, so with title, player_count and region_label
    // given, title takes entry 0 and region_label entry 1.
    size_t text = 0;
    for (const auto& [name, value] : g_opts.game_fields) {
        const auto field = game_texts().find(name);
        if (field != game_texts().end()) info.*(field->second) = g_game_texts[text++].c_str();
    }
    // The disc texts no longer grow at this point, so their pointers can be taken.
    for (size_t i = 0; i < g_opts.discs.size(); ++i) {
        const std::string& label = g_opts.disc_texts[i * 2];
        // An empty label becomes null, so that the slot counts as having none. An empty path stays
        // an empty text.
        g_opts.discs[i].label = label.empty() ? nullptr : label.c_str();
        g_opts.discs[i].default_path = g_opts.disc_texts[i * 2 + 1].c_str();
    }
    // Without any --disc-slot the description keeps the disc list it came with.
    if (!g_opts.discs.empty()) {
        info.discs = g_opts.discs.data();
        info.disc_count = static_cast<int32_t>(g_opts.discs.size());
    }
    // Each callback is installed only if its fake was asked for. A feature that depends on a
    // callback being present can therefore be tested with and without it, and callbacks set
    // earlier by others remain.
    const auto has = [](const char* name) { return g_opts.fakes.count(name) > 0; };
    if (has("generate")) info.generate = fake_generate;
    if (has("disc_prepare")) info.disc_prepare = fake_disc_prepare;
    if (has("rebuild")) info.rebuild = fake_rebuild;
    if (has("pgo_optimize")) info.pgo_optimize = fake_pgo;
    if (has("fmv_timing_optimize")) info.fmv_timing_optimize = fake_fmv_timing;
    if (has("bios_prepare")) info.bios_prepare = fake_bios_prepare;
    if (has("toolchain_ensure")) info.toolchain_ensure = fake_toolchain_ensure;
    if (has("toolchain_ready")) info.toolchain_ready = fake_toolchain_ready;
    // Either option needs a provider: features to be listed, or an import whose result is then
    // listed as one feature. Without both, the provider stays unattached to the description.
    if (has("import") || !g_opts.features.empty()) {
        // The provider's members are untyped pointers, so the compiler does not compare signatures
        // here. A change to a fake's parameters must be matched by hand with the type the launcher
        // casts the pointer back to.
        g_opts.provider.feature_count = reinterpret_cast<const void*>(fake_feature_count);
        g_opts.provider.feature_get = reinterpret_cast<const void*>(fake_feature_get);
        if (has("import"))
            g_opts.provider.import_resource = reinterpret_cast<const void*>(fake_import);
        info.mod_provider = &g_opts.provider;
    }
    // One of the two checks is installed, not both. Both read the same verdicts; the one with the
    // image also prints its arguments.
    if (!g_opts.bios_verdicts.empty()) {
        if (g_opts.bios_with_image)
            info.bios_verify_with_image =
                reinterpret_cast<const void*>(fake_bios_verify_with_image);
        else
            info.bios_verify = fill_bios_verdict;
    }
    if (g_opts.memcard_inspect) info.memcard_inspect = fake_memcard_inspect;
    if (g_opts.persist) {
        info.persist_setup = fake_persist;
        info.persist_setup_discs = fake_persist_discs;
    }
}

RecompLauncherCModProvider& model_probe_provider() {
    // Returns the very record that model_probe_apply fills, so callbacks added through this
    // reference end up in the same provider as the feature and import fakes.
    return g_opts.provider;
}

// Builds the model, runs the script against it and waits for a job still running. Returns 1 only
// when SDL or the script file cannot be opened; failed script lines and timeouts show in the
// output and not in the result.
int model_probe_run(const RecompLauncherCSettings& settings, const RecompLauncherCGameInfo& info,
                    const char* disc, const std::string& script) {
    // SDL_Init of SDL3 returns true on success. It has to come before the model and the script,
    // which may ask for gamepads.
    if (g_opts.sdl && !SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) {
        std::fprintf(stderr, "model: SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    // Set before the model is initialised and before the first script line, so that the binding
    // commands already know which files to work on.
    binds_probe_set_paths(info.config_ini_path, info.keybinds_path);
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), &settings, &info, disc);
    std::ifstream file;
    // An empty script name means that the commands come from standard input.
    if (!script.empty()) {
        file.open(script);
        if (!file) {
            std::fprintf(stderr, "launcher-probe: cannot read %s\n", script.c_str());
            return 1;
        }
    }
    std::istream& in = script.empty() ? std::cin : file;
    for (std::string line; std::getline(in, line);) {
        const size_t first = line.find_first_not_of(" \t\r");
        // The first character that is not blank decides, so an indented comment is skipped too. A
        // "#" further along in a line is part of the command.
        if (first == std::string::npos || line[first] == '#') continue;
        // Removes the carriage return of a file with Windows line ends, which would otherwise
        // stick to the last word. The line is not empty here, since one with only blanks was
        // skipped above, so back() is valid.
        if (line.back() == '\r') line.pop_back();
        run_line(model.get(), line.substr(first));
    }
    // A held job is let go so that the worker does not outlive the model half-way.
    {
        std::lock_guard<std::mutex> hold(g_hold_lock);
        g_opts.hold = false;
        // Switching hold off helps only fakes that have not reached their wait. One already
        // waiting looks at the count, so this is set to 1048576, more than any script's jobs will
        // use up.
        g_releases = 1 << 20;
        g_hold_changed.notify_all();
    }
    // Lets the worker finish before the model is destroyed at the return. The wait is limited to
    // the default time and its result is not looked at.
    poll_until(model.get(), kDefaultWaitMs, [&] { return model->job_running == 0; });
    return 0;
}

// Gives callers outside this file the same write access as the script's set command, with the same
// names and indices. False means an unknown field or a wrong index.
bool model_probe_set(LauncherModel* m, const std::string& field, const std::string& value) {
    return field_io(*m, field, nullptr, &value);
}

namespace {

// The model as the run leaves it, so that what the loop's end changed is printed too.
int remember_at_end(LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
    model_probe_remember(m);
    return kLauncherLoopContinue;
}

} // namespace

void model_probe_before_run() {
    // The event hook is set only on request, whereas the end hook below is set for each run.
    // Without --print-model the latter costs next to nothing, as model_probe_remember returns at
    // once.
    if (g_opts.print_events) launcher_backend_set_event_hook(print_event);
    launcher_backend_set_end_hook(remember_at_end);
}

void model_probe_remember(const LauncherModel* m) {
    // Without fields to print there is no need for a copy. Otherwise the first call allocates the
    // model and later calls overwrite it, so what is printed is the state at the latest call.
    if (g_opts.print_model.empty()) return;
    if (!g_last_model) g_last_model = std::make_unique<LauncherModel>();
    *g_last_model = *m;
}

// Prints the frame count and then the --print-model fields in the order given, read from the
// remembered copy because the run's own model may be gone by now.
void model_probe_after_run(int frames) {
    std::printf("frames=%d\n", frames);
    for (const std::string& field : g_opts.print_model) {
        std::string out;
        // screens_model_field translates the name before the lookup, but the output shows the name
        // as it was given. If no model was remembered, each field is reported as unknown.
        if (g_last_model && field_io(*g_last_model, screens_model_field(field), &out, nullptr))
            std::printf("%s=%s\n", field.c_str(), out.c_str());
        else
            std::printf("%s: unknown field\n", field.c_str());
    }
}
