// Projection capture and replay: every GTE perspective projection of a normal frame is recorded
// with the rotation and translation it used and matched with the same projection of the previous
// frame; while a render pass replays the frame, each recognised projection gets a blend of the
// two frames' matrices at the pass's fraction.
#include "psx/core/psx_cycle_accounting.h"
#include "psx_mod_plugin.h"
#include "renderpass/api/render_pass.h"
#include "renderpass/render_pass_checkpoint.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kMaxCapacity = 262144;
constexpr uint32_t kCommandMask = 0x3F, kRtps = 0x01, kRtpt = 0x30;
// Drops the top three address bits, so the same code reached through 0x80012340 or 0xA0012340
// gives one call site.
constexpr uint32_t kCallSiteMask = 0x1FFFFFFF;
constexpr uint32_t kReturnAddress = 31;
constexpr uint32_t kQ16One = 65536;
constexpr double kMaxAngle = 1.2;
constexpr double kTrialT = 0.5;
constexpr double kRotationScale = 16.0;
constexpr uint32_t kMaxFrames = 8;
constexpr uint32_t kHalfMask = 0xFFFF;
// GTE registers: input vectors in data 0 to 5, rotation in control 0 to 4, translation 5 to 7.
constexpr int kVectorWords = 6, kRotationWords = 5, kTranslationFirst = 5;

// The order is part of the interface: `psx_projection_stats` copies the counters out by position,
// and `kStats` must stay equal to the 7 entries callers provide.
enum Stat { kCaptured, kBlended, kChanged, kUnmatched, kRejected, kOverflow, kReplayed, kStats };

// One recorded projection. `key` is a hash of the inputs without the matrix; `previous` has
// meaning only after a match, and `blendable` is set only when a trial blend of the two matrices
// worked.
struct Projection {
    uint64_t key;
    uint32_t vxy[3];
    uint16_t vz[3];
    uint32_t call_site;
    uint32_t command;
    PSXMotionMatrix matrix;
    PSXMotionMatrix previous;
    uint8_t blendable;
};

} // namespace

// `map` and `used` refer to list positions, and the list changes: `previous` while matching,
// `current` during replay. Both must be rebuilt whenever the list they serve changes.
struct PSXProjectionHistory {
    PSXProjectionHistory* next;
    uint32_t capacity;
    std::vector<Projection> current, previous;
    std::unordered_map<uint64_t, std::vector<uint32_t>> map;
    std::vector<uint8_t> used;
    uint32_t stats[kStats];
    uint8_t capturing, replaying, ready;
    double weight;
};

