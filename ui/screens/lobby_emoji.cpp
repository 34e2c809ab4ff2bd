/*
 * Replaces emoji sequences in UTF-8 text with single three-byte characters that stand for sprites,
 * and turns them back into the sequences. emoji_display finds the sequences and makes a sprite the
 * first time one is met; emoji_restore needs no scan, since a character's code is kEmojiGlyphBase
 * plus the sprite's index. That index ties the two directions together, so sprites are appended
 * and not reordered or removed while converted text is in use. The sprite list, lookup, pixel size
 * and byte total are shared globals in rui.
 */
#include "screens/lobby_emoji.h"

#include "screens/launcher_emoji.h"
#include "screens/launcher_statics.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using rui::EmojiSprite;

constexpr int kNoGlyph = -1;
constexpr size_t kGlyphBytes = 3;
constexpr size_t kRgbaBytes = 4;
// Each mask and lead pair tests the length bits of a UTF-8 lead byte: 0xE2 & 0xF0 is 0xE0, so 0xE2
// starts a three-byte character.
constexpr unsigned char kLead3Mask = 0xF0;
constexpr unsigned char kLead3 = 0xE0;
constexpr unsigned char kLead2Mask = 0xE0;
constexpr unsigned char kLead2 = 0xC0;
constexpr unsigned char kLead4Mask = 0xF8;
constexpr unsigned char kLead4 = 0xF0;
constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuation = 0x80;
constexpr unsigned char kContinuationBits = 0x3F;
constexpr unsigned char kLead3Bits = 0x0F;
constexpr int kContinuationShift = 6;

// The character a sprite is drawn as, in UTF-8.
void encode_glyph(uint32_t code, char* out) {
    // Three bytes hold codes from 0x800 to 0xFFFF, so the glyph base plus the sprite limit has to
    // stay below that end. Code 0xE001 becomes 0xEE 0x80 0x81.
    out[0] = static_cast<char>(kLead3 | (code >> (2 * kContinuationShift)));
    out[1] = static_cast<char>(kContinuation | ((code >> kContinuationShift) & kContinuationBits));
    out[2] = static_cast<char>(kContinuation | (code & kContinuationBits));
}

// Makes the sprite of one sequence: rendered when the renderer can, remembered either way.
size_t make_sprite(const std::string& sequence) {
    EmojiSprite sprite;
    sprite.text = sequence;
    // Taken from the list size before the push below, so the code matches the index this sprite
    // will get.
    sprite.glyph = static_cast<int32_t>(kEmojiGlyphBase + rui::g_emoji_sprites.size());
    RecompEmojiImage image{};
    if (recomp_emoji_render(sequence.data(), sequence.size(), rui::g_emoji_px, &image)) {
        const size_t bytes = static_cast<size_t>(image.width) * image.height * kRgbaBytes;
        sprite.rgba.assign(image.pixels, image.pixels + bytes);
        sprite.width = image.width;
        sprite.height = image.height;
        sprite.ready = true;
        rui::g_emoji_sprite_bytes += bytes;
        rui::g_emoji_atlas_dirty = true;
    }
    // The pixels were copied into the sprite above, so the image can go; this also runs after a
    // failed render.
    recomp_emoji_free(&image);
    // A failed sprite is stored too, with ready unset, so the same sequence is not rendered again
    // each time it is drawn.
    rui::g_emoji_sprites.push_back(std::move(sprite));
    const size_t index = rui::g_emoji_sprites.size() - 1;
    rui::g_emoji_lookup.emplace(sequence, index);
    return index;
}

// The character that stands for the sequence, or kNoGlyph when it stays text.
int sprite_glyph(const char* sequence, size_t length) {
    // Without a pixel size nothing can be rendered, and sequences stay text.
    if (rui::g_emoji_px <= 0) return kNoGlyph;
    const std::string key(sequence, length);
    const auto found = rui::g_emoji_lookup.find(key);
    size_t index = 0;
    // Known sequences are looked up before the limits, so they keep their sprites once the limits
    // are reached. The byte total is compared before rendering, so the last sprite may carry it
    // past the budget.
    if (found != rui::g_emoji_lookup.end())
        index = found->second;
    else if (rui::g_emoji_sprites.size() < kEmojiSpriteLimit &&
             rui::g_emoji_sprite_bytes <= rui::kEmojiSpriteBudget)
        index = make_sprite(key);
    else
        return kNoGlyph;
    const EmojiSprite& sprite = rui::g_emoji_sprites[index];
    return sprite.ready ? sprite.glyph : kNoGlyph;
}

