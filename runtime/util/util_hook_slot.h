// The slot of a table of entry points that a layer above registers at start-up. Until it does
// (and after it installs null again) readers see the slot's neutral table: the answers of a
// program without that layer. A slot keeps the installed table's address; a table read one entry
// at a time on a hot path is kept as a copy instead (HookSlotHolds::copy), so that a read is one
// load of the entry. Slots are constant-initialised (declare them constinit), so a registrar that
// runs before main finds the neutral table in place.
#pragma once

enum class HookSlotHolds { pointer, copy };

template <typename Table, HookSlotHolds Holds = HookSlotHolds::pointer> class HookSlot;

template <typename Table> class HookSlot<Table, HookSlotHolds::pointer> {
  public:
    constexpr explicit HookSlot(const Table& neutral) : table_(&neutral), neutral_(&neutral) {}
    // The table must outlive its installation; null takes the slot back to the neutral table.
    void install(const Table* table) { table_ = table != nullptr ? table : neutral_; }
    const Table& get() const { return *table_; }

  private:
    const Table* table_;
    const Table* neutral_;
};

template <typename Table> class HookSlot<Table, HookSlotHolds::copy> {
  public:
    constexpr explicit HookSlot(const Table& neutral) : table_(neutral), neutral_(&neutral) {}
    // Copies the table; null takes the slot back to the neutral table.
    void install(const Table* table) { table_ = table != nullptr ? *table : *neutral_; }
    constexpr const Table& get() const { return table_; }

  private:
    Table table_;
    const Table* neutral_;
};
