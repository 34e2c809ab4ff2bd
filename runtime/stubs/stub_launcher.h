// Stand-in declarations of the launcher's services that are not built yet.
#pragma once

// The build's own wait-loop family for idle skipping: none here (negative).
int psx_build_idle_wait_configure();
