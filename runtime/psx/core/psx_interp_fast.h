// The interpreter's step pieces that the general step and the dirty dispatch's run share, and the
// fast step built from them: a word of a kind of its own (psx_interp_decode.h), or a general word
// no widescreen site can claim (ADDI, ADDIU, LUI, AND, BNE, JR), stepped with no mod hook, patch,
// scaled charge, cache miss or device deadline in the way (a load held back in the delay slot and
// a pending cycle batch are settled as the general step settles them). It does exactly what the
// general step does in that case, with the tests that cannot hold left out; whenever one might
// hold it declines without any effect and the general step runs.
#pragma once

#include "mods/api/mod_func_override.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_interp_decode.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_precise_slice.h"
#include "psx/core/psx_sites.h"
#include "psx/geometry/ws_bdsite.h"
#include "psx/geometry/ws_cone.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_sites.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx_block_end.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "psx_mod_plugin.h"

#include <cstdint>

namespace interp_step {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu; // the address without its segment bits
constexpr uint32_t kUnitCycleScale = 0x10000;   // the charge factor of scale 1 (16.16)

// Whether no mod hook, patch or clamp runs before a step.
[[gnu::always_inline]] inline bool no_mod_step_hooks() {
    return (g_psx_mod_instruction_hooks | g_psx_mod_immediate_live |
            g_site_tables.g_psx_draw_distance_clamp_live) == 0;
}

// Whether no step preamble applies: no load held back, no mod hook, patch or clamp.
[[gnu::always_inline]] inline bool no_step_hooks() {
    return g_interp.g_dirty_ram_ld_pend_armed == 0 && no_mod_step_hooks();
}

// The preamble of a load held back, before a fast step's word (never an LWL or LWR, which alone
// merge with it): the word after the delay slot commits the load, the delay slot only ages it.
[[gnu::always_inline]] inline void settle_held_load(CPUState* ctx) {
    if (!g_interp.g_dirty_ram_ld_pend_armed) return;
    if (g_interp.s_ld_pend_age != 0)
        dirty_ram_ld_delay_commit(ctx);
    else
        g_interp.s_ld_pend_age = 1;
}

// Whether charges are plain commits but for a pending batch: unscaled, neither conservative
// stepping nor replay.
[[gnu::always_inline]] inline bool unscaled_commit() {
    return ((g_psx_gcs_recip_q16 ^ kUnitCycleScale) |
            static_cast<uint32_t>(g_event_step_conservative | g_ls_replay_active)) == 0;
}

// Whether a charge of one cycle is a plain commit: unscaled, no batch pending, neither
// conservative stepping nor replay.
[[gnu::always_inline]] inline bool plain_charge() {
    return unscaled_commit() && g_psx_cyc_batch == 0;
}

// Sets the coverage bits of a RAM word unless its entry did so in the current epoch (the bits
// are then still set: every clear starts a new epoch).
[[gnu::always_inline]] inline void record_coverage(uint32_t pc, InterpDecoded& d) {
    if (d.covered_epoch == g_interp.g_dirty_ram_exec_epoch) return;
    d.covered_epoch = g_interp.g_dirty_ram_exec_epoch;
    const uint32_t p = pc & kPhysicalMask;
    g_dirty_ram_exec_pc_bitmap[p >> 7] |= 1u << ((pc >> 2) & 31);
    g_interp.g_dirty_ram_exec_page_bitmap[p >> 17] |= 1u << ((pc >> 12) & 31);
}

// An instruction's cycle in the load-delay model: an overlap cycle a load left is used up, or
// one cycle is charged; the operands end their overlap; the pending load resolves.
template <typename Charge>
[[gnu::always_inline]] inline void load_delay_step(CPUState* ctx, const InterpDecoded& d,
                                                   Charge charge) {
    uint8_t& c = ctx->ld_delay[ctx->ld_charge_reg];
    if (c)
        --c;
    else
        charge();
    if (d.operand_mask != 0) {
        static_assert(kInterpMaxOperands == 3);
        ctx->ld_delay[d.operands[0]] = 0;
        ctx->ld_delay[d.operands[1]] = 0;
        ctx->ld_delay[d.operands[2]] = 0;
    }
    const uint8_t r = ctx->ld_pending_reg;
    if (r == PSX_LD_NONE) { // resolving no load changes only the sink and the last register
        ctx->ld_delay[PSX_LD_NONE] = static_cast<uint8_t>(ctx->ld_pending_cycles);
        ctx->ld_prev_reg = PSX_LD_NONE;
        return;
    }
    psx_cyc_resolve(ctx, r);
}

// Whether the load-delay model is at rest: no load pending, no overlap left on any register, the
// cycle's credit empty, the sink holding the pending count and the last register none. A step
// then only charges its cycle (every store it makes writes what is there already), so the model
// stays at rest through any steps that load nothing.
[[gnu::always_inline]] inline bool load_delay_at_rest(const CPUState* ctx) {
    constexpr size_t kRegisterBytes = 32; // the overlap of r0..r31, ahead of the sink
    uint64_t w[kRegisterBytes / sizeof(uint64_t)];
    std::memcpy(w, ctx->ld_delay, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) == 0 && ctx->ld_delay[ctx->ld_charge_reg] == 0 &&
           ctx->ld_pending_reg == PSX_LD_NONE && ctx->ld_prev_reg == PSX_LD_NONE &&
           ctx->ld_delay[PSX_LD_NONE] == static_cast<uint8_t>(ctx->ld_pending_cycles);
}

// b shifted by n as SLL/SLLV, SRL/SRLV or SRA/SRAV (the low two bits of the function tell).
[[gnu::always_inline]] inline uint32_t shifted(uint32_t word, uint32_t b, uint32_t n) {
    switch (word & 3) {
    case 0:
        return b << n;
    case 2:
        return b >> n;
    default:
        return static_cast<uint32_t>(static_cast<int32_t>(b) >> n);
    }
}

// Runs an arithmetic kind of its own (every kind but the transfers) and shows the result with
// its two operands to the precision tracking.
[[gnu::always_inline]] inline void arithmetic_kind(CPUState* ctx, uint32_t word, uint8_t kind) {
    // Each kind reads only the fields it has: the dispatch comes first.
    uint32_t* r = ctx->gpr;
    if (word == 0) { // the no-op, SLL r0, r0, 0: r0 shifted by nothing into r0
        const uint32_t v = r[0];
        r[0] = 0;
        psx_pgxp_alu(ctx, word, v, v, 0);
        return;
    }
    const auto rs = [word] { return (word >> 21) & 31; };
    const auto rt = [word] { return (word >> 16) & 31; };
    const auto rd = [word] { return (word >> 11) & 31; };
    uint32_t dest, v, a, b;
    switch (kind) {
    case kInterpKindShift: // tracked as the shifted register, then the amount
        a = r[rt()];
        b = (word >> 6) & 31;
        v = shifted(word, a, b);
        dest = rd();
        break;
    case kInterpKindShiftVar:
        a = r[rs()];
        b = r[rt()];
        v = shifted(word, b, a & 31);
        dest = rd();
        break;
    case kInterpKindAluReg:
        a = r[rs()];
        b = r[rt()];
        switch (word & 63) {
        case 0x20:
        case 0x21:
            v = a + b;
            break;
        case 0x22:
        case 0x23:
            v = a - b;
            break;
        case 0x25:
            v = a | b;
            break;
        case 0x26:
            v = a ^ b;
            break;
        default:
            v = ~(a | b);
            break;
        }
        dest = rd();
        break;
    default: { // kInterpKindLogicImm
        const uint32_t op = word >> 26;
        a = r[rs()];
        b = word & 0xFFFF;
        v = op == 0x0C ? a & b : op == 0x0D ? a | b : a ^ b;
        dest = rt();
        break;
    }
    }
    r[dest] = v;
    r[0] = 0;
    psx_pgxp_alu(ctx, word, v, a, b);
}

// The target of J and JAL at pc.
[[gnu::always_inline]] inline uint32_t jump_target(uint32_t pc, uint32_t word) {
    return ((pc + 4) & 0xF0000000u) | ((word & 0x3FFFFFF) << 2);
}

// Whether the kind is arithmetic (a kind of its own other than the transfers).
[[gnu::always_inline]] inline bool arithmetic(uint8_t kind) {
    static_assert(kInterpKindShift == 1 && kInterpKindShiftVar == 2 && kInterpKindAluReg == 3 &&
                  kInterpKindLogicImm == 4);
    return static_cast<uint8_t>(kind - kInterpKindShift) <= kInterpKindLogicImm - kInterpKindShift;
}

// Runs a plain ADDI, ADDIU, LUI or AND as the general step does when no site claims it.
[[gnu::always_inline]] inline void hooked_arithmetic(CPUState* ctx, uint32_t word,
                                                     InterpForm form) {
    uint32_t* r = ctx->gpr;
    const uint32_t rt = (word >> 16) & 31, imm = word & 0xFFFF;
    const uint32_t a = r[(word >> 21) & 31];
    if (form == InterpForm::kLui) { // tracked before the write, as the general step does
        const uint32_t v = imm << 16;
        psx_pgxp_alu(ctx, word, v, 0, imm);
        r[rt] = v;
        r[0] = 0;
        return;
    }
    uint32_t b, v;
    if (form == InterpForm::kAnd) {
        b = r[rt];
        v = a & b;
        r[(word >> 11) & 31] = v;
    } else {
        b = static_cast<uint32_t>(static_cast<int16_t>(imm));
        v = a + b;
        r[rt] = v;
    }
    r[0] = 0;
    psx_pgxp_alu(ctx, word, v, a, b);
}

// Register rs as the held-back load's preamble of the next step will leave it (a load whose delay
// slot has passed is committed first): what a JR jumps through, or a load's base.
[[gnu::always_inline]] inline uint32_t settled_reg(const CPUState* ctx, uint32_t rs) {
    if (g_interp.g_dirty_ram_ld_pend_armed && g_interp.s_ld_pend_age != 0 &&
        g_interp.s_ld_pend_rt == rs && rs != 0)
        return g_interp.s_ld_pend_val;
    return ctx->gpr[rs];
}

} // namespace interp_step

