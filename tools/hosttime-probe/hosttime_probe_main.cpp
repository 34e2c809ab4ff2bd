// hosttime-probe [SCRIPT]: drives the host timing rings, one command a line from SCRIPT or from
// standard input:
//   record KIND DUR ARG          a span of DUR microseconds ending now; "total=<spans offered>"
//   record-worker KIND DUR ARG   the same on a new thread, joined
//   fill N KIND DUR              N such spans; "total=<spans offered>"
//   stamp FRAME INSNS CHECKS     one frame stamp; "stamps=<stamps offered>"
//   span SEQ                     "span SEQ kind=.. dur=.. frame=.. arg=.. emu=.." or "span SEQ
//   none" stamp-get SEQ                "stamp SEQ frame=.. insns=.. checks=.. faults=.. kib=.." or
//                                "stamp SEQ none"
//   kind-name N                  the kind's name
#include "host_base/host_timing.h"
#include "probe_script.h"

#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <thread>

namespace {

// A span of `dur` microseconds that ends now (starting at 0 when the clock has not run so long).
void record_span(int kind, uint64_t dur, int arg) {
    const uint64_t now = host_clock_us();
    host_span_record(kind, now > dur ? now - dur : 0, dur, arg);
}

void print_total() {
    std::printf("total=%" PRIu64 "\n", host_span_total());
}

bool run_line(ProbeArgs& a) {
    const std::string& cmd = a.word(0);
    if (cmd == "record" || cmd == "record-worker") {
        const int kind = a.n(1);
        const auto dur = static_cast<uint64_t>(a.num(2));
        const int arg = a.n(3);
        if (!a.ok) return false;
        if (cmd == "record")
            record_span(kind, dur, arg);
        else
            std::thread(record_span, kind, dur, arg).join();
        print_total();
    } else if (cmd == "fill") {
        const int64_t n = a.num(1);
        const int kind = a.n(2);
        const auto dur = static_cast<uint64_t>(a.num(3));
        if (!a.ok) return false;
        for (int64_t i = 0; i < n; ++i)
            record_span(kind, dur, 0);
        print_total();
    } else if (cmd == "stamp") {
        const uint32_t frame = a.u(1);
        const uint32_t insns = a.u(2);
        const uint32_t checks = a.u(3);
        if (!a.ok) return false;
        host_frame_stamp(frame, insns, checks);
        std::printf("stamps=%" PRIu64 "\n", host_frame_stamp_total());
    } else if (cmd == "span") {
        const auto seq = static_cast<uint64_t>(a.num(1));
        if (!a.ok) return false;
        HostSpanRecord r{};
        if (host_span_get(seq, &r))
            std::printf("span %" PRIu64 " kind=%s dur=%u frame=%u arg=%d emu=%u\n", seq,
                        host_span_kind_name(r.kind), r.dur_us, r.frame, r.arg,
                        static_cast<unsigned>(r.on_frame_thread));
        else
            std::printf("span %" PRIu64 " none\n", seq);
    } else if (cmd == "stamp-get") {
        const auto seq = static_cast<uint64_t>(a.num(1));
        if (!a.ok) return false;
        HostFrameStamp s{};
        if (host_frame_stamp_get(seq, &s))
            std::printf("stamp %" PRIu64 " frame=%u insns=%u checks=%u faults=%u kib=%u\n", seq,
                        s.frame, s.insns, s.static_checks, s.page_faults, s.read_kib);
        else
            std::printf("stamp %" PRIu64 " none\n", seq);
    } else if (cmd == "kind-name") {
        const auto kind = static_cast<unsigned>(a.num(1));
        if (!a.ok) return false;
        std::printf("%s\n", host_span_kind_name(kind));
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    constexpr const char* kTool = "hosttime-probe";
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [SCRIPT]\n", kTool);
        return 2;
    }
    if (argc == 2) return probe_run_script(kTool, argc, argv, run_line);
    return probe_run_stream(kTool, std::cin, run_line);
}
