/*
 * Records which guest GPU primitives carry widescreen hints and answers for them when the GPU
 * executes the packet. A tagging call checks the mode and the command shape, then stores a record
 * stamped with the current frame in a small open-addressed table. Lookups probe the same slots and
 * reject records that are too old. Anchor and rectangle lookups also compare the stored
 * fingerprint with the words in the GPU's command buffer, so a packet rewritten since tagging no
 * longer matches. A separate grid remembers in which frame the GTE last produced each screen
 * position.
 */
#include "psx/geometry/ws_tags.h"

#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_decision.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_state.h"

#include <psx_cpu_state.h>
#include <psx_cycles.h>

#include <cmath>
#include <cstring>

// Constant initialization means the tables are ready before any dynamic initializer runs, so no
// start-up order has to be kept.
constinit WsTagsRecord g_ws_tags;

namespace {

// Basis and prime determine every fingerprint. kWsEmptyFingerprint is the result for zero words,
// so changing either constant means recomputing it.
constexpr uint64_t FP_BASIS = 0x14650FB0739D0383ull;
constexpr uint64_t FP_PRIME = 0x100000001B3ull;
// Masking replaces a modulo, which works only while the capacity is a power of two: 4096 gives
// 0xFFF and 256 gives 0xFF.
constexpr uint32_t TAG_MASK = kWsTagCapacity - 1;
constexpr uint32_t RECT_MASK = kWsRectTagCapacity - 1;
// Commands 0x20 and above are drawing commands (a signed first word of at least 0x20000000).
constexpr int32_t FIRST_DRAW_WORD = 0x20000000;
// Bit 1 of the command byte, which marks a semi-transparent primitive: 0x2C has it clear and 0x2E
// has it set.
constexpr uint32_t SEMI_BIT = 0x02000000;
constexpr float MIN_RADIAL_SCALE = 1.0f;
constexpr float MAX_RADIAL_SCALE = 64.0f;
// GTE screen map: 10-bit x by 9-bit y cells holding (frame | 0x8000) as 16 bits.
constexpr uint32_t SXY_CELLS = kWsSxyCells;
// Marks a cell as written. Without it, a position noted in a frame whose low 15 bits are zero
// would look like an empty cell.
constexpr uint16_t SXY_WRITTEN = 0x8000;
constexpr uint32_t SXY_AGE_MASK = 0x7FFF;
constexpr uint32_t SXY_RECENT_FRAMES = 9;

uint32_t now_frame() {
    return static_cast<uint32_t>(ws_frame_number());
}

// Segment bits are stripped so that mirrors of main RAM compare alike. Testing ram >= bytes first
// keeps ram - bytes from wrapping. With 0x200000 bytes of RAM and a 20-byte packet, the last
// accepted physical start is 0x1FFFEC. Anything else must lie in the mod arena, which is asked
// with the unmasked address.
bool packet_readable(uint32_t addr, uint32_t bytes) {
    const uint32_t phys = addr & 0x1FFFFFFC;
    const uint64_t ram = memory_get_ram_bytes();
    if (ram >= bytes && phys <= ram - bytes) return true;
    return psx_mod_gpu_dma_memory_contains(addr, bytes) != 0;
}

// The common acceptance of guarded tags: addr usable and its command words readable.
struct Packet {
    uint32_t key = 0;
    uint32_t words[kWsMaxPacketWords] = {};
    uint32_t count = 0;
    WsPacketGuard guard{};
};

// The address is that of the ordering-table node, so the command words begin 4 bytes later and the
// key is taken from there. The last aligned address is refused because adding 4 would wrap to 0.
// Key 0 is refused because the tables use it for "no record". On failure the packet may be partly
// filled and must not be used.
bool read_packet(uint32_t addr, Packet* p) {
    if ((addr & 3) != 0 || addr >= 0xFFFFFFFCu) return false;
    if (!ws_hud_command_words(addr + 4, p->words, &p->count)) return false;
    p->key = psx_gpu_packet_key(addr + 4);
    if (p->key == 0) return false;
    ws_prepass_packet_guard(&p->guard, p->words, p->count);
    return true;
}

bool native_wide_configured() {
    return g_ws_config.process.ws_mode == 2 &&
           ws_aspect_wider(g_ws_config.process.ws_cfg_num, g_ws_config.process.ws_cfg_den);
}

uint32_t command_of(const Packet& p) {
    return p.words[0] >> 24;
}

// The slot an insert writes: the first free or same-key slot, else the last stale slot after the
// home slot, else the home slot.
template <typename Record, typename FreeFn>
Record& choose_slot(Record* table, uint32_t mask, int probes, uint32_t key, uint32_t now,
                    FreeFn is_free) {
    // The two low bits are dropped because packets are word aligned and those bits would leave
    // three of four home slots unused. Key 0x1000 in a 4096-slot table starts at slot 0x400.
    const uint32_t h = (key >> 2) & mask;
    for (int i = 0; i < probes; ++i) {
        Record& r = table[(h + i) & mask];
        if (is_free(r) || r.key == key) return r;
    }
    // Reached only when the whole probe window is held by other keys. If the slots at offsets 3
    // and 5 are stale, offset 5 is taken. If all the others are fresh, the home slot is
    // overwritten even when its own tag is still fresh, so a crowded window loses a tag and never
    // grows.
    uint32_t victim = h;
    for (int i = 1; i < probes; ++i)
        if (!ws_tag_fresh(table[(h + i) & mask].stamp, now)) victim = (h + i) & mask;
    return table[victim];
}

template <typename Record>
Record& choose_used_slot(Record* table, uint32_t mask, uint32_t key, uint32_t now) {
    return choose_slot(table, mask, kWsTagProbes, key, now,
                       [](const Record& r) { return r.used == 0; });
}

// The first used record of the key among the probe slots, or null.
template <typename Record>
const Record* find_used(const Record* table, uint32_t mask, uint32_t key) {
    if (key == 0) return nullptr;
    const uint32_t h = (key >> 2) & mask;
    for (int i = 0; i < kWsTagProbes; ++i) {
        const Record& r = table[(h + i) & mask];
        // An unused slot is skipped and does not end the search, so a record further along the
        // window is still found.
        if (r.used != 0 && r.key == key) return &r;
    }
    return nullptr;
}

// Requests are counted before any check, so refused is a part of requests. Anchors are accepted in
// native wide mode and also whenever the horizontal scale ws_xnum/ws_xden has unequal terms. The
// packet is not read when neither holds.
void tag_anchor(uint32_t addr, int side, int projected) {
    ++g_ws_tags.stats.ws_hud_tag_stats.requests;
    Packet p;
    const bool mode_ok =
        native_wide_configured() || g_ws_config.process.ws_xnum != g_ws_config.process.ws_xden;
    if (!mode_ok || !read_packet(addr, &p)) {
        ++g_ws_tags.stats.ws_hud_tag_stats.refused;
        return;
    }
    const uint32_t now = now_frame();
    ws_hud_anchor_insert_stored(g_ws_tags.ws_tag_tables.hud_anchor, p.key, side, projected, p.guard,
                                now);
    g_ws_tags.stats.ws_hud_tag_stats.last_tag_frame = now;
}

int sign_of(int v) {
    return (v > 0) - (v < 0);
}

// Screen tags are keyed by the node address itself, whereas the anchor and rectangle tables use
// the key of the address 4 bytes later. A lookup must use the matching form.
void write_screen_tag(uint32_t addr, const WsScreenTag& fields) {
    if (g_ws_config.process.ws_mode == 0) return;
    Packet p;
    if (!read_packet(addr, &p)) return;
    const uint32_t key = psx_gpu_packet_key(addr);
    if (key == 0) return;
    const uint32_t now = now_frame();
    WsScreenTag& r = choose_slot(g_ws_tags.ws_tag_tables.screen, TAG_MASK, kWsTagProbes, key, now,
                                 [](const WsScreenTag& t) { return t.key == 0; });
    // The whole record is replaced first, which clears tile or stretch values of the previous
    // owner. Key and stamp must follow, since the copied fields carry zeros there.
    r = fields;
    r.key = key;
    r.stamp = now;
    r.guarded = 1;
    r.guard = p.guard;
}

WsRoleEntry* role_slot(uint32_t addr) {
    const uint32_t key = psx_gpu_packet_key(addr);
    if (key == 0) return nullptr;
    const uint32_t now = now_frame();
    WsRoleEntry& r = choose_slot(g_ws_tags.ws_tag_tables.roles, TAG_MASK, kWsRoleProbes, key, now,
                                 [](const WsRoleEntry& e) { return e.key == 0; });
    // Side and world may be set by separate calls, so a second call in the same frame keeps what
    // the first one stored. A slot taken from another key, or last stamped in an earlier frame,
    // starts with both cleared.
    if (r.key != key || r.stamp != now) r.hud_side = 0, r.world = 0;
    r.key = key;
    r.stamp = now;
    return &r;
}

uint32_t sxy_cell(int32_t sx, int32_t sy) {
    const uint32_t x = static_cast<uint32_t>(sx), y = static_cast<uint32_t>(sy);
    // Flipping the top bit of each field puts signed coordinates in ascending order: x = -512
    // becomes 0, -1 becomes 511 and 0 becomes 512. Values outside 10 and 9 bits wrap, so x = 1024
    // shares the cell of x = 0.
    return (((y << 10) & 0x7FC00) | (x & 0x3FF)) ^ 0x40200;
}

} // namespace

