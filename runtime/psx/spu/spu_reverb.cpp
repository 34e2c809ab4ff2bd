// The reverb unit: one step every other output frame over the work area at the top of sound RAM.
// The reads and writes run in a fixed order because each one takes part in the interrupt test.
#include "psx/spu/spu_state.h"

#include <algorithm>
#include <cstring>

namespace {

// Register indexes of the reverb configuration.
constexpr uint32_t kApfDisp1 = 0xE0;
constexpr uint32_t kApfDisp2 = 0xE1;
constexpr uint32_t kReflVol = 0xE2;
constexpr uint32_t kCombVol1 = 0xE3;
constexpr uint32_t kWallVol = 0xE7;
constexpr uint32_t kApfVol1 = 0xE8;
constexpr uint32_t kApfVol2 = 0xE9;
constexpr uint32_t kSameAddrL = 0xEA;
constexpr uint32_t kComb1L = 0xEC;
constexpr uint32_t kComb2L = 0xEE;
constexpr uint32_t kSameSrcL = 0xF0;
constexpr uint32_t kCrossAddrL = 0xF2;
constexpr uint32_t kComb3L = 0xF4;
constexpr uint32_t kComb4L = 0xF6;
constexpr uint32_t kCrossSrcL = 0xF8;
constexpr uint32_t kApfAddr1L = 0xFA;
constexpr uint32_t kApfAddr2L = 0xFC;
constexpr uint32_t kInVolL = 0xFE;

int32_t clamp16(int32_t x) {
    return std::clamp(x, -32768, 32767);
}

int32_t sreg(uint32_t index) {
    return static_cast<int16_t>(g_spu.regs[index]);
}

// The address registers of the four reflections: same side left and right, then cross side.
constexpr uint32_t kReflectAddr[4] = {kSameAddrL, kSameAddrL + 1, kCrossAddrL, kCrossAddrL + 1};

// Work-area offsets are reduced once per block: an address register plus its fixed adjustment,
// modulo the area size, leaves one conditional subtraction per access.
uint32_t reduce(int64_t offset, uint32_t size) {
    int64_t m = offset % size;
    if (m < 0) m += size;
    return static_cast<uint32_t>(m);
}

// The work area at the step's position. kIrq: the interrupt is armed at the step's start, and
// each access takes part in its test; else no access can raise it, for nothing in a step arms it.
// Sound RAM holds its halfwords low byte first, as the host does, at even addresses here.
template <bool kIrq> struct Work {
    uint32_t base, size;
    uint32_t rel; // the current position within the area

    uint32_t at(uint32_t offset) const {
        uint32_t o = rel + offset;
        if (o >= size) o -= size;
        return (base + o) & 0x7FFFE;
    }

    int32_t read(uint32_t offset) const {
        const uint32_t a = at(offset);
        if (kIrq) spu_irq_test(a, 2);
        int16_t v;
        std::memcpy(&v, g_spu.ram + a, sizeof v);
        return v;
    }

    void write(uint32_t offset, int32_t value, bool enabled) const {
        if (!enabled) return;
        const uint32_t a = at(offset);
        if (kIrq) spu_irq_test(a, 2);
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(g_spu.ram + a, &v, sizeof v);
    }
};

} // namespace

void spu_reverb_plan(SpuReverbPlan& plan) {
    plan.base = static_cast<uint32_t>(g_spu.regs[kRegRevBase]) * 8;
    plan.size = kSpuRamBytes - plan.base;
    for (uint32_t i = 0; i < kSpuReverbRegs; ++i)
        plan.at[i] = reduce(static_cast<int64_t>(g_spu.regs[kRegReverbFirst + i]) * 8, plan.size);
    for (uint32_t i = 0; i < 4; ++i)
        plan.back[i] =
            reduce(static_cast<int64_t>(plan.at[kReflectAddr[i] - kRegReverbFirst]) - 2, plan.size);
    for (uint32_t side = 0; side < 2; ++side) {
        const int64_t d1 = -static_cast<int64_t>(g_spu.regs[kApfDisp1]) * 8;
        const int64_t d2 = -static_cast<int64_t>(g_spu.regs[kApfDisp2]) * 8;
        plan.apf[side] = reduce(plan.at[kApfAddr1L - kRegReverbFirst + side] + d1, plan.size);
        plan.apf[2 + side] = reduce(plan.at[kApfAddr2L - kRegReverbFirst + side] + d2, plan.size);
    }
}

