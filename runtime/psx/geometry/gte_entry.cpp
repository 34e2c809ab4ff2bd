// Command entry and register moves on the GTE words held in CPUState.
#include "psx/geometry/gte_commands.h"
#include "psx/geometry/gte_nclip.h"
#include "psx/geometry/gte_precision.h"
#include "psx/geometry/pgxp_gte.h"
#include "psx/geometry/ws_decision.h"
#include "renderpass/api/render_pass.h"

#include <psx_gte.h>
#include <psx_guest_calls.h>

#include <cstdio>
#include <cstring>

using namespace Fenwarp::GTE;

namespace {

constexpr uint32_t kFnRtps = 0x01;
constexpr uint32_t kFnRtpt = 0x30;

constexpr uint32_t kFunctionMask = 0x3F;

// The replay sandbox (console side, opened and closed around a shadow replay) and the function
// numbers outside the command table already named in the log this run (process state: a snapshot
// does not carry it).
struct GteEntryRecord {
    int replay_sandbox = 0;
    struct {
        // One bit per function number; the six-bit mask gives exactly 64 of them.
        uint64_t unknown_logged = 0;
    } process;
};
constinit GteEntryRecord g_gte_entry;

bool is_projection(uint32_t fn) {
    return fn == kFnRtps || fn == kFnRtpt;
}

uint32_t sext16(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int16_t>(v));
}

// Both halves pass through uint16_t so that a negative x cannot smear its sign over y: (-1, 2)
// packs to 0x0002FFFF.
uint32_t pack_sxy(const XyS16& p) {
    return static_cast<uint16_t>(p.x) | (static_cast<uint32_t>(static_cast<uint16_t>(p.y)) << 16);
}

// The console raises nothing for a function number its table lacks and changes no register, so
// the program goes on; the log names each such number once.
void note_unknown_command(uint32_t command) {
    const uint64_t bit = uint64_t{1} << (command & kFunctionMask);
    if (g_gte_entry.process.unknown_logged & bit) return;
    g_gte_entry.process.unknown_logged |= bit;
    std::fprintf(stderr,
                 "gte: unknown command 0x%02X (word 0x%08X) ignored; later ones with this number "
                 "are not logged\n",
                 command & kFunctionMask, command);
}

// Unpacks the register words, runs the command on the copy and packs the result back. An unknown
// command leaves the registers alone but can still be charged its latency; charge is what
// separates gte_execute from psx_hle_gte_execute.
void gte_execute_impl(CPUState* cpu, uint32_t command, bool charge) {
    const uint32_t fn = command & kFunctionMask;
    if (!gte_is_command(fn)) {
        note_unknown_command(command);
        if (charge) psx_gte_set(cpu, psx_gte_cmd_latency(command));
        return;
    }
    uint32_t saved_ctrl[8];
    bool hooked = false;
    if (g_psx_projection_command && is_projection(fn)) {
        // The hook may rewrite control words for this projection alone, so the first eight are
        // saved before it runs, and the unpacking waits until after it.
        std::memcpy(saved_ctrl, cpu->gte_ctrl, sizeof(saved_ctrl));
        hooked = g_psx_projection_command(cpu, command) != 0;
    }

    GTEState state;
    gte_unpack_words(cpu->gte_data, cpu->gte_ctrl, state);
    if (!g_gte_entry.replay_sandbox && is_projection(fn))
        psx_ws_note_gte_project(fn == kFnRtps ? 1u : 3u);
    // Cleared before the command runs, so the note can be set afterwards only if this command was
    // an NCLIP.
    gte_nclip_clear_zero_safe();

    GteOp op = gte_make_op(state, command, cpu->gpr[31]);
    gte_dispatch(op);
    pgxp_gte_op_end(fn);

    if (gte_fg_source_enabled() && !g_gte_entry.replay_sandbox && is_projection(fn)) {
        // Dropping the top three bits makes one call site compare equal through either segment:
        // 0x80012340 and 0xA0012340 both give 0x00012340.
        const uint32_t site = cpu->gpr[31] & 0x1FFFFFFFu;
        if (fn == kFnRtpt) {
            for (int i = 0; i < 3; ++i)
                gte_fg_source_note(state, pack_sxy(state.sxy[i]), state.v[i], site);
        } else {
            // A single projection pushes its vertex into the FIFO, so its screen position is the
            // newest entry, sxy[2], though the model vertex is v[0].
            gte_fg_source_note(state, pack_sxy(state.sxy[2]), state.v[0], site);
        }
    }

    gte_pack_words(state, cpu->gte_data, cpu->gte_ctrl);
    // Must follow gte_pack_words, which writes the control words back from the state and would
    // otherwise put the hook's values in again.
    if (hooked) std::memcpy(cpu->gte_ctrl, saved_ctrl, sizeof(saved_ctrl));
    if (charge) psx_gte_set(cpu, psx_gte_cmd_latency(command));
}

// Runs before each register write. The words are brought to canonical form first because writes
// such as the FIFO push copy or repack neighbouring words.
void begin_write(CPUState* cpu) {
    gte_nclip_clear_zero_safe();
    gte_canonicalize_words(cpu->gte_data, cpu->gte_ctrl);
}

void recompute_ir_colour(uint32_t* data) {
    data[28] = data[29] =
        gte_pack_ir_color(static_cast<int16_t>(data[9]), static_cast<int16_t>(data[10]),
                          static_cast<int16_t>(data[11]));
}