uint64_t ws_packet_fingerprint(const uint32_t* words, uint32_t count) {
    uint64_t h = FP_BASIS;
    for (uint32_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) {
            // Each word is taken low byte first by shifting, so the result does not depend on the
            // host's byte order.
            h ^= (words[i] >> (8 * b)) & 0xFF;
            h *= FP_PRIME;
        }
    h ^= count;
    h *= FP_PRIME;
    return h;
}

void ws_prepass_packet_guard(WsPacketGuard* out, const uint32_t* words, uint32_t count) {
    if (out == nullptr) return;
    out->count = count;
    out->fingerprint = ws_packet_fingerprint(words, count);
}

// The caller's buffer needs room for kWsMaxPacketWords. The first word is checked and read alone
// because it determines the length, and the full length is then checked before the rest is read.
// On failure neither output is written.
int ws_hud_command_words(uint32_t addr, uint32_t* words, uint32_t* count_out) {
    if ((addr & 3) != 0 || words == nullptr || !packet_readable(addr, 4)) return 0;
    const uint32_t first = psx_read_word(addr);
    // The comparison is signed, so words with bit 31 set are negative and drop out along with
    // those below 0x20. Commands 0x20 to 0x7F pass.
    if (static_cast<int32_t>(first) < FIRST_DRAW_WORD) return 0;
    const int n = gp0_command_word_count(first >> 24);
    if (n <= 0 || n > kWsMaxPacketWords) return 0;
    if (!packet_readable(addr, static_cast<uint32_t>(n) * 4)) return 0;
    words[0] = first;
    for (int i = 1; i < n; ++i)
        words[i] = psx_read_word(addr + 4 * static_cast<uint32_t>(i));
    if (count_out != nullptr) *count_out = static_cast<uint32_t>(n);
    return 1;
}