// How a fast step runs the word d at physical: not at all (the general step runs it), as an
// arithmetic kind of its own, as a hooked form no site claims (an ADDI, ADDIU, LUI or AND), or as
// a transfer (BEQ, J, BNE, JR; the transfer's step looks at its own sites), as a call (JAL), or as
// a load no site claims whose value is not held back.
enum class InterpFastKind : uint8_t { kNone, kArithmetic, kHooked, kTransfer, kCall, kLoad };

[[gnu::always_inline]] inline InterpFastKind interp_fast_kind(InterpDecoded& d, uint32_t physical) {
    // The most frequent forms first, without the table jump.
    if (d.form == InterpForm::kArithmetic) return InterpFastKind::kArithmetic;
    if (d.form == InterpForm::kTransfer) return InterpFastKind::kTransfer;
    uint16_t claims; // the sites that change the result of a general word
    switch (d.form) {
    case InterpForm::kNone:
        return InterpFastKind::kNone;
    case InterpForm::kCall:
        return InterpFastKind::kCall;
    case InterpForm::kAnd:
        return g_ws_sites.process.g_psx_ws_sxy_cull_n == 0 ? InterpFastKind::kHooked
                                                           : InterpFastKind::kNone;
    case InterpForm::kLui:
        if (g_ws_sites.process.ws_signed_x_bound_n != 0) return InterpFastKind::kNone;
        claims = kInterpSiteScreenX;
        break;
    case InterpForm::kAddImm:
        if ((g_ws_sites.process.ws_signed_x_bound_n | g_ws_cone.process.ws_angle_n) != 0)
            return InterpFastKind::kNone;
        claims = kInterpSiteBias | kInterpSiteBiasLower;
        break;
    case InterpForm::kLoadByte:
        return InterpFastKind::kLoad;
    case InterpForm::kLoadHalf:
        claims = kInterpSiteClipEdge;
        break;
    default: // kLoadWord
        if (g_ws_config.process.ws_local_viewport_width_site_count != 0)
            return InterpFastKind::kNone;
        claims = kInterpSitePlaneNx | kInterpSiteXclipLoad | kInterpSiteClipEdge;
        break;
    }
    if ((interp_sites(d, physical) & claims) != 0) return InterpFastKind::kNone;
    return d.form >= InterpForm::kLoadByte ? InterpFastKind::kLoad : InterpFastKind::kHooked;
}

