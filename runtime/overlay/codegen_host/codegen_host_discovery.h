// Finding the project tree: the configured variable, else a walk up from the working folder and
// from the program's folder (also through the release layout, where builds live below a
// "releases" folder and the tree is "src/current" beside it).
#pragma once

#include "overlay/codegen_host/codegen_host_config.h"

#include <string>

// Folders a walk up tests: the start folder and its parents.
constexpr int kCodegenWalkFolders = 10;
// Folders the release-layout probe tests: the start folder and its parents.
constexpr int kCodegenReleaseFolders = 8;

// The generator script below `root`: the configured one, else the default one; it must exist
// and not be a folder.
bool codegen_resolve_cli_path(const CodegenHostConfig& cfg, const std::string& root,
                              std::string& out);
// Whether `dir` holds the marker file and the generator script.
bool codegen_looks_like_project_root(const CodegenHostConfig& cfg, const std::string& dir);
// The walks from `dir`; a root they find must also pass the ownership trust test.
bool codegen_walk_up_for_project_root(const CodegenHostConfig& cfg, const std::string& dir,
                                      std::string& out);
bool codegen_try_release_layout(const CodegenHostConfig& cfg, const std::string& dir,
                                std::string& out);
// The whole search: the variable (taken as given), the working folder, the program's folder.
bool codegen_discover_project_root(const CodegenHostConfig& cfg, std::string& out);
