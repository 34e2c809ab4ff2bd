// Stand-in declarations of the dirty-RAM interpreter's state until it lands.
#pragma once

// Nonzero while the interpreter for changed guest RAM runs guest code; never here.
int dirty_ram_interp_is_active();