bool ws_tag_fresh(uint32_t stamp, uint32_t now) {
    // Unsigned subtraction survives a wrapping frame counter: stamp 0xFFFFFFFF in frame 1 has age
    // 2. A stamp later than now gives a huge age and counts as stale.
    return now - stamp <= 2;
}

// Compares against the GPU's live command buffer, so the answer is meaningful only while that
// packet is the current one. The length test comes first and keeps the hash within
// kWsMaxPacketWords.
bool ws_guard_matches_packet(const WsPacketGuard& guard, uint32_t count) {
    if (guard.count != count || count > kWsMaxPacketWords) return false;
    return guard.fingerprint == ws_packet_fingerprint(g_gpu.gp0_cmd_buf, count);
}

// The table must have kWsTagCapacity records, because the slot is picked with TAG_MASK. Any side
// is reduced to its sign, so 5 is stored as 1. Tagging a key again replaces its record.
int ws_hud_anchor_insert_stored(WsAnchorTag* table, uint32_t key, int side, int projected,
                                const WsPacketGuard& guard, uint32_t now) {
    if (table == nullptr || key == 0) return 0;
    WsAnchorTag& r = choose_used_slot(table, TAG_MASK, key, now);
    r = WsAnchorTag{
        key,  now, static_cast<int8_t>(sign_of(side)), 1, static_cast<uint8_t>(projected != 0),
        guard};
    return 1;
}

