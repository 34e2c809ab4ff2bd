// The [netplay] table of game.toml: the disc dump both peers must hold and the split-screen view.
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_game_readers.h"
#include "config/config_toml_read.h"

namespace FenwarpV4 {

namespace {

void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// Reads a string key and lower-cases it; returns whether it was present.
bool read_lower(const toml::value& t, const char* key, std::string& out) {
    if (!read_key(t, key, out)) return false;
    out = lower_ascii(out);
    return true;
}

} // namespace

void read_netplay_table(const toml::value& root, GameConfig& cfg) {
    // Without the table the defaults stand and none of the checks below apply.
    if (!root.contains("netplay")) return;
    const toml::value& t = toml::find(root, "netplay");

    read_key(t, "content_negotiation", cfg.netplay_content_negotiation);
    read_key(t, "require_cue", cfg.netplay_require_cue);
    read_key(t, "required_tracks", cfg.netplay_required_tracks);
    // Keeps "not given" apart from a required value of 0, which the number alone could not show.
    cfg.netplay_has_required_leadout_lba =
        read_key(t, "required_leadout_lba", cfg.netplay_required_leadout_lba);
    read_lower(t, "required_disc_fp", cfg.netplay_required_disc_fp);
    if (read_key(t, "required_disc_fps", cfg.netplay_required_disc_fps))
        for (std::string& fp : cfg.netplay_required_disc_fps)
            fp = lower_ascii(fp);

    // `viewport` refers to the config field itself, so the checks here and further down see the
    // lower-cased text that read_lower stores. A missing key leaves it empty, which means no split
    // view.
    std::string& viewport = cfg.netplay_local_viewport;
    read_lower(t, "local_viewport", viewport);
    if (!viewport.empty() && viewport != "vertical_split")
        fail(
            fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'", viewport));

    // A read-only name for the field that the next line fills; the tests after it therefore work
    // on the lower-cased value, and "Adaptive" is accepted.
    const std::string& aspect = cfg.netplay_local_viewport_aspect;
    read_lower(t, "local_viewport_aspect", cfg.netplay_local_viewport_aspect);
    if (!aspect.empty() && aspect != "16:9" && aspect != "21:9" && aspect != "fixed" &&
        aspect != "adaptive")
        fail(fmt::format("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", "
                         "or \"adaptive\", got '{}'",
                         aspect));
    // The options that refine the split view are refused without the view itself, so a config
    // cannot carry settings that would have nothing to act on.
    if (!aspect.empty() && viewport.empty())
        fail("[netplay] local_viewport_aspect requires local_viewport");

    // The sites are read now but checked only after the renderer is known, since they are valid
    // with just one of the two renderers.
    std::vector<uint32_t>& sites = cfg.netplay_local_viewport_width_sites;
    read_hex_list(t, "local_viewport_width_sites", "netplay.local_viewport_width_sites", sites);

    const std::string& renderer = cfg.netplay_local_viewport_renderer;
    if (read_lower(t, "local_viewport_renderer", cfg.netplay_local_viewport_renderer)) {
        if (renderer != "projection" && renderer != "native_wide")
            fail(fmt::format("[netplay] local_viewport_renderer must be \"native_wide\" or "
                             "\"projection\", got '{}'",
                             renderer));
        if (viewport.empty()) fail("[netplay] local_viewport_renderer requires local_viewport");
    }

    // Sites demand the projection renderer, and a renderer demands local_viewport, so a list that
    // gets past this block implies that the split view is configured too.
    if (!sites.empty()) {
        if (renderer != "projection")
            fail("[netplay] local_viewport_width_sites requires projection renderer");
        if (sites.size() > 16)
            fail("[netplay] local_viewport_width_sites supports at most 16 sites");
        // Holds physical addresses, so that two segment aliases of one instruction are caught as
        // duplicates.
        std::set<uint32_t> seen;
        for (uint32_t site : sites) {
            // Each site must be a whole instruction word, hence a multiple of 4, within the first
            // 8 MiB of physical space. 0x80012344 passes, 0x80012346 fails on alignment, and
            // 0x80012344 next to 0x00012344 fails as a duplicate in the test that follows.
            if ((site & 3u) != 0 || physical_address(site) >= 0x800000u)
                fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
            if (!seen.insert(physical_address(site)).second)
                fail("[netplay] duplicate local_viewport_width_sites address");
        }
    }

    // Presence is compared before anything is read, so an address without values, or values
    // without an address, stops the load rather than leaving half a condition in the config.
    const bool has_addr = t.contains("local_viewport_state_addr");
    const bool has_values = t.contains("local_viewport_state_values");
    if (has_addr != has_values)
        fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set "
             "together");
    if (has_addr) {
        if (viewport.empty()) fail("[netplay] local_viewport_state_addr requires local_viewport");
        read_hex_key(t, "local_viewport_state_addr", "netplay.local_viewport_state_addr",
                     cfg.netplay_local_viewport_state_addr);
        read_hex_list(t, "local_viewport_state_values", "netplay.local_viewport_state_values",
                      cfg.netplay_local_viewport_state_values);
        // An empty array passes the presence test above, yet it names no state value to compare
        // with, so it is refused separately.
        if (cfg.netplay_local_viewport_state_values.empty())
            fail("[netplay] local_viewport_state_values must not be empty");
    }
}

} // namespace FenwarpV4
