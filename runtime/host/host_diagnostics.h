// The host frame's optional readouts, ticked once per frame (body step 6); each is off or cheap
// unless its environment switch turns it on. Main thread only.
#pragma once

void host_frame_diagnostics_tick();
