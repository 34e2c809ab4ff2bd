// Plan installation: everything the plan touches is verified (texture packs, netplay content,
// stock bytes under disc overlays, the derived disc) before the committed plan changes.
#include "mod_runtime/mod_activation.h"
#include "mod_runtime/mod_derived_disc.h"
#include "mod_runtime/mod_netplay_checks.h"
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mod_runtime/mod_texture_check.h"
#include "mods/api/mod_disc_layer.h"
#include "mods/mod_launch_timing.h"
#include "psx/disc/disc_content.h"
#include "psx/disc/disc_reader.h"
#include "util/psx_hash.h"
#include "util/psx_hash_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace FenwarpV4 {

namespace {

// A user-data position p lies in a raw image at (p / 2048) * 2352 + 24 + p % 2048. User byte 5000
// is thus in sector 2 at byte 904, which is file byte 4704 + 24 + 904 = 5632.
constexpr uint64_t kRawSectorBytes = 2352;
constexpr uint64_t kUserSectorBytes = 2048;
constexpr uint64_t kRawUserDataOffset = 24;
constexpr const char* kHdTexturePlugin = "psx.hd-textures";

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII path bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string hex_digest(PsxSha256Ctx& ctx) {
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    return psx_sha256_hex(digest);
}

// SHA-256 of the stock bytes an overlay will cover, read piece by piece (one sector's user data
// at most) from a CHD through the sector reader.
bool stock_chd_range_digest(const fs::path& image, const ModResolution::Overlay& overlay,
                            std::string& digest, std::string& error) {
    PS1::ISOReader reader;
    if (!reader.Open(image.string())) {
        error = "cannot open stock CHD range: " + image.string();
        return false;
    }
    // The target decides the unit of overlay.offset: raw overlays count in 2352-byte sectors, the
    // others in 2048-byte user-data sectors. The buffer below has the larger size, so either kind
    // of read fits.
    const bool raw = overlay.target == ModPatchTarget::disc_raw;
    const uint64_t sector_bytes = raw ? kRawSectorBytes : kUserSectorBytes;
    std::vector<uint8_t> sector(kRawSectorBytes);
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint64_t position = overlay.offset;
    uint64_t left = overlay.payload.size();
    // An overlay may start and end inside a sector. A user-data overlay of 3000 bytes at offset
    // 3000 starts in sector 1 at byte 952 and takes 1096 bytes, then takes 1904 bytes from the
    // start of sector 2. An empty payload reads no sector and yields the digest of no data.
    while (left > 0) {
        const uint64_t lba = position / sector_bytes;
        const uint64_t start = position % sector_bytes;
        // The range check comes before the 64-bit sector number is narrowed to 32 bits for the
        // reader, and it runs for each sector, so an overlay that begins inside the disc but runs
        // past its end also fails.
        if (lba >= reader.GetSectorCount()) {
            error = "overlay expected range exceeds stock CHD";
            return false;
        }
        const bool read = raw ? reader.ReadRawSector(static_cast<uint32_t>(lba), sector.data())
                              : reader.ReadSector(static_cast<uint32_t>(lba), sector.data());
        if (!read) {
            error = "cannot decode stock CHD overlay range";
            return false;
        }
        const uint64_t piece = std::min(sector_bytes - start, left);
        psx_sha256_update(&ctx, sector.data() + start, piece);
        position += piece;
        left -= piece;
    }
    digest = hex_digest(ctx);
    return true;
}

// The same from the image's data file; user-data ranges of a raw image skip sync, header and
// subheader of every sector.
bool stock_file_range_digest(const fs::path& image, const ModResolution::Overlay& overlay,
                             std::string& digest, std::string& error) {
    const fs::path data = raw_image_path(image, &error);
    if (data.empty()) return false;
    std::ifstream in(data, std::ios::binary);
    if (!in) {
        error = "cannot open stock image range: " + data.string();
        return false;
    }
    std::error_code ec;
    const uint64_t file_size = fs::file_size(data, ec);
    if (ec) {
        error = "cannot size stock image: " + data.string();
        return false;
    }
    bool raw_image = false;
    const bool user = overlay.target == ModPatchTarget::disc_user;
    // Geometry matters just for user-data overlays, whose offsets need translating when the file
    // holds raw sectors. A disc_raw offset is used directly as a position in the data file.
    if (user && !PS1::ISOReader::FirstFileIsRaw(image.string(), &raw_image)) {
        error = "cannot determine stock image sector geometry: " + image.string();
        return false;
    }
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    // No piece is larger than 2048 bytes in either branch below, so this buffer holds any single
    // read.
    std::vector<uint8_t> buffer(kUserSectorBytes);
    uint64_t position = overlay.offset;
    uint64_t left = overlay.payload.size();
    while (left > 0) {
        uint64_t file_position = position;
        uint64_t piece = std::min(left, kUserSectorBytes);
        if (user && raw_image) {
            const uint64_t start = position % kUserSectorBytes;
            // In a raw image the piece must stop at the end of the sector's user data, because the
            // bytes that follow belong to the raw framing and not to the overlay's range.
            piece = std::min(kUserSectorBytes - start, left);
            file_position =
                (position / kUserSectorBytes) * kRawSectorBytes + start + kRawUserDataOffset;
        }
        // Testing file_position first keeps the subtraction from wrapping below zero, and
        // comparing against the remainder avoids adding two large values that could overflow.
        if (file_position > file_size || piece > file_size - file_position) {
            error = "overlay expected range exceeds stock image";
            return false;
        }
        in.clear();
        in.seekg(static_cast<std::streamoff>(file_position));
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(piece));
        // A short read sets the stream's fail state as well as end-of-file, so a partly filled
        // buffer is not hashed.
        if (!in) {
            error = "cannot read stock image overlay range";
            return false;
        }
        psx_sha256_update(&ctx, buffer.data(), piece);
        position += piece;
        left -= piece;
    }
    digest = hex_digest(ctx);
    return true;
}

