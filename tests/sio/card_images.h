// Memory-card images for the card service's and card manager's tests: a formatted card and saves
// written into it as the console lays them out (directory entries with their chains and check
// bytes, a title frame with icon flag, title and palette, icon frames).
#pragma once

#include "psx/sio/memcard_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace card_images {

using Bytes = std::vector<uint8_t>;

constexpr size_t kBlock = 8192;
constexpr size_t kFrame = 128;

inline uint8_t* entry(Bytes& card, int frame) {
    return card.data() + size_t(frame) * kFrame;
}
inline void set_check(uint8_t* frame) {
    frame[kFrame - 1] = memcard_frame_check(frame);
}
inline bool check_ok(const uint8_t* frame) {
    return frame[kFrame - 1] == memcard_frame_check(frame);
}
inline uint8_t* block(Bytes& card, int b) { // b: 1 to 15
    return card.data() + size_t(b) * kBlock;
}

inline Bytes formatted() {
    Bytes card(MEMCARD_SIZE);
    memcard_format(card.data());
    return card;
}

struct SaveSpec {
    std::string name;
    std::vector<int> blocks; // 1 to 15, in chain order
    std::string title;       // raw title bytes; empty with sc false gives no title frame
    uint8_t icon_flag = 0x11;
    uint16_t palette1 = 0x001F;
    bool sc = true;
};

// Writes a save's directory entries and blocks; other directory bytes are zero.
inline void put_save(Bytes& card, const SaveSpec& s) {
    for (size_t i = 0; i < s.blocks.size(); ++i) {
        uint8_t* e = entry(card, s.blocks[i]);
        std::memset(e, 0, kFrame);
        const bool first = i == 0, last = i + 1 == s.blocks.size();
        e[0] = first ? 0x51 : last ? 0x53 : 0x52;
        const int next = last ? 0xFFFF : s.blocks[i + 1] - 1;
        e[8] = uint8_t(next);
        e[9] = uint8_t(next >> 8);
        if (first) {
            const uint32_t size = uint32_t(s.blocks.size() * kBlock);
            std::memcpy(e + 4, &size, 4);
            std::memcpy(e + 0x0A, s.name.data(), std::min<size_t>(s.name.size(), 20));
        }
        set_check(e);
        std::memset(block(card, s.blocks[i]), 0x11 * (s.blocks[i] % 15 + 1), kBlock);
    }
    uint8_t* title = block(card, s.blocks[0]);
    std::memset(title, 0, kFrame);
    if (!s.sc) return;
    title[0] = 'S';
    title[1] = 'C';
    title[2] = s.icon_flag;
    title[3] = uint8_t(s.blocks.size());
    std::memcpy(title + 4, s.title.data(), s.title.size());
    title[0x62] = uint8_t(s.palette1);
    title[0x63] = uint8_t(s.palette1 >> 8);
    for (int k = 0; k < 3; ++k) {
        std::memset(title + kFrame * (1 + k), 0, kFrame);
        title[kFrame * (1 + k)] = 0x01;
    }
}

inline const SaveSpec kDemo{
    "BASLUS-00001DEMO", {1, 2}, "\x82\x63\x82\x64\x82\x6C\x82\x6E", 0x11, 0x001F};
inline const SaveSpec kLevel{"BESLES-00002SAVE", {3}, "Level 3", 0x13, 0x7C00};

inline Bytes card_a() {
    Bytes card = formatted();
    put_save(card, kDemo);
    put_save(card, kLevel);
    return card;
}

} // namespace card_images
