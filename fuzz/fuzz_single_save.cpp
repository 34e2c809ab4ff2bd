// A single-save file imported onto a formatted card, then exported, copied and deleted again.
#include "fuzz_card_session.h"
#include "fuzz_scratch.h"

namespace {

constexpr int kCardSlot = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto save = fuzz::write_scratch("save.mcs", data, size);
    static fuzz::CardSession session;
    session.load(kCardSlot, fuzz::scratch_dir() / "blank.mcd");
    session.load(1, fuzz::scratch_dir() / "blank.mcd");
    if (session.import(kCardSlot, save)) {
        fuzz::gate_passed();
        session.work_every_save(kCardSlot);
    }
    return 0;
}