// Compares the stock disc with what each overlay was made for and stops at the first mismatch or
// read failure, leaving the text in rt.last_error. The file extension, without regard to case,
// picks the CHD reader or the plain data file.
bool verify_stock_overlays(RuntimeMods& rt, const ModResolution& plan) {
    HostLaunchTimingScope timing(kLaunchOverlayVerify);
    const fs::path& image = rt.digest_disc_path;
    const bool chd = lower(image.extension().string()) == ".chd";
    for (const ModResolution::Overlay& overlay : plan.overlays) {
        // Without an expected digest there is nothing to compare, so the overlay costs no disc
        // read.
        if (overlay.expected_sha256.empty()) continue;
        std::string digest;
        const bool measured = chd ? stock_chd_range_digest(image, overlay, digest, rt.last_error)
                                  : stock_file_range_digest(image, overlay, digest, rt.last_error);
        if (!measured) return false;
        if (digest != overlay.expected_sha256) {
            rt.last_error =
                overlay.package + "/" + overlay.feature + ": stock overlay range checksum failed";
            return false;
        }
    }
    timing.mark_ok();
    return true;
}

// Builds (or reuses) the plan's derived disc in the cache; `published` names it on success.
bool prepare_derived_disc(RuntimeMods& rt, const ModResolution& plan, fs::path& published) {
    // The early error returns skip mark_ok(), so the timing scope ends without being marked as
    // successful.
    HostLaunchTimingScope timing(kLaunchDerivedDisc);
    // A plan without a derived disc succeeds with `published` untouched. The caller passes an
    // empty path, and that empty path is what ends up in rt.derived_disc_path.
    if (plan.derived_discs.empty()) {
        timing.mark_ok();
        return true;
    }
    const ModResolution::DerivedDisc& disc = plan.derived_discs.front();
    std::string patch_digest;
    // The patch is hashed before the cache is consulted, so a changed or unreadable patch fails
    // the install even when a finished disc is already cached.
    if (!disc_content_sha256(disc.patch.string(), patch_digest, nullptr) ||
        patch_digest != disc.patch_sha256) {
        rt.last_error = disc.package + ": derived-disc patch checksum failed";
        return false;
    }
    const fs::path cache = rt.manager.root / "cache";
    // The plan fingerprint names the cache file, so plans with different fingerprints do not
    // overwrite each other's discs.
    const fs::path target = cache / (plan.fingerprint + ".bin");
    // A hit returns before the decoder is looked up, so xdelta3 is needed just when the disc has
    // to be built. The output digest comparison further down applies to newly built files.
    if (valid_cached_disc(target, disc)) {
        published = target;
        timing.mark_ok();
        return true;
    }
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec) {
        rt.last_error = "cannot create derived-disc cache: " + ec.message();
        return false;
    }
    const fs::path decoder = xdelta_decoder_path(rt.manager.root);
    if (!fs::is_regular_file(decoder, ec)) {
        rt.last_error =
            "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string();
        return false;
    }
    const fs::path source = raw_image_path(rt.digest_disc_path, &rt.last_error);
    if (source.empty()) return false;
    // The process id keeps two processes that build the same plan from writing into one file. The
    // temporary sits in the cache directory itself, so publishing it is a rename within that
    // directory and not a copy.
    const fs::path temporary =
        cache / (plan.fingerprint + ".tmp." + std::to_string(static_cast<long>(::getpid())));
    fs::remove(temporary, ec);
    std::printf("fenwarp: building derived disc for %s...\n", disc.package.c_str());
    // Flushed so that the message is visible while the decoder is still working.
    std::fflush(stdout);
    const auto discard = [&] { fs::remove(temporary, ec); };
    if (!run_xdelta_decode(decoder, source, disc.patch, temporary, &rt.last_error)) {
        discard();
        return false;
    }
    if (!valid_cached_disc(temporary, disc)) {
        discard();
        rt.last_error = disc.package + ": derived disc has the wrong output size";
        return false;
    }
    std::string digest;
    std::string reason;
    if (!disc_content_sha256(temporary.string(), digest, &reason) || digest != disc.output_sha256) {
        discard();
        // An empty digest means that hashing itself failed, and `reason` explains it; otherwise
        // the file was read but its content is not the expected one.
        rt.last_error = digest.empty() ? reason : disc.package + ": derived disc checksum failed";
        return false;
    }
    // The final name is given after the size and digest checks have passed, so an interrupted or
    // failed build leaves no file under the name that later launches look up.
    fs::rename(temporary, target, ec);
    if (ec) {
        // If the first rename fails, the existing target is removed and the rename tried once
        // more. The removal has its own error code so that its result does not mix with that of
        // the retry, which alone decides the outcome.
        std::error_code ignored;
        fs::remove(target, ignored);
        ec.clear();
        fs::rename(temporary, target, ec);
        if (ec) {
            discard();
            rt.last_error = "cannot publish derived-disc cache: " + ec.message();
            return false;
        }
    }
    std::printf("fenwarp: cached derived disc %s\n", target.string().c_str());
    std::fflush(stdout);
    published = target;
    timing.mark_ok();
    return true;
}

} // namespace

