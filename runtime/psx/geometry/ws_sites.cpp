/*
 * Stores the instruction addresses at which widescreen handling applies and answers lookups on
 * them. Setters replace a whole list at a time in the shared g_ws_sites record, with addresses
 * masked so that mirrored segments compare equal. Plain address lists are kept sorted for a binary
 * search, and storing one advances a generation counter. Lists that pair an address with a key or
 * further values stay in the caller's order with their own counts and leave that counter alone.
 * Flags on the nclip list are set in a second step, after the list itself.
 */
#include "psx/geometry/ws_sites.h"

#include <algorithm>
#include <cstdio>

// constinit makes the compiler reject an initialiser that would have to run at startup, so a
// setter called from another file's static constructor already finds the record initialised.
constinit WsSitesRecord g_ws_sites;

namespace {

constexpr int kTableCap = kWsSiteCap;
// Drops the top three address bits, so the cached and uncached mirrors of a MIPS address become
// one value: 0x80012340 and 0xA0012340 both give 0x00012340. Stored and looked-up addresses must
// use the same mask or they never match.
constexpr uint32_t kAddrMask = 0x1FFFFFFFu;

// Fills the table with masked, sorted, distinct addresses and returns how many there are. The
// table's count is left to the caller.
int ws_explicit_store(WsSiteTable& table, const uint32_t* values, int count, const char* name) {
    int n = (values && count > 0) ? count : 0;
    // The cut happens before sorting, so an oversized list keeps its first entries in the caller's
    // order, not its lowest addresses.
    if (n > kTableCap) {
        std::fprintf(stderr,
                     "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the "
                     "cap stay vanilla in interpreted code\n",
                     name, n, kTableCap);
        n = kTableCap;
    }
    // Old entries stay in the array here; the returned count of 0 is what makes the table empty.
    if (n == 0) return 0;
    for (int i = 0; i < n; ++i)
        table.entries[i] = values[i] & kAddrMask;
    // Sorting must come after masking, since removing the segment bits can change the order, and
    // before unique, which drops only neighbouring duplicates.
    std::sort(table.entries, table.entries + n);
    return static_cast<int>(std::unique(table.entries, table.entries + n) - table.entries);
}

// Tells the interpreter's per-word site answers that a table changed.
void tables_changed() {
    if (++g_ws_sites.process.g_ws_site_tables_gen == 0)
        g_ws_sites.process.g_ws_site_tables_gen = 1; // 0 marks "never looked up"
}

// Replaces the table and sets its count before advancing the generation. A null list or a count of
// zero or less empties the table, and this too counts as a change. The result is the number of
// distinct addresses, which can be below the count passed in.
int store_published(WsSiteTable& table, const uint32_t* values, int count, const char* name) {
    table.count = ws_explicit_store(table, values, count, name);
    tables_changed();
    return table.count;
}

// Negative counts become 0, which the setters below treat as an empty list.
int clamp_count(int count, int cap) {
    return std::clamp(count, 0, cap);
}

// Accepts a MIPS blez word whose rt field is 0 and whose tested register is not register 0. For
// example, 0x18400005 tests register 2 and passes, while 0x18000005 tests register 0 and fails.
bool valid_nclip_zero_key(uint32_t key) {
    return (key & 0xFC1F0000u) == 0x18000000u && (key & 0x03E00000u) != 0;
}

// Accepts the branches that compare one register with zero: bltz and bgez, which share a major
// opcode and differ in rt (0 or 1), and blez and bgtz, which need rt to be 0.
bool valid_nclip_key(uint32_t key) {
    const uint32_t rt = (key >> 16) & 0x1F;
    // The unsigned subtraction checks both ends of the range at once: a key below 0x04000000 wraps
    // to a huge value and fails. 0x04410003 leaves 0x00410003 with rt 1, so it passes as bgez.
    const bool regimm = key - 0x04000000u <= 0x03FFFFFFu && rt <= 1;
    const bool blez_bgtz = key - 0x18000000u <= 0x07FFFFFFu && rt == 0;
    return regimm || blez_bgtz;
}

} // namespace

