// The slot of a registered table: the neutral table until a layer installs its own, null taking
// it back, and the difference between keeping the table's address and keeping a copy.
#include "util/util_hook_slot.h"

#include <gtest/gtest.h>

namespace {

struct Table {
    int (*answer)();
};

constexpr Table kNeutral = {[] { return 0; }};
constexpr Table kLayer = {[] { return 1; }};
Table s_changing = {[] { return 2; }};

// Constant-initialised, so a registrar running before main finds the neutral table in place.
constinit HookSlot<Table> s_pointer{kNeutral};
constinit HookSlot<Table, HookSlotHolds::copy> s_copy{kNeutral};

template <typename Slot> void expect_install_and_reset(Slot& slot) {
    EXPECT_EQ(slot.get().answer(), 0) << "nothing installed: the neutral table";
    slot.install(&kLayer);
    EXPECT_EQ(slot.get().answer(), 1) << "the installed table";
    slot.install(nullptr);
    EXPECT_EQ(slot.get().answer(), 0) << "null takes the slot back to the neutral table";
}

} // namespace

TEST(HookSlot, NeutralUntilInstalledAndAgainAfterNull) {
    expect_install_and_reset(s_pointer);
    expect_install_and_reset(s_copy);
}

// A slot that keeps the address sees a later change of the installed table; a copy keeps the
// table as it was installed.
TEST(HookSlot, PointerFollowsTheTableCopyKeepsItsInstallation) {
    const auto original = s_changing.answer;
    s_pointer.install(&s_changing);
    s_copy.install(&s_changing);
    s_changing.answer = [] { return 3; };
    EXPECT_EQ(s_pointer.get().answer(), 3);
    EXPECT_EQ(s_copy.get().answer(), 2);
    s_changing.answer = original;
    s_pointer.install(nullptr);
    s_copy.install(nullptr);
}
