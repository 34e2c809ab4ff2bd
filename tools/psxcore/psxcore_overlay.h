// psxcore's native shard options:
//
//   --overlay-cache DIR [--overlay-game ID] [--overlay-config-hash HEX]
//                         start the shard loader on DIR before the run (game "FIXTURE", hash 0)
//   --overlay-publish PATH  before the run, prepare PATH's publication on a second thread and
//                         commit it on the main thread ("publish=N")
//   --dump-overlay-stats  after the run, the loader's counters as name=value lines, the last
//                         message last
//   --dump-overlay WHAT   after the run, one JSON line: candidates, candidates_at:ADDR,
//                         lazy_at:ADDR, native_ring, shadow or shadow_detail
//   --overlay-fp-file FILE  after the run, the call fingerprints ("fingerprints=N")
//   --overlay-capture FILE  capture overlay code into the latest-capture file FILE (its folder
//                         is created); the overlay shutdown runs at every end of the process
//   --overlay-autocompile CMD [--overlay-autocompile-cwd DIR]
//                         configure autocompile with CMD (run in DIR) and switch autocapture
//                         on, with the --overlay-cache folder and the capture file
//   --overlay-history DIR history of the captures, with immutable copies in DIR (created; ""
//                         keeps the history in the addendum alone)
//
// and the subcommand `psxcore shard-manifest FILE`, which prints what the loader reads of one
// range manifest.
#pragma once

#include <string>
#include <vector>

struct PsxcoreOverlayOptions {
    std::string cache;
    std::string game = "FIXTURE";
    std::string config_hash = "0";
    std::string publish;
    bool dump_stats = false;
    std::vector<std::string> dumps;
    std::string fp_file;
    std::string capture;
    bool history = false;
    std::string history_dir;
    bool autocompile = false;
    std::string autocompile_cmd;
    bool autocompile_has_cwd = false;
    std::string autocompile_cwd;
};

// Consumes the option at argv[i] (and its value): 1 when it was one of these, -1 when its value
// is missing or bad, 0 otherwise.
int psxcore_overlay_option(int argc, char** argv, int& i, PsxcoreOverlayOptions& o);
// Starts the loader, runs the publication and configures capture; false (after a message) on bad
// option values.
bool psxcore_overlay_start(const PsxcoreOverlayOptions& o);
// The dumps after the run; false when one cannot be written.
bool psxcore_overlay_finish(const PsxcoreOverlayOptions& o);
int psxcore_shard_manifest(int argc, char** argv);
