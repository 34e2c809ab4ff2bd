// The lobby match record the netplay layer fills: the host's display size, its content
// fingerprint and its mod offer. This program has no netplay layer, so the record stays zero.
#pragma once

#include <cstdint>

constexpr int kLobbyOfferSlots = 12;
constexpr int kLobbyPackageBytes = 96;
constexpr int kLobbyVersionBytes = 96;
constexpr int kLobbyFeaturesBytes = 392;
constexpr int kLobbyFingerprintBytes = 65;

struct PsxLobbyOffer {
    char package[kLobbyPackageBytes];
    char version[kLobbyVersionBytes];
    char features[kLobbyFeaturesBytes];
};

struct PsxLobbyMatchCaps {
    uint32_t valid;
    uint32_t display_width;
    uint32_t display_height;
    char content_fingerprint[kLobbyFingerprintBytes];
    int32_t offer_count;
    PsxLobbyOffer offers[kLobbyOfferSlots];
};

PsxLobbyMatchCaps* psx_lobby_match_caps();
