// SPU getters and the SPU event ring.
#include "psx/spu/spu_debug.h"

#include "host_base/host_frame_count.h"
#include "psx/spu/spu_rings.h"
#include "psx/spu/spu_state.h"
#include "psx/spu/spu_trace_ring.h"

#include <cstring>

namespace {

// Diagnostics: the register event ring and its position.
struct SpuDebugRecord {
    SpuTraceRing<SpuEventRecord, kSpuEventRing> s_events{"SPU event ring"};
    // Counts the events logged since the last reset and is also the sequence number of the next
    // one, so it can exceed the ring's size.
    uint64_t s_event_seq = 0;
};
SpuDebugRecord g_spu_debug;

// Bit v stands for hardware voice v. Private voices are not included; spu_private_voice_active
// reports those.
uint32_t active_mask() {
    uint32_t m = 0;
    for (uint32_t v = 0; v < kSpuVoices; ++v)
        if (g_spu.voices[v].active) m |= 1u << v;
    return m;
}

// Joins two neighbouring 16-bit registers into one voice mask, low half first: 0x1234 and 0x00FF
// give 0x00FF1234 before masking.
uint32_t pair(uint32_t lo_index, uint32_t mask) {
    return (g_spu.regs[lo_index] | (static_cast<uint32_t>(g_spu.regs[lo_index + 1]) << 16)) & mask;
}

} // namespace

// Fills the slot chosen by the running sequence number, then advances the number. The record must
// take the number before the increment, so that the first event after a reset is number 0 and the
// counter equals the total.
void spu_event_log(uint8_t kind, uint8_t voice, uint16_t pitch, uint32_t address, uint16_t adsr_lo,
                   uint16_t adsr_hi, uint16_t vol_l, uint16_t vol_r) {
    SpuEventRecord& r = g_spu_debug.s_events.slot(g_spu_debug.s_event_seq);
    r = SpuEventRecord{g_spu_debug.s_event_seq,
                       static_cast<uint32_t>(s_frame_count),
                       kind,
                       voice,
                       pitch,
                       address,
                       adsr_lo,
                       adsr_hi,
                       vol_l,
                       vol_r};
    g_spu_debug.s_event_seq += 1;
}

uint64_t spu_event_total() {
    return g_spu_debug.s_event_seq;
}

// The running total tells the ring where its newest record is, so the counter and the ring
// contents must stay in step.
uint64_t spu_event_get(SpuEventRecord* out, uint64_t max) {
    return g_spu_debug.s_events.copy_newest(g_spu_debug.s_event_seq, out, max);
}

void spu_event_reset() {
    // Only the counter returns to 0. Old records stay in the ring's memory until new events
    // overwrite them.
    g_spu_debug.s_event_seq = 0;
}

void spu_debug_info(SpuDebugInfo* out) {
    if (out == nullptr) return;
    // Clearing the whole struct first gives the reserved fields a defined value of 0.
    std::memset(out, 0, sizeof(*out));
    out->spucnt = g_spu.regs[kRegCtrl];
    out->active_voices = active_mask();
    // Halving brings a level back to the scale of a fixed volume register: a current level of
    // 0x7FFE is reported as 0x3FFF. The sign is kept for inverted volumes.
    out->main_volume_l = static_cast<int16_t>(
        spu_current_volume(g_spu.sweep_main_env[0], g_spu.regs[kRegMainVolL]) >> 1);
    out->main_volume_r = static_cast<int16_t>(
        spu_current_volume(g_spu.sweep_main_env[1], g_spu.regs[kRegMainVolR]) >> 1);
    out->cd_volume_l = g_spu.regs[kRegCdVolL];
    out->cd_volume_r = g_spu.regs[kRegCdVolR];
    // Private voices started by spu_private_voice_play are counted here too, although
    // active_voices leaves them out.
    out->key_on_count = g_spu.key_on_count;
    out->render_frames = g_spu.render_frames;
    out->nonzero_frames = g_spu.nonzero_frames;
    out->last_peak = g_spu.last_peak;
    out->peak = g_spu.peak;
    out->cd_frames_waiting = spu_cd_frames_waiting();
    out->cd_frames_pushed = spu_cd_push_frames();
    out->cd_overflow_frames = spu_cd_overflow_frames();
    out->cd_underflow_frames = spu_cd_underflow_frames();
}