// The address a load's word reads, with its base register as the step will see it.
[[gnu::always_inline]] inline uint32_t interp_fast_load_address(const CPUState* ctx,
                                                                uint32_t word) {
    return interp_step::settled_reg(ctx, (word >> 21) & 31) +
           static_cast<uint32_t>(static_cast<int16_t>(word & 0xFFFF));
}

// Whether the load word reads from the address what moves nothing a hold depends on, asked before
// it runs: a device register that moves no device's event (a poll of a status register), or a
// byte of RAM read directly (a scan of a string). Such a read changes nothing a hold depends on,
// so the hold may stand across it (interp_fast_load_kept_hold).
[[gnu::always_inline]] inline bool interp_fast_load_reads_quietly(uint32_t address, uint32_t word) {
    constexpr uint32_t kIoPage = 0x1F801000; // the page of every register a poll reads
    constexpr uint32_t kPageMask = 0xFFFFF000;
    constexpr uint32_t kOpLoadByte = 0x20, kOpLoadByteUnsigned = 0x24;
    const uint32_t op = word >> 26;
    if ((op == kOpLoadByte || op == kOpLoadByteUnsigned) && psx_cyc_reads_ram_directly(address))
        return true;
    const uint32_t physical = address & interp_step::kPhysicalMask;
    return (physical & kPageMask) == kIoPage && psx_mmio_read_moves_no_event(physical);
}

