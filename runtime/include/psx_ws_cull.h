// Widescreen cull comparisons that generated guest code calls at its compiled-in cull sites: the
// result replaces the comparison's (the branch condition or the SLT result).
#pragma once

int psx_ws_cull_bgez(int a);
int psx_ws_cull_bltz(int a);
int psx_ws_cull_slti(int a, int b);
int psx_ws_cull_sltiu(int a, int b);
