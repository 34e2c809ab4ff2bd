/*
 * Prints the code-generation part of a game description to stdout and runs its callbacks when a
 * script names them. One function dumps the fields through three tables; the other matches a name,
 * turns the script's words into nullable C strings, calls the callback with local buffers and
 * prints what came back. A return of true means only that the name was recognised, since a
 * callback that is null is skipped without output. Nothing is kept here between calls; a rebuilt
 * program's path is handed on to the launcher session.
 */
#include "startup_fake_codegen.h"

#include "launcher/launcher_session.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t kMessageBytes = 256;
constexpr size_t kVersionBytes = 64;

// Prints presence instead of the address, which could differ from run to run and make the output
// impossible to compare.
const char* set_or_null(const void* callback) {
    return callback != nullptr ? "set" : "null";
}

// Passing null to printf's %s is undefined, so null prints as nothing; in the output a null text
// and an empty one look the same.
const char* text(const char* value) {
    return value != nullptr ? value : "";
}

// Every negative fraction prints as -1.00, so -0.25 and -1 give the same line. The user pointer is
// ignored, and the calls below pass null for it.
void progress(void*, float fraction, const char* note) {
    std::printf("progress %.2f %s\n", fraction < 0 ? -1.0 : static_cast<double>(fraction),
                text(note));
}

// "-" is null, "" the empty text.
const char* arg_or_null(const std::vector<std::string>& args, size_t i) {
    // An argument the script left out counts as null, just like "-", so callers need no length
    // check of their own.
    if (i >= args.size() || args[i] == "-") return nullptr;
    // The pointer returned for ordinary text belongs to the string in args, so it is valid only
    // while that vector is alive and unchanged.
    return args[i] == "\"\"" ? "" : args[i].c_str();
}

// The result line is printed every time, while a null or empty buffer leaves out its line.
void print_result(int result, const char* out, const char* err) {
    std::printf("result %d\n", result);
    if (out != nullptr && out[0] != '\0') std::printf("out %s\n", out);
    if (err != nullptr && err[0] != '\0') std::printf("err %s\n", err);
}

} // namespace

void fake_codegen_print_inputs(const RecompLauncherCGameInfo& info) {
    const struct {
        const char* name;
        int32_t value;
    } flags[] = {
        {"setup_offered", info.setup_offered},
        {"setup_required", info.setup_required},
        {"setup_generates", info.setup_generates},
        {"generate_offered", info.generate_offered},
        {"rebuild_after_prepare", info.rebuild_after_prepare},
        {"relaunch_after_build", info.relaunch_after_build},
        {"toolchain_offered", info.toolchain_offered},
        {"disc_count", info.disc_count},
    };
    for (const auto& f : flags)
        std::printf("in %s=%d\n", f.name, f.value);
    const struct {
        const char* name;
        const char* value;
    } texts[] = {
        {"disc_prepare_title", info.disc_prepare_title},
        {"disc_prepare_note", info.disc_prepare_note},
        {"generate_title", info.generate_title},
        {"generate_busy_text", info.generate_busy_text},
        {"generate_done_text", info.generate_done_text},
        {"rebuild_busy_text", info.rebuild_busy_text},
        {"rebuild_exit_text", info.rebuild_exit_text},
        {"pgo_busy_text", info.pgo_busy_text},
        {"pgo_exit_text", info.pgo_exit_text},
    };
    for (const auto& t : texts)
        std::printf("in %s=%s\n", t.name, text(t.value));
    // The callbacks have different signatures, so each is cast to a plain pointer to share one
    // table. The pointers are only compared with null, never called through this type.
    const struct {
        const char* name;
        const void* value;
    } callbacks[] = {
        {"persist_setup", reinterpret_cast<const void*>(info.persist_setup)},
        {"persist_setup_discs", reinterpret_cast<const void*>(info.persist_setup_discs)},
        {"generate", reinterpret_cast<const void*>(info.generate)},
        {"rebuild", reinterpret_cast<const void*>(info.rebuild)},
        {"pgo_optimize", reinterpret_cast<const void*>(info.pgo_optimize)},
        {"toolchain_ready", reinterpret_cast<const void*>(info.toolchain_ready)},
        {"toolchain_ensure", reinterpret_cast<const void*>(info.toolchain_ensure)},
        {"toolchain_update_available",
         reinterpret_cast<const void*>(info.toolchain_update_available)},
        {"toolchain_repair_note", reinterpret_cast<const void*>(info.toolchain_repair_note)},
    };
    for (const auto& c : callbacks)
        std::printf("in %s=%s\n", c.name, set_or_null(c.value));
}

