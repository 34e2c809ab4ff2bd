// fg-probe [SCRIPT]: drives frame generation's planning, records, camera fit and placement from a
// script (standard input without an argument), one command per line.
#include "fg_scene.h"
#include "probe_script.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <iostream>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kNsPerSecond = 1e9;
constexpr double kNsPerMs = 1e6;
constexpr double kMsPerSecond = 1e3;
// Turns radians into degrees for the view angles that a fit prints.
constexpr double kDegPerRad = 180.0 / 3.14159265358979323846;
// Indexed by vertex status, so the order must match the status values; the reader checks the upper
// bound first.
const char* const kStatusNames[] = {"none", "camera", "moving", "follow"};
// Names for the four gaps of a view, in the order in which they are stored.
const char* const kGapSides[] = {"left", "top", "right", "bottom"};

// Reads word `i` as a real number. It fails when the word is missing, when nothing in it is
// numeric, or when text follows the number, so "2ms" is refused.
bool real(const ProbeArgs& a, size_t i, double* out) {
    if (i >= a.words.size()) return false;
    char* end = nullptr;
    *out = std::strtod(a.words[i].c_str(), &end);
    return end != a.words[i].c_str() && *end == '\0';
}

// Rounds to the nearest nanosecond instead of truncating, so a decimal time that falls just under
// a whole nanosecond does not lose one: 1.5 gives 1500000000.
uint64_t to_ns(double seconds) {
    return static_cast<uint64_t>(std::llround(seconds * kNsPerSecond));
}

// Everything a script builds up between lines: the two scenes, the last fit with its vertex states
// and positions, the separate records, and the planner input. Commands are order dependent through
// it; a place, for example, uses the result of the latest fit.
struct Probe {
    FgScene scenes[2];
    FgCamFit fit{};
    std::vector<FgVertexState> states;
    std::vector<float> px, py;
    // True while px and py hold the result of a place or hud command. When false, the next
    // fit_to_b refills them from B's source positions.
    bool placed = false;

    // Grows through prims-add and is released by the destructor; it is separate from the scenes'
    // own lists.
    FgPrimList scratch{};
    FgBreaker brk{};
    FgCostAverage cost{};
    FgCeiling ceil{};
    FgPaceNote pace{};

    FgPlanInput input{};
    // Texts handed to records by pointer live as long as the probe.
    std::list<std::string> texts;

    ~Probe() { fg_prims_free(&scratch); }

    // Joins the words from `from` on with single spaces and returns a pointer that stays valid. A
    // list never relocates its elements, so adding later texts does not disturb earlier pointers,
    // as a growing vector of strings could.
    const char* keep(const ProbeArgs& a, size_t from) {
        std::string t;
        for (size_t i = from; i < a.words.size(); ++i)
            t += (t.empty() ? "" : " ") + a.words[i];
        texts.push_back(t);
        return texts.back().c_str();
    }

    // Only the exact names A and B are known; anything else gives null, which the caller must
    // check.
    FgScene* scene(const ProbeArgs& a, size_t i) {
        const std::string& w = a.word(i);
        if (w == "A") return &scenes[0];
        if (w == "B") return &scenes[1];
        return nullptr;
    }

    // Vertex states and positions sized to B; positions start at B's source positions.
    void fit_to_b() {
        // Three vertices per primitive, flattened into one index: vertex 7 is corner 1 of
        // primitive 2.
        const FgPrimList* b = scenes[1].list();
        const size_t n = 3ull * b->count;
        // States are reset only when the size no longer fits, so the result of a fit survives
        // repeated calls. The reset value has no status and view -1.
        if (states.size() != n) states.assign(n, FgVertexState{FG_VERTEX_NONE, -1, 0, {0, 0, 0}});
        // Placed positions of the right size are kept, which lets a later command build on them or
        // read them back.
        if (!placed || px.size() != n) {
            px.resize(n);
            py.resize(n);
            for (size_t i = 0; i < n; ++i) {
                px[i] = b->items[i / 3].sx[i % 3];
                py[i] = b->items[i / 3].sy[i % 3];
            }
        }
    }
};

// Scripted cost queries: each finished one waits here for the next drain.
std::deque<std::pair<uint64_t, uint64_t>> g_samples;