// Finds the first entry not below the masked address, so the entries must be sorted; duplicates do
// no harm. With 0x100, 0x200, 0x300 and a search for 0x200, hi drops to 1, then lo rises to 1, and
// entry 1 matches. An empty table gives 0.
int ws_site_table_contains(const WsSiteTable& table, uint32_t address) {
    const uint32_t a = address & kAddrMask;
    int lo = 0, hi = table.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (table.entries[mid] < a)
            lo = mid + 1;
        else
            hi = mid;
    }
    return (lo < table.count && table.entries[lo] == a) ? 1 : 0;
}

int gpu_ws_set_cull_screen_x_sites(const uint32_t* sites, int count) {
    return store_published(g_ws_sites.process.ws_screen_x_sites, sites, count, "screen_x_sites");
}

// Replaces all three tables, so a null list clears its table instead of keeping the old one. Only
// the stored range count is returned.
int gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_count, const uint32_t* slti,
                                   int slti_count, const uint32_t* range, int range_count) {
    store_published(g_ws_sites.process.ws_bias_sites, bias, bias_count, "bias_sites");
    store_published(g_ws_sites.process.ws_slti_sites, slti, slti_count, "slti_sites");
    return store_published(g_ws_sites.process.ws_range_sites, range, range_count, "range_sites");
}

// Sorts without removing duplicates, so the result counts repeats: A, A, B gives 3 here but 2
// through store_published. Lists over the cap are cut without a message.
int gpu_ws_set_bias_lower_cull_sites(const uint32_t* sites, int count) {
    const int n = sites ? clamp_count(count, kTableCap) : 0;
    for (int i = 0; i < n; ++i)
        g_ws_sites.process.ws_bias_lower_sites.entries[i] = sites[i] & kAddrMask;
    std::sort(g_ws_sites.process.ws_bias_lower_sites.entries,
              g_ws_sites.process.ws_bias_lower_sites.entries + n);
    g_ws_sites.process.ws_bias_lower_sites.count = n;
    tables_changed();
    return n;
}

int gpu_ws_set_slti_lower_cull_sites(const uint32_t* sites, int count) {
    return store_published(g_ws_sites.process.ws_slti_lower_sites, sites, count,
                           "slti_lower_sites");
}
int gpu_ws_set_negsub_cull_sites(const uint32_t* sites, int count) {
    return store_published(g_ws_sites.process.ws_negsub_sites, sites, count, "negsub_sites");
}
int gpu_ws_set_vxrange_cull_sites(const uint32_t* sites, int count) {
    return store_published(g_ws_sites.process.ws_vxrange_sites, sites, count, "vxrange_sites");
}
int gpu_ws_set_depth_cull_sites(const uint32_t* sites, int count) {
    return store_published(g_ws_sites.process.ws_depth_sites, sites, count, "depth_sites");
}
int gpu_ws_set_plane_nx_sites(const uint32_t* sites, int count) {
    return store_published(g_ws_sites.process.ws_plane_nx_sites, sites, count, "plane_nx_sites");
}
int gpu_ws_set_xclip_load_sites(const uint32_t* sites, int count) {
    return store_published(g_ws_sites.process.ws_xclip_load_sites, sites, count,
                           "xclip_load_sites");
}

// All three lists are replaced together; the result is the stored count of the keep list alone.
int gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_count, const uint32_t* bgez,
                                 int bgez_count, const uint32_t* keep, int keep_count) {
    store_published(g_ws_sites.process.ws_bltz_sites, bltz, bltz_count, "bltz_sites");
    store_published(g_ws_sites.process.ws_bgez_sites, bgez, bgez_count, "bgez_sites");
    return store_published(g_ws_sites.process.ws_branch_keep_sites, keep, keep_count,
                           "branch_keep_sites");
}

// Returns the width now in force, not a site count. A width of 0 selects the default; other values
// are stored as given.
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t* sites, int count, int width) {
    store_published(g_ws_sites.process.ws_clip_edge_x_load_sites, sites, count,
                    "clip_edge_x_load_sites");
    g_ws_sites.process.ws_clip_edge_width = width == 0 ? kWsClipEdgeDefaultWidth : width;
    return g_ws_sites.process.ws_clip_edge_width;
}

int psx_ws_clip_edge_width() {
    return g_ws_sites.process.ws_clip_edge_width;
}

