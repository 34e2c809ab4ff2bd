#include "psx/core/psx_interp.h"

#include "mods/api/mod_func_override.h"
#include "psx/core/psx_call_probe.h"
#include "psx/core/psx_cpu_exceptions.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_game_tables.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_interp_decode.h"
#include "psx/core/psx_interp_fast.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_precise_slice.h"
#include "psx/core/psx_sites.h"
#include "psx/geometry/ws_bdsite.h"
#include "psx/geometry/ws_cone.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_cull.h"
#include "psx/geometry/ws_sites.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx_cycles.h"
#include "psx_gte.h"
#include "psx_guest_calls.h"
#include "psx_mod_plugin.h"

#include <cstring>

constinit InterpRecord g_interp{};
uint32_t g_dirty_ram_exec_pc_bitmap[65536];

namespace {

constexpr uint32_t SR = PSX_COP0_SR;
constexpr uint32_t CAUSE = PSX_COP0_CAUSE;
constexpr uint32_t BADVADDR = 8;
using interp_step::kPhysicalMask;

void commit_pending(CPUState* ctx) {
    if (g_interp.s_ld_pend_rt != 0) ctx->gpr[g_interp.s_ld_pend_rt] = g_interp.s_ld_pend_val;
    ctx->gpr[0] = 0;
    g_interp.g_dirty_ram_ld_pend_armed = 0;
}

// One unscaled cycle with no batch pending and no conservative stepping is a plain commit (what
// psx_cpu_charge(1) then amounts to); anything else takes the general charge.
[[gnu::always_inline]] inline void charge_one_cycle() {
    if (!interp_step::plain_charge()) {
        psx_cpu_charge(1);
        return;
    }
    psx_cyc_commit(1);
}

// An instruction's cycle in the load-delay model, charged as psx_cpu_charge(1) does unless a
// verifier replay runs.
[[gnu::always_inline]] inline void cycle_step(CPUState* ctx, const InterpDecoded& d) {
    interp_step::load_delay_step(ctx, d, [] {
        if (!g_ls_replay_active) charge_one_cycle();
    });
}

int unsupported(uint32_t pc, uint32_t word, const char* reason) {
    ++g_interp.g_dirty_ram_aborts;
    g_interp.g_unsupported_seen = 1;
    g_interp.g_unsupported_pc = pc;
    g_interp.g_unsupported_insn = word;
    g_interp.g_unsupported_reason = reason;
    return 1;
}

int address_error(CPUState* ctx, uint32_t pc, uint32_t address, uint32_t code) {
    ctx->cop0[BADVADDR] = address;
    psx_cpu_exception_enter(ctx, pc, {code, 0});
    return 1;
}

// A coprocessor word the CPU refuses under SR raises its exception (1, taken); 0 for the others.
int cop_refused(CPUState* ctx, uint32_t pc, uint32_t word) {
    const PsxCpuException exception = psx_cop_word_exception(ctx->cop0[SR], word);
    if (exception.code == 0) return 0;
    psx_cpu_exception_enter(ctx, pc, exception);
    return 1;
}

// The same for a word of coprocessor 2, whose usable case is tested inline.
[[gnu::always_inline]] inline int cop2_refused(CPUState* ctx, uint32_t pc, uint32_t word) {
    return (ctx->cop0[SR] & PSX_SR_CU2) == 0 && cop_refused(ctx, pc, word);
}

void set_reg(CPUState* ctx, uint32_t r, uint32_t v) {
    ctx->gpr[r] = v;
    ctx->gpr[0] = 0;
}

// The call rules of JAL and JALR with rd = 31; ret is pc + 8, sp the sp after the delay slot.
// The outcome (CallRetOutcome) goes to the call-return watch record of a JALR (slot -1 for none).
// interp_call_stays_local (psx_interp_fast.h) tells with plain reads when they come to
// interpreting the target in place: a route added here is a refusal added there.
int call_rules(CPUState* ctx, uint32_t pc, uint32_t target, bool is_jal, uint32_t* next, int slot,
               bool* local = nullptr) {
    const uint32_t ret = pc + 8;
    const uint32_t sp = ctx->gpr[PSX_REG_SP];
    auto settle = [&](int result, uint32_t outcome) {
        if (slot >= 0) callret_end(slot, ctx, outcome); // a JALR's watch record, if it has one
        return result;
    };
    if (g_ls_replay_active || g_precise_slices.g_precise_mode || dirty_ram_span_contains(pc)) {
        ctx->pc = target;
        return settle(1, CALLRET_INTERPRETED);
    }
    enum class Route { kNone, kOverride, kCompiled, kShard } route = Route::kNone;
    if (g_psx_func_override_hook) {
        ctx->pc = 0;
        if (g_psx_func_override_hook(ctx, target & 0x1FFFFFFC) != 0) route = Route::kOverride;
    }
    if (route == Route::kNone) {
        ctx->pc = 0;
        if (interp_enter_compiled(ctx, target)) route = Route::kCompiled;
    }
    // A shard loader publishes its exact-entry bits while it is active; an inactive one runs
    // nothing.
    if (route == Route::kNone) {
        ctx->pc = 0;
        if (g_overlay_loader_exact_bits != nullptr &&
            g_overlay_loader_table.call_native(ctx, target) != 0)
            route = Route::kShard;
    }
    if (route != Route::kNone) {
        struct Codes {
            uint32_t bail, escaped, contract_broken, returned;
        };
        static constexpr Codes kOverride{CALLRET_OVERRIDE, CALLRET_OVERRIDE, CALLRET_OVERRIDE,
                                         CALLRET_OVERRIDE};
        static constexpr Codes kCompiled{CALLRET_COMPILED_BAIL, CALLRET_COMPILED_ESCAPED,
                                         CALLRET_COMPILED_CONTRACT_BROKEN,
                                         CALLRET_COMPILED_RETURNED};
        static constexpr Codes kShard{CALLRET_SHARD_BAIL, CALLRET_SHARD_ESCAPED,
                                      CALLRET_SHARD_CONTRACT_BROKEN, CALLRET_SHARD_RETURNED};
        const Codes& c = route == Route::kOverride   ? kOverride
                         : route == Route::kCompiled ? kCompiled
                                                     : kShard;
        if (g_dispatch.g_psx_call_bail) return settle(1, c.bail);
        if (ctx->pc != 0) return settle(1, c.escaped);
        if (psx_call_contract(ctx, ret, sp) != 0) return settle(1, c.contract_broken);
        const int r = dirty_ram_finish_call_return(ctx, ret, next);
        return settle(r, c.returned + CALLRET_REDIRECTED * r);
    }
    if (is_local_dirty_target(target) &&
        (!is_jal || dirty_ram_word_looks_decodable(fetch_word(target)))) {
        ctx->pc = target;
        if (local != nullptr) *local = true;
        return settle(1, CALLRET_LOCAL_INTERPRETED);
    }
    const int r = dispatch_nonlocal_call(ctx, target, ret, next);
    return settle(r, g_dirty_ram.g_nl_exit_code == PSX_NL_EXIT_RETURNED && r != 0
                         ? uint32_t{PSX_NL_EXIT_RETURNED} + CALLRET_REDIRECTED
                         : g_dirty_ram.g_nl_exit_code);
}

// Replaces the result of an offset instruction of the back-drop computation with the widened
// back-drop value and publishes the guest range of the back-drop data; false at other sites.
bool backdrop_hook(CPUState* ctx, uint32_t pc, uint32_t word) {
    int param = 0;
    const int kind = ws_backdrop_site_kind(pc, &param);
    if (kind != 1 && kind != 2) return false;
    uint32_t* r = ctx->gpr;
    const uint32_t op = word >> 26;
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    const uint32_t base = op != 0 ? r[rs] + static_cast<uint32_t>(static_cast<int16_t>(word))
                                  : (rt != 0 ? r[rt] : r[rs]);
    g_ws_bdsite.g_ws_bd_from_interp = 1;
    const int value = psx_ws_backdrop_value(static_cast<int>(base), kind == 2, param);
    set_reg(ctx, op != 0 ? rt : rd, static_cast<uint32_t>(value));
    const uint32_t s0 = r[16], s4 = r[20];
    const int s7 = static_cast<int16_t>(r[23]);
    const int scratch = static_cast<int16_t>(ctx->read32(0x1F800174) >> 16);
    const uint32_t at = s0 + 3;
    const int byte = static_cast<int>((ctx->read32(at & ~3u) >> ((at & 3) * 8)) & 0xFF);
    psx_ws_backdrop_ring_note(pc, kind, param, static_cast<int>(base), value, s7, scratch, byte, s4,
                              s0);
    if (s7 >= 1 && s7 <= 256) {
        g_ws_bdsite.g_ws_backdrop_lo = s4;
        g_ws_bdsite.g_ws_backdrop_hi = s4 + ctx->read32(s4 + 4 * static_cast<uint32_t>(s7)) + 1024;
    }
    return true;
}

// The activation margin added to (or taken from) an immediate at a cull bias site.
int32_t cull_bias(uint16_t sites) {
    if (sites & kInterpSiteBiasLower) return -psx_ws_activation_margin();
    if (sites & kInterpSiteBias) return psx_ws_activation_margin();
    return 0;
}

// A taken outcome at a cull keep site becomes not taken while the picture is widened.
int kept_by_cull(uint16_t sites, int cond) {
    return cond && (sites & kInterpSiteBranchKeep) && psx_ws_x_margin() > 0 ? 0 : cond;
}

// Runs the delay slot of the transfer at pc, whose decoded entry is d (inline: the slot's step
// then shares the transfer's frame).
[[gnu::always_inline]] inline bool delay_slot_after(CPUState* ctx, uint32_t pc, InterpDecoded& d);

using interp_step::jump_target;

[[gnu::always_inline]] inline int branch(CPUState* ctx, uint32_t pc, InterpDecoded& d, bool cond,
                                         uint32_t off) {
    if (!delay_slot_after(ctx, pc, d)) return 1;
    ctx->pc = cond ? pc + 4 + off : pc + 8;
    return 1;
}

int exec_special(CPUState* ctx, uint32_t pc, uint32_t word, InterpDecoded& d, uint32_t* next) {
    uint32_t* r = ctx->gpr;
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    const uint32_t a = r[rs], b = r[rt];
    uint32_t v = 0;
    switch (word & 63) {
    case 0x08:
        if (a & 3) return address_error(ctx, pc, a, kPsxExcAddressLoad);
        if (!delay_slot_after(ctx, pc, d)) return 1;
        ctx->pc = a;
        return 1;
    case 0x09: {
        if (a & 3) return address_error(ctx, pc, a, kPsxExcAddressLoad);
        if (rd != 0) set_reg(ctx, rd, pc + 8);
        if (!delay_slot_after(ctx, pc, d)) return 1;
        const int slot = callret_begin(ctx, pc, a);
        if (rd != 31) {
            ctx->pc = a;
            callret_end(slot, ctx, 14);
            return 1;
        }
        return call_rules(ctx, pc, a, false, next, slot);
    }
    case 0x0C:
        ctx->pc = pc;
        psx_syscall(ctx, (word >> 6) & 0xFFFFF);
        if (ctx->pc != 0) return 1;
        *next = pc + 4;
        return 0;
    case 0x0D:
        psx_break(ctx, (word >> 6) & 0xFFFFF, pc);
        ctx->pc = 0;
        return 1;
    case 0x10:
    case 0x12:
        psx_muldiv_stall(ctx);
        v = (word & 63) == 0x10 ? ctx->hi : ctx->lo;
        set_reg(ctx, rd, v);
        psx_pgxp_alu(ctx, word, v, v, 0);
        return 0;
    case 0x11:
        ctx->hi = a;
        psx_pgxp_alu(ctx, word, a, a, 0);
        return 0;
    case 0x13:
        ctx->lo = a;
        psx_pgxp_alu(ctx, word, a, a, 0);
        return 0;
    case 0x18: {
        const int64_t m = static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int32_t>(b);
        ctx->hi = static_cast<uint32_t>(static_cast<uint64_t>(m) >> 32);
        ctx->lo = static_cast<uint32_t>(m);
        psx_pgxp_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
        psx_muldiv_set(ctx, psx_mult_latency_s(static_cast<int32_t>(a)));
        return 0;
    }
    case 0x19: {
        const uint64_t m = static_cast<uint64_t>(a) * b;
        ctx->hi = static_cast<uint32_t>(m >> 32);
        ctx->lo = static_cast<uint32_t>(m);
        psx_pgxp_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
        psx_muldiv_set(ctx, psx_mult_latency_u(a));
        return 0;
    }
    case 0x1A: {
        const int32_t n = static_cast<int32_t>(a), d = static_cast<int32_t>(b);
        if (d == 0) {
            ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
            ctx->hi = a;
        } else if (a == 0x80000000u && d == -1) {
            ctx->lo = 0x80000000u;
            ctx->hi = 0;
        } else {
            ctx->lo = static_cast<uint32_t>(n / d);
            ctx->hi = static_cast<uint32_t>(n % d);
        }
        psx_pgxp_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
        psx_muldiv_set(ctx, 37);
        return 0;
    }
    case 0x1B:
        ctx->lo = b == 0 ? 0xFFFFFFFFu : a / b;
        ctx->hi = b == 0 ? a : a % b;
        psx_pgxp_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
        psx_muldiv_set(ctx, 37);
        return 0;
    case 0x22:
    case 0x23: // with rs = r0 (others are register arithmetic kinds)
        v = psx_ws_is_cull_negsub_site(pc) ? 0u - b - static_cast<uint32_t>(psx_ws_x_margin())
                                           : a - b;
        break;
    case 0x24:
        v = ws_sxy_fold_and(r, pc, word, a, b);
        break;
    case 0x2A: {
        const int x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
        const int vanilla = x < y ? 1 : 0;
        int out = 0;
        v = static_cast<uint32_t>(vanilla);
        if (psx_ws_cull_scale_site(pc, word, x, y, &out) ||
            psx_ws_aspect_cone_site(r, pc, word, vanilla, &out) ||
            psx_ws_cull_keep_site(pc, word, vanilla, &out))
            v = static_cast<uint32_t>(out);
        break;
    }
    case 0x2B: {
        const int x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
        const int vanilla = a < b ? 1 : 0;
        int out = 0;
        v = static_cast<uint32_t>(vanilla);
        if (psx_ws_cull_packed_x_site(pc, word, x, y, &out) ||
            psx_ws_cull_scale_site(pc, word, x, y, &out) ||
            psx_ws_cull_keep_site(pc, word, vanilla, &out))
            v = static_cast<uint32_t>(out);
        else if (psx_ws_is_cull_screen_x_site(pc))
            v = static_cast<uint32_t>(psx_ws_cull_sltu_band(x, y));
        break;
    }
    default:
        return 0; // the remaining functions (SYNC among them) do nothing
    }
    set_reg(ctx, rd, v);
    psx_pgxp_alu(ctx, word, v, a, b);
    return 0;
}

// The loaded value at a listed clip-edge load, widened by the current margin.
int32_t clip_edge_load(uint16_t sites, int32_t value) {
    return (sites & kInterpSiteClipEdge) ? psx_ws_clip_edge_x(value, psx_ws_clip_edge_width())
                                         : value;
}

int exec_regimm(CPUState* ctx, uint32_t pc, uint32_t word, InterpDecoded& d) {
    const uint16_t sites = interp_sites(d, pc & kPhysicalMask);
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
    const int32_t v = static_cast<int32_t>(ctx->gpr[rs]);
    const uint32_t off = static_cast<uint32_t>(static_cast<int16_t>(word & 0xFFFF)) << 2;
    int cond;
    switch (rt) {
    case 0:
        if (sites & kInterpSiteBltz)
            cond = psx_ws_cull_bltz(v);
        else if (sites & kInterpSiteScreenX)
            cond = psx_ws_cull_bltz_hi(v);
        else if (psx_ws_auto_cull_on() && ws_cull_bltz_site(pc))
            cond = psx_ws_cull_bltz(v);
        else
            cond = v < 0;
        break;
    case 1:
        cond = (sites & kInterpSiteBgez) ? psx_ws_cull_bgez(v) : v >= 0;
        break;
    case 16:
        cond = v < 0;
        break;
    case 17:
        cond = v >= 0;
        break;
    default:
        return unsupported(pc, word, "REGIMM rt");
    }
    if (rt >= 16) set_reg(ctx, 31, pc + 8);
    cond = kept_by_cull(sites, cond);
    cond = psx_ws_masked_reject_site(pc, word, v, cond);
    cond = psx_ws_nclip_branch(pc, word, v, cond);
    return branch(ctx, pc, d, cond != 0, off);
}

// A word the CPU refuses raises its exception: what remains are the moves, RFE and the commands
// it passes over.
int exec_cop0(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next, uint32_t cop0_value) {
    if (cop_refused(ctx, pc, word)) return 1;
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    uint32_t* c = ctx->cop0;
    if (rs == 0) {
        set_reg(ctx, rt, cop0_value);
        ctx->ld_pending_reg = static_cast<uint8_t>(rt);
        ctx->ld_pending_cycles = 0;
        psx_pgxp_alu(ctx, word, cop0_value, cop0_value, 0);
        return 0;
    }
    if (rs == 4 || rs == 6) {
        if (rd == CAUSE)
            c[CAUSE] = (c[CAUSE] & ~0x300u) | (ctx->gpr[rt] & 0x300u);
        else
            c[rd] = ctx->gpr[rt];
        if (rd == SR) psx_cop2_gate_update(c[SR]);
        if ((rd == SR || rd == CAUSE) && (c[CAUSE] & 0x300 & c[SR]) && (c[SR] & 1)) {
            g_dirty_ram.g_dirty_safe_resume_pc = pc + 4;
            ctx->pc = pc + 4;
            psx_check_interrupts(ctx);
            g_dirty_ram.g_dirty_safe_resume_pc = 0;
            if (ctx->pc != pc + 4) return 1;
        }
        *next = pc + 4;
        return 0;
    }
    if (!psx_cop0_is_rfe(word)) return 0; // a command passed over
    c[SR] = (c[SR] & ~0xFu) | ((c[SR] >> 2) & 0xF);
    psx_rfe_mark_escape();
    return 0;
}

int exec_cop2(CPUState* ctx, uint32_t pc, uint32_t word) {
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    if (rs >= 16) {
        gte_execute(ctx, word & 0x1FFFFFF);
        return 0;
    }
    if (rs == 0 || rs == 2) {
        psx_gte_read(ctx, rt);
        const uint32_t v = rs == 0 ? gte_read_data(ctx, rd) : gte_read_ctrl(ctx, rd);
        set_reg(ctx, rt, v);
        psx_pgxp_cop2(ctx, word, v, 0);
        return 0;
    }
    if (rs == 4 || rs == 6) {
        const uint32_t v = ctx->gpr[rt];
        psx_gte_stall(ctx);
        if (rs == 4)
            gte_write_data(ctx, rd, v);
        else
            gte_write_ctrl(ctx, rd, v);
        psx_pgxp_cop2(ctx, word, v, 0);
        return 0;
    }
    return unsupported(pc, word, "COP2 op");
}

// The arithmetic kinds of their own switch (InterpKind), after the step's common part: all but
// the transfers, so that a delay slot runs them without taking the transfers' code along.
[[gnu::always_inline]] inline int exec_kind_plain(CPUState* ctx, uint32_t pc, uint32_t word,
                                                  const InterpDecoded& d) {
    if (!interp_step::arithmetic(d.kind)) // a delay slot holds no transfer
        return unsupported(pc, word, "control-transfer in delay slot");
    interp_step::arithmetic_kind(ctx, word, d.kind);
    return 0;
}

// The instruction kinds of their own switch (InterpKind), after the step's common part.
[[gnu::always_inline]] inline int exec_kind(CPUState* ctx, uint32_t pc, uint32_t word,
                                            InterpDecoded& d) {
    const uint32_t* r = ctx->gpr;
    if (d.kind == kInterpKindBeq) {
        const bool equal = r[(word >> 21) & 31] == r[(word >> 16) & 31];
        const uint32_t off = static_cast<uint32_t>(static_cast<int16_t>(word & 0xFFFF)) << 2;
        return branch(ctx, pc, d, kept_by_cull(interp_sites(d, pc & kPhysicalMask), equal) != 0,
                      off);
    }
    if (d.kind == kInterpKindJump) {
        if (!delay_slot_after(ctx, pc, d)) return 1;
        ctx->pc = jump_target(pc, word);
        return 1;
    }
    return exec_kind_plain(ctx, pc, word, d);
}

// The instructions of no kind of their own, after the step's common part (out of line: its
// registers would otherwise weigh on every step).
[[gnu::noinline]] int exec_general(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t raw,
                                   InterpDecoded& d, uint32_t* next, uint32_t cop0_value) {
    const uint32_t op = word >> 26;
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
    uint32_t* r = ctx->gpr;
    const uint32_t imm = word & 0xFFFF;
    const uint32_t simm = static_cast<uint32_t>(static_cast<int16_t>(imm));
    const uint32_t off = simm << 2;
    uint32_t address = r[rs] + simm;
    if (g_psx_mod_instruction_hooks && (d.flags & kInterpLoadStore))
        address = mod_hooks().memory_address(ctx, pc, raw, address);
    const uint32_t mask = 1u << rs;
    switch (op) {
    case 0x00:
        return exec_special(ctx, pc, word, d, next);
    case 0x01:
        return exec_regimm(ctx, pc, word, d);
    case 0x03: {
        set_reg(ctx, 31, pc + 8);
        if (!delay_slot_after(ctx, pc, d)) return 1;
        return interp_call_rules(ctx, pc, jump_target(pc, word), next);
    }
    case 0x05: {
        const int cond = kept_by_cull(interp_sites(d, pc & kPhysicalMask), r[rs] != r[rt]);
        return branch(ctx, pc, d,
                      psx_ws_masked_reject_site(pc, word, static_cast<int32_t>(r[rs]), cond) != 0,
                      off);
    }
    case 0x06:
    case 0x07: {
        const int32_t v = static_cast<int32_t>(r[rs]);
        const int cond =
            kept_by_cull(interp_sites(d, pc & kPhysicalMask), op == 0x06 ? v <= 0 : v > 0);
        return branch(ctx, pc, d, psx_ws_nclip_branch(pc, word, v, cond) != 0, off);
    }
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F: {
        const uint32_t a = r[rs];
        const int32_t sa = static_cast<int32_t>(a), si = static_cast<int32_t>(simm);
        uint32_t b = simm, v = 0;
        int out = 0;
        switch (op) {
        case 0x08:
        case 0x09:
            if (psx_ws_angle_site(pc, word, &out))
                v = static_cast<uint32_t>(out);
            else if (op == 0x09 && rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, word))
                v = static_cast<uint32_t>(psx_ws_screen_x_bound(si));
            else
                v = a + b + static_cast<uint32_t>(cull_bias(interp_sites(d, pc & kPhysicalMask)));
            break;
        case 0x0A: {
            const int vanilla = sa < si ? 1 : 0;
            const uint16_t sites = interp_sites(d, pc & kPhysicalMask);
            if (psx_ws_aspect_cone_site(r, pc, word, vanilla, &out) ||
                psx_ws_cull_keep_site(pc, word, vanilla, &out))
                v = static_cast<uint32_t>(out);
            else if (sites & kInterpSiteDepth)
                v = sa < psx_ws_depth_bound(si) ? 1 : 0;
            else if (si == 0 && (sites & kInterpSiteScreenX))
                v = static_cast<uint32_t>(psx_ws_cull_bltz_hi(sa));
            else if (sites & kInterpSiteSltiLower)
                v = static_cast<uint32_t>(psx_ws_cull_slti_lower(sa, static_cast<int>(word)));
            else if ((sites & kInterpSiteSlti) ||
                     (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(si) && ws_cull_site(pc)))
                v = static_cast<uint32_t>(psx_ws_cull_slti(sa, si));
            else
                v = static_cast<uint32_t>(vanilla);
            break;
        }
        case 0x0B: {
            const int vanilla = a < b ? 1 : 0;
            const uint16_t sites = interp_sites(d, pc & kPhysicalMask);
            if (psx_ws_cull_keep_site(pc, word, vanilla, &out))
                v = static_cast<uint32_t>(out);
            else if (sites & kInterpSiteDepth)
                v = a < static_cast<uint32_t>(psx_ws_depth_bound(si)) ? 1 : 0;
            else if (sites & kInterpSiteVxrange)
                v = static_cast<uint32_t>(psx_ws_cull_vxrange(sa, static_cast<int>(word)));
            else if (sites & kInterpSiteRange)
                v = a < b + 2u * static_cast<uint32_t>(psx_ws_activation_margin()) ? 1 : 0;
            else if ((sites & kInterpSiteScreenX) ||
                     (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(si) && ws_cull_site(pc)))
                v = static_cast<uint32_t>(psx_ws_cull_sltiu(sa, si));
            else
                v = static_cast<uint32_t>(vanilla);
            break;
        }
        case 0x0D: // with rs = r0 and rt other than r0 (others are logical-immediate kinds)
            b = imm;
            v = psx_ws_is_signed_x_bound_site(pc, word)
                    ? static_cast<uint32_t>(psx_ws_screen_x_bound(static_cast<int>(imm)))
                    : a | b;
            break;
        default:
            v = imm << 16;
            if (psx_ws_is_signed_x_bound_site(pc, word))
                v = static_cast<uint32_t>(psx_ws_player_x_bound(static_cast<int>(v)));
            else if (interp_sites(d, pc & kPhysicalMask) & kInterpSiteScreenX)
                v = static_cast<uint32_t>(psx_ws_cull_lui_hi(static_cast<int>(word)));
            psx_pgxp_alu(ctx, word, v, 0, imm);
            set_reg(ctx, rt, v);
            return 0;
        }
        set_reg(ctx, rt, v);
        psx_pgxp_alu(ctx, word, v, a, b);
        return 0;
    }
    case 0x10:
        return exec_cop0(ctx, pc, word, next, cop0_value);
    case 0x11: // coprocessors 1 and 3 and coprocessor 0's loads and stores: an exception or nothing
    case 0x13:
    case 0x30:
    case 0x31:
    case 0x33:
    case 0x38:
    case 0x39:
    case 0x3B:
        return cop_refused(ctx, pc, word);
    case 0x12:
        if (cop2_refused(ctx, pc, word)) return 1;
        return exec_cop2(ctx, pc, word);
    case 0x20:
    case 0x24: {
        uint32_t v = psx_cyc_load_byte(ctx, address, rt, mask);
        v = op == 0x20 ? static_cast<uint32_t>(static_cast<int8_t>(v)) : (v & 0xFF);
        set_reg(ctx, rt, v);
        psx_pgxp_load(ctx, word, address, v);
        return 0;
    }
    case 0x21:
    case 0x25: {
        if (address & 1) return address_error(ctx, pc, address, kPsxExcAddressLoad);
        uint32_t v = psx_cyc_load_half(ctx, address, rt, mask);
        v = op == 0x21 ? static_cast<uint32_t>(static_cast<int16_t>(v)) : (v & 0xFFFF);
        v = static_cast<uint32_t>(
            clip_edge_load(interp_sites(d, pc & kPhysicalMask), static_cast<int32_t>(v)));
        set_reg(ctx, rt, v);
        psx_pgxp_load(ctx, word, address, v);
        return 0;
    }
    case 0x23: {
        if (address & 3) return address_error(ctx, pc, address, kPsxExcAddressLoad);
        uint32_t v = psx_cyc_load_word(ctx, address, rt, mask);
        const int32_t sv = static_cast<int32_t>(v);
        const uint16_t sites = interp_sites(d, pc & kPhysicalMask);
        if (psx_ws_is_local_viewport_width_site(static_cast<int>(pc)))
            v = static_cast<uint32_t>(psx_ws_local_viewport_width(sv));
        else if (sites & kInterpSitePlaneNx)
            v = static_cast<uint32_t>(psx_ws_plane_nx(sv));
        else if (sites & kInterpSiteXclipLoad)
            v = static_cast<uint32_t>(psx_ws_xclip_bound(sv));
        else
            v = static_cast<uint32_t>(clip_edge_load(sites, sv));
        set_reg(ctx, rt, v);
        psx_pgxp_load(ctx, word, address, v);
        return 0;
    }
    case 0x22:
    case 0x26: {
        const uint32_t v = op == 0x22 ? psx_lwl(ctx, address, r[rt], rt, mask)
                                      : psx_lwr(ctx, address, r[rt], rt, mask);
        set_reg(ctx, rt, v);
        psx_pgxp_load(ctx, word, address, v);
        return 0;
    }
    case 0x28:
        g_debug_last_store_pc = pc;
        ctx->write8(address, r[rt]); // the whole register: the bus width decides what lands
        psx_pgxp_store(ctx, word, address, r[rt]);
        return 0;
    case 0x29:
        if (address & 1) return address_error(ctx, pc, address, kPsxExcAddressStore);
        g_debug_last_store_pc = pc;
        {
            uint32_t v = r[rt] & 0xFFFF;
            if (psx_ws_is_backdrop_site(pc))
                v = static_cast<uint32_t>(psx_ws_backdrop_x(static_cast<int>(v)));
            ctx->write16(address, v);
            psx_pgxp_store(ctx, word, address, v);
        }
        return 0;
    case 0x2B:
        if (address & 3) return address_error(ctx, pc, address, kPsxExcAddressStore);
        g_debug_last_store_pc = pc;
        ctx->write32(address, r[rt]);
        psx_pgxp_store(ctx, word, address, r[rt]);
        return 0;
    case 0x2A:
    case 0x2E:
        g_debug_last_store_pc = pc;
        if (op == 0x2A)
            psx_swl(ctx, address, r[rt]);
        else
            psx_swr(ctx, address, r[rt]);
        psx_pgxp_store(ctx, word, address, r[rt]);
        return 0;
    case 0x32: {
        if (cop2_refused(ctx, pc, word)) return 1;
        psx_gte_stall(ctx);
        const uint32_t v = psx_cyc_lwc2_read(ctx, address);
        gte_write_data(ctx, rt, v);
        psx_pgxp_cop2(ctx, word, v, address);
        return 0;
    }
    case 0x3A: {
        if (cop2_refused(ctx, pc, word)) return 1;
        psx_gte_stall(ctx);
        const uint32_t v = gte_read_data(ctx, rt);
        g_debug_last_store_pc = pc;
        ctx->write32(address, v);
        gte_precision_store_word(address, rt);
        psx_pgxp_cop2(ctx, word, v, address);
        return 0;
    }
    default:
        return unsupported(pc, word, "primary opcode");
    }
}

