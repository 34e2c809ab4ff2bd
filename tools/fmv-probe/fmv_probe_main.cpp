// fmv-probe SCRIPT: drives HD FMV replacement, one command a line ("#" starts a comment):
//   frame RRGGBB W H        the source picture, every pixel that colour
//   time GUEST HOSTFRAME EPOCH GEN SLBA DLBA SERIAL   the timeline of the next lookups
//   lookup [MS]             looks up until a frame is found or MS milliseconds passed (default 0):
//                           "lookup -> <r>", and on 1 " <w>x<h> serial=<n> px=<rrggbbaa>"
//   until RRGGBBAA MS       looks up until the first HD pixel has that value; the last result
//   reset                   forget the tracking       json   the report (512-byte buffer)
//   shutdown                stop and free everything
#include "probe_script.h"
#include "psx/content/fmv_hd.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr size_t kJsonBuffer = 512;
constexpr auto kRetryPause = std::chrono::milliseconds(2);

std::vector<uint32_t> s_frame;
int s_width = 0, s_height = 0;
FmvTimeline s_timeline{};

struct Result {
    int found = 0;
    FmvHdFrame frame{};
};

uint32_t first_pixel(const Result& r) {
    const uint8_t* p = r.frame.pixels;
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Repeats the lookup until `done` holds or `ms` milliseconds passed.
template <typename Done> Result look_until(int64_t ms, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    Result r;
    for (;;) {
        r.found = gpu_fmv_hd_lookup(s_frame.data(), s_width, s_height, 0, &s_timeline, &r.frame);
        if (done(r) || std::chrono::steady_clock::now() >= deadline) return r;
        std::this_thread::sleep_for(kRetryPause);
    }
}

void print(const Result& r) {
    std::printf("lookup -> %d", r.found);
    if (r.found)
        std::printf(" %dx%d serial=%llu px=%08x", r.frame.width, r.frame.height,
                    static_cast<unsigned long long>(r.frame.serial), first_pixel(r));
    std::printf("\n");
}

bool run(ProbeArgs& a) {
    const std::string& cmd = a.word(0);
    if (cmd == "frame") {
        const uint32_t colour = a.hex(1);
        s_width = a.n(2);
        s_height = a.n(3);
        if (!a.ok || s_width < 0 || s_height < 0) return false;
        s_frame.assign(static_cast<size_t>(s_width) * static_cast<size_t>(s_height), colour);
    } else if (cmd == "time") {
        s_timeline.guest_cycle = static_cast<uint64_t>(a.num(1));
        s_timeline.host_frame = static_cast<uint64_t>(a.num(2));
        s_timeline.epoch = static_cast<uint64_t>(a.num(3));
        s_timeline.stream_generation = static_cast<uint64_t>(a.num(4));
        s_timeline.stream_lba = a.n(5);
        s_timeline.delivered_lba = a.n(6);
        s_timeline.decode_serial = a.u(7);
    } else if (cmd == "lookup") {
        const int64_t ms = a.words.size() > 1 ? a.num(1) : 0;
        if (a.ok) print(look_until(ms, [](const Result& r) { return r.found != 0; }));
    } else if (cmd == "until") {
        const uint32_t wanted = a.hex(1);
        const int64_t ms = a.num(2);
        if (a.ok)
            print(look_until(
                ms, [&](const Result& r) { return r.found != 0 && first_pixel(r) == wanted; }));
    } else if (cmd == "reset") {
        gpu_fmv_hd_reset_tracking();
    } else if (cmd == "json") {
        char buffer[kJsonBuffer];
        gpu_fmv_hd_debug_json(buffer, sizeof buffer);
        std::printf("%s\n", buffer);
    } else if (cmd == "shutdown") {
        gpu_fmv_hd_shutdown();
    } else {
        return false;
    }
    return a.ok;
}

} // namespace

int main(int argc, char** argv) {
    const int status = probe_run_script("fmv-probe", argc, argv, run);
    gpu_fmv_hd_shutdown();
    return status;
}
