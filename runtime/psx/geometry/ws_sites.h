// Widescreen site tables: per-game lists of guest code addresses (and expected instruction words)
// whose results the cull rules widen. Addresses are kept masked to 29 bits.
#pragma once

#include <cstdint>

// Lays out one process-wide record of fixed-size site lists and declares the calls that fill and
// query it. Sites that need only an address sit in a WsSiteTable, while those that need an
// expected instruction word or extra operands get a small struct and an array with its own count.
// Configuration goes in through the set calls as pointers with counts. Queries then take a guest
// address, in one case with its instruction word, and answer with an int. Storage is inline, so
// the record owns no heap memory.
struct WsSiteTable {
    // The size is a literal equal to kWsSiteCap, which is declared further down and does not size
    // this array, so a new cap has to be changed in both places.
    uint32_t entries[256];
    // Entries in use, counted from the front. The slots after them are zero from initialization,
    // so a scan has to stop at count and not read them as address 0.
    int32_t count;
};

// The key is the instruction word expected at the address. Guest RAM can hold different code at
// one address as overlays are loaded, so the address alone does not identify an instruction.
struct WsMaskedRejectSite {
    uint32_t address, key, mask;
};
struct WsPackedXSite {
    uint32_t address, key;
};
struct WsCullKeepSite {
    uint32_t address, key, keep;
};
struct WsCullScaleSite {
    uint32_t address, key, operand, half_extent;
};
struct WsNclipSite {
    uint32_t address, key;
};
// Index i of sites, keys and regs describes one instruction, and the group has a single gate
// address and value. The arrays limit count to 4.
struct WsSxyCullGroup {
    uint32_t count;
    uint32_t sites[4];
    uint32_t keys[4];
    uint32_t regs[4];
    uint32_t gate_address;
    uint32_t gate_value;
};

constexpr int kWsSiteCap = 256;
constexpr int kWsSxyCullGroups = 64;
constexpr int kWsSignedXBoundSites = 64;
constexpr int32_t kWsClipEdgeDefaultWidth = 320;

// The per-game site tables the configuration stores (process state: the console's reset leaves
// them) and the rescue tally.
struct WsSitesRecord {
    struct {
        // Moves whenever one of the address tables below is stored: answers cached per address
        // hold while it is unchanged.
        uint32_t g_ws_site_tables_gen = 1;
        // Sorted, de-duplicated address tables.
        WsSiteTable ws_screen_x_sites{}, ws_bias_sites{}, ws_slti_sites{}, ws_range_sites{},
            ws_bias_lower_sites{}, ws_slti_lower_sites{}, ws_negsub_sites{}, ws_vxrange_sites{},
            ws_depth_sites{}, ws_plane_nx_sites{}, ws_xclip_load_sites{}, ws_bltz_sites{},
            ws_bgez_sites{}, ws_branch_keep_sites{}, ws_clip_edge_x_load_sites{};
        WsMaskedRejectSite ws_masked_reject_sites[kWsSiteCap]{};
        int32_t ws_masked_reject_n = 0;
        WsPackedXSite ws_packed_x_sites[kWsSiteCap]{};
        int32_t ws_packed_x_n = 0;
        WsCullKeepSite ws_cull_keep_sites[kWsSiteCap]{};
        int32_t ws_cull_keep_n = 0;
        WsCullScaleSite ws_cull_scale_sites[kWsSiteCap]{};
        int32_t ws_cull_scale_n = 0;
        WsNclipSite ws_nclip_zero_sites[kWsSiteCap]{};
        int32_t ws_nclip_zero_n = 0;
        WsNclipSite ws_nclip_sites[kWsSiteCap]{};
        // One byte per slot of ws_nclip_sites, covered by the same ws_nclip_n. Moving or removing
        // a site means moving its byte too, or the byte ends up with another site.
        uint8_t ws_nclip_previous[kWsSiteCap]{};
        int32_t ws_nclip_n = 0;
        WsSxyCullGroup ws_sxy_cull_sites[kWsSxyCullGroups]{};
        int32_t g_psx_ws_sxy_cull_n = 0;
        // Address and key are held in two parallel arrays here, not in a struct, and share
        // ws_signed_x_bound_n. An index is meaningful only when applied to both.
        uint32_t ws_signed_x_bound_addresses[kWsSignedXBoundSites]{};
        uint32_t ws_signed_x_bound_keys[kWsSignedXBoundSites]{};
        int32_t ws_signed_x_bound_n = 0;
        int32_t ws_clip_edge_width = kWsClipEdgeDefaultWidth;
    } process;
    struct {
        uint64_t ws_nclip_rescues = 0;
    } stats;
};
extern WsSitesRecord g_ws_sites;

