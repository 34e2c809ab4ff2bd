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

// A step's accesses, in the order it makes them: the four reflections each read the word one
// sample back and their source, then write; the combs read four words a side; each all-pass
// filter reads at its displacement, writes, and reads there again.
constexpr uint32_t kReflections = 0;    // three each
constexpr uint32_t kCombs = 12;         // four a side
constexpr uint32_t kAllPassFirst = 20;  // three a side
constexpr uint32_t kAllPassSecond = 26; // three a side

// The work area's words at one step's addresses. kIrq: the interrupt is armed at the step's start,
// and each access takes part in its test; else no access can raise it, for nothing in a step arms
// it. Sound RAM holds its halfwords low byte first, as the host does, at even addresses here.
template <bool kIrq> struct Work {
    uint32_t address[kSpuReverbAccesses];

    // Every address at once from the position rel within the area: they do not depend on what the
    // accesses read or write.
    Work(const SpuReverbPlan& plan, uint32_t rel) {
        for (uint32_t i = 0; i < kSpuReverbAccesses; ++i) {
            uint32_t o = rel + plan.order[i];
            o -= o >= plan.size ? plan.size : 0;
            address[i] = (plan.base + o) & 0x7FFFE;
        }
    }

    int32_t read(uint32_t access) const {
        const uint32_t a = address[access];
        if (kIrq) spu_irq_test(a, 2);
        int16_t v;
        std::memcpy(&v, g_spu.ram + a, sizeof v);
        return v;
    }

    void write(uint32_t access, int32_t value, bool enabled) const {
        if (!enabled) return;
        const uint32_t a = address[access];
        if (kIrq) spu_irq_test(a, 2);
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(g_spu.ram + a, &v, sizeof v);
    }
};

} // namespace

void spu_reverb_plan(SpuReverbPlan& plan) {
    plan.base = static_cast<uint32_t>(g_spu.regs[kRegRevBase]) * 8;
    plan.size = kSpuRamBytes - plan.base;
    const uint32_t size = plan.size;
    // Each address register's offset, a reflection's word one sample back, an all-pass filter's
    // at its displacement.
    const auto at = [size](uint32_t reg_index) {
        return reduce(static_cast<int64_t>(g_spu.regs[reg_index]) * 8, size);
    };
    const auto back = [&at, size](uint32_t reg_index) {
        return reduce(static_cast<int64_t>(at(reg_index)) - 2, size);
    };
    const auto displaced = [&at, size](uint32_t reg_index, uint32_t disp_reg) {
        return reduce(at(reg_index) - static_cast<int64_t>(g_spu.regs[disp_reg]) * 8, size);
    };
    const uint32_t sources[4] = {kSameSrcL, kSameSrcL + 1, kCrossSrcL + 1, kCrossSrcL};
    const uint32_t combs[4] = {kComb1L, kComb2L, kComb3L, kComb4L};
    uint32_t* order = plan.order;
    for (uint32_t k = 0; k < 4; ++k) {
        order[kReflections + 3 * k] = back(kReflectAddr[k]);
        order[kReflections + 3 * k + 1] = at(sources[k]);
        order[kReflections + 3 * k + 2] = at(kReflectAddr[k]);
    }
    for (uint32_t side = 0; side < 2; ++side) {
        for (uint32_t k = 0; k < 4; ++k)
            order[kCombs + 4 * side + k] = at(combs[k] + side);
        const uint32_t first = displaced(kApfAddr1L + side, kApfDisp1);
        const uint32_t second = displaced(kApfAddr2L + side, kApfDisp2);
        const uint32_t first_at[3] = {first, at(kApfAddr1L + side), first};
        const uint32_t second_at[3] = {second, at(kApfAddr2L + side), second};
        for (uint32_t i = 0; i < 3; ++i) {
            order[kAllPassFirst + 3 * side + i] = first_at[i];
            order[kAllPassSecond + 3 * side + i] = second_at[i];
        }
    }
}

bool spu_reverb_idle(bool write_enable) {
    return !write_enable && !spu_irq_armed() && g_spu.regs[kRegRevOutVolL] == 0 &&
           g_spu.regs[kRegRevOutVolR] == 0;
}

namespace {

template <bool kIrq>
void reverb_step(const SpuReverbPlan& plan, int32_t in_l, int32_t in_r, bool we) {
    const Work<kIrq> w(plan, reduce(static_cast<int64_t>(g_spu.rev_cur) - plan.base, plan.size));
    const int32_t lin = (sreg(kInVolL) * in_l) >> 15;
    const int32_t rin = (sreg(kInVolL + 1) * in_r) >> 15;
    const int32_t wall = sreg(kWallVol);
    const int32_t refl = sreg(kReflVol);

    auto reflect = [&](uint32_t k, int32_t input) {
        const int32_t old = w.read(kReflections + 3 * k);
        const int32_t src = w.read(kReflections + 3 * k + 1);
        w.write(kReflections + 3 * k + 2,
                clamp16(old + (((input + ((src * wall) >> 15) - old) * refl) >> 15)), we);
    };
    reflect(0, lin);
    reflect(1, rin);
    reflect(2, lin);
    reflect(3, rin);

    int32_t comb[2] = {0, 0};
    for (uint32_t side = 0; side < 2; ++side)
        for (uint32_t k = 0; k < 4; ++k)
            comb[side] += (w.read(kCombs + 4 * side + k) * sreg(kCombVol1 + k)) >> 15;

    const int32_t v1 = sreg(kApfVol1);
    const int32_t v2 = sreg(kApfVol2);
    int32_t x[2], dd1[2], x2[2], dd2[2];
    for (uint32_t side = 0; side < 2; ++side) {
        const uint32_t a = kAllPassFirst + 3 * side;
        x[side] = clamp16(comb[side] - ((w.read(a) * v1) >> 15));
        w.write(a + 1, x[side], we);
        dd1[side] = w.read(a + 2);
    }
    for (uint32_t side = 0; side < 2; ++side) {
        const uint32_t a = kAllPassSecond + 3 * side;
        x2[side] = clamp16(dd1[side] + ((x[side] * v1) >> 15) - ((w.read(a) * v2) >> 15));
        w.write(a + 1, x2[side], we);
        dd2[side] = w.read(a + 2);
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
