// Dynamic-resolution sampling, once per host frame after the body: measures the frame, decides
// whether it is representative, holds the controller in use still around loads, resizes and
// movies, hands it a sample and applies the level it answers. Main thread only.
#pragma once

// The seconds that loads and pause exits hold the controller still.
inline constexpr double kDynresLoadHoldS = 2.0;

// One sample; runs while dynamic resolution is active and OpenGL renders.
void dynres_frame_sample();
// Holds the controller for kDynresLoadHoldS from the next sample on (reason "savestate load").
void dynres_hold_after_load();