// Whether the hold stands after a load that ran: it read quietly, leaves no charge
// waiting and reached no device deadline (the deadline stands where it was before the load, and a
// service run there would have moved it on), so that only the load-delay model has left its rest.
[[gnu::always_inline]] inline bool interp_fast_load_kept_hold(bool quiet,
                                                              uint64_t deadline_before) {
    return quiet && !psx_block_end_charge_waits() && psx_next_service_cycle == deadline_before &&
           psx_cycle_count < deadline_before;
}

// The fast step of a load of fast kind kLoad at pc from address (interp_fast_load_address), as
// the general step runs it: false, nothing having run, when the address is misaligned (the
// general step then enters the exception). Its charge and any device service it reaches are the
// load's own, so no hold survives it unless interp_fast_load_kept_hold says so.
[[gnu::always_inline]] inline bool interp_fast_load(CPUState* ctx, uint32_t pc, uint32_t word,
                                                    uint32_t address, InterpDecoded& d) {
    const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31;
    const uint32_t misaligned = op == 0x23 ? 3 : (op == 0x21 || op == 0x25) ? 1 : 0;
    if (address & misaligned) return false;
    interp_step::settle_held_load(ctx);
    if (d.flags & kInterpCovered) interp_step::record_coverage(pc, d);
    const uint32_t mask = 1u << rs;
    uint32_t v;
    switch (op) {
    case 0x20:
        v = static_cast<uint32_t>(static_cast<int8_t>(psx_cyc_load_byte(ctx, address, rt, mask)));
        break;
    case 0x24:
        v = psx_cyc_load_byte(ctx, address, rt, mask) & 0xFF;
        break;
    case 0x21:
        v = static_cast<uint32_t>(static_cast<int16_t>(psx_cyc_load_half(ctx, address, rt, mask)));
        break;
    case 0x25:
        v = psx_cyc_load_half(ctx, address, rt, mask) & 0xFFFF;
        break;
    default:
        v = psx_cyc_load_word(ctx, address, rt, mask);
        break;
    }
    ctx->gpr[rt] = v;
    ctx->gpr[0] = 0;
    psx_pgxp_load(ctx, word, address, v);
    return true;
}