// Stands in for the cost query reader. It hands out the queued samples oldest first, one per call,
// and returns 0 with the outputs untouched once the queue is empty.
int scripted_query(uint64_t* gpu_ns, uint64_t* cpu_ns) {
    if (g_samples.empty()) return 0;
    *gpu_ns = g_samples.front().first;
    *cpu_ns = g_samples.front().second;
    g_samples.pop_front();
    return 1;
}

// Handles the commands that need no probe state. False means either that the command belongs to
// another handler or that its fields are malformed; the handlers use distinct names, so a
// malformed line finds no taker further on and fails as a whole.
bool arithmetic(const ProbeArgs& a) {
    const std::string& cmd = a.words[0];
    double x = 0, y = 0;
    if (cmd == "slots" || cmd == "plan-hz") {
        if (!real(a, 1, &x) || !real(a, 2, &y)) return false;
        if (cmd == "slots")
            std::printf("slots=%d\n", fg_slots(x, y));
        else
            std::printf("plan_hz=%.2f\n", fg_plan_hz(x, y));
        return true;
    }
    if (cmd == "plan") {
        double v[5];
        for (int i = 0; i < 5; ++i)
            if (!real(a, 1 + i, &v[i])) return false;
        // The integer reads go through a copy because `a` is const and a failed read shows up in
        // `ok`, which is tested afterwards.
        ProbeArgs args = a;
        const int ceiling = args.n(6);
        if (!args.ok) return false;
        std::printf("n=%d\n", fg_plan(v[0], v[1], v[2], v[3], v[4], ceiling));
        return true;
    }
    if (cmd == "step" || cmd == "ticks") {
        ProbeArgs args = a;
        const int n = args.n(3);
        if (!real(a, 1, &x) || !real(a, 2, &y) || !args.ok) return false;
        if (cmd == "step") {
            std::printf("step_s=%.6f\n", fg_step_s(x, y, n));
            return true;
        }
        // The clock works in whole nanoseconds, so both durations are cut to integers before the
        // loop.
        const auto interval = static_cast<uint64_t>(x * kNsPerSecond);
        const auto step = static_cast<uint64_t>(fg_step_s(x, y, n) * kNsPerSecond);
        std::string line = "phases=";
        // Tick k is taken at (k - 1) * step: with a step of 5000000 ns the first three ticks are
        // at 0, 5000000 and 10000000. The first tick therefore lies at time zero.
        for (int k = 1; k <= n; ++k) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%s%.2f", k > 1 ? " " : "",
                          fg_clock_phase(static_cast<uint64_t>(k - 1) * step, step, interval));
            line += buf;
        }
        std::printf("%s\n", line.c_str());
        return true;
    }
    // These two take raw integers and pass them on unscaled, so the script chooses the unit.
    if (cmd == "next-due" || cmd == "phase") {
        ProbeArgs args = a;
        const auto p = static_cast<uint64_t>(args.num(1));
        const auto q = static_cast<uint64_t>(args.num(2));
        const auto r = static_cast<uint64_t>(args.num(3));
        if (!args.ok) return false;
        if (cmd == "next-due")
            std::printf("due=%llu\n", static_cast<unsigned long long>(fg_next_due(p, q, r)));
        else
            std::printf("phase=%.4f\n", fg_clock_phase(p, q, r));
        return true;
    }
    return false;
}