namespace {

PSXProjectionHistory* s_histories = nullptr;
PSXProjectionHistory* s_active = nullptr;

// The command hook is installed only while a history is capturing or replaying. There is one
// active history at a time; activating another takes over the hook.
void activate(PSXProjectionHistory* h) {
    s_active = h;
    g_psx_projection_command = psx_projection_command;
}

void deactivate() {
    s_active = nullptr;
    g_psx_projection_command = nullptr;
}

// Compares the two arrays separately, so padding inside the struct cannot make equal matrices
// differ.
bool same_matrix(const PSXMotionMatrix& a, const PSXMotionMatrix& b) {
    return std::memcmp(a.rotation, b.rotation, sizeof a.rotation) == 0 &&
           std::memcmp(a.translation, b.translation, sizeof a.translation) == 0;
}

bool same_inputs(const Projection& a, const Projection& b) {
    // Equal keys are not proof of equal inputs, because hashes can collide, so the fields
    // themselves are compared.
    return a.call_site == b.call_site && a.command == b.command &&
           std::memcmp(a.vxy, b.vxy, sizeof a.vxy) == 0 &&
           std::memcmp(a.vz, b.vz, sizeof a.vz) == 0;
}

Projection record_of(const CPUState* cpu, uint32_t command) {
    // Zeroing matters: an RTPS fills only the first vector, and `same_inputs` compares all three.
    Projection p{};
    const bool triple = (command & kCommandMask) == kRtpt;
    for (int i = 0; i < (triple ? 3 : 1); ++i) {
        p.vxy[i] = cpu->gte_data[2 * i];
        p.vz[i] = static_cast<uint16_t>(cpu->gte_data[2 * i + 1] & kHalfMask);
    }
    p.call_site = cpu->gpr[kReturnAddress] & kCallSiteMask;
    p.command = command;
    for (int i = 0; i < 9; ++i) {
        const uint32_t word = cpu->gte_ctrl[i / 2];
        // Two elements share a control word, even index in the low half and odd in the high half:
        // element 3 is the high half of word 1, and element 8 the low half of word 4.
        p.matrix.rotation[i] = static_cast<int16_t>(i % 2 ? word >> 16 : word & kHalfMask);
    }
    for (int i = 0; i < 3; ++i)
        p.matrix.translation[i] = static_cast<int32_t>(cpu->gte_ctrl[kTranslationFirst + i]);
    // The matrix is left out of the key on purpose: it is what changes between frames, while the
    // key has to find the same vertices again.
    uint64_t h = state_hash_mix(state_hash_mix(kStateHashStart, p.call_site), p.command);
    for (int i = 0; i < (triple ? 3 : 1); ++i)
        h = state_hash_mix(state_hash_mix(h, p.vxy[i]), p.vz[i]);
    p.key = h;
    return p;
}

void write_matrix(CPUState* cpu, const PSXMotionMatrix& m) {
    for (int w = 0; w < kRotationWords; ++w) {
        const uint32_t low = static_cast<uint16_t>(m.rotation[2 * w]);
        // There is no tenth element, so the high half of the last word is written as 0. Casting
        // through 16 bits stops a negative low element from spilling into the high half.
        const uint32_t high = 2 * w + 1 < 9 ? static_cast<uint16_t>(m.rotation[2 * w + 1]) : 0;
        cpu->gte_ctrl[w] = low | high << 16;
    }
    for (int i = 0; i < 3; ++i)
        cpu->gte_ctrl[kTranslationFirst + i] = static_cast<uint32_t>(m.translation[i]);
}

void index_capture(PSXProjectionHistory* h, const std::vector<Projection>& capture) {
    h->map.clear();
    // Repeated projections share a key, so each key holds a list of positions in capture order.
    for (uint32_t i = 0; i < capture.size(); ++i)
        h->map[capture[i].key].push_back(i);
}

double distance(const PSXMotionMatrix& a, const PSXMotionMatrix& b) {
    double sum = 0.0;
    for (int i = 0; i < 9; ++i) {
        const double d = static_cast<double>(a.rotation[i]) - b.rotation[i];
        // Rotation differences count a sixteenth of translation ones: a difference of 4 adds 1
        // here but 16 in the translation sum.
        sum += d * d / kRotationScale;
    }
    for (int i = 0; i < 3; ++i) {
        const double d = static_cast<double>(a.translation[i]) - b.translation[i];
        sum += d * d;
    }
    return sum;
}

// Goes through the current frame in capture order and gives each projection the closest unused
// previous one with the same inputs. This tells apart one model drawn several times with different
// matrices. A previous entry is used at most once.
void match(PSXProjectionHistory* h, uint32_t frames, double limit) {
    index_capture(h, h->previous);
    h->used.assign(h->previous.size(), 0);
    for (Projection& p : h->current) {
        const auto it = h->map.find(p.key);
        int64_t best = -1;
        double best_distance = 0.0;
        if (it != h->map.end())
            for (uint32_t i : it->second) {
                const Projection& q = h->previous[i];
                if (h->used[i] || !same_inputs(p, q)) continue;
                const double d = distance(q.matrix, p.matrix);
                if (best < 0 || d < best_distance) {
                    best = i;
                    best_distance = d;
                }
            }
        if (best < 0) {
            ++h->stats[kUnmatched];
            continue;
        }
        h->used[static_cast<size_t>(best)] = 1;
        p.previous = h->previous[static_cast<size_t>(best)].matrix;
        bool jumped = false;
        // The limit is per frame and per axis: with a limit of 100 and 2 frames, a move of 200
        // still blends and 201 is rejected as a jump.
        for (int i = 0; i < 3; ++i)
            if (std::fabs(static_cast<double>(p.matrix.translation[i]) -
                          p.previous.translation[i]) > limit * frames)
                jumped = true;
        PSXMotionMatrix trial;
        // Only the success of this halfway blend matters; the trial matrix is thrown away.
        if (!jumped &&
            psx_motion_blend_matrix(&p.previous, &p.matrix, kTrialT, kMaxAngle, &trial)) {
            p.blendable = 1;
            ++h->stats[kBlended];
            if (!same_matrix(p.previous, p.matrix)) ++h->stats[kChanged];
        } else {
            ++h->stats[kRejected];
        }
    }
}

} // namespace

// Empties the histories but keeps them allocated and linked, so handles held by callers stay
// usable.
void psx_projection_reset_session() {
    for (PSXProjectionHistory* h = s_histories; h != nullptr; h = h->next)
        psx_projection_invalidate(h);
    deactivate();
}