// Whether the fast kind runs as arithmetic (interp_fast_arithmetic).
[[gnu::always_inline]] inline bool interp_fast_is_arithmetic(InterpFastKind k) {
    return k == InterpFastKind::kArithmetic || k == InterpFastKind::kHooked;
}

// The arithmetic of a fast step of kind k (interp_fast_is_arithmetic holds).
[[gnu::always_inline]] inline void
interp_fast_arithmetic(CPUState* ctx, uint32_t word, const InterpDecoded& d, InterpFastKind k) {
    if (k == InterpFastKind::kArithmetic)
        interp_step::arithmetic_kind(ctx, word, d.kind);
    else
        interp_step::hooked_arithmetic(ctx, word, d.form);
}

// Whether no batch waits, charging one a load or compiled code left before a fast step that is
// ready to run (a word with a fast step, never a load, fetched through a cache hit) when that step
// charges its cycle (no overlap is left to use) and the batch with a transfer's two cycles stays
// short of the device deadline: the general step would merge the batch into the step's cycle and
// commit both with no service, which leaves the same count. False (nothing charged) otherwise.
[[gnu::always_inline]] inline bool interp_fast_batch_clear(const CPUState* ctx) {
    constexpr uint32_t kStepCycles = 2; // a transfer and its delay slot
    const uint32_t batch = g_psx_cyc_batch;
    if (batch == 0) return true;
    if (ctx->ld_delay[ctx->ld_charge_reg] != 0 ||
        psx_cycle_count + batch + kStepCycles >= psx_next_service_cycle)
        return false;
    psx_cycle_count += batch;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    return true;
}

// Whether the state lets words take the fast step (looked at once, then held by the caller until
// anything but a fast step has run, which alone keeps it so): no mod preamble (a load held back is
// settled by each fast step: settle_held_load), a plain one-cycle charge (but for a batch, which
// interp_fast_batch_clear charges first), no charge accumulated by compiled code, the
// instruction-cache model on. backdrop_live is the back-drop hook's switch, which sends its
// candidate words to the general step.
[[gnu::always_inline]] inline bool interp_fast_globals(bool* backdrop_live) {
    const uint32_t* acc = g_psx_cyc_local_acc;
    if (!interp_step::no_mod_step_hooks() || !interp_step::unscaled_commit() ||
        (acc != nullptr && *acc != 0) || g_icache.g_psx_icache_active <= 0)
        return false;
    *backdrop_live = psx_ws_backdrop_preload() != 0;
    return true;
}

// Whether d at pc, a word of a kind of its own, can take a fast step as far as it alone goes: no
// back-drop candidate while its hook is live, and fetched through a cache hit.
[[gnu::always_inline]] inline bool interp_fast_fetch_ready(const InterpDecoded& d, uint32_t pc,
                                                           bool backdrop_live) {
    return !(backdrop_live && (d.flags & kInterpBackdropSite)) &&
           g_icache.g_psx_icache_tv[psx_icache_word(pc)] == pc;
}

// Whether charging cycles one at a time cannot reach the device deadline.
[[gnu::always_inline]] inline bool interp_fast_before_deadline(uint32_t cycles) {
    return psx_cycle_count + cycles < psx_next_service_cycle;
}

// The common part of a fast step: coverage, then the instruction's cycle in the load-delay model
// (the deadline is out of reach and the charge plain, so a charged cycle is a plain add).
[[gnu::always_inline]] inline void interp_fast_common(CPUState* ctx, uint32_t pc,
                                                      InterpDecoded& d) {
    if (d.flags & kInterpCovered) interp_step::record_coverage(pc, d);
    interp_step::load_delay_step(ctx, d, [] { ++psx_cycle_count; });
}