// Like the lookups that follow, takes an address from any mirrored segment, because the table
// search masks it, and returns 1 or 0.
int psx_ws_is_cull_screen_x_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_screen_x_sites, a);
}
int psx_ws_is_cull_bias_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_bias_sites, a);
}
int psx_ws_is_cull_slti_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_slti_sites, a);
}
int psx_ws_is_cull_range_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_range_sites, a);
}
int psx_ws_is_cull_bias_lower_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_bias_lower_sites, a);
}
int psx_ws_is_cull_slti_lower_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_slti_lower_sites, a);
}
int psx_ws_is_cull_negsub_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_negsub_sites, a);
}
int psx_ws_is_cull_vxrange_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_vxrange_sites, a);
}
int psx_ws_is_cull_depth_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_depth_sites, a);
}
int psx_ws_is_cull_plane_nx_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_plane_nx_sites, a);
}
int psx_ws_is_cull_xclip_load_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_xclip_load_sites, a);
}
int psx_ws_is_cull_bltz_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_bltz_sites, a);
}
int psx_ws_is_cull_bgez_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_bgez_sites, a);
}
int psx_ws_is_cull_branch_keep_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_branch_keep_sites, a);
}
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t a) {
    return ws_site_table_contains(g_ws_sites.process.ws_clip_edge_x_load_sites, a);
}

// A count above the cap is refused outright and the previous list stays in force, whereas a null
// array or a count of zero or less empties the list.
void gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* keys,
                                    const uint32_t* masks, int count) {
    if (count > kTableCap) {
        std::fprintf(stderr, "fenwarp: invalid masked reject site count %d\n", count);
        return;
    }
    const int n = (addresses && keys && masks) ? clamp_count(count, kTableCap) : 0;
    for (int i = 0; i < n; ++i)
        g_ws_sites.process.ws_masked_reject_sites[i] =
            WsMaskedRejectSite{addresses[i] & kAddrMask, keys[i], masks[i]};
    g_ws_sites.process.ws_masked_reject_n = n;
}

// The three arrays run in parallel, one element per site. Results are reduced to 0 or 1, and a
// list above the cap is cut to its first entries.
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* keys,
                                const uint32_t* results, int count) {
    const int n = (addresses && keys && results) ? clamp_count(count, kTableCap) : 0;
    for (int i = 0; i < n; ++i)
        g_ws_sites.process.ws_cull_keep_sites[i] =
            WsCullKeepSite{addresses[i] & kAddrMask, keys[i], results[i] ? 1u : 0u};
    g_ws_sites.process.ws_cull_keep_n = n;
}

void gpu_ws_set_packed_x_sites(const uint32_t* addresses, const uint32_t* keys, int count) {
    const int n = (addresses && keys) ? clamp_count(count, kTableCap) : 0;
    for (int i = 0; i < n; ++i)
        g_ws_sites.process.ws_packed_x_sites[i] = WsPackedXSite{addresses[i] & kAddrMask, keys[i]};
    g_ws_sites.process.ws_packed_x_n = n;
}

// Needs all four arrays; one null pointer empties the list. Operands become 0 or 1, while half
// extents are stored unchanged.
void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* keys,
                                 const uint32_t* operands, const uint32_t* half_extents,
                                 int count) {
    const int n =
        (addresses && keys && operands && half_extents) ? clamp_count(count, kTableCap) : 0;
    for (int i = 0; i < n; ++i)
        g_ws_sites.process.ws_cull_scale_sites[i] = WsCullScaleSite{
            addresses[i] & kAddrMask, keys[i], operands[i] ? 1u : 0u, half_extents[i]};
    g_ws_sites.process.ws_cull_scale_n = n;
}

// Uses its own cap, kWsSignedXBoundSites, and returns the number of pairs kept, repeats included.
int gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* keys, int count) {
    const int n = (addresses && keys) ? clamp_count(count, kWsSignedXBoundSites) : 0;
    for (int i = 0; i < n; ++i) {
        g_ws_sites.process.ws_signed_x_bound_addresses[i] = addresses[i] & kAddrMask;
        g_ws_sites.process.ws_signed_x_bound_keys[i] = keys[i];
    }
    g_ws_sites.process.ws_signed_x_bound_n = n;
    return n;
}

// Address and key must match in the same entry, so a known address with a different key gives 0.
// The pairs are unsorted, hence the linear scan.
int psx_ws_is_signed_x_bound_site(uint32_t address, uint32_t key) {
    const uint32_t a = address & kAddrMask;
    for (int i = 0; i < g_ws_sites.process.ws_signed_x_bound_n; ++i)
        if (g_ws_sites.process.ws_signed_x_bound_addresses[i] == a &&
            g_ws_sites.process.ws_signed_x_bound_keys[i] == key)
            return 1;
    return 0;
}

