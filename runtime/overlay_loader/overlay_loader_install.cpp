// The loader installed as the console's overlay loader table before main, for test drivers that
// link this object instead of calling overlay_loader_register at their start.
#include "overlay_loader/overlay_loader.h"

namespace {

[[maybe_unused]] const bool kInstalled = (overlay_loader_register(), true);

} // namespace