bool fake_codegen_call(const std::string& what, const std::vector<std::string>& args,
                       const RecompLauncherCGameInfo& info) {
    if (what == "persist_setup") {
        if (info.persist_setup != nullptr)
            info.persist_setup(info.persist_user, arg_or_null(args, 0), arg_or_null(args, 1));
    } else if (what == "persist_setup_discs") {
        // The BIOS comes first in the script but last in the callback: "- a.cue b.cue" passes two
        // discs and a null BIOS. Without discs the count is 0 and the array pointer may be null,
        // so the callback must go by the count.
        std::vector<const char*> discs;
        for (size_t i = 1; i < args.size(); ++i)
            discs.push_back(arg_or_null(args, i));
        if (info.persist_setup_discs != nullptr)
            info.persist_setup_discs(info.persist_user, discs.data(),
                                     static_cast<int32_t>(discs.size()), arg_or_null(args, 0));
    } else if (what == "generate" || what == "rebuild" || what == "pgo_optimize") {
        // The outer test admits just three names, so the last branch can only mean pgo_optimize.
        const LauncherGenerateFn fn = what == "generate"  ? info.generate
                                      : what == "rebuild" ? info.rebuild
                                                          : info.pgo_optimize;
        // True keeps the caller from trying the name among its own calls.
        if (fn == nullptr) return true;
        // Zeroed so that a callback that writes nothing leaves an empty string, which print_result
        // then omits.
        char out[kLauncherPathBytes] = {};
        char message[kMessageBytes] = {};
        const int r =
            fn(arg_or_null(args, 0), out, sizeof out, message, sizeof message, progress, nullptr);
        print_result(r, out, message);
        // The real launcher records the rebuilt program's path for the relaunch.
        if (what != "generate" && r == 1) launcher_relaunch_exe_store(out);
    } else if (what == "ensure_toolchain") {
        if (info.toolchain_ensure == nullptr) return true;
        char message[kMessageBytes] = {};
        // A missing mode, or one that is not a number, becomes 0.
        const int32_t mode = args.empty() ? 0 : std::atoi(args[0].c_str());
        const int r = info.toolchain_ensure(mode, arg_or_null(args, 1), message, sizeof message,
                                            progress, nullptr);
        print_result(r, nullptr, message);
    } else if (what == "toolchain_ready") {
        if (info.toolchain_ready != nullptr) print_result(info.toolchain_ready(), nullptr, nullptr);
    } else if (what == "toolchain_update") {
        if (info.toolchain_update_available == nullptr) return true;
        char latest[kVersionBytes] = {};
        char current[kVersionBytes] = {};
        const int r =
            info.toolchain_update_available(latest, sizeof latest, current, sizeof current);
        print_result(r, current, nullptr);
    } else if (what == "toolchain_repair_note") {
        if (info.toolchain_repair_note == nullptr) return true;
        // The callback returns a text and no status, so the result is a fixed 0. A null note drops
        // the out line, but an empty one still prints it.
        std::printf("result 0\n");
        if (const char* note = info.toolchain_repair_note()) std::printf("out %s\n", note);
    } else {
        // Nothing has been printed for an unknown name, so the caller is free to handle it.
        return false;
    }
    return true;
}