void ws_repeat_rect_tag_insert(WsRectTag* table, uint32_t key, int32_t value,
                               const WsPacketGuard& guard, uint32_t now) {
    if (table == nullptr || key == 0) return;
    WsRectTag& r = choose_used_slot(table, RECT_MASK, key, now);
    r = WsRectTag{key, now, value, 1, guard};
}

// Age is tested before content, so a record that is both old and changed reports -1. The outputs
// are written only on a match, and callers must not read them otherwise.
int ws_hud_anchor_lookup_result_ex(const WsAnchorTag* table, uint32_t key, uint32_t count,
                                   uint32_t now, int* out_side, int* out_projected) {
    const WsAnchorTag* r = table != nullptr ? find_used(table, TAG_MASK, key) : nullptr;
    if (r == nullptr) return 0;
    if (!ws_tag_fresh(r->stamp, now)) return -1;
    if (!ws_guard_matches_packet(r->guard, count)) return -2;
    if (out_side != nullptr) *out_side = r->side;
    if (out_projected != nullptr) *out_projected = r->projected;
    return 1;
}

// Absent, stale and changed all return 0, so a stored value of 0 could not be told from a miss.
// The tagging calls here store 1 or more.
int ws_repeat_rect_tag_lookup(const WsRectTag* table, uint32_t key, uint32_t count, uint32_t now) {
    const WsRectTag* r = table != nullptr ? find_used(table, RECT_MASK, key) : nullptr;
    if (r == nullptr || !ws_tag_fresh(r->stamp, now) || !ws_guard_matches_packet(r->guard, count))
        return 0;
    return r->value;
}

// The GPU records the address of the first command word, and stepping back 4 gives the node
// address under which role_slot stored the entry. Roles have no guard, so key and age alone
// decide. The probe count must equal the one used for inserting.
const WsRoleEntry* ws_packet_role() {
    if (g_gpu.gp0_cmd_source_addr == kGp0NoSource) return nullptr;
    const uint32_t key = psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr - 4);
    if (key == 0) return nullptr;
    const uint32_t now = now_frame(), h = (key >> 2) & TAG_MASK;
    for (int i = 0; i < kWsRoleProbes; ++i) {
        const WsRoleEntry& r = g_ws_tags.ws_tag_tables.roles[(h + i) & TAG_MASK];
        if (r.key == key && ws_tag_fresh(r.stamp, now)) return &r;
    }
    return nullptr;
}

void ws_tag_stats_count(WsTagStats* stats, int result, uint32_t now) {
    if (result == -2) ++stats->changed;
    if (result == -1) ++stats->stale;
    if (result == 1) {
        ++stats->matches;
        stats->last_match_frame = now;
    }
}

