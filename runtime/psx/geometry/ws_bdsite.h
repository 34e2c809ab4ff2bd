// Backdrop sites and the automatic backdrop preload: halfword stores of a backdrop's x remapped
// about the screen centre, and the left and right extents of a backdrop row pushed outwards in
// native wide. Every preload evaluation is kept in a ring for the debug server.
#pragma once

#include <cstdint>

constexpr int kWsBdMaxSites = 16;
constexpr uint32_t kWsBdRingSize = 512;

// The backdrop sites and margin the configuration installs (process state), the interpreter's
// hand-over and published range (console state) and the preload ring for the debug server
// (diagnostics).
struct WsBdsiteRecord {
    struct RingRecord {
        uint32_t frame, pc;
        int32_t input, final_value;
        uint32_t base, dl;
        int32_t kind, wc, ext, cam, cnt;
    };
    // Set by the interpreter just before it asks for a backdrop value; the value call clears it.
    int32_t g_ws_bd_from_interp = 0;
    // Guest range of the backdrop data, published by the interpreter.
    uint32_t g_ws_backdrop_lo = 0;
    uint32_t g_ws_backdrop_hi = 0;
    struct {
        // Backdrop margin mode: -2 adaptive, other negative whole-row, 0 off, positive widen-cols.
        int32_t g_ws_bd_margin = 0;
        uint32_t s_sites[kWsBdMaxSites]{};
        int s_site_n = 0;
    } process;
    struct {
        RingRecord s_bd_ring[kWsBdRingSize]{};
        uint32_t s_bd_ring_seq = 0;
    } stats;
};
extern WsBdsiteRecord g_ws_bdsite;

constexpr int32_t kWsBdMarginAdaptive = -2;

void psx_ws_set_backdrop_sites(const uint32_t* addresses, int count);
int psx_ws_is_backdrop_site(uint32_t address);
int psx_ws_backdrop_x(int value);
int psx_ws_backdrop_preload();
void gpu_ws_set_adaptive_backdrop_preload(int on);
// The widened extent v of a backdrop row: side 0 left, else right; magnitude of the row.
int psx_ws_backdrop_value(int value, int side, int magnitude);
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int wc, int input, int final_value, int ext,
                               int cam, int cnt, uint32_t base, uint32_t dl);
// The ring as a JSON fragment; returns the length written.
int psx_ws_backdrop_ring_json(char* buffer, int size);
