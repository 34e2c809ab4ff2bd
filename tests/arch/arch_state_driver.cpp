// psxcore with the bundled BIOS and the compiled demo, and three more options for the
// equivalence cases, taken off the command line before psxcore reads the rest:
//   --save-at F      after VBlank F, a save into slot 0 (with --savestate-dir), served at the
//                    next safe point as the menu's would be
//   --load-at-start  at the first VBlank, a load of slot 0
//   --reset-after F  the same command first runs to frame F; then the console starts afresh in
//                    this process (psxcore's whole start-up again) and the command runs as given
#include "psxcore.h"

#include "psx/core/psx_interrupts.h"
#include "psx/gpu/gpu.h"
#include "savestate/api/savestate_requests.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSlot = 0;
constexpr uint64_t kNoFrame = UINT64_MAX;
constexpr uint64_t kFirstVblank = 1;

uint64_t s_save_at = kNoFrame;
bool s_load_at_start = false;

void on_vblank() {
    if (g_irq_check.process.g_vblank_raise_count == s_save_at && !savestate_request_save(kSlot))
        std::fprintf(stderr, "arch_state_driver: the save at frame %llu was refused\n",
                     static_cast<unsigned long long>(s_save_at));
    if (s_load_at_start && g_irq_check.process.g_vblank_raise_count == kFirstVblank &&
        !savestate_request_load(kSlot))
        std::fprintf(stderr, "arch_state_driver: the load at start was refused\n");
}

bool parse_frame(const char* text, uint64_t& out) {
    const char* end = text + std::strlen(text);
    auto [at, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && at == end && at != text;
}

int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return psxcore_main(static_cast<int>(args.size()), argv.data());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args{argv[0]};
    uint64_t reset_after = kNoFrame;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        uint64_t* frame = a == "--save-at"       ? &s_save_at
                          : a == "--reset-after" ? &reset_after
                                                 : nullptr;
        if (frame != nullptr) {
            if (i + 1 >= argc || !parse_frame(argv[++i], *frame)) {
                std::fprintf(stderr, "arch_state_driver: %s needs a frame number\n", a.c_str());
                return 2;
            }
        } else if (a == "--load-at-start") {
            s_load_at_start = true;
        } else {
            args.push_back(a);
        }
    }
    gpu_set_vblank_callback(on_vblank);
    if (reset_after != kNoFrame) {
        std::vector<std::string> first;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--frames" && i + 1 < args.size()) {
                ++i;
                continue;
            }
            first.push_back(args[i]);
        }
        first.push_back("--frames");
        first.push_back(std::to_string(reset_after));
        if (const int code = run(first)) return code;
        std::printf("arch_state_driver: reset\n");
        std::fflush(stdout);
    }
    return run(args);
}