// The common part of a step after the pending-load and mod preambles: coverage, the fetch
// through the instruction-cache model and the cycle step; true when the back-drop hook then
// executed the instruction. *cop0_value is the coprocessor register an MFC0 reads.
[[gnu::always_inline]] inline bool step_common(CPUState* ctx, uint32_t pc, uint32_t word,
                                               InterpDecoded& d, uint32_t* next,
                                               uint32_t* cop0_value) {
    if (d.flags & kInterpCovered) interp_step::record_coverage(pc, d);
    *next = pc + 4;
    // Read before the cycle step: a device serviced in it may raise a CAUSE bit. (Coprocessor
    // moves are general words: the kinds of their own need no read.)
    if (d.kind == kInterpKindGeneral && (word >> 26) == 0x10)
        *cop0_value = ctx->cop0[(word >> 11) & 31];
    // The cache model's common case first: on, with its tag test inline.
    if (g_icache.g_psx_icache_active > 0) {
        if (g_icache.g_psx_icache_tv[psx_icache_word(pc)] != pc && !g_ls_replay_active)
            psx_icache_fetch_miss(ctx, pc);
    } else if (g_icache.g_psx_icache_active < 0 && !g_ls_replay_active) {
        psx_icache_fetch(ctx, pc);
    }
    if (d.flags & kInterpCycleStep) cycle_step(ctx, d);
    return (d.flags & kInterpBackdropSite) && psx_ws_backdrop_preload() &&
           backdrop_hook(ctx, pc, word);
}