void note_sxy_write(uint32_t index, uint32_t value) {
    if (!g_gte_entry.replay_sandbox) pgxp_gte_reg_written(index, value);
}

} // namespace

void gte_execute(CPUState* cpu, uint32_t command) {
    gte_execute_impl(cpu, command, true);
}

void psx_hle_gte_execute(CPUState* cpu, uint32_t command) {
    gte_execute_impl(cpu, command, false);
}

uint32_t gte_read_data(CPUState* cpu, uint32_t index) {
    const uint32_t i = index & 0xFF;
    if (i > 31) return 0;
    const uint32_t* d = cpu->gte_data;
    // Reads do not rely on canonical backing: 16-bit registers are extended here, 15 is answered
    // from 14, and 28, 29 and 31 are worked out from the registers they derive from.
    switch (i) {
    case 1:
    case 3:
    case 5:
    case 8:
    case 9:
    case 10:
    case 11:
        return sext16(d[i]);
    case 7:
    case 16:
    case 17:
    case 18:
    case 19:
        return d[i] & 0xFFFFu;
    case 15:
        return d[14];
    case 28:
    case 29:
        return gte_pack_ir_color(static_cast<int16_t>(d[9]), static_cast<int16_t>(d[10]),
                                 static_cast<int16_t>(d[11]));
    case 31:
        return static_cast<uint32_t>(gte_leading_bits(static_cast<int32_t>(d[30])));
    default:
        return d[i];
    }
}

uint32_t gte_read_ctrl(CPUState* cpu, uint32_t index) {
    const uint32_t i = index & 0xFF;
    if (i > 31) return 0;
    if ((kCtrlSignedMask >> i) & 1u) return sext16(cpu->gte_ctrl[i]);
    return cpu->gte_ctrl[i];
}

void gte_write_data(CPUState* cpu, uint32_t index, uint32_t value) {
    if (index > 31) return;
    begin_write(cpu);
    uint32_t* d = cpu->gte_data;
    switch (index) {
    case 1:
    case 3:
    case 5:
    case 8:
        d[index] = sext16(value);
        break;
    case 9:
    case 10:
    case 11:
        d[index] = sext16(value);
        recompute_ir_colour(d);
        break;
    case 7:
    case 16:
    case 17:
    case 18:
    case 19:
        d[index] = value & 0xFFFFu;
        break;
    case 12:
    case 13:
        d[index] = value;
        note_sxy_write(index, value);
        break;
    case 14:
        d[14] = d[15] = value;
        note_sxy_write(14, value);
        break;
    case 15:
        // Moves from the oldest entry up; in the other order the new value would run through all
        // three. Index 15, not 14, is reported, which keeps a push distinct from a plain write.
        d[12] = d[13];
        d[13] = d[14];
        d[14] = d[15] = value;
        note_sxy_write(15, value);
        break;
    case 28:
        // Each five-bit field becomes an IR value in steps of 128: field 31 gives 3968.
        d[9] = (value & 0x1F) << 7;
        d[10] = ((value >> 5) & 0x1F) << 7;
        d[11] = ((value >> 10) & 0x1F) << 7;
        d[28] = d[29] = value & 0x7FFF;
        break;
    case 29:
        recompute_ir_colour(d);
        break;
    case 30:
        d[30] = value;
        d[31] = static_cast<uint32_t>(gte_leading_bits(static_cast<int32_t>(value)));
        break;
    case 31:
        d[31] = static_cast<uint32_t>(gte_leading_bits(static_cast<int32_t>(d[30])));
        break;
    default:
        d[index] = value;
        break;
    }
}

void gte_write_ctrl(CPUState* cpu, uint32_t index, uint32_t value) {
    if (index > 31) return;
    begin_write(cpu);
    uint32_t& word = cpu->gte_ctrl[index];
    if (index == 31) {
        // Bits 0 to 11 cannot be set and the caller's bit 31 is discarded; that bit is derived
        // again from the bits of value that kFlagSummaryMask selects.
        word = value & 0x7FFFF000u;
        if (value & kFlagSummaryMask) word |= 0x80000000u;
    } else if ((kCtrlSignedMask >> index) & 1u) {
        word = sext16(value);
    } else {
        word = value;
    }
}

void gte_cpu_canonicalize_backing(CPUState* cpu) {
    gte_canonicalize_words(cpu->gte_data, cpu->gte_ctrl);
}

// Beyond making the words canonical, drops the PGXP data and the precision timeline, so that
// nothing recorded for earlier registers is matched against the present ones.
void gte_canonicalize_cpu_state(CPUState* cpu) {
    gte_cpu_canonicalize_backing(cpu);
    pgxp_invalidate_all();
    gte_precision_timeline_invalidate();
}

// Returns 1 only to the call that opened the sandbox. There is no nesting count, so a caller that
// got 0 must leave the closing to the opener, or the outer replay has its side effects switched
// back on early.
int gte_replay_side_effects_begin() {
    if (g_gte_entry.replay_sandbox) return 0;
    g_gte_entry.replay_sandbox = 1;
    pgxp_suppress_begin();
    return 1;
}

void gte_replay_side_effects_end() {
    if (!g_gte_entry.replay_sandbox) return;
    g_gte_entry.replay_sandbox = 0;
    pgxp_suppress_end();
}

int gte_replay_sandbox_active() {
    return g_gte_entry.replay_sandbox;
}

int gte_get_exec_count() {
    return 0;
}
