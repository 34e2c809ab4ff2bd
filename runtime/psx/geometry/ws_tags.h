// Primitive tag tables: callers tag the guest address of a GPU primitive during a frame, and the
// GPU core asks while it executes each packet whether the packet carries a tag. A tag is keyed by
// the packet key of the address and guarded by a fingerprint of the command words; it lives for
// the frame in which it was made and the two after it. Also the map of recent GTE screen
// positions.
#pragma once

#include <cstdint>

struct CPUState;

struct WsPacketGuard {
    uint32_t count;
    uint64_t fingerprint;
};
struct WsAnchorTag {
    uint32_t key;
    uint32_t stamp;
    int8_t side;
    uint8_t used;
    uint8_t projected;
    WsPacketGuard guard;
};
// A radial mask: the anchor record (side and projected always 0) and its scale, 1 to 64.
struct WsRadialTag : WsAnchorTag {
    float scale;
};
struct WsRectTag {
    uint32_t key;
    uint32_t stamp;
    int32_t value;
    uint8_t used;
    WsPacketGuard guard;
};
struct WsScreenTag {
    uint32_t key;
    uint32_t stamp;
    int32_t anchor_x;
    int32_t tile_period;
    int32_t tile_width;
    uint32_t guarded;
    WsPacketGuard guard;
    int32_t stretch_x0, stretch_x1;
    int32_t stretch_left_anchor, stretch_right_anchor;
};
struct WsRoleEntry {
    uint32_t key;
    uint32_t stamp;
    int8_t hud_side;
    uint8_t world;
};
struct WsTagStats {
    uint64_t requests;
    uint64_t refused;
    uint64_t matches;
    uint64_t stale;
    uint64_t changed;
    uint32_t last_tag_frame;
    uint32_t last_match_frame;
};

constexpr int kWsTagCapacity = 4096;
constexpr int kWsRectTagCapacity = 256;
constexpr int kWsTagProbes = 8;
constexpr int kWsRoleProbes = 4;
// Command words of one packet at most.
constexpr int kWsMaxPacketWords = 12;
// The fingerprint of no words at all.
constexpr uint64_t kWsEmptyFingerprint = 0x44BD2BD473CCF799ull;

// The tables, plain fixed-size records (a render-pass checkpoint copies them whole).
struct WsTagTables {
    WsScreenTag screen[kWsTagCapacity];
    WsAnchorTag hud_anchor[kWsTagCapacity];
    WsAnchorTag background[kWsTagCapacity];
    WsAnchorTag reveal_clear[kWsTagCapacity];
    WsAnchorTag screen_mask[kWsTagCapacity];
    WsAnchorTag reveal_edge[kWsTagCapacity];
    WsRadialTag radial_mask[kWsTagCapacity];
    WsRectTag repeat_rect[kWsRectTagCapacity];
    WsRectTag feedback_rect[kWsRectTagCapacity];
    WsRoleEntry roles[kWsTagCapacity];
    int32_t background_used;
    int32_t background_frame;
    int32_t reveal_edge_used;
};
// GTE screen map: 10-bit x by 9-bit y cells holding (frame | 0x8000) as 16 bits.
constexpr uint32_t kWsSxyCells = 1u << 19;

// The tag tables and the GTE screen map (console state), the map's switch (process state) and the
// tag tallies (diagnostics).
struct WsTagsRecord {
    WsTagTables ws_tag_tables = {};
    uint16_t s_gte_sxy[kWsSxyCells]{};
    struct {
        int32_t s_gte_sxy_tracking = 0;
    } process;
    struct {
        WsTagStats ws_hud_tag_stats = {};
        WsTagStats ws_background_tag_stats = {};
    } stats;
};
extern WsTagsRecord g_ws_tags;

// The FNV-1a style fingerprint of a packet's command words.
uint64_t ws_packet_fingerprint(const uint32_t* words, uint32_t count);
void ws_prepass_packet_guard(WsPacketGuard* out, const uint32_t* words, uint32_t count);
// Reads the command words of the packet whose first word is at addr; 1 with the count, else 0.
int ws_hud_command_words(uint32_t addr, uint32_t* words, uint32_t* count_out);
// Whether a record stamped `stamp` is still fresh in frame `now` (0 to 2 frames old).
bool ws_tag_fresh(uint32_t stamp, uint32_t now);
// Whether the guard equals the first `count` words the GPU core collected for this packet.
bool ws_guard_matches_packet(const WsPacketGuard& guard, uint32_t count);

int ws_hud_anchor_insert_stored(WsAnchorTag* table, uint32_t key, int side, int projected,
                                const WsPacketGuard& guard, uint32_t now);
void ws_repeat_rect_tag_insert(WsRectTag* table, uint32_t key, int32_t value,
                               const WsPacketGuard& guard, uint32_t now);
// 1 match, 0 no key, -1 stale, -2 changed words.
int ws_hud_anchor_lookup_result_ex(const WsAnchorTag* table, uint32_t key, uint32_t count,
                                   uint32_t now, int* out_side, int* out_projected);
int ws_repeat_rect_tag_lookup(const WsRectTag* table, uint32_t key, uint32_t count, uint32_t now);
// The current packet's fresh role record (keyed by its node address), or null.
const WsRoleEntry* ws_packet_role();
// Counts a lookup result in a statistics record.
void ws_tag_stats_count(WsTagStats* stats, int result, uint32_t now);

// The tagging calls; addr is the primitive's ordering-table node.
void gpu_ws_tag_hud_prim(uint32_t addr, int side);
void gpu_ws_tag_hud_prim_projected(uint32_t addr, int side);
void gpu_ws_tag_background_prim(uint32_t addr);
void gpu_ws_tag_black_reveal_rect(uint32_t addr);
void gpu_ws_tag_repeat_rect(uint32_t addr, int count);
void gpu_ws_tag_feedback_rect(uint32_t addr);
void gpu_ws_tag_screen_mask_quad(uint32_t addr);
void gpu_ws_tag_reveal_edge_quad(uint32_t addr, int side);
void gpu_ws_tag_radial_screen_mask_quad(uint32_t addr, float scale);
void gpu_ws_tag_screen_prim(uint32_t addr, int anchor_x);
void gpu_ws_tag_tiled_strip(uint32_t addr, int anchor_x, int period, int width);
void gpu_ws_tag_stretched_prim(uint32_t addr, int x0, int x1, int left_anchor, int right_anchor);
void gpu_ws_tag_hud_primitive(uint32_t addr, int side);
void gpu_ws_tag_world_primitive(uint32_t addr, int world);
// The overlay shards' sprite hook: tags the primitive in a0 with the configured anchor.
void psx_ws_sprite_tag(CPUState* cpu);

void gpu_ws_get_tag_stats(WsTagStats* hud_out, WsTagStats* background_out);
void gpu_ws_get_role_stats(WsTagStats* hud_out, WsTagStats* world_out);

int gpu_ws_set_gte_sxy_tracking(int on);
// Notes a screen position the GTE just projected (for the SXY tracking grid).
void gpu_ws_note_gte_sxy(int32_t sx, int32_t sy);
int gpu_ws_gte_sxy_recent(int32_t sx, int32_t sy);

// The GPU's reset and state restore: every anchor, radial and rectangle record unused and the two
// used flags cleared; screen and role tags stay.
void ws_tags_reset();