void gpu_ws_tag_hud_prim(uint32_t addr, int side) {
    tag_anchor(addr, side, 0);
}

void gpu_ws_tag_hud_prim_projected(uint32_t addr, int side) {
    tag_anchor(addr, side, 1);
}

void gpu_ws_tag_background_prim(uint32_t addr) {
    ++g_ws_tags.stats.ws_background_tag_stats.requests;
    Packet p;
    bool ok = native_wide_configured() && read_packet(addr, &p);
    if (ok) {
        const uint32_t c = command_of(p);
        // Semi-transparent polygons are refused, as are rectangles other than 0x64 and 0x65, the
        // opaque textured ones of variable size.
        const bool opaque_poly = c >= 0x20 && c <= 0x3F && (p.words[0] & SEMI_BIT) == 0;
        ok = opaque_poly || c == 0x64 || c == 0x65;
    }
    if (!ok) {
        ++g_ws_tags.stats.ws_background_tag_stats.refused;
        return;
    }
    const uint32_t now = now_frame();
    ws_hud_anchor_insert_stored(g_ws_tags.ws_tag_tables.background, p.key, 0, 0, p.guard, now);
    g_ws_tags.ws_tag_tables.background_used = 1;
    g_ws_tags.ws_tag_tables.background_frame = static_cast<int32_t>(now);
    g_ws_tags.stats.ws_background_tag_stats.last_tag_frame = now;
}

void gpu_ws_tag_black_reveal_rect(uint32_t addr) {
    Packet p;
    if (!native_wide_configured() || !read_packet(addr, &p)) return;
    const uint32_t c = command_of(p);
    if (c != 0x64 && c != 0x65) return;
    ws_hud_anchor_insert_stored(g_ws_tags.ws_tag_tables.reveal_clear, p.key, 0, 0, p.guard,
                                now_frame());
}

void gpu_ws_tag_repeat_rect(uint32_t addr, int count) {
    constexpr int MAX_COUNT = 4096, MAX_WIDTH = 256, MAX_HEIGHT = 511, TEXTURE_SPAN = 256;
    Packet p;
    if (count < 1 || count > MAX_COUNT) return;
    if (!native_wide_configured() || !read_packet(addr, &p)) return;
    const uint32_t c = command_of(p);
    if (c != 0x64 && c != 0x65) return;
    // In these four-word packets word 3 holds width and height, and the low byte of word 2 holds
    // u. The limit on u + w keeps the source inside 256 texels: u = 200 allows w = 56 but not 57.
    const int w = static_cast<int>(p.words[3] & 0xFFFF), h = static_cast<int>(p.words[3] >> 16);
    const int u = static_cast<int>(p.words[2] & 0xFF);
    if (w < 1 || w > MAX_WIDTH || h < 1 || h > MAX_HEIGHT || u + w > TEXTURE_SPAN) return;
    ws_repeat_rect_tag_insert(g_ws_tags.ws_tag_tables.repeat_rect, p.key, count, p.guard,
                              now_frame());
}

void gpu_ws_tag_feedback_rect(uint32_t addr) {
    Packet p;
    if (!native_wide_configured() || !read_packet(addr, &p)) return;
    const uint32_t c = command_of(p);
    if (c < 0x64 || c > 0x67) return;
    ws_repeat_rect_tag_insert(g_ws_tags.ws_tag_tables.feedback_rect, p.key, 1, p.guard,
                              now_frame());
}

void gpu_ws_tag_screen_mask_quad(uint32_t addr) {
    Packet p;
    if (!native_wide_configured() || !read_packet(addr, &p)) return;
    const uint32_t c = command_of(p);
    if (p.count != 5 || (c != 0x28 && c != 0x2A)) return;
    ws_hud_anchor_insert_stored(g_ws_tags.ws_tag_tables.screen_mask, p.key, 0, 0, p.guard,
                                now_frame());
}

