/*
 * Turns each script line into calls on one of two dynamic-resolution controllers and prints what
 * they decide. One script state lives for the whole stream, so each command acts on what earlier
 * lines left behind. An init line picks the controller and must come before any other command.
 * Sample lines go through a shared parser that checks the fields, feeds the chosen controller and
 * reports a level change. A handler returns false for a line it cannot run, and the stream runner
 * receives that result.
 */
#include "dynres_script.h"

#include "dynres/dynres.h"
#include "dynres/dynrt.h"
#include "probe_script.h"

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kTool = "dynres-probe";
// Sample fields after T: direct PERIOD FRAME BUSY, render thread PERIOD FRAME GPU_FRAMES BUSY WAIT.
constexpr size_t kDirectFields = 3;
constexpr size_t kRenderFields = 5;

// Both controllers exist side by side and `rt` says which one the commands reach. `ready` stays
// false until the first valid init, so a controller is not driven before its parameters are set.
struct Script {
    bool rt = false;
    bool ready = false;
    DynresController direct{};
    DynrtController render{};
    std::FILE* out = nullptr;

    int level() const { return rt ? render.level : direct.level; }
    const char* reason() const { return rt ? render.last_reason : direct.last_reason; }
};

// A real number, or false when `text` is not one.
bool real(const std::string& text, double* out) {
    // strtod consumes nothing from an empty string and leaves `end` on the terminator, which would
    // pass the test below as a zero.
    if (text.empty()) return false;
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    // The whole word must be used up: "1.5" passes, "1.5x" stops at the x and fails.
    return end != nullptr && *end == '\0';
}

// Runs one sample at `t` from the fields words[first..]; false when they are malformed.
bool run_sample(Script& s, double t, const std::vector<std::string>& words, size_t first) {
    std::vector<double> v;
    bool skip = false;
    for (size_t i = first; i < words.size(); ++i) {
        double x = 0;
        // "skip" is a flag only as the last word. Anywhere else it is tried as a number and fails
        // the line.
        if (words[i] == "skip" && i + 1 == words.size())
            skip = true;
        else if (real(words[i], &x))
            v.push_back(x);
        else
            return false;
    }
    // Taken before the sample runs, because the controller overwrites its own level.
    const int before = s.level();
    int after = before;
    if (s.rt) {
        // The render thread form takes five numbers, or six when FG is given; without the sixth,
        // 0.0 is passed. The trailing skip is not counted, since it never enters `v`.
        if (v.size() != kRenderFields && v.size() != kRenderFields + 1) return false;
        const DynrtSample sample{v[0],
                                 v[1],
                                 static_cast<int32_t>(v[2]),
                                 v[3],
                                 v[4],
                                 skip ? 1 : 0,
                                 v.size() > kRenderFields ? v[kRenderFields] : 0.0};
        after = dynrt_sample(&s.render, t, &sample);
    } else {
        if (v.size() != kDirectFields) return false;
        const DynresSample sample{v[0], v[1], v[2], skip ? 1 : 0};
        after = dynres_sample(&s.direct, t, &sample);
    }
    // A sample that leaves the level alone prints nothing, yet still counts as a line that ran.
    if (after != before)
        std::fprintf(s.out, "t=%.3f level %d -> %d \"%s\"\n", t, before, after, s.reason());
    return true;
}

// A template because the two controllers are separate types that share these field names. The
// lambda widens the counters to the exact type that %llu expects.
template <typename Controller> void print_state(std::FILE* out, const Controller& c) {
    const auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    std::fprintf(out,
                 "level=%d floor=%d ceiling=%d forced=%d reason=\"%s\" downs=%llu ups=%llu "
                 "undos=%llu relapses=%llu windows=%llu\n",
                 c.level, c.floor, c.ceiling, c.forced, c.last_reason, n(c.downs), n(c.ups),
                 n(c.undos), n(c.relapses), n(c.windows));
}

bool run_line(Script& s, ProbeArgs& a) {
    const std::string& cmd = a.word(0);
    if (cmd == "init") {
        const std::string& kind = a.word(1);
        const int floor = a.n(2), ceiling = a.n(3), level = a.n(4);
        // Checked before any state is touched, so a malformed init leaves the previous controller
        // running.
        if (!a.ok || (kind != "direct" && kind != "rt")) return false;
        s.rt = kind == "rt";
        s.ready = true;
        if (s.rt)
            dynrt_init(&s.render, nullptr, floor, ceiling, level);
        else
            dynres_init(&s.direct, nullptr, floor, ceiling, level);
        return true;
    }
    if (!s.ready) return false;
    double x = 0, y = 0;
    if (cmd == "sample") return real(a.word(1), &x) && run_sample(s, x, a.words, 2);
    if (cmd == "samples") {
        const int count = a.n(1);
        // A count of zero is accepted and runs nothing.
        if (!a.ok || count < 0 || !real(a.word(2), &x) || !real(a.word(3), &y)) return false;
        // Each time is computed from the start instead of by repeated adding, so rounding does not
        // build up: "samples 3 10 0.5" runs at 10, 10.5 and 11.
        for (int i = 0; i < count; ++i)
            if (!run_sample(s, x + i * y, a.words, 4)) return false;
        return true;
    }
    if (cmd == "hold") {
        if (!real(a.word(1), &x) || !real(a.word(2), &y)) return false;
        if (s.rt)
            dynrt_hold(&s.render, x, y);
        else
            dynres_hold(&s.direct, x, y);
        return true;
    }
    if (cmd == "force") {
        const int level = a.n(1);
        if (!a.ok) return false;
        if (s.rt)
            dynrt_force(&s.render, level);
        else
            dynres_force(&s.direct, level);
        return true;
    }
    if (cmd == "arm") {
        // Arming a descent exists only for the render thread controller, just as the step cost
        // below exists only for the direct one; the other kind fails the line.
        if (!s.rt) return false;
        dynrt_arm_descent(&s.render);
        return true;
    }
    if (cmd == "cost") {
        if (s.rt || !real(a.word(1), &x)) return false;
        dynres_note_step_cost(&s.direct, x);
        return true;
    }
    if (cmd == "state") {
        if (s.rt)
            print_state(s.out, s.render);
        else
            print_state(s.out, s.direct);
        return true;
    }
    if (cmd == "blocked") {
        const int level = a.n(1);
        if (!a.ok || !real(a.word(2), &x)) return false;
        std::fprintf(s.out, "%.1f\n",
                     s.rt ? dynrt_up_blocked_s(&s.render, level, x)
                          : dynres_up_blocked_s(&s.direct, level, x));
        return true;
    }
    return false;
}

} // namespace

int dynres_script_run(std::istream& in, std::FILE* out) {
    Script s;
    s.out = out;
    // The state is captured by reference, which is what carries it from one line to the next.
    return probe_run_stream(kTool, in, [&s](ProbeArgs& a) { return run_line(s, a); });
}