// Each group takes four consecutive slots in addresses, keys and registers, even when its count is
// 3, so those arrays must hold four times as many elements as there are groups. Counts and gates
// have one element per group.
void gpu_ws_set_sxy_cull_sites(const int* counts, const uint32_t* addresses, const uint32_t* keys,
                               const int* registers, const uint32_t* gate_addresses,
                               const uint32_t* gate_values, int groups) {
    int stored = 0;
    const bool given = counts && addresses && keys && registers && gate_addresses && gate_values;
    const int n = given ? clamp_count(groups, kWsSxyCullGroups) : 0;
    for (int i = 0; i < n; ++i) {
        // Groups of another size are skipped and the rest close up: counts 3, 5, 4 fill slots 0
        // and 1 from source groups 0 and 2. Reads therefore use i, and writes use stored.
        if (counts[i] != 3 && counts[i] != 4) continue;
        WsSxyCullGroup& g = g_ws_sites.process.ws_sxy_cull_sites[stored++];
        g = WsSxyCullGroup{};
        g.count = static_cast<uint32_t>(counts[i]);
        for (int j = 0; j < 4; ++j) {
            g.sites[j] = addresses[i * 4 + j] & kAddrMask;
            g.keys[j] = keys[i * 4 + j];
            // Five bits are enough for the 32 MIPS general registers.
            g.regs[j] = static_cast<uint32_t>(registers[i * 4 + j]) & 0x1F;
        }
        g.gate_address = gate_addresses[i] & kAddrMask;
        g.gate_value = gate_values[i];
    }
    g_ws_sites.process.g_psx_ws_sxy_cull_n = stored;
}

// Returns 1 if the list was accepted and 0 if refused. A count of 0 is valid even with null arrays
// and clears the list.
int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* addresses, const uint32_t* keys,
                                             int count) {
    if (count > kTableCap || count < 0 || (count > 0 && (!addresses || !keys))) return 0;
    // The whole list is checked before anything is written, so one misaligned address or
    // unsuitable key leaves the previous list intact.
    for (int i = 0; i < count; ++i)
        if ((addresses[i] & 3u) || !valid_nclip_zero_key(keys[i])) return 0;
    for (int i = 0; i < count; ++i)
        g_ws_sites.process.ws_nclip_zero_sites[i] =
            WsNclipSite{addresses[i] & 0x1FFFFFFCu, keys[i]};
    g_ws_sites.process.ws_nclip_zero_n = count;
    return 1;
}

// Checks every key before writing, so a refused list changes nothing. Accepting a list also clears
// the per-site flags and the rescue counter.
int psx_mod_set_native_wide_nclip_sites(const uint32_t* addresses, const uint32_t* keys,
                                        int count) {
    if (count > kTableCap || count < 0 || (count > 0 && (!addresses || !keys))) return 0;
    for (int i = 0; i < count; ++i)
        if (!valid_nclip_key(keys[i])) return 0;
    for (int i = 0; i < count; ++i) {
        g_ws_sites.process.ws_nclip_sites[i] = WsNclipSite{addresses[i] & kAddrMask, keys[i]};
        // The flags belong to a position in the list, so an old one would otherwise attach to
        // whichever new site lands there.
        g_ws_sites.process.ws_nclip_previous[i] = 0;
    }
    g_ws_sites.process.ws_nclip_n = count;
    g_ws_sites.stats.ws_nclip_rescues = 0;
    return 1;
}

// Flags a site already in the nclip list, so it must be called after that list is set, and again
// whenever it is replaced. Returns 0 if no entry has both this address and key; with repeated
// pairs only the first is flagged.
int psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t key) {
    const uint32_t a = address & kAddrMask;
    for (int i = 0; i < g_ws_sites.process.ws_nclip_n; ++i) {
        if (g_ws_sites.process.ws_nclip_sites[i].address == a &&
            g_ws_sites.process.ws_nclip_sites[i].key == key) {
            g_ws_sites.process.ws_nclip_previous[i] = 1;
            return 1;
        }
    }
    return 0;
}
