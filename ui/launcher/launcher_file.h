// A C stream that closes itself: the launcher reads and writes its small files through stdio.
#pragma once

#include <cstdio>
#include <memory>

struct LauncherFileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using LauncherFile = std::unique_ptr<FILE, LauncherFileCloser>;

inline LauncherFile launcher_file_open(const char* path, const char* mode) {
    return LauncherFile(std::fopen(path, mode));
}
