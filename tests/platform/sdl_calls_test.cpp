// SDL2 is loaded at the program's first SDL call rather than when the program starts (a quit or
// a question about what is initialised loads nothing), and its calls answer through the table of
// entry points.
#include "platform/platform_sdl3.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

bool sdl_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libSDL2") != std::string::npos) return true;
    return false;
}

TEST(PlatformSdlCalls, SdlIsLoadedAtTheFirstCall) {
    EXPECT_FALSE(sdl_mapped());
    // Nothing to ask or quit before then.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    EXPECT_FALSE(sdl_mapped());
    SDL_version version{};
    SDL_GetVersion(&version);
    EXPECT_TRUE(sdl_mapped());
    EXPECT_EQ(version.major, SDL_MAJOR_VERSION);
    EXPECT_EQ(version.minor, SDL_MINOR_VERSION);
}

} // namespace
