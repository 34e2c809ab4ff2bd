// Values that the host, the code generator and every module built for the host (BIOS modules,
// native shards) must agree on; save states record them too. Changing one makes every cached
// module stale, which is the point: a module built for other values is refused and rebuilt.
#pragma once

#include <cstdint>

// The architecture text in module cache paths and build arguments.
inline constexpr const char kPsxModuleArch[] = "linux-x64";
// File-name suffix of a loadable module.
inline constexpr const char kPsxModuleSuffix[] = ".so";
// Identifies the code generator that produced this program's guest code: the CRC-32 of the text
// "fenwarp-codegen/7". Bump the text whenever generated code changes its contract with the
// runtime, so modules built by an older generator are refused.
inline constexpr uint32_t kPsxCodegenHash = 0xA5BBED57u;

// The interface revision a native shard's `overlay_abi` export must report; its 8 lower-case hex
// digits name a shard directory's ABI marker.
inline constexpr uint32_t kPsxOverlayAbi = 0x00020025u;
// The generator's version and the flavour of the native code it writes, both part of the shard
// directory's name.
inline constexpr int kPsxCodegenVersion = 18;
inline constexpr unsigned kPsxOverlayFlavor = 2;