// Only the low two bits of side count: 1 is stored as -1, 2 as 1, and 3, both edges, as 0. With
// neither bit set nothing is tagged.
void gpu_ws_tag_reveal_edge_quad(uint32_t addr, int side) {
    const int sides = side & 3;
    Packet p;
    if (sides == 0 || !native_wide_configured() || !read_packet(addr, &p)) return;
    const uint32_t c = command_of(p);
    const bool flat = c >= 0x28 && c <= 0x2B && p.count == 5;
    bool textured = c >= 0x2C && c <= 0x2F && p.count == 9;
    if (textured) {
        // Words 2, 4, 6 and 8 carry the texture coordinates in their low halves. A textured quad
        // qualifies only when all four are equal, so that it samples a single texel.
        const uint32_t t = p.words[2] & 0xFFFF;
        textured =
            (p.words[4] & 0xFFFF) == t && (p.words[6] & 0xFFFF) == t && (p.words[8] & 0xFFFF) == t;
    }
    if (!flat && !textured) return;
    const int stored = sides == 1 ? -1 : sides == 2 ? 1 : 0;
    ws_hud_anchor_insert_stored(g_ws_tags.ws_tag_tables.reveal_edge, p.key, stored, 0, p.guard,
                                now_frame());
    g_ws_tags.ws_tag_tables.reveal_edge_used = 1;
}

void gpu_ws_tag_radial_screen_mask_quad(uint32_t addr, float scale) {
    // The finite test is needed for NaN, which would pass both range comparisons because each of
    // them is false.
    if (!std::isfinite(scale) || scale < MIN_RADIAL_SCALE || scale > MAX_RADIAL_SCALE) return;
    Packet p;
    if (!native_wide_configured() || !read_packet(addr, &p)) return;
    const uint32_t c = command_of(p);
    const bool flat = (c == 0x28 || c == 0x2A) && p.count == 5;
    const bool shaded = (c == 0x38 || c == 0x3A) && p.count == 8;
    if (!flat && !shaded) return;
    const uint32_t now = now_frame();
    WsRadialTag& r = choose_used_slot(g_ws_tags.ws_tag_tables.radial_mask, TAG_MASK, p.key, now);
    r = WsRadialTag{{p.key, now, 0, 1, 0, p.guard}, scale};
}

void gpu_ws_tag_screen_prim(uint32_t addr, int anchor_x) {
    WsScreenTag t{};
    t.anchor_x = anchor_x;
    write_screen_tag(addr, t);
}

void gpu_ws_tag_tiled_strip(uint32_t addr, int anchor_x, int period, int width) {
    constexpr int MAX_TILE_WIDTH = 256, MAX_PERIOD = 4096;
    // A period no smaller than the width keeps repeated tiles from overlapping.
    if (width < 1 || width > MAX_TILE_WIDTH || period < width || period > MAX_PERIOD) return;
    WsScreenTag t{};
    t.anchor_x = anchor_x;
    t.tile_period = period;
    t.tile_width = width;
    write_screen_tag(addr, t);
}

void gpu_ws_tag_stretched_prim(uint32_t addr, int x0, int x1, int left_anchor, int right_anchor) {
    // An empty or reversed span is dropped, so a stored stretch has x1 greater than x0.
    if (x0 >= x1) return;
    WsScreenTag t{};
    t.anchor_x = left_anchor;
    t.stretch_x0 = x0;
    t.stretch_x1 = x1;
    t.stretch_left_anchor = left_anchor;
    t.stretch_right_anchor = right_anchor;
    write_screen_tag(addr, t);
}

void gpu_ws_tag_hud_primitive(uint32_t addr, int side) {
    if (WsRoleEntry* r = role_slot(addr)) r->hud_side = static_cast<int8_t>(sign_of(side));
}

void gpu_ws_tag_world_primitive(uint32_t addr, int world) {
    if (WsRoleEntry* r = role_slot(addr)) r->world = world != 0 ? 1 : 0;
}

