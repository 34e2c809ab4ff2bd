// marrowline.wait-skip: answers the game's slot-acquire routine for a busy slot at once, charging
// the time a retry loop would have spent, so the interrupt that frees the slot comes sooner.
#include "mr_registrars.h"
#include "psx_cycles.h"
#include <iterator>

namespace {

constexpr uint32_t kAcquireRoutine = 0x80075A80;
constexpr uint32_t kGuards[] = {0x8F850AD8, 0x27BDFFE8, 0x3C02800A, 0x24421248};
constexpr uint32_t kSlotIndexOffset = 0x0AD8;
constexpr uint32_t kBusyWords = 0x800A1248;
constexpr uint32_t kSlots = 2;
constexpr uint32_t kBusyCycles = 8192;
constexpr int kGlobalPointer = 28;
constexpr int kChargeNothing = -1;

int mr_acquire_override(CPUState* cpu) {
    const uint32_t index = psx_mod_read_word(cpu->gpr[kGlobalPointer] + kSlotIndexOffset);
    if (index >= kSlots) return 0;
    const uint32_t busy = kBusyWords + 4 * index;
    if (psx_mod_read_word(busy) == 0) return 0;
    cpu->gpr[PSX_REG_A1] = index;
    cpu->gpr[PSX_REG_V1] = busy;
    cpu->gpr[PSX_REG_V0] = 0;
    psx_advance_cycles(kBusyCycles);
    return 1;
}

} // namespace

void mr_register_wait_skip_plugin() {
    psx_mod_register_function_override("marrowline.wait-skip:acquire", kAcquireRoutine,
                                       mr_acquire_override, kGuards, std::size(kGuards),
                                       kChargeNothing);
}

static const bool kRegistered = (mr_register_wait_skip_plugin(), true);
