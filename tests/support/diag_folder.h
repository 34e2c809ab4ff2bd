// Points the diagnostics folder at a fresh temporary folder for the life of the object, so dumps a
// test asks for land there and never in the working folder.
#pragma once

#include "host_base/diag_file.h"
#include "support/test_support_files.h"

namespace fenwarp_test {

class DiagFolder {
  public:
    DiagFolder() : dir_("diag") { diag_file_set_folder(dir_.path().c_str()); }
    ~DiagFolder() { diag_file_set_folder(nullptr); }
    DiagFolder(const DiagFolder&) = delete;
    DiagFolder& operator=(const DiagFolder&) = delete;

    // The path of a dump named `name` in the folder.
    fs::path operator/(const fs::path& name) const { return dir_ / name; }

  private:
    TempDir dir_;
};

} // namespace fenwarp_test
