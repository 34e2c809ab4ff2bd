// The host frame's history rings and their readers: the present ring (one record per presented
// or blank frame), the load-transition ring and the stack profile. Main thread only.
#pragma once

#include <cstdint>

enum PresentKind : uint8_t {
    kPresentBlank = 0,
    kPresentNative43 = 1,
    kPresentWide = 2,
    kPresentStandard = 3,
};

struct PresentRingRecord {
    uint32_t frame; // low 32 bits of the host frame counter
    uint16_t display_width;
    uint16_t presented_height;
    uint16_t presented_width; // display width plus the native-wide columns for a wide present
    uint16_t nw_extra;        // native-wide extra columns, 0 when negative
    uint8_t kind;             // PresentKind
    uint8_t fallback;         // a wide present fell back to standard
    uint8_t ws_game_mode;
    uint8_t native43;
    int32_t frames_since_tag; // 0x7FFFFFFF when it does not fit
    uint16_t prev_vertices;
    uint16_t prev_overhead;
    uint8_t backdrop; // the native-wide backdrop was active within the last 7 frames
};

inline constexpr uint64_t kPresentRingCapacity = 4096;

// Appends a record with the widescreen engine's state; the caller may change the fallback byte
// and the kind of the returned record.
PresentRingRecord* present_ring_commit(uint8_t kind, uint16_t width, uint16_t height,
                                       uint16_t present_width);
uint64_t present_ring_total();
int present_ring_get(uint64_t sequence, PresentRingRecord* out);

struct LoadTransition {
    uint32_t frame;
    uint32_t host_ms;
    uint16_t load_run;
    uint8_t read;
    uint8_t load;
    uint8_t turbo;
};

inline constexpr uint64_t kLoadTransitionCapacity = 512;

// Appends a record when the triple (read, load, turbo) differs from the last noted one.
void load_transition_note(uint32_t frame, uint32_t host_ms, uint16_t load_run, uint8_t read,
                          uint8_t load, uint8_t turbo);
uint64_t load_transition_total();
int load_transition_get(uint64_t sequence, LoadTransition* out);

struct StackProfileSample {
    uint32_t frame;
    uint32_t kb;
};

inline constexpr uint32_t kStackProfileCapacity = 512;
inline constexpr uint32_t kStackProfileStride = 128;

// One frame's stack use: updates the current and largest use and samples every 128th frame.
void stack_profile_note(uint32_t frame, uint32_t kb);
int stack_profile_json(char* buffer, int size);
