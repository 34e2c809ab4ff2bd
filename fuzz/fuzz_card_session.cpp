/*
 * Turns card operations into request records, all sent through run() to the service's function
 * table. The constructor opens the service and loads a formatted card into slot 1, the target of
 * later copies. Requests other than a load carry the slot's revision, so state() is read again
 * before each one.
 */
#include "fuzz_card_session.h"

#include "fuzz_scratch.h"

#include "psx/sio/card_service.h"
#include "psx/sio/memcard_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

namespace {

constexpr int kBlankSlot = 1;

} // namespace

// api_ is declared before service_, so the table is set before open() is called through it.
CardSession::CardSession() : api_(card_service_table(scratch_dir())), service_(api_->open()) {
    const std::filesystem::path blank = scratch_dir() / "blank.mcd";
    std::vector<uint8_t> image(MEMCARD_SIZE);
    memcard_format(image.data());
    write_scratch(blank.filename(), image.data(), image.size());
    if (service_ == nullptr || !load(kBlankSlot, blank)) {
        std::fprintf(stderr, "card: the service refuses a formatted card\n");
        std::abort();
    }
}

CardSession::~CardSession() {
    api_->close(service_);
}

bool CardSession::run(RecompCardRequest request) {
    // The error text is dropped; only a return of 1 counts as success.
    char error[kCardErrorBytes];
    return api_->command(service_, &request, error, sizeof error) == 1;
}

const RecompCardState* CardSession::state(int slot) const {
    return api_->card_state(service_, slot);
}

bool CardSession::load(int slot, const std::filesystem::path& card) {
    // The request holds a raw pointer into this string, which must outlive the call to run().
    const std::string path = card.string();
    return run({kCardOpLoad, slot, 0, 0, 0, 0, path.c_str()});
}

bool CardSession::import(int slot, const std::filesystem::path& single_save) {
    const std::string path = single_save.string();
    const RecompCardState* s = state(slot);
    return run({kCardOpImport, slot, 0, 1, 0, s ? s->revision : 0, path.c_str()});
}

void CardSession::work_every_save(int slot) {
    const std::string exported = (scratch_dir() / "export.mcs").string();
    const RecompCardState* s = state(slot);
    if (s == nullptr) return;
    // Fixed before the deletes: with 3 saves, indices 0, 1 and 2 are exported and copied, then
    // index 0 is deleted up to three times.
    const uint64_t saves = s->save_count;
    for (uint64_t i = 0; i < saves; ++i) {
        std::remove(exported.c_str());
        s = state(slot);
        run({kCardOpExport, slot, 0, 1, i, s->revision, exported.c_str()});
        s = state(slot);
        run({kCardOpCopy, slot, kBlankSlot, 1, i, s->revision, nullptr});
    }
    // Deleting from the front shifts the list, so the first save goes each time.
    for (uint64_t i = 0; i < saves; ++i) {
        s = state(slot);
        if (!run({kCardOpDelete, slot, 0, 1, 0, s->revision, nullptr})) break;
    }
    s = state(slot);
    run({kCardOpDiscard, slot, 0, 1, 0, s->revision, nullptr});
}

} // namespace fuzz