void psx_ws_sprite_tag(CPUState* cpu) {
    if (cpu == nullptr || g_ws_config.process.ws_mode == 0 ||
        g_ws_config.process.ws_anchor_addr == 0 || cpu->read32 == nullptr)
        return;
    const uint32_t key = psx_gpu_packet_key(cpu->gpr[4]);
    if (key == 0) return;
    // The low half of the word is sign extended, so 0xFFF0 becomes an anchor of -16.
    const int32_t anchor = static_cast<int16_t>(
        cpu->read32(static_cast<uint32_t>(g_ws_config.process.ws_anchor_addr)) & 0xFFFF);
    const uint32_t now = now_frame();
    WsScreenTag& r = choose_slot(g_ws_tags.ws_tag_tables.screen, TAG_MASK, kWsTagProbes, key, now,
                                 [](const WsScreenTag& t) { return t.key == 0; });
    // Clearing the record leaves guarded at 0, since this path never reads the command words and
    // has no fingerprint to store.
    r = WsScreenTag{};
    r.key = key;
    r.stamp = now;
    r.anchor_x = anchor;
    g_ws_decision.ws_last_tag_stamp = static_cast<int32_t>(now);
}

void gpu_ws_get_tag_stats(WsTagStats* hud_out, WsTagStats* background_out) {
    if (hud_out != nullptr) *hud_out = g_ws_tags.stats.ws_hud_tag_stats;
    if (background_out != nullptr) *background_out = g_ws_tags.stats.ws_background_tag_stats;
}

void gpu_ws_get_role_stats(WsTagStats* hud_out, WsTagStats* world_out) {
    if (hud_out != nullptr) *hud_out = WsTagStats{};
    if (world_out != nullptr) *world_out = WsTagStats{};
}

int gpu_ws_set_gte_sxy_tracking(int on) {
    g_ws_tags.process.s_gte_sxy_tracking = on != 0 ? 1 : 0;
    return g_ws_tags.process.s_gte_sxy_tracking;
}

void gpu_ws_note_gte_sxy(int32_t sx, int32_t sy) {
    if (!g_ws_tags.process.s_gte_sxy_tracking ||
        g_ws_config.process.ws_xnum == g_ws_config.process.ws_xden ||
        gpu_ws_present_native_43() != 0)
        return;
    // Bit 15 is taken by the marker, which leaves the low 15 bits of the frame number.
    g_ws_tags.s_gte_sxy[sxy_cell(sx, sy)] = static_cast<uint16_t>(now_frame() | SXY_WRITTEN);
}

int gpu_ws_gte_sxy_recent(int32_t sx, int32_t sy) {
    if (!g_ws_tags.process.s_gte_sxy_tracking) return 0;
    const uint16_t cell = g_ws_tags.s_gte_sxy[sxy_cell(sx, sy)];
    // The mask removes the marker's effect on the subtraction. In frame 100 a cell written in
    // frame 95 holds 0x805F and yields age 5. Ages 0 to 8 count as recent.
    return cell != 0 && ((now_frame() - cell) & SXY_AGE_MASK) < SXY_RECENT_FRAMES ? 1 : 0;
}

void ws_tags_reset() {
    WsTagTables& t = g_ws_tags.ws_tag_tables;
    // Only the used mark is cleared. Keys and stamps stay behind, but both insertion and lookup
    // test used first, so such a slot counts as free.
    auto unuse = [](auto& table) {
        for (auto& r : table)
            r.used = 0;
    };
    unuse(t.hud_anchor);
    unuse(t.background);
    unuse(t.reveal_clear);
    unuse(t.screen_mask);
    unuse(t.reveal_edge);
    unuse(t.radial_mask);
    unuse(t.repeat_rect);
    unuse(t.feedback_rect);
    t.background_used = 0;
    t.reveal_edge_used = 0;
}
