// The Enhancements page: three profile cards that switch a set of features at once, and one card
// per listed mod feature with its switch and main options, grouped under headings.
#pragma once

#include "launcher/launcher_mod_provider.h"

#include <cstdint>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

// Draws the page inside the body; empty without a provider offering the five feature slots.
void draw_enhancements(LauncherModel* model, const LauncherTheme* theme);

namespace rui {

struct MrRow;

// One card of the list: the feature as the provider filled it, its table row (or null), its group
// and its place (the row's index, else 1000 + the feature's provider index).
struct MrListed {
    RecompLauncherCModFeature feature{};
    const MrRow* row = nullptr;
    int32_t group = 0;
    int32_t order = 0;
};

// The listed features that get a card, in card order.
std::vector<MrListed> mr_listed_cards(const RecompLauncherCModProvider* provider);
// The options the card shows, in provider order (Portuguese labels of the table's options when
// the language is "pt").
void mr_card_options(LauncherModel* model, const MrListed& listed,
                     std::vector<RecompLauncherCModOption>* out);
float mr_card_height(LauncherModel* model, const MrListed& listed, float width);
void mr_draw_card(LauncherModel* model, const LauncherTheme* theme, const MrListed& listed,
                  float width, float height);
// Switches one feature to `on` unless it is already so; a refusal reaches the status line.
void mr_enable(LauncherModel* model, const char* package_id, const char* feature_id, bool on);
// Draws profile card `index` and applies the profile when it is clicked.
void mr_profile_card(LauncherModel* model, const LauncherTheme* theme, int index, bool selected,
                     float width);
// Test seam: hides the advanced group again, as at start-up.
void mr_enhancements_reset();

} // namespace rui