void spu_get_voice_state(int voice, SpuVoiceDebugState* out) {
    if (out == nullptr) return;
    // The output is cleared before the voice number is checked, so an out-of-range voice yields an
    // all-zero state instead of stale data.
    std::memset(out, 0, sizeof(*out));
    if (voice < 0 || voice >= static_cast<int>(kSpuVoices)) return;
    const SpuVoice& vc = g_spu.voices[voice];
    // Each voice owns eight consecutive registers, so voice 3 starts at register 24.
    const uint16_t* r = &g_spu.regs[voice * 8];
    out->active = vc.active;
    out->volume_l = r[kVRegVolL];
    out->volume_r = r[kVRegVolR];
    out->pitch = r[kVRegPitch];
    out->start = r[kVRegStart];
    out->adsr_lo = r[kVRegAdsrLo];
    out->adsr_hi = r[kVRegAdsrHi];
    out->repeat_reg = r[kVRegRepeat];
    // These two come from the running voice, not from its registers, so they can differ from start
    // and repeat_reg while it plays.
    out->address = vc.address;
    out->repeat = vc.repeat;
    out->block_flags = vc.flags;
    out->position = static_cast<uint8_t>(vc.position);
    out->counter = static_cast<uint16_t>(vc.counter);
    out->level = static_cast<uint16_t>(vc.level);
    out->phase = vc.phase;
    out->current_volume_l = spu_current_volume(g_spu.sweep_voice_env[voice][0], r[kVRegVolL]);
    out->current_volume_r = spu_current_volume(g_spu.sweep_voice_env[voice][1], r[kVRegVolR]);
}

void spu_get_global_state(SpuGlobalDebugState* out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof(*out));
    out->spucnt = g_spu.regs[kRegCtrl];
    out->main_volume_l = g_spu.regs[kRegMainVolL];
    out->main_volume_r = g_spu.regs[kRegMainVolR];
    // There are 24 hardware voices, so the upper 8 bits of the latches are dropped.
    out->kon_latch = g_spu.kon_latch & 0xFFFFFF;
    out->koff_latch = g_spu.koff_latch & 0xFFFFFF;
    out->pitch_mod = pair(kRegPmonLo, 0xFFFFFFFF);
    out->noise = pair(kRegNoiseLo, 0xFFFFFFFF);
    out->reverb_send = pair(kRegReverbOnLo, 0xFFFFFFFF);
    out->end_flags = g_spu.endx_latch & 0xFFFFFF;
    out->active_voices = active_mask();
    out->irq_pending = g_spu.irq_flag;
    out->reverb_enabled = (g_spu.regs[kRegCtrl] >> 7) & 1;
    // Address registers count 8-byte units, while the report gives byte addresses: 0x0200 becomes
    // 0x1000.
    out->irq_address = static_cast<uint32_t>(g_spu.regs[kRegIrqAddr]) * 8;
    out->reverb_base = static_cast<uint32_t>(g_spu.regs[kRegRevBase]) * 8;
    out->rev_cur = g_spu.rev_cur;
    out->capture_pos = g_spu.capture_pos;
    out->noise_lfsr = g_spu.noise_lfsr;
    for (uint32_t v = 0; v < kSpuVoices; ++v) {
        // Bit 15 of a volume register selects sweep mode, so these masks show which voices have a
        // moving volume on each side.
        if (g_spu.regs[v * 8 + kVRegVolL] & 0x8000) out->sweep_left_mask |= 1u << v;
        if (g_spu.regs[v * 8 + kVRegVolR] & 0x8000) out->sweep_right_mask |= 1u << v;
    }
    // Bit 0 is the left main volume and bit 1 the right, so a sweep on the right side alone gives
    // 2.
    out->main_sweep_modes =
        ((g_spu.regs[kRegMainVolL] >> 15) & 1) | (((g_spu.regs[kRegMainVolR] >> 15) & 1) << 1);
}