bool spu_reverb_idle(bool write_enable) {
    return !write_enable && !spu_irq_armed() && g_spu.regs[kRegRevOutVolL] == 0 &&
           g_spu.regs[kRegRevOutVolR] == 0;
}

namespace {

template <bool kIrq>
void reverb_step(const SpuReverbPlan& plan, int32_t in_l, int32_t in_r, bool we) {
    const Work<kIrq> w{plan.base, plan.size,
                       reduce(static_cast<int64_t>(g_spu.rev_cur) - plan.base, plan.size)};
    auto at = [&](uint32_t reg_index) { return plan.at[reg_index - kRegReverbFirst]; };
    const int32_t lin = (sreg(kInVolL) * in_l) >> 15;
    const int32_t rin = (sreg(kInVolL + 1) * in_r) >> 15;
    const int32_t wall = sreg(kWallVol);
    const int32_t refl = sreg(kReflVol);

    auto reflect = [&](uint32_t k, uint32_t src_reg, int32_t input) {
        const int32_t old = w.read(plan.back[k]);
        const int32_t src = w.read(at(src_reg));
        w.write(at(kReflectAddr[k]),
                clamp16(old + (((input + ((src * wall) >> 15) - old) * refl) >> 15)), we);
    };
    reflect(0, kSameSrcL, lin);
    reflect(1, kSameSrcL + 1, rin);
    reflect(2, kCrossSrcL + 1, lin);
    reflect(3, kCrossSrcL, rin);

    const uint32_t combs[4] = {kComb1L, kComb2L, kComb3L, kComb4L};
    int32_t comb[2] = {0, 0};
    for (uint32_t side = 0; side < 2; ++side)
        for (uint32_t k = 0; k < 4; ++k)
            comb[side] += (w.read(at(combs[k] + side)) * sreg(kCombVol1 + k)) >> 15;

    const int32_t v1 = sreg(kApfVol1);
    const int32_t v2 = sreg(kApfVol2);
    int32_t x[2], dd1[2], x2[2], dd2[2];
    for (uint32_t side = 0; side < 2; ++side) {
        x[side] = clamp16(comb[side] - ((w.read(plan.apf[side]) * v1) >> 15));
        w.write(at(kApfAddr1L + side), x[side], we);
        dd1[side] = w.read(plan.apf[side]);
    }
    for (uint32_t side = 0; side < 2; ++side) {
        x2[side] =
            clamp16(dd1[side] + ((x[side] * v1) >> 15) - ((w.read(plan.apf[2 + side]) * v2) >> 15));
        w.write(at(kApfAddr2L + side), x2[side], we);
        dd2[side] = w.read(plan.apf[2 + side]);
    }
    const int32_t out_l = clamp16(dd2[0] + ((x2[0] * v2) >> 15));
    const int32_t out_r = clamp16(dd2[1] + ((x2[1] * v2) >> 15));
    g_spu.rev_out_l = (out_l * sreg(kRegRevOutVolL)) >> 15;
    g_spu.rev_out_r = (out_r * sreg(kRegRevOutVolR)) >> 15;
    g_spu.rev_cur = std::max(plan.base, (g_spu.rev_cur + 2) & 0x7FFFE);
}

} // namespace

void spu_reverb_step(const SpuReverbPlan& plan, int32_t in_l, int32_t in_r, bool we) {
    // Without writes, an interrupt to raise or an output volume, a step changes nothing but the
    // position: every read would go unused.
    if (spu_reverb_idle(we)) {
        spu_reverb_idle_step(plan);
        return;
    }
    if (spu_irq_armed())
        reverb_step<true>(plan, in_l, in_r, we);
    else
        reverb_step<false>(plan, in_l, in_r, we);
}