// Drives the standalone records held in the probe. They are separate from the planner's own
// breaker, cost and ceiling, which only the planning commands reach.
bool records(Probe& pr, const ProbeArgs& a) {
    const std::string& cmd = a.words[0];
    double v[3] = {};
    // Reads words 1 to n into `v` and stops at the first bad one, before the caller has changed
    // any record.
    auto reals = [&](int n) {
        for (int i = 0; i < n; ++i)
            if (!real(a, 1 + i, &v[i])) return false;
        return true;
    };
    if (cmd == "breaker-init") {
        if (!reals(3)) return false;
        fg_breaker_init(&pr.brk, v[0], v[1], v[2]);
        return true;
    }
    if (cmd == "breaker-trip") {
        // At least one reason word is required after the time. The text is stored in the probe
        // because the record holds only a pointer to it, which is printed just below.
        if (!reals(1) || a.words.size() < 3) return false;
        fg_breaker_trip(&pr.brk, v[0], pr.keep(a, 2));
        std::printf("reopen_at=%.3f backoff=%.3f trips=%d reason=\"%s\"\n", pr.brk.reopen_at,
                    pr.brk.backoff, pr.brk.trips, pr.brk.reason);
        return true;
    }
    if (cmd == "breaker-open") {
        if (!reals(1)) return false;
        std::printf("open=%d\n", fg_breaker_open(&pr.brk, v[0]));
        return true;
    }
    if (cmd == "cost-init") {
        if (!reals(2)) return false;
        fg_cost_init(&pr.cost, v[0], v[1]);
        return true;
    }
    if (cmd == "cost-clamp" || cmd == "cost-cold") {
        ProbeArgs args = a;
        const int n = args.n(1);
        if (!args.ok) return false;
        if (cmd == "cost-clamp")
            pr.cost.clamp = n;
        else
            fg_cost_cold(&pr.cost, n);
        return true;
    }
    if (cmd == "cost-add") {
        if (!reals(2)) return false;
        fg_cost_add(&pr.cost, v[0], v[1]);
        return true;
    }
    if (cmd == "cost-estimate") {
        if (!reals(2)) return false;
        std::printf("estimate=%.6f\n", fg_cost_estimate(&pr.cost, v[0], v[1]));
        return true;
    }
    if (cmd == "cost") {
        const FgCostAverage& c = pr.cost;
        std::printf("average=%.6f samples=%d cold_skipped=%d probes=%d hold=%.3f remeasure=%d\n",
                    c.average, c.samples, c.cold_skipped, c.probes, c.hold, c.remeasure);
        return true;
    }
    // The integer comes first and the real number second, for both commands.
    if (cmd == "ceiling-init" || cmd == "ceiling-trip") {
        ProbeArgs args = a;
        const int n = args.n(1);
        if (!args.ok || !real(a, 2, &v[0])) return false;
        if (cmd == "ceiling-init")
            fg_ceiling_init(&pr.ceil, n, v[0]);
        else
            fg_ceiling_trip(&pr.ceil, n, v[0]);
        return true;
    }
    if (cmd == "ceiling-get") {
        if (!reals(1)) return false;
        std::printf("ceiling=%d\n", fg_ceiling_get(&pr.ceil, v[0]));
        return true;
    }
    if (cmd == "pace") {
        if (!reals(3)) return false;
        std::printf("late=%d\n", fg_pace_note(&pr.pace, v[0], v[1], v[2]));
        return true;
    }
    if (cmd == "hash") {
        ProbeArgs args = a;
        const uint32_t seed = args.hex(1);
        std::vector<uint32_t> words;
        // Every remaining word is read as hexadecimal. No words at all is allowed and hashes an
        // empty list with just the seed.
        for (size_t i = 2; i < a.words.size(); ++i)
            words.push_back(args.hex(i));
        if (!args.ok) return false;
        std::printf("hash=%08x\n", fg_hash(seed, words.data(), static_cast<int>(words.size())));
        return true;
    }
    if (cmd == "prims-add") {
        ProbeArgs args = a;
        const int64_t n = args.num(1);
        if (!args.ok || n < 0) return false;
        // Blank primitives are appended to whatever earlier calls added, so the printed count is a
        // running total. If an add fails, the line fails but the ones already added stay.
        const FgPrim blank{};
        for (int64_t i = 0; i < n; ++i)
            if (!fg_prims_add(&pr.scratch, &blank)) return false;
        std::printf("count=%u capacity=%u\n", pr.scratch.count, pr.scratch.capacity);
        return true;
    }
    return false;
}