// The same with the load-delay model known to be at rest (interp_step::load_delay_at_rest),
// where the step is its cycle.
[[gnu::always_inline]] inline void interp_fast_common(CPUState* ctx, uint32_t pc, InterpDecoded& d,
                                                      bool at_rest) {
    if (!at_rest) {
        interp_fast_common(ctx, pc, d);
        return;
    }
    if (d.flags & kInterpCovered) interp_step::record_coverage(pc, d);
    ++psx_cycle_count;
}

// The interrupt check's checked-here test within a hold, where no batch and no accumulated charge
// wait (interp_fast_globals): guest time is the flushed count. (Its quiet test there is
// psx_block_end_quiet_now.)
[[gnu::always_inline]] inline bool interp_fast_checked_at(uint32_t pc) {
    return psx_interrupts_checked_at(pc, psx_cycle_count) != 0;
}

// How the delay slot after a transfer ran.
enum class InterpFastSlot {
    kFast,     // as a fast step
    kGeneral,  // through the general delay slot, which ended normally
    kExcepted, // through the general delay slot, which entered an exception (the pc is set)
};

// Runs the delay slot after the transfer d at pc, whose own cycle is charged: fast when it is
// ready (an arithmetic word fetched through a cache hit), else through the general delay slot.
// at_rest: the load-delay model is at rest.
[[gnu::always_inline]] inline InterpFastSlot
interp_fast_slot(CPUState* ctx, uint32_t pc, InterpDecoded& d, bool backdrop_live, bool at_rest) {
    const uint32_t slot = pc + 4;
    const uint32_t slot_word = fetch_word(slot);
    InterpDecoded scratch;
    InterpDecoded* s =
        interp_decoded_hinted(interp_decoded_next(&d, pc), slot, slot_word, &scratch);
    const InterpFastKind k = interp_fast_kind(*s, slot & interp_step::kPhysicalMask);
    if (interp_fast_is_arithmetic(k) && interp_fast_fetch_ready(*s, slot, backdrop_live)) {
        interp_step::settle_held_load(ctx);
        interp_fast_common(ctx, slot, *s, at_rest);
        interp_fast_arithmetic(ctx, slot_word, *s, k);
        ++g_dirty_ram.process.g_dirty_ram_insns_run;
        return InterpFastSlot::kFast;
    }
    return exec_delay_slot(ctx, slot) ? InterpFastSlot::kGeneral : InterpFastSlot::kExcepted;
}

// What a fast step of a transfer left behind.
enum class InterpFastTransfer {
    kDeclined,    // nothing ran: the general step is to run
    kDone,        // the transfer and its delay slot ran; ctx->pc is set
    kSlotGeneral, // the same, with the delay slot run by the general step
};

