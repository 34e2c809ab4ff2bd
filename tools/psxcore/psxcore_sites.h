// psxcore's game configuration options:
//
//   --game-config FILE           reads a game.toml as start-up does and hands its widescreen
//                                configuration and guest-code site lists to the runtime; the
//                                title's [video] aspect_ratio, when wider than 4:3, turns the
//                                widescreen stretch (mode 1) on at that aspect
//   --immediate-selector GROUP=N sets the selector of one immediate-site group (0..63) to N
//                                (0..15), as a plugin's activation does; may be repeated
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PsxcoreSiteOptions {
    std::string game_config;
    std::vector<std::pair<uint32_t, uint32_t>> selectors;
};

// When argv[i] is one of these options, takes it (and its value) and returns 1; -1 when its value
// is missing or malformed; 0 otherwise.
int psxcore_sites_option(int argc, char** argv, int& i, PsxcoreSiteOptions& o);
// Applies the options; false (after a message) when the configuration cannot be read or a
// selector is refused.
bool psxcore_sites_start(const PsxcoreSiteOptions& o);
