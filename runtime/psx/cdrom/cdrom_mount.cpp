// The host path of the image the drive mounted. Kept apart from the drive's state so that the
// mod layer's file lookups can ask for it without pulling in the whole drive.
#include "psx/cdrom/cdrom.h"

#include <string>

namespace {

std::string& mounted_path() {
    static std::string path;
    return path;
}

} // namespace

namespace cdrom_internal {

void set_mounted_image_path(const char* path) {
    mounted_path() = path ? path : "";
}

} // namespace cdrom_internal

const char* cdrom_mounted_image_path() {
    return mounted_path().c_str();
}