// Instruction step after the pending-load and mod preambles: the common part, then the
// instruction.
[[gnu::always_inline]] inline int exec_one_fetched_inner(CPUState* ctx, uint32_t pc, uint32_t word,
                                                         uint32_t raw, InterpDecoded& d,
                                                         uint32_t* next) {
    uint32_t cop0_value = 0;
    if (step_common(ctx, pc, word, d, next, &cop0_value)) return 0;
    if (d.kind != kInterpKindGeneral) return exec_kind(ctx, pc, word, d);
    return exec_general(ctx, pc, word, raw, d, next, cop0_value);
}

// The same step for a delay slot, which is never a transfer.
[[gnu::always_inline]] inline int slot_fetched_inner(CPUState* ctx, uint32_t pc, uint32_t word,
                                                     InterpDecoded& d, uint32_t* next) {
    uint32_t cop0_value = 0;
    if (step_common(ctx, pc, word, d, next, &cop0_value)) return 0;
    if (d.kind != kInterpKindGeneral) return exec_kind_plain(ctx, pc, word, d);
    return exec_general(ctx, pc, word, word, d, next, cop0_value);
}

} // namespace

uint32_t sxy_fold_word(uint32_t address) {
    if ((address & 0x1FFFFFFF) > 0x7FFFFF) return 0xFFFFFFFFu;
    return fetch_word(address);
}