// The fast step of a transfer (BEQ, J, BNE, JR) ready at pc, with its delay slot: fast when the
// slot is ready too, else through the general delay slot. A branch at a cull keep site declines,
// a BNE while masked-reject sites are listed too, a JR to a misaligned address (an address error)
// too, and so does a transfer whose two cycles could reach the device deadline. at_rest tells
// whether the load-delay model is known to be at rest within the hold (found here when not).
[[gnu::always_inline]] inline InterpFastTransfer
interp_fast_transfer(CPUState* ctx, uint32_t pc, uint32_t word, InterpDecoded& d,
                     bool backdrop_live, bool& at_rest) {
    constexpr uint32_t kWithSlot = 2; // the cycles of the transfer and its delay slot
    if (!interp_fast_before_deadline(kWithSlot)) return InterpFastTransfer::kDeclined;
    const uint32_t* r = ctx->gpr;
    uint32_t target;
    if (d.kind == kInterpKindJump) {
        interp_step::settle_held_load(ctx);
        target = interp_step::jump_target(pc, word);
    } else if ((word >> 26) == 0) { // JR
        target = interp_step::settled_reg(ctx, (word >> 21) & 31);
        if (target & 3) return InterpFastTransfer::kDeclined;
        interp_step::settle_held_load(ctx);
    } else { // BEQ, or the BNE of a general word
        const bool bne = d.kind == kInterpKindGeneral;
        if ((interp_sites(d, pc & interp_step::kPhysicalMask) & kInterpSiteBranchKeep) ||
            (bne && g_ws_sites.process.ws_masked_reject_n != 0))
            return InterpFastTransfer::kDeclined;
        interp_step::settle_held_load(ctx);
        const uint32_t off = static_cast<uint32_t>(static_cast<int16_t>(word & 0xFFFF)) << 2;
        const bool equal = r[(word >> 21) & 31] == r[(word >> 16) & 31];
        target = equal != bne ? pc + 4 + off : pc + 8;
    }
    if (!at_rest) at_rest = interp_step::load_delay_at_rest(ctx);
    interp_fast_common(ctx, pc, d, at_rest);
    const InterpFastSlot slot = interp_fast_slot(ctx, pc, d, backdrop_live, at_rest);
    if (slot == InterpFastSlot::kExcepted) return InterpFastTransfer::kSlotGeneral;
    ctx->pc = target;
    return slot == InterpFastSlot::kFast ? InterpFastTransfer::kDone
                                         : InterpFastTransfer::kSlotGeneral;
}

// Whether the call rules would interpret a call from pc to target in place with no route they ask
// able to take it: no verifier replay or precise slice, no function override, no compiled game
// code the text guard passes, no active shard loader, the caller outside the interpreted span,
// and the target dirty code of its own that looks decodable. Every answer is a plain read.
[[gnu::always_inline]] inline bool interp_call_stays_local(uint32_t pc, uint32_t target) {
    return (g_ls_replay_active | g_precise_slices.g_precise_mode) == 0 &&
           g_psx_func_override_hook == nullptr && interp_enter_compiled_refuses(target) &&
           g_overlay_loader_exact_bits == nullptr && dirty_ram_span_contains(pc) == 0 &&
           is_local_dirty_target(target) && dirty_ram_word_looks_decodable(fetch_word(target));
}

// The fast step of a JAL ready at pc: its cycle, the return address and its delay slot as
// interp_fast_transfer runs them, then the call rules of the general step. Its result is the
// general step's (0: continue at *next), or -1 (nothing ran) when its two cycles could reach the
// device deadline. *in_place tells whether only fast steps ran and the call rules interpreted the
// target in place, so that no other code ran. at_rest as for interp_fast_transfer.
[[gnu::always_inline]] inline int interp_fast_call(CPUState* ctx, uint32_t pc, uint32_t word,
                                                   InterpDecoded& d, bool backdrop_live,
                                                   bool& at_rest, uint32_t* next, bool* in_place) {
    constexpr uint32_t kWithSlot = 2; // the cycles of the call and its delay slot
    *in_place = false;
    if (!interp_fast_before_deadline(kWithSlot)) return -1;
    interp_step::settle_held_load(ctx);
    if (!at_rest) at_rest = interp_step::load_delay_at_rest(ctx);
    interp_fast_common(ctx, pc, d, at_rest);
    *next = pc + 4;
    ctx->gpr[PSX_REG_RA] = pc + 8;
    ctx->gpr[0] = 0;
    const InterpFastSlot slot = interp_fast_slot(ctx, pc, d, backdrop_live, at_rest);
    if (slot == InterpFastSlot::kExcepted) return 1;
    const uint32_t target = interp_step::jump_target(pc, word);
    if (interp_call_stays_local(pc, target)) { // what the call rules come to, without their frame
        ctx->pc = target;
        *in_place = slot == InterpFastSlot::kFast;
        return 1;
    }
    bool local = false;
    const int r = interp_call_rules(ctx, pc, target, next, &local);
    *in_place = local && slot == InterpFastSlot::kFast;
    return r;
}
