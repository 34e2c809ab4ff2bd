/*
 * Keeps the two slot views in step with the card service, which holds the real card state. A
 * request goes out through command(), and on success the state of both slots is read back and
 * copied into the views, so callers see the result as soon as it returns. load() wraps command()
 * for card files and turns its exceptions into the notice text. The service pointer and its
 * function table are shared globals that must both be set before a command is sent.
 */
#include "screens/card_views.h"

#include <algorithm>
#include <stdexcept>

namespace card_manager_ui {

cardview::View cards[cardview::kSlots];
std::string notice;
const RecompLauncherCCardApi* api = nullptr;
void* service = nullptr;

namespace {

std::string text_of(const char* text) {
    return text ? text : "";
}

// Copies the service's state into the view, strings included, with null text becoming empty. Only
// the selection is carried over from the old view.
void rebuild(cardview::View& view, const RecompCardState& st) {
    view.path = text_of(st.path);
    view.read_only = st.writable == 0;
    view.error = text_of(st.error);
    view.present = st.present != 0;
    view.dirty = st.dirty != 0;
    view.writable = st.writable != 0;
    view.revision = st.revision;
    view.card = cardview::Card{};
    if (st.note && st.note[0]) view.card.notes.push_back(st.note);
    view.card.valid = st.valid != 0;
    view.card.structure_ok = st.structure_ok != 0;
    view.card.free_blocks = st.free_blocks;
    // Bit b stands for block b: a mask of 0x5 marks blocks 0 and 2 as used.
    for (int b = 0; b < cardview::kBlocks; ++b)
        view.card.used[b] = (st.used_blocks >> b) & 1;
    for (uint64_t i = 0; st.saves && i < st.save_count; ++i) {
        const RecompCardSaveInfo& info = st.saves[i];
        cardview::Save save;
        save.file_name = text_of(info.file_name);
        save.title = text_of(info.title);
        save.region = text_of(info.region);
        save.game_id = text_of(info.game_id);
        save.raw_title = text_of(info.raw_title);
        save.size = info.size;
        save.block_count = info.block_count;
        const uint32_t frames = std::min<uint32_t>(info.frame_count, kCardIconFrames);
        for (uint32_t k = 0; k < frames; ++k) {
            std::array<uint8_t, kCardIconFrameBytes> frame;
            std::copy(info.frames[k], info.frames[k] + kCardIconFrameBytes, frame.begin());
            save.frames.push_back(frame);
        }
        view.card.saves.push_back(std::move(save));
    }
    // The selection is an index, so it is dropped once the list is too short for it: with 3 saves
    // left, 2 stays and 3 becomes -1.
    if (view.selected >= 0 && uint64_t(view.selected) >= view.card.saves.size()) view.selected = -1;
}

void refresh() {
    for (int slot = 0; slot < cardview::kSlots && service; ++slot) {
        const RecompCardState* st = api->card_state(service, slot);
        // A slot for which the service returns no state keeps its previous view.
        if (st) rebuild(cards[slot], *st);
    }
}

} // namespace

void command(int32_t op, int32_t slot, uint64_t value, int32_t target,
             const std::filesystem::path& path, int32_t confirmed, uint64_t revision) {
    if (!service || !api) throw std::runtime_error("No card service");
    const std::string utf8 = path.string();
    // The sentinel is swapped for the revision the view last showed. A caller that asked the user
    // something first passes the revision it remembered instead.
    if (revision == kCurrentRevision && slot >= 0 && slot < cardview::kSlots)
        revision = cards[slot].revision;
    // The request only points at the path text, so utf8 has to stay alive until the call returns.
    RecompCardRequest request{op, slot, target, confirmed, value, revision, utf8.c_str()};
    char error[kCardErrorBytes] = {};
    // Throwing before refresh() leaves both views as they were before the failed command.
    if (api->command(service, &request, error, sizeof(error)) == 0) throw std::runtime_error(error);
    refresh();
}

bool load(int slot, const std::filesystem::path& card_file, bool new_when_missing) {
    try {
        command(kCardOpLoad, slot, new_when_missing ? kCardLoadNewWhenMissing : 0, 0, card_file, 0,
                kCurrentRevision);
        // The old index referred to the previous card's saves.
        cards[slot].selected = -1;
        return true;
    } catch (const std::exception& e) {
        notice = e.what();
        // With no card in the slot, the error and the attempted path are shown there. A card that
        // is already present keeps its view, and only the notice reports the failure.
        if (slot >= 0 && slot < cardview::kSlots && !cards[slot].present) {
            cards[slot].error = e.what();
            cards[slot].path = card_file;
        }
        return false;
    }
}

void clear_views() {
    for (cardview::View& view : cards)
        view = cardview::View{};
}

} // namespace card_manager_ui

namespace cardview {

bool has_selection(const View& view) {
    return view.selected >= 0 && uint64_t(view.selected) < view.card.saves.size();
}

} // namespace cardview