// Appends output bytes while room for the terminator is left.
class BoundedOut {
  public:
    // Size must be at least 1, or the subtraction would wrap. One byte is set aside, so a size of
    // 8 leaves room for 7.
    BoundedOut(char* out, size_t size) : out_(out), room_(size - 1) {}
    // Copies what fits; false when the bytes were cut.
    bool append_cut(const char* bytes, size_t length) {
        // used_ never exceeds room_, so the difference cannot wrap.
        const size_t n = std::min(length, room_ - used_);
        std::memcpy(out_ + used_, bytes, n);
        used_ += n;
        return n == length;
    }
    // Copies all of the bytes or none of them.
    bool append_whole(const char* bytes, size_t length) {
        if (room_ - used_ < length) return false;
        return append_cut(bytes, length);
    }
    void finish() { out_[used_] = '\0'; }

  private:
    char* out_;
    size_t room_;
    size_t used_ = 0;
};

// The length of the UTF-8 character at `at`: its lead byte's length when every continuation byte
// is there, else 1 (the byte alone).
size_t character_length(const char* text, size_t at, size_t end) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 1;
    if ((lead & kLead2Mask) == kLead2)
        length = 2;
    else if ((lead & kLead3Mask) == kLead3)
        length = 3;
    else if ((lead & kLead4Mask) == kLead4)
        length = 4;
    // Checked before the continuation bytes are read, so a character cut off at the end is not
    // read past it.
    if (end - at < length) return 1;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & kContinuationMask) != kContinuation)
            return 1;
    return length;
}

// The sprite a three-byte character stands for, or null.
const EmojiSprite* sprite_of(const char* character) {
    const auto b0 = static_cast<unsigned char>(character[0]);
    const auto b1 = static_cast<unsigned char>(character[1]);
    const auto b2 = static_cast<unsigned char>(character[2]);
    // The reverse of encode_glyph: 0xEE 0x80 0x81 gives 0xE001 again.
    const uint32_t code = (static_cast<uint32_t>(b0 & kLead3Bits) << (2 * kContinuationShift)) |
                          (static_cast<uint32_t>(b1 & kContinuationBits) << kContinuationShift) |
                          (b2 & kContinuationBits);
    // Codes below the base are ruled out first, because the unsigned subtraction would wrap for
    // them.
    if (code < kEmojiGlyphBase || code - kEmojiGlyphBase >= rui::g_emoji_sprites.size())
        return nullptr;
    return &rui::g_emoji_sprites[code - kEmojiGlyphBase];
}

} // namespace

void emoji_display(const char* text, char* out, size_t size) {
    if (!out || size == 0) return;
    BoundedOut writer(out, size);
    const size_t length = text ? std::strlen(text) : 0;
    size_t at = 0;
    while (at < length) {
        size_t start = 0, count = 0;
        if (!recomp_emoji_scan(text, length, at, &start, &count)) {
            // No further sequence, so the rest is copied in one piece.
            writer.append_cut(text + at, length - at);
            break;
        }
        if (!writer.append_cut(text + at, start - at)) break;
        // Moved past the sequence before its glyph is known, so both outcomes below go on from the
        // same place.
        at = start + count;
        const int glyph = sprite_glyph(text + start, count);
        if (glyph == kNoGlyph) {
            if (!writer.append_cut(text + start, count)) break;
            continue;
        }
        char encoded[kGlyphBytes];
        encode_glyph(static_cast<uint32_t>(glyph), encoded);
        // A part of the character could not be turned back into its sprite, so it is left out
        // whole and the text ends there.
        if (!writer.append_whole(encoded, kGlyphBytes)) break;
    }
    writer.finish();
}

void emoji_restore(const char* text, char (&out)[kEmojiRestoreSize]) {
    BoundedOut writer(out, kEmojiRestoreSize);
    const size_t length = text ? std::strlen(text) : 0;
    for (size_t at = 0; at < length;) {
        const size_t count = character_length(text, at, length);
        const EmojiSprite* sprite = count == kGlyphBytes ? sprite_of(text + at) : nullptr;
        // The stored sequence may be longer than the three bytes it replaces, so the output can
        // outgrow the input. The first piece that does not fit ends the text, without splitting a
        // sequence.
        const bool fits = sprite ? writer.append_whole(sprite->text.data(), sprite->text.size())
                                 : writer.append_whole(text + at, count);
        if (!fits) break;
        at += count;
    }
    writer.finish();
}

namespace rui {

void emoji_sprites_reset_for_test() {
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    // With no size set, sprite_glyph makes no sprites until a test sets one.
    g_emoji_px = 0;
    g_emoji_sprite_bytes = 0;
    g_emoji_atlas_dirty = false;
}

void emoji_set_pixel_size_for_test(int32_t px) {
    // Sprites already made keep their old size, as the lookup goes by sequence alone.
    g_emoji_px = px;
}

} // namespace rui