namespace {

// Whether the step of d needs none of exec_one_hooked's preambles: no load held back, no mod
// hook, patch or clamp, and not itself a delayed load.
[[gnu::always_inline]] inline bool plain_step(const InterpDecoded& d) {
    return interp_step::no_step_hooks() && !(d.flags & kInterpDelayedLoad);
}

// The step with a load held back in the delay slot, a mod hook, patch or clamp, or a delayed load.
[[gnu::noinline]] int exec_one_hooked(CPUState* ctx, uint32_t pc, uint32_t word, InterpDecoded* d,
                                      uint32_t* next) {
    if (g_interp.g_dirty_ram_ld_pend_armed) {
        if (g_interp.s_ld_pend_age != 0)
            commit_pending(ctx);
        else if ((word & 0xEC000000u) == 0x88000000u &&
                 ((word >> 16) & 31) == g_interp.s_ld_pend_rt)
            commit_pending(ctx);
        else
            g_interp.s_ld_pend_age = 1;
    }
    const uint32_t raw = word;
    if (g_psx_mod_instruction_hooks) mod_hooks().instruction(ctx, pc, word);
    InterpDecoded patched;
    if (g_psx_mod_immediate_live) {
        word = psx_mod_immediate_patch(pc, word);
        if (word != raw) d = interp_decoded(pc, word, &patched);
    }
    const bool delayed = (d->flags & kInterpDelayedLoad) != 0;
    if (g_site_tables.g_psx_draw_distance_clamp_live) {
        const FenwarpV4::DrawDistanceClampSite* site = psx_draw_distance_clamp_find(pc, word);
        if (site && psx_game_address_in_text(pc) && site->reg < 32) {
            const int32_t v = static_cast<int32_t>(ctx->gpr[site->reg]);
            ctx->gpr[site->reg] = static_cast<uint32_t>(v < site->maximum ? v : site->maximum);
            ctx->gpr[0] = 0;
        }
    }
    const uint32_t rt = (word >> 16) & 31;
    const uint32_t old = ctx->gpr[rt];
    const int taken = exec_one_fetched_inner(ctx, pc, word, raw, *d, next);
    if (delayed && ctx->gpr[rt] != old) {
        if (g_interp.g_dirty_ram_ld_pend_armed && g_interp.s_ld_pend_rt != rt &&
            g_interp.s_ld_pend_rt != 0)
            commit_pending(ctx);
        g_interp.s_ld_pend_val = ctx->gpr[rt];
        ctx->gpr[rt] = old;
        g_interp.s_ld_pend_rt = rt;
        g_interp.s_ld_pend_age = 0;
        g_interp.g_dirty_ram_ld_pend_armed = 1;
        ctx->gpr[0] = 0;
    }
    return taken;
}

} // namespace