bool scenes(Probe& pr, const ProbeArgs& a) {
    const std::string& cmd = a.words[0];
    // Names are tested before the scene is looked up, so commands meant for later handlers pass
    // through without touching `placed`.
    if (cmd != "clear" && cmd != "area" && cmd != "grid" && cmd != "pose" && cmd != "move" &&
        cmd != "keyless")
        return false;
    FgScene* s = pr.scene(a, 1);
    if (s == nullptr) return false;
    ProbeArgs args = a;
    double v[4] = {};
    auto reals = [&](int n) {
        for (int i = 0; i < n; ++i)
            if (!real(a, 2 + i, &v[i])) return false;
        return true;
    };
    // A scene command invalidates the placed positions, even when it edits A or when its fields
    // later prove malformed. The next fit_to_b then starts again from B's source positions.
    pr.placed = false;
    if (cmd == "clear") {
        s->clear();
        return true;
    }
    if (cmd == "area") {
        const FgSceneArea area{args.n(2), args.n(3), args.n(4), args.n(5)};
        if (!args.ok) return false;
        s->set_area(area);
        return true;
    }
    if (cmd == "grid") {
        const int nx = args.n(2), ny = args.n(3);
        // Both dimensions must be positive; the scene's own result decides the rest.
        return args.ok && nx > 0 && ny > 0 && s->grid(nx, ny);
    }
    if (cmd == "pose") {
        if (!reals(4)) return false;
        s->set_pose(FgScenePose{v[0], v[1], v[2], v[3]});
        return true;
    }
    if (cmd == "move") {
        const auto n = static_cast<uint32_t>(args.num(2));
        if (!args.ok || !real(a, 3, &v[0])) return false;
        s->set_move(n, v[0]);
        return true;
    }
    // Only keyless is left at this point, since the names were filtered at the top. Its four
    // numbers follow the scene name.
    if (!reals(4)) return false;
    return s->keyless(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                      static_cast<float>(v[3]));
}

// Passing a null pointer to %s is undefined, and the reasons printed here may be unset.
const char* text_or_empty(const char* t) {
    return t != nullptr ? t : "";
}

bool fitting(Probe& pr, const ProbeArgs& a) {
    const std::string& cmd = a.words[0];
    const FgPrimList* b = pr.scenes[1].list();
    double f = 0;
    if (cmd == "fit") {
        // Starts from the library defaults; the reproject variant changes just the three fields
        // below and leaves the others alone.
        FgCamParams params;
        fg_cam_defaults(&params);
        if (a.word(1) == "reproject") {
            params.min_inlier_ratio = 0.3f;
            params.keep_partial = 1;
            params.reproject = 1;
        } else if (a.words.size() > 1) {
            return false;
        }
        pr.placed = false;
        // Sized to three states per primitive of B before the call, because the fit gets only a
        // raw pointer. Resetting them all also clears what the last fit left.
        pr.states.assign(3ull * b->count, FgVertexState{FG_VERTEX_NONE, -1, 0, {0, 0, 0}});
        // A's list goes first and B's second; the states belong to B's vertices.
        fg_cam_fit(pr.scenes[0].list(), b, &params, &pr.fit, pr.states.data());
        const FgCamFit& r = pr.fit;
        std::printf("fit ok=%d reason=\"%s\" views=%u prims=%u camera=%u moving=%u follow=%u "
                    "none=%u\n",
                    r.ok, text_or_empty(r.reason), r.views, r.prims, r.n_camera, r.n_moving,
                    r.n_follow, r.n_none);
        for (uint32_t v = 0; v < r.views; ++v) {
            const FgCamView& w = r.view[v];
            // The rotation angle of a unit quaternion is twice the arc cosine of its scalar part.
            // The absolute value makes q and -q, which are the same rotation, give the same angle,
            // and the cap at 1 keeps rounding from turning acos into NaN. A scalar part of 0.866
            // gives about 60 degrees.
            const double angle = 2 * std::acos(std::fmin(std::fabs(w.motion.q[0]), 1.0));
            const double* t = w.motion.t;
            std::printf("view %u points=%u pairs=%u inliers=%u ok=%d reason=\"%s\" "
                        "angle_deg=%.3f shift=%.3f\n",
                        v, w.points, w.pairs, w.inliers, w.ok, text_or_empty(w.reason),
                        angle * kDegPerRad, std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]));
        }
        return true;
    }
    if (cmd == "place") {
        const bool with_gaps = a.word(2) == "gaps";
        if (!real(a, 1, &f) || (a.words.size() > 2 && !with_gaps)) return false;
        // Clearing the flag first makes fit_to_b reload the source positions, so two place
        // commands in a row do not add up.
        pr.placed = false;
        pr.fit_to_b();
        FgEdgeGaps gaps{};
        fg_cam_place(b, &pr.fit, pr.states.data(), f, pr.px.data(), pr.py.data(),
                     with_gaps ? &gaps : nullptr);
        pr.placed = true;
        std::printf("clamped=%u spread=%u\n", pr.fit.clamped, pr.fit.spread);
        if (with_gaps)
            for (uint32_t v = 0; v < pr.fit.views; ++v)
                std::printf("gaps %u %s=%.3f %s=%.3f %s=%.3f %s=%.3f\n", v, kGapSides[0],
                            gaps[v][0], kGapSides[1], gaps[v][1], kGapSides[2], gaps[v][2],
                            kGapSides[3], gaps[v][3]);
        return true;
    }
    if (cmd == "hud") {
        double tolerance = 0;
        if (!real(a, 1, &f) || !real(a, 2, &tolerance)) return false;
        // Unlike place, this does not clear the flag first, so positions from an earlier place are
        // kept and the HUD step works on top of them.
        pr.fit_to_b();
        fg_hud_lerp(b, pr.scenes[0].list(), f, pr.px.data(), pr.py.data(),
                    static_cast<float>(tolerance));
        pr.placed = true;
        return true;
    }
    if (cmd == "pos") {
        ProbeArgs args = a;
        const auto p = static_cast<uint32_t>(args.num(1));
        const auto v = static_cast<uint32_t>(args.num(2));
        // The casts to unsigned turn a negative index into a very large one, so these upper bounds
        // reject it too.
        if (!args.ok || p >= b->count || v > 2) return false;
        // Makes the command usable before any fit or placement: it then shows the source position
        // with status none and view -1.
        pr.fit_to_b();
        const size_t i = 3ull * p + v;
        const FgVertexState& st = pr.states[i];
        std::printf("x=%.3f y=%.3f status=%s view=%d\n", pr.px[i], pr.py[i],
                    st.status <= FG_VERTEX_FOLLOW ? kStatusNames[st.status] : "?", st.view);
        return true;
    }
    return false;
}

