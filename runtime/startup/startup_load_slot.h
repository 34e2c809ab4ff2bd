// PSX_LOAD_SLOT: a numbered save-state slot the run loads at its first safe point.
#pragma once

#include <optional>

constexpr int kLoadSlotMax = 11;
// A whole decimal text 0..kLoadSlotMax; nothing for anything else.
std::optional<int> parse_load_slot(const char* text);
// Stages the slot PSX_LOAD_SLOT names once save states are configured, with its message, and
// records the outcome for the OpenXR readiness receipt (no reason when staged).
void stage_env_load_slot();
