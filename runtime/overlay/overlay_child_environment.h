// The variables the program writes into the environment of the overlay recompiler it starts
// (the autocompile command): the command's whole interface besides its command line. The rest of
// the child's environment is the program's own. docs/environment.md lists this table.
#pragma once

// The shard flavour and the machine and calling convention the loader takes shards for.
inline constexpr int kOverlayChildFlavor = 2;
inline constexpr const char* kOverlayChildArchAbi = "linux-x64";

enum class OverlayChildVariable {
    kCacheDir,
    kCaptures,
    kLiveAutocompile,
    kFlavor,
    kArchAbi,
    kShardDir,
    kTmpDir,
    kTemp,
    kTmp,
};

struct OverlayChildVariableRow {
    OverlayChildVariable variable;
    const char* name;
    // A temporary-folder variable replaces the program's only when the cache folder is known;
    // the others always replace the program's own copy.
    bool temporary_folder;
    const char* value;   // what the program writes (null: the constant above)
    const char* meaning; // what it tells the child
};

inline constexpr OverlayChildVariableRow kOverlayChildEnvironment[] = {
    {OverlayChildVariable::kCacheDir, "PSX_OVERLAY_CACHE_DIR", false,
     "the program's cache folder (`cache/` beside the program); left out when none is set",
     "The program's cache folder, which holds the child's temporary folder; the command may keep "
     "its own work there."},
    {OverlayChildVariable::kCaptures, "PSX_OVERLAY_CAPTURES", false,
     "the capture document the program writes; left out when there is none",
     "The overlay windows to compile: the recompiler reads this file when no --captures names "
     "one."},
    {OverlayChildVariable::kLiveAutocompile, "PSX_OVERLAY_LIVE_AUTOCOMPILE", false, "`1`",
     "The command was started by the running program's autocompile, not by hand: the program "
     "loads the shards it writes while the game plays."},
    {OverlayChildVariable::kFlavor, "PSX_OVERLAY_FLAVOR", false, nullptr,
     "The shard flavour the program's loader is built for; the loader refuses a shard whose ABI "
     "and flavour differ from its own."},
    {OverlayChildVariable::kArchAbi, "PSX_OVERLAY_ARCH_ABI", false, nullptr,
     "The machine and calling convention the shards are built for."},
    {OverlayChildVariable::kShardDir, "PSX_OVERLAY_SHARD_DIR", false,
     "the shard folder of the active compiler tier (gcc or tcc); left out when there is none",
     "Where the recompiler writes the shards; the loader scans this folder."},
    {OverlayChildVariable::kTmpDir, "TMPDIR", true, "`<cache folder>/tmp`, made if missing",
     "Temporary files of the recompiler and its compiler stay in the program's cache folder; "
     "without a cache folder the program's own value is passed on."},
    {OverlayChildVariable::kTemp, "TEMP", true, "as TMPDIR",
     "As TMPDIR, for tools that read TEMP."},
    {OverlayChildVariable::kTmp, "TMP", true, "as TMPDIR", "As TMPDIR, for tools that read TMP."},
};

constexpr const char* overlay_child_variable_name(OverlayChildVariable variable) {
    for (const OverlayChildVariableRow& row : kOverlayChildEnvironment)
        if (row.variable == variable) return row.name;
    return "";
}