extern "C" {

PSXProjectionHistory* psx_projection_create(uint32_t capacity) {
    if (capacity == 0 || capacity > kMaxCapacity) return nullptr;
    try {
        auto* h = new PSXProjectionHistory{};
        try {
            h->capacity = capacity;
            // Both lists need the full capacity because `capture_begin` swaps them. The hook can
            // then append up to `capacity` entries without reallocating.
            h->current.reserve(capacity);
            h->previous.reserve(capacity);
            h->map.max_load_factor(1.0f);
            h->weight = 1.0;
        } catch (const std::exception&) {
            delete h;
            return nullptr;
        }
        h->next = s_histories;
        s_histories = h;
        return h;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void psx_projection_destroy(PSXProjectionHistory* history) {
    if (history == nullptr) return;
    // Removes the hook first if this history is active, so no later command can reach freed
    // memory.
    psx_projection_invalidate(history);
    for (PSXProjectionHistory** link = &s_histories; *link != nullptr; link = &(*link)->next)
        if (*link == history) {
            *link = history->next;
            break;
        }
    delete history;
}

void psx_projection_invalidate(PSXProjectionHistory* history) {
    if (history == nullptr) return;
    if (s_active == history) deactivate();
    history->current.clear();
    history->previous.clear();
    history->map.clear();
    history->used.clear();
    std::memset(history->stats, 0, sizeof history->stats);
    history->capturing = history->replaying = history->ready = 0;
}

void psx_projection_capture_begin(PSXProjectionHistory* history) {
    // Ignored during a render pass, whose projections would otherwise replace the real frame's
    // capture.
    if (history == nullptr || g_cycle_accounting.g_psx_render_pass_active) return;
    history->previous.swap(history->current);
    history->current.clear();
    std::memset(history->stats, 0, sizeof history->stats);
    history->capturing = 1;
    history->replaying = 0;
    activate(history);
}

void psx_projection_capture_end(PSXProjectionHistory* history, uint32_t frames,
                                double max_translation) {
    if (history == nullptr) return;
    PSXProjectionHistory& h = *history;
    h.capturing = 0;
    if (s_active == history) deactivate();
    h.stats[kCaptured] = static_cast<uint32_t>(h.current.size());
    h.map.clear();
    // With a bad frame count, no usable previous capture or an overflow now, nothing is matched.
    // The records then keep `blendable` at 0 and replay leaves them alone.
    if (frames < 1 || frames > kMaxFrames || !h.ready || h.stats[kOverflow] != 0)
        h.stats[kUnmatched] = h.stats[kCaptured];
    else
        match(history, frames, max_translation);
    // Updated only after the match, which needed the previous frame's value. An empty or
    // overflowed capture makes the next frame unmatched as well.
    h.ready = h.stats[kOverflow] == 0 && !h.current.empty() ? 1 : 0;
    // Matching left the map pointing into `previous`; replay looks up positions in `current`.
    index_capture(history, h.current);
}

void psx_projection_replay_begin(PSXProjectionHistory* history, uint32_t alpha_q16) {
    if (history == nullptr || !g_cycle_accounting.g_psx_render_pass_active) return;
    history->replaying = 1;
    history->capturing = 0;
    // Clearing the marks lets several passes replay the same capture, each from the start.
    history->used.assign(history->current.size(), 0);
    // Clamped to 1: 32768 gives 0.5, and anything from 65536 up gives 1.0.
    history->weight = static_cast<double>(alpha_q16 < kQ16One ? alpha_q16 : kQ16One) / kQ16One;
    history->stats[kReplayed] = 0;
    activate(history);
}

void psx_projection_replay_end(PSXProjectionHistory* history) {
    if (history == nullptr) return;
    history->replaying = 0;
    if (s_active == history) deactivate();
}

void psx_projection_stats(const PSXProjectionHistory* history, uint32_t out[7]) {
    if (out == nullptr) return;
    if (history == nullptr)
        std::memset(out, 0, sizeof(uint32_t) * kStats);
    else
        std::memcpy(out, history->stats, sizeof history->stats);
}

// Returns 1 when it has replaced the GTE matrix and 0 when the registers are left as they were.
int psx_projection_command(CPUState* cpu, uint32_t command) {
    PSXProjectionHistory* h = s_active;
    const uint32_t fn = command & kCommandMask;
    if (h == nullptr || cpu == nullptr || (fn != kRtps && fn != kRtpt)) return 0;
    // The pass ended without `replay_end`, so replay shuts itself off at the first projection
    // outside it.
    if (h->replaying && !g_cycle_accounting.g_psx_render_pass_active) {
        h->replaying = 0;
        deactivate();
        return 0;
    }
    const Projection live = record_of(cpu, command);
    if (h->capturing && !g_cycle_accounting.g_psx_render_pass_active) {
        // Extra projections are counted but not stored; one is enough to rule out matching for the
        // whole capture.
        if (h->current.size() >= h->capacity)
            ++h->stats[kOverflow];
        else
            h->current.push_back(live);
        return 0;
    }
    if (!h->replaying || h->map.empty()) return 0;
    const auto it = h->map.find(live.key);
    if (it == h->map.end()) return 0;
    for (uint32_t i : it->second) {
        Projection& r = h->current[i];
        // The live matrix must also equal the captured one exactly, which ties the projection to
        // its own record. Identical repeats are consumed in capture order through `used`.
        if (h->used[i] || !same_inputs(r, live) || !same_matrix(r.matrix, live.matrix)) continue;
        h->used[i] = 1;
        // The record is already marked used, so a repeat moves on to the next one even when
        // nothing needs blending.
        if (!r.blendable || same_matrix(r.previous, r.matrix)) return 0;
        PSXMotionMatrix out;
        psx_motion_blend_matrix(&r.previous, &r.matrix, h->weight, kMaxAngle, &out);
        write_matrix(cpu, out);
        ++h->stats[kReplayed];
        return 1;
    }
    return 0;
}

} // extern "C"