int ws_site_table_contains(const WsSiteTable& table, uint32_t address);

int gpu_ws_set_cull_screen_x_sites(const uint32_t* sites, int count);
// Three independent lists go in with one call, each pointer paired with the count that follows it.
int gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_count, const uint32_t* slti,
                                   int slti_count, const uint32_t* range, int range_count);
int gpu_ws_set_bias_lower_cull_sites(const uint32_t* sites, int count);
int gpu_ws_set_slti_lower_cull_sites(const uint32_t* sites, int count);
int gpu_ws_set_negsub_cull_sites(const uint32_t* sites, int count);
int gpu_ws_set_vxrange_cull_sites(const uint32_t* sites, int count);
int gpu_ws_set_depth_cull_sites(const uint32_t* sites, int count);
int gpu_ws_set_plane_nx_sites(const uint32_t* sites, int count);
int gpu_ws_set_xclip_load_sites(const uint32_t* sites, int count);
int gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_count, const uint32_t* bgez,
                                 int bgez_count, const uint32_t* keep, int keep_count);
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t* sites, int count, int width);
int psx_ws_clip_edge_width();

int psx_ws_is_cull_screen_x_site(uint32_t address);
int psx_ws_is_cull_bias_site(uint32_t address);
int psx_ws_is_cull_slti_site(uint32_t address);
int psx_ws_is_cull_range_site(uint32_t address);
int psx_ws_is_cull_bias_lower_site(uint32_t address);
int psx_ws_is_cull_slti_lower_site(uint32_t address);
int psx_ws_is_cull_negsub_site(uint32_t address);
int psx_ws_is_cull_vxrange_site(uint32_t address);
int psx_ws_is_cull_depth_site(uint32_t address);
int psx_ws_is_cull_plane_nx_site(uint32_t address);
int psx_ws_is_cull_xclip_load_site(uint32_t address);
int psx_ws_is_cull_bltz_site(uint32_t address);
int psx_ws_is_cull_bgez_site(uint32_t address);
int psx_ws_is_cull_branch_keep_site(uint32_t address);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t address);

// The arrays run in parallel: element i of each describes the same site, so all of them need at
// least count elements.
void gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* keys,
                                    const uint32_t* masks, int count);
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* keys,
                                const uint32_t* results, int count);
void gpu_ws_set_packed_x_sites(const uint32_t* addresses, const uint32_t* keys, int count);
void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* keys,
                                 const uint32_t* operands, const uint32_t* half_extents, int count);
int gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* keys, int count);
// Takes the instruction word as well as the address, so a query can tell the listed instruction
// from other code loaded at that place.
int psx_ws_is_signed_x_bound_site(uint32_t address, uint32_t key);
void gpu_ws_set_sxy_cull_sites(const int* counts, const uint32_t* addresses, const uint32_t* keys,
                               const int* registers, const uint32_t* gate_addresses,
                               const uint32_t* gate_values, int groups);
int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* addresses, const uint32_t* keys,
                                             int count);
int psx_mod_set_native_wide_nclip_sites(const uint32_t* addresses, const uint32_t* keys, int count);
int psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t key);
