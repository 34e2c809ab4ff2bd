// Test scenes for frame generation: grids of keyed triangles seen by a posed camera and keyless
// screen-space quads, each addition in a drawing area of its own, recorded the way the renderer
// records a real frame (a raw note per triangle, formed against a display at the origin).
#pragma once

#include "gl/framegen/fg_framegen.h"

#include <cstdint>
#include <vector>

struct FgScenePose {
    double yaw_deg;
    double tx, ty, tz;
};

struct FgSceneArea {
    int32_t left, top, right, bottom;
};

class FgScene {
  public:
    FgScene() = default;
    FgScene(const FgScene&) = delete;
    FgScene& operator=(const FgScene&) = delete;
    ~FgScene();

    // Drops every primitive; pose, area and motion stay.
    void clear();
    void set_area(const FgSceneArea& area) { area_ = area; }
    void set_pose(const FgScenePose& pose) { pose_ = pose; }
    // Vertex k (k < n) of later grids gets camera-space x + dx × (k + 1).
    void set_move(uint32_t n, double dx) {
        move_n_ = n;
        move_dx_ = dx;
    }
    // A grid of nx × ny vertices at depth 1000, two triangles per cell; false when the list
    // cannot grow.
    bool grid(int nx, int ny);
    // A keyless flat quad of one fixed look at (x, y), w × h pixels.
    bool keyless(float x, float y, float w, float h);

    const FgPrimList* list() const { return &list_; }
    // World x of the primitive's centroid; NaN for a keyless one, which has no world position.
    double world_x(uint32_t prim) const { return world_x_[prim]; }

  private:
    bool add(FgRawPrim raw, double world_x);

    FgPrimList list_{};
    std::vector<double> world_x_;
    FgScenePose pose_{};
    FgSceneArea area_{0, 0, 319, 239};
    uint32_t move_n_ = 0;
    double move_dx_ = 0;
    uint32_t next_key_ = 1;
};