// Finds out why no frame was planned by comparing four counters with the values saved before the
// call. If several moved, the last in the list is named; if none did, a dash is printed.
void print_plan(int32_t n, const uint64_t np_before[4]) {
    const std::atomic<uint64_t>* np[4] = {&s_fg_np_brk, &s_fg_np_stale, &s_fg_np_held,
                                          &s_fg_np_room};
    const char* names[4] = {"brk", "stale", "held", "room"};
    const char* moved = "-";
    for (int i = 0; i < 4; ++i)
        if (np[i]->load() != np_before[i]) moved = names[i];
    std::printf("n=%d slots=%d fit_s=%.4f np=%s\n", n, s_fg_last_slots.load(), s_fg_fit_s.load(),
                moved);
}

// Drives the planner through its shared globals and the input record. Values from set stay in
// force for later real-frame commands.
bool planning(Probe& pr, const ProbeArgs& a) {
    const std::string& cmd = a.words[0];
    FgPlanInput& in = pr.input;
    double v = 0;
    if (cmd == "set") {
        const std::string& name = a.word(1);
        if (!real(a, 2, &v)) return false;
        if (name == "refresh")
            s_fg_refresh_hz.exchange(v);
        else if (name == "guest")
            s_fg_guest_hz.exchange(v);
        else if (name == "flip_vb")
            s_fg_flip_vb.store(static_cast<int32_t>(v));
        else if (name == "real_ema")
            in.real_ema = v;
        else if (name == "swap_ema")
            in.swap_ema = v;
        else if (name == "method")
            in.method = static_cast<int32_t>(v);
        else if (name == "forced")
            in.forced = static_cast<int32_t>(v);
        else
            return false;
        return true;
    }
    if (cmd == "late") {
        s_fg_late.store(1);
        return true;
    }
    if (cmd == "hold-until") {
        if (!real(a, 1, &v) || a.words.size() < 3) return false;
        // The hold end and its reason are both published, the reason as a pointer, so its text has
        // to be kept by the probe.
        s_fg_hold_until.store(to_ns(v));
        s_fg_hold_reason.exchange(pr.keep(a, 2));
        return true;
    }
    if (cmd == "shown") {
        if (!real(a, 1, &v)) return false;
        s_fg_last_gen_ns.store(to_ns(v));
        return true;
    }
    if (cmd == "sample") {
        double cpu = 0;
        if (!real(a, 1, &v) || !real(a, 2, &cpu)) return false;
        // Script times are in milliseconds and are queued as nanoseconds: 2.5 becomes 2500000. The
        // pair waits until scripted_query takes it.
        g_samples.emplace_back(static_cast<uint64_t>(std::llround(v * kNsPerMs)),
                               static_cast<uint64_t>(std::llround(cpu * kNsPerMs)));
        return true;
    }
    if (cmd == "real-frame") {
        if (!real(a, 1, &v)) return false;
        in.now_ns = to_ns(v);
        // Set afresh for each frame, so a frame without these options is neither behind nor
        // pending. The back-pressure totals below are instead added to what the input already
        // holds.
        in.behind = 0;
        in.pending_n = FG_NO_PENDING;
        bool lists_ok = true;
        for (size_t i = 2; i < a.words.size(); ++i) {
            const std::string& w = a.words[i];
            const size_t eq = w.find('=');
            const std::string key = w.substr(0, eq);
            // A word without an equals sign becomes its own key with an empty value. "bp=1.5"
            // splits into bp and 1.5, which adds 1500000 ns.
            const std::string value = eq == std::string::npos ? "" : w.substr(eq + 1);
            // Wraps the value as a one-word argument list so that the usual number readers and
            // their `ok` flag can be used on it.
            ProbeArgs one;
            one.words = {value};
            double ms = 0;
            if (key == "bp" && real(one, 0, &ms))
                in.bp_wait_ns += static_cast<uint64_t>(std::llround(ms * kNsPerMs));
            else if (key == "bpev")
                in.bp_events += one.num(0);
            else if (w == "behind")
                in.behind = 1;
            else if (key == "pending")
                in.pending_n = one.n(0);
            else if (w == "lists=bad")
                lists_ok = false;
            else
                return false;
            if (!one.ok) return false;
        }
        // Saved before begin, so that a counter moved by either half of the planning shows up in
        // the printed reason.
        uint64_t before[4] = {s_fg_np_brk.load(), s_fg_np_stale.load(), s_fg_np_held.load(),
                              s_fg_np_room.load()};
        const FgPlanGate gate = fg_plan_real_frame_begin(&in);
        // With "lists=bad" the finishing half is skipped and n is 0, while the beginning half has
        // still run and left its effects.
        const int32_t n = lists_ok ? fg_plan_real_frame_finish(&in, &gate) : 0;
        print_plan(n, before);
        return true;
    }
    // Prints the planner's totals since the program started and changes none of them; the cost is
    // converted from seconds to milliseconds.
    if (cmd == "plan-stats") {
        std::printf("skipped=%llu np=%llu,%llu,%llu,%llu trips_late=%d trips_bp=%d "
                    "trips_behind=%d ignored_late=%llu ignored_bp=%llu ceiling=%d "
                    "breaker_trips=%d last_trip=\"%s\" last_hold=\"%s\" cost_ms=%.3f\n",
                    static_cast<unsigned long long>(s_fg_skipped_plan.load()),
                    static_cast<unsigned long long>(s_fg_np_brk.load()),
                    static_cast<unsigned long long>(s_fg_np_stale.load()),
                    static_cast<unsigned long long>(s_fg_np_held.load()),
                    static_cast<unsigned long long>(s_fg_np_room.load()), s_fg_trip_late.load(),
                    s_fg_trip_bp.load(), s_fg_trip_behind.load(),
                    static_cast<unsigned long long>(s_fg_ignored_late.load()),
                    static_cast<unsigned long long>(s_fg_ignored_bp.load()), s_fg_ceil.current,
                    s_fg_brk.trips, text_or_empty(s_fg_brk.reason),
                    text_or_empty(s_fg_hold_why.load()), s_fg_cost_ema_pub.load() * kMsPerSecond);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    Probe probe;
    // Gives the input its no-pending value before any script line runs; each real-frame sets it
    // again.
    probe.input.pending_n = FG_NO_PENDING;
    // Installed before the script starts, so the planner's cost reads come from queued samples
    // instead of a GPU.
    fg_cost_query_reader = scripted_query;
    auto run = [&probe](ProbeArgs& a) {
        // The first handler to accept a line ends the search. The order does not affect the
        // outcome, because no command name is shared between handlers.
        return arithmetic(a) || records(probe, a) || scenes(probe, a) || fitting(probe, a) ||
               planning(probe, a);
    };
    if (argc == 1) return probe_run_stream("fg-probe", std::cin, run);
    return probe_run_script("fg-probe", argc, argv, run);
}