int exec_one_decoded(CPUState* ctx, uint32_t pc, uint32_t word, InterpDecoded* d, uint32_t* next) {
    if (plain_step(*d)) return exec_one_fetched_inner(ctx, pc, word, word, *d, next);
    return exec_one_hooked(ctx, pc, word, d, next);
}

int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next) {
    InterpDecoded scratch;
    return exec_one_decoded(ctx, pc, word, interp_decoded(pc, word, &scratch), next);
}

namespace {

// The delay slot at address, trying the entry hint first; false when it did not end normally
// (an exception it raised has put the pc at the vector, EPC at the branch: the branch is not
// taken then).
[[gnu::always_inline]] inline bool delay_slot(CPUState* ctx, uint32_t address,
                                              InterpDecoded* hint) {
    const uint32_t word = fetch_word(address);
    InterpDecoded scratch;
    InterpDecoded* d = interp_decoded_hinted(hint, address, word, &scratch);
    if (d->flags & kInterpTransfer) {
        unsupported(address, word, "control-transfer in delay slot");
        return false;
    }
    uint32_t next = 0;
    g_psx_slot_branch = address - 4;
    const int left = plain_step(*d) ? slot_fetched_inner(ctx, address, word, *d, &next)
                                    : exec_one_hooked(ctx, address, word, d, &next);
    // An exception entry took the branch; a slot word that left otherwise (a system call the
    // kernel answered) ends as before, with the branch.
    const bool entered = psx_cpu_slot_take() == 0;
    const bool excepted = left != 0 && entered;
    ++g_dirty_ram.process.g_dirty_ram_insns_run;
    return !excepted;
}

inline bool delay_slot_after(CPUState* ctx, uint32_t pc, InterpDecoded& d) {
    return delay_slot(ctx, pc + 4, interp_decoded_next(&d, pc));
}

} // namespace