// Works in two phases. Checks and disc building come first and may fail through runtime_fail; the
// committed state is replaced afterwards, in a part without failure returns. A new step that can
// fail belongs before the hooks are cleared, or a refused plan would leave the old one half
// dismantled.
bool install_plan(ModResolution plan, bool save_selection, bool verify_netplay_content,
                  std::string* error) {
    RuntimeMods& rt = runtime_mods();
    // Copied before the checks, so requested_plan holds the last plan asked for even when it is
    // refused, while rt.resolution keeps the installed one.
    rt.requested_plan = plan;
    for (const ModResolution::ImplicitFeature& f : plan.implicit_features)
        std::printf("fenwarp: mod feature %s/%s activated implicitly (required by %s/%s)\n",
                    f.package.c_str(), f.feature.c_str(), f.required_by_package.c_str(),
                    f.required_by_feature.c_str());
    if (!plan.ok) {
        rt.last_error.clear();
        for (size_t i = 0; i < plan.errors.size(); ++i)
            rt.last_error += (i ? "\n" : "") + plan.errors[i];
        return runtime_fail(error);
    }
    for (const ModResolution::Plugin& plugin : plan.plugins) {
        if (plugin.id != kHdTexturePlugin) continue;
        const ModPackage* package = rt.manager.selected_package(plugin.package);
        // A plugin whose package has no selected version is passed over here and does not fail the
        // install.
        if (package && !texture_install_check(*package, plugin.feature, &rt.last_error, true))
            return runtime_fail(error);
    }
    if (verify_netplay_content && (!netplay_resources_verified(plan, &rt.last_error) ||
                                   !mod_runtime_verify_session_plan_fp(&rt.last_error)))
        return runtime_fail(error);
    if (!verify_stock_overlays(rt, plan)) return runtime_fail(error);
    fs::path derived;
    if (!prepare_derived_disc(rt, plan, derived)) return runtime_fail(error);
    if (!preparation_continues(1.0f, "Content ready", &rt.last_error)) return runtime_fail(error);
    // Saving precedes the switch, so if the state cannot be written the previously installed plan
    // stays active.
    if (save_selection) {
        HostLaunchTimingScope timing(kLaunchSaveState);
        if (!rt.manager.save_state(&rt.last_error)) return runtime_fail(error);
        record_selection_file();
        timing.mark_ok();
    }

    // From here on the old plan is taken down: its disc request hooks go first, then the extents,
    // patches, payloads and audio tracks that belonged to it.
    runtime_hooks().disc_request_provider = nullptr;
    runtime_hooks().disc_request_owner = nullptr;
    clear_function_entry_hooks();
    rt.disc_extents.clear();
    rt.derived_disc_patches.clear();
    rt.disc_file_payloads.clear();
    rt.audio_tracks.clear();
    rt.extent_base_sector = 0;
    // The plan is moved from here, so code below must read rt.resolution and not `plan`.
    rt.resolution = std::move(plan);
    rt.plan_installed = true;
    // A new plan gets a fresh chance at its disc guards.
    rt.disc_plan_rejected = false;
    reset_live_option_overrides();
    psx_mod_clear_function_replacements();
    {
        HostLaunchTimingScope timing(kLaunchBuildDiscIndex);
        // Takes no plan argument, so it runs after the new resolution is stored and the old disc
        // tables are emptied.
        build_disc_index();
        timing.mark_ok();
    }
    rt.derived_disc_path = derived;
    // Both flags are reset so that an outcome recorded under the previous plan does not carry over
    // to this one.
    rt.main_writes_settled = false;
    rt.main_writes_rejected = false;
    rt.last_error.clear();
    return true;
}

} // namespace FenwarpV4
