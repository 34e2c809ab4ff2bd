// The local mouse policy: a mod lets the player aim with the mouse while the game runs with an
// analog pad. The host captures the mouse into relative mode on a left click under the policy's
// conditions, validates the time of every event, turns a hold control into hold events, folds the
// mod's stick answer into the pad's right stick, and keeps consumed clicks and keys away from the
// keyboard binds. One policy per run, for player 1.
#pragma once

#include "platform/platform_sdl3.h"

#include <cstdint>

struct PSXModMousePolicy {
    uint32_t struct_size;  // 32
    uint32_t hold_control; // 0 none, 1 right mouse button, 2 Left Alt
    int (*allowed)(uint32_t host_word);
    void (*event)(const struct LocalMouseEvent* event);
    void (*sample)(uint64_t now_ns, struct LocalMouseSample* sample);
};

enum LocalMouseEventKind : uint32_t {
    kMouseEventReset = 0,
    kMouseEventCaptureBegan = 1,
    kMouseEventMotion = 2,
    kMouseEventHoldBegan = 3,
    kMouseEventHoldEnded = 4,
    kMouseEventWheel = 5,
};

struct LocalMouseEvent {
    uint32_t size; // 32
    uint32_t kind;
    uint64_t time_ns;
    double dx;
    double dy;
};
static_assert(sizeof(LocalMouseEvent) == 32);

struct LocalMouseSample {
    uint32_t size; // 16
    uint32_t active;
    uint32_t x;
    uint32_t y;
};
static_assert(sizeof(LocalMouseSample) == 16);

// Mod-facing; 1 accepted, 0 refused.
int psx_mod_set_local_mouse_policy(const PSXModMousePolicy* policy);
int psx_mod_set_local_mouse_persistent_capture(int on);
int psx_mod_set_local_mouse_capture_across_transitions(int on);

// Host-facing.
void psx_local_mouse_begin(SDL_Window* window, int live);
// True when the event was consumed and must not reach other handlers.
bool psx_local_mouse_event(const SDL_Event* event);
void psx_local_mouse_pad(int live, int analog, uint16_t buttons, uint8_t* right_x,
                         uint8_t* right_y);
void psx_local_mouse_reset();
void psx_local_mouse_clear();
int psx_local_mouse_installed();

namespace psx {

// The controls the policy understands: the mouse buttons, Escape and Left Alt.
enum MouseControl : int {
    kMouseLeft = 1,
    kMouseMiddle = 2,
    kMouseRight = 3,
    kMouseX1 = 4,
    kMouseX2 = 5,
    kMouseEscape = 6,
    kMouseLeftAlt = 7,
};

// The host facts the policy reads, refreshed before every use.
struct LocalMouseHost {
    uint16_t buttons = 0xFFFF;
    uint8_t live = 0;
    uint8_t focused = 0;
    uint8_t pad_live = 0;
    uint8_t analog = 0;
    uint8_t right_stick_in_use = 0;
    uint8_t start_held = 0;
    uint8_t hold_bound = 0;
};

// What the policy asks of the host: relative mouse mode on or off (true on success), suppress a
// control in the keyboard binds, show a notice.
struct LocalMouseCallbacks {
    void* context = nullptr;
    bool (*capture)(void* context, bool on) = nullptr;
    void (*suppress)(void* context, int control) = nullptr;
    void (*notice)(void* context, const char* text) = nullptr;
};

class LocalMousePolicy {
  public:
    explicit LocalMousePolicy(const LocalMouseCallbacks& callbacks) : callbacks_(callbacks) {}

    bool install(const PSXModMousePolicy* registration);
    void reset();
    void clear();
    bool persistent_capture(int on);
    bool capture_across_transitions(int on);
    void dispatch(uint32_t kind, uint64_t time_ns, double dx, double dy);
    int hold_control() const;
    bool allowed() const;
    bool capture_allowed() const;
    void suspend();
    void update(uint64_t now_ns, const LocalMouseHost& host);
    bool valid_time(uint64_t event_ns, uint64_t now_ns);
    // True when the event was consumed.
    bool control(uint64_t event_ns, uint64_t now_ns, int control, bool down, bool repeat);
    void sync_left(uint64_t now_ns, bool down);
    void motion(uint64_t event_ns, uint64_t now_ns, double dx, double dy);
    void sample(uint64_t now_ns, uint8_t* right_x, uint8_t* right_y);
    bool wheel(uint64_t event_ns, uint64_t now_ns, double dx, double dy);

    bool installed() const { return installed_; }
    bool captured() const { return captured_; }
    LocalMouseHost& host() { return host_; }
    LocalMouseCallbacks& callbacks() { return callbacks_; }

  private:
    void release();
    bool in_time(uint64_t event_ns, uint64_t now_ns) const;
    bool transition_hold() const;
    // A captured mouse whose conditions failed: suspended where the mode keeps it, else freed.
    void suspend_or_release();
    void note_event_time(uint64_t t);

    LocalMouseCallbacks callbacks_;
    PSXModMousePolicy registration_ = {};
    bool installed_ = false;
    LocalMouseHost host_;
    bool captured_ = false;
    uint64_t last_update_ = 0;
    bool updated_once_ = false;
    uint64_t floor_ = 0;
    uint64_t last_event_ = 0;
    bool last_event_valid_ = false;
    bool left_down_ = false;
    bool capture_by_press_ = false;
    bool hold_down_ = false;
    bool hold_latched_ = false;
    bool hold_active_ = false;
    bool suspended_ = false;
    bool persistent_ = false;
    bool across_ = false;
    bool bound_notice_shown_ = false;
    bool failure_notice_shown_ = false;
};

// The program's one policy (its callbacks drive SDL, the keyboard binds and the OSD).
LocalMousePolicy& local_mouse_policy();

} // namespace psx