int interp_call_rules(CPUState* ctx, uint32_t pc, uint32_t target, uint32_t* next, bool* local) {
    return call_rules(ctx, pc, target, true, next, -1, local);
}

bool exec_delay_slot(CPUState* ctx, uint32_t address) {
    return delay_slot(ctx, address, nullptr);
}

void dirty_ram_ld_delay_commit(CPUState* ctx) {
    commit_pending(ctx);
}

void dirty_ram_ld_delay_discard() {
    g_interp.g_dirty_ram_ld_pend_armed = 0;
    g_interp.s_ld_pend_age = 0;
}

void dirty_ram_ld_delay_save(DirtyLdDelay* out) {
    if (out)
        *out = {g_interp.s_ld_pend_rt, g_interp.s_ld_pend_val, g_interp.s_ld_pend_age,
                static_cast<uint32_t>(g_interp.g_dirty_ram_ld_pend_armed)};
}

void dirty_ram_ld_delay_restore(const DirtyLdDelay* in) {
    if (in == nullptr) return;
    g_interp.s_ld_pend_rt = in->reg;
    g_interp.s_ld_pend_val = in->value;
    g_interp.s_ld_pend_age = in->age;
    g_interp.g_dirty_ram_ld_pend_armed = static_cast<int32_t>(in->armed);
}
