// Texture-pack install validation: finding the one pack folder, the target, the pack's own
// verdict, every image decoded and scaled, and the resolved folder.
#include "content/content_fixtures.h"
#include "content/gpu_hd_textures_validate.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using fenwarp_test::TempDir;
using fenwarp_test::write_bytes;
using fenwarp_test::write_file;
using namespace content_test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "ABCD-12345";
// The upload is 64 words wide and P4 holds four texels per word, which makes the 256 x 64 texels
// that replacement sizes are measured against.
constexpr const char* kName =
    "texupload-P4-00000000000000AB-00000000000000CD-64x64-0-0-256x64-P0-15";

// Outcome of one validation. resolved is the folder to use and is empty whenever the pack was
// turned down.
struct Verdict {
    int result = 0;
    std::string message;
    std::string resolved;
};

// Runs the validator with a resolved buffer of a chosen size, so that the path limits can be
// tested as well.
Verdict validate(const fs::path& folder, const char* target = kTarget,
                 size_t resolved_size = 4096) {
    // The filler makes an untouched buffer visible: a refusal that did not clear it would come
    // back as 0x7F characters and not as "". The extra byte gives a valid pointer even for size 0.
    std::string resolved(resolved_size + 1, '\x7F');
    char message[1024] = {};
    Verdict v;
    v.result = gpu_hd_textures_validate_install(folder.string().c_str(), target, resolved.data(),
                                                resolved_size, message, sizeof message);
    v.message = message;
    // At size 0 the validator may not write anything, so the filler is left out of the result.
    v.resolved = resolved_size == 0 ? "" : resolved.c_str();
    return v;
}

// A pack folder named after the target with one 512 x 128 replacement (scale 2).
fs::path make_pack(const fs::path& parent, const std::string& name = "abcd_123.45") {
    // The default name differs from ABCD-12345 in letter case and punctuation and still counts as
    // the target.
    const fs::path pack = parent / name;
    write_bytes(pack / "replacements" / (std::string(kName) + ".png"), png_image(512, 128));
    return pack;
}

// Valid for make_pack's single image and for kTarget; a test with more images or another target
// needs its own text.
const std::string kInstalled =
    "Installed - 1 validated images; target ABCD-12345. Asset coverage depends on the pack.";

TEST(TexPackValidate, AMatchingPackIsFoundFromEveryPickedFolder) {
    TempDir dir("validate");
    const fs::path pack = make_pack(dir.path());
    // The pack folder, its replacements folder and the parent all lead to the same resolved path,
    // so the caller should store that path and not the one the user picked.
    for (const fs::path& picked : {pack, pack / "replacements", dir.path()}) {
        const Verdict v = validate(picked);
        EXPECT_EQ(v.result, 1) << picked;
        EXPECT_EQ(v.message, kInstalled) << picked;
        EXPECT_EQ(v.resolved, pack.string()) << picked;
    }
}

TEST(TexPackValidate, TexturePackTomlNamesTheTarget) {
    TempDir dir("validate");
    // This folder name does not contain the target, so texture-pack.toml alone has to identify the
    // pack.
    const fs::path pack = make_pack(dir.path(), "my pack");
    // One fitting entry in the list is enough, and letter case does not matter.
    write_file(pack / "texture-pack.toml", "game_ids = [\"other\", \"abcd-12345\"]\n");
    EXPECT_EQ(validate(pack).result, 1);
    // The search from the parent folder reads the file too and does not rely on folder names
    // alone.
    EXPECT_EQ(validate(dir.path()).resolved, pack.string());

    write_file(pack / "texture-pack.toml", "game_ids = [\"other\"]\n");
    // rfind with position 0 can only find the text at the very start, so this checks a prefix and
    // costs no search through the message.
    EXPECT_EQ(validate(pack).message.rfind("Not installed - Incompatible or unidentified pack: "
                                           "no target for ABCD-12345. Select a matching game-ID "
                                           "folder or a pack declaring game_ids in "
                                           "texture-pack.toml.",
                                           0),
              0u);
    // A file without game_ids identifies nothing. Only the prefix is fixed here, plus the fact
    // that some reason follows it.
    write_file(pack / "texture-pack.toml", "name = \"x\"\n");
    const Verdict missing = validate(pack);
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.message.rfind("Not installed - ", 0), 0u);
    EXPECT_GT(missing.message.size(), std::string("Not installed - ").size());
}

