// The card manager's views of the two card slots and the one path by which every card operation
// reaches the card service: the manager never reads or writes a card file itself.
#pragma once

#include "config/config_launcher_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cardview {

constexpr int kSlots = 2;
constexpr int kBlocks = 15;

struct Save {
    std::string file_name;
    std::string title;
    std::string region;
    std::string game_id;
    std::string raw_title;
    uint64_t size = 0;
    uint32_t block_count = 0;
    std::vector<std::array<uint8_t, kCardIconFrameBytes>> frames;
};

struct Card {
    std::vector<Save> saves;
    std::vector<std::string> notes;
    std::array<bool, kBlocks> used{};
    int32_t free_blocks = 0;
    bool valid = false;
    bool structure_ok = false;
};

struct View {
    std::filesystem::path path;
    bool read_only = false;
    Card card;
    std::string error;
    int32_t selected = -1;
    uint64_t revision = 0;
    bool present = false;
    bool dirty = false;
    bool writable = false;
};

// One save a drag or a copy carries; also the drag-and-drop payload.
struct Drag {
    int32_t slot;
    uint32_t padding;
    uint64_t index;
    uint64_t revision; // the source slot's revision when the drag began
};
static_assert(sizeof(Drag) == 24);
static_assert(offsetof(Drag, index) == 8);
static_assert(offsetof(Drag, revision) == 16);

// Whether the view's selected index names one of its saves.
bool has_selection(const View& view);

} // namespace cardview

namespace card_manager_ui {

// "Use the slot's current view revision" for `command`.
constexpr uint64_t kCurrentRevision = ~uint64_t(0);

extern cardview::View cards[cardview::kSlots];
extern std::string notice;
extern const RecompLauncherCCardApi* api;
extern void* service;

// Sends one operation and refreshes both views; throws std::runtime_error with the text to show.
void command(int32_t op, int32_t slot, uint64_t value, int32_t target,
             const std::filesystem::path& path, int32_t confirmed, uint64_t revision);
// Loads a card file into a slot; false (with the notice set) on failure. Never throws.
// With `new_when_missing` a file that does not exist yet is shown as a new empty card.
bool load(int slot, const std::filesystem::path& card_file, bool new_when_missing = false);
// Empties both views.
void clear_views();

} // namespace card_manager_ui
