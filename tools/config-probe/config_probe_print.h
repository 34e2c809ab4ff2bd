// Text dumps of the configuration records, one "name = value" line per member.
#pragma once

#include <cstdio>
#include <string>

#include "config/config_bios_profile.h"
#include "config/config_game_config.h"
#include "config/config_game_options.h"
#include "config/config_user_settings.h"

void print_game_config(std::FILE* out, const FenwarpV4::GameConfig& cfg);
void print_user_settings(std::FILE* out, const FenwarpV4::UserSettings& s);
void print_game_options(std::FILE* out, const FenwarpV4::GameOptions& options);
void print_bios_profile(std::FILE* out, const FenwarpV4::BiosProfile& profile);

// The guest-code site list the code generator compiles into a game unit: one "KIND 0xADDRESS"
// line per site of the kinds generated code handles, from the same record the runtime's tables
// are filled from.
std::string game_site_list(const FenwarpV4::GameConfig& cfg);
