// A memory card file: the file reader, then the card service's load, listing and edits (copy,
// export, delete) of every save it finds.
#include "fuzz_card_session.h"
#include "fuzz_scratch.h"

#include "psx/sio/memcard_file.h"

namespace {

constexpr int kCardSlot = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto card = fuzz::write_scratch("card.mcd", data, size);
    MemcardFileContents contents;
    if (memcard_read_file(card.string(), &contents) == 0) fuzz::gate_passed();
    static fuzz::CardSession session;
    // The blank card in the other slot gets the copies; a fresh one each round.
    session.load(1, fuzz::scratch_dir() / "blank.mcd");
    if (session.load(kCardSlot, card)) session.work_every_save(kCardSlot);
    return 0;
}
