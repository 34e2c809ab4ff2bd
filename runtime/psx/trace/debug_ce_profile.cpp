#include "psx/trace/debug_ce_profile.h"

#include <cstring>

namespace {

// No current frame (4294967295 stands for none), no entries, no trip, no frames.
constexpr char kEmptyProfile[] =
    "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,"
    "\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}";

} // namespace

int ce_profile_json(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    if (static_cast<size_t>(size) < sizeof kEmptyProfile) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, kEmptyProfile, sizeof kEmptyProfile);
    return static_cast<int>(sizeof kEmptyProfile - 1);
}