// Each case damages a valid pack in one way and expects exactly one message, with result 0 and no
// resolved folder.
TEST(TexPackValidate, VerdictsOfBrokenPacks) {
    const struct {
        const char* name;
        // Receives the pack folder after make_pack has filled it, so it may overwrite, add or
        // remove files.
        std::function<void(const fs::path& pack)> spoil;
        std::string message;
    } cases[] = {
        {"wrong scale",
         [](const fs::path& p) {
             // 512 / 256 is 2 but 96 / 64 is 1.5, so the height does not fit the scale of the
             // width.
             write_bytes(p / "replacements" / (std::string(kName) + ".png"), png_image(512, 96));
         },
         "Not installed - Replacement image has an incompatible scale: " + std::string(kName) +
             ".png"},
        {"uneven scale",
         [](const fs::path& p) {
             // The reverse: 384 / 256 is 1.5 while 128 / 64 is 2.
             write_bytes(p / "replacements" / (std::string(kName) + ".png"), png_image(384, 128));
         },
         "Not installed - Replacement image has an incompatible scale: " + std::string(kName) +
             ".png"},
        {"empty image",
         [](const fs::path& p) {
             // An empty file is stopped by the size limits before decoding, hence a different
             // message from the undecodable one below.
             write_file(p / "replacements" / (std::string(kName) + ".png"), "");
         },
         "Not installed - Replacement image exceeds installer limits."},
        {"undecodable image",
         [](const fs::path& p) {
             write_file(p / "replacements" / (std::string(kName) + ".png"), "not an image");
         },
         "Not installed - Invalid image " + std::string(kName) +
             ".png: texture image must be PNG, JPEG, or WebP"},
        {"same name twice",
         [](const fs::path& p) {
             // Differs from the first image only in the case of the hash digits and in the
             // extension. It is a valid 512 x 128 image, so nothing but the shared key can cause
             // the refusal.
             write_bytes(p / "replacements" /
                             "texupload-P4-00000000000000ab-00000000000000cd-64x64-0-0-256x64-P0-"
                             "15.WEBP",
                         webp_image(512, 128));
         },
         "Not installed - Ambiguous replacement names."},
        {"unsupported option",
         [](const fs::path& p) { write_file(p / "config.yaml", "Version: 1\n"); },
         "Not installed - unsupported config.yaml option: Version"},
        {"oversized config",
         [](const fs::path& p) { write_file(p / "config.yaml", std::string(1048577, '\n')); },
         "Not installed - config.yaml exceeds 1 MiB"},
        {"aliased",
         [](const fs::path& p) {
             // The alias is valid and gives a second entry for the same file: two entries against
             // one image, which the installer does not accept.
             write_file(p / "config.yaml",
                        "Aliases:\n    texupload-C16-0000000000000002-64x64-0-0-64x64: " +
                            std::string(kName) + ".png\n");
         },
         "Not installed - Incomplete or aliased pack: replacement/image counts differ."},
        {"linked image",
         [](const fs::path& p) {
             // The link leads to a good image in the same folder and is refused all the same,
             // because it is a link.
             fs::create_symlink(p / "replacements" / (std::string(kName) + ".png"),
                                p / "replacements" / "link.png");
         },
         "Not installed - Linked replacement files are not supported."},
        {"only a readme",
         [](const fs::path& p) {
             // The replacements folder still exists but holds no image, which is reported as no
             // pack at all and not as a broken one.
             fs::remove(p / "replacements" / (std::string(kName) + ".png"));
             write_file(p / "replacements" / "readme.txt", "x");
         },
         "No texture pack installed"},
    };
    for (const auto& c : cases) {
        // A new folder for every case keeps the damage of one from reaching the next.
        TempDir dir("validate");
        const fs::path pack = make_pack(dir.path());
        c.spoil(pack);
        const Verdict v = validate(pack);
        EXPECT_EQ(v.result, 0) << c.name;
        EXPECT_EQ(v.message, c.message) << c.name;
        // The folder was found in most cases, yet no path may be handed out for a pack that
        // failed.
        EXPECT_EQ(v.resolved, "") << c.name;
    }
}

TEST(TexPackValidate, TheSearchBelowThePickedFolder) {
    TempDir dir("validate");
    // Both folders match the target, so the validator asks the user to choose and does not take
    // the first one.
    make_pack(dir / "a");
    make_pack(dir / "b");
    EXPECT_EQ(validate(dir.path()).message,
              "Not installed - Several compatible packs found; select the desired pack folder.");

    TempDir deep("validate");
    // With the pack's own folder this is five levels below the picked one, a level too far. The
    // next case has four and is found.
    make_pack(deep / "1" / "2" / "3" / "4");
    EXPECT_EQ(validate(deep.path()).result, 0);
    TempDir shallow("validate");
    make_pack(shallow / "1" / "2" / "3");
    EXPECT_EQ(validate(shallow.path()).result, 1);

    TempDir crowded("validate");
    // Plain files count towards the scan limit too, and 4,097 of them exceed it. The message has
    // to differ from a missing pack, because the search did not finish.
    for (int i = 0; i < 4097; ++i)
        write_file(crowded / ("f" + std::to_string(i)), "");
    EXPECT_EQ(validate(crowded.path()).message,
              "Not installed - Folder scan limit reached; select the pack folder itself.");
}

TEST(TexPackValidate, FolderAndBufferEdges) {
    TempDir dir("validate");
    EXPECT_EQ(validate(dir / "missing").message,
              "No texture pack installed - selected folder is missing.");
    char message[64] = {};
    // A null folder is treated like an empty one, and a null resolved buffer is accepted together
    // with size 0.
    EXPECT_EQ(
        gpu_hd_textures_validate_install(nullptr, kTarget, nullptr, 0, message, sizeof message), 0);
    EXPECT_STREQ(message, "No texture pack installed");
    EXPECT_EQ(gpu_hd_textures_validate_install("", kTarget, nullptr, 0, message, sizeof message),
              0);
    EXPECT_STREQ(message, "No texture pack installed");

    const fs::path pack = make_pack(dir.path());
    // The path does not fit into 10 bytes. The result is a refusal with an empty string, not a
    // shortened path that could name another folder.
    const Verdict tight = validate(pack, kTarget, 10);
    EXPECT_EQ(tight.result, 0);
    EXPECT_EQ(tight.message, "Not installed - Selected path is too long.");
    EXPECT_EQ(tight.resolved, "");
    // The smallest size that works: the length of the path plus one byte for the terminator.
    const Verdict exact = validate(pack, kTarget, pack.string().size() + 1);
    EXPECT_EQ(exact.result, 1);
    EXPECT_EQ(exact.resolved, pack.string());
    // A short message buffer is cut, not overrun.
    char small[12] = {};
    EXPECT_EQ(gpu_hd_textures_validate_install(pack.string().c_str(), kTarget, nullptr, 0, small,
                                               sizeof small),
              0);
    // Twelve bytes hold 11 characters and the terminator. The pack itself is valid; with a
    // resolved size of 0 there is no room for its path, which is why the text starts with "Not
    // installed".
    EXPECT_STREQ(small, "Not install");
}

} // namespace
