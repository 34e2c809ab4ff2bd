// texpack-probe COMMAND ...: drives the content library's texture-pack operations for people and
// scripts (install verdicts, the image gate, names, hashes, pack creation).
#include "content/gpu_hd_textures_validate.h"
#include "content/texpack_name.h"
#include "content/texpack_pack.h"
#include "content/texture_image.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t kDefaultResolvedBytes = 4096;
constexpr size_t kMessageBytes = 1024;
constexpr size_t kErrorBytes = 1024;
constexpr uint64_t kDefaultImageBudget = 67108864;

int usage() {
    std::fprintf(stderr, "usage: texpack-probe validate FOLDER TARGET [--resolved-size N]\n"
                         "       texpack-probe image FILE [BUDGET] [--decode]\n"
                         "       texpack-probe name NAME...\n"
                         "       texpack-probe hash-rect X Y W H\n"
                         "       texpack-probe hash-words N\n"
                         "       texpack-probe open ROOT\n");
    return 2;
}

bool parse_u64(const char* text, uint64_t& out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    out = std::strtoull(text, &end, 10);
    return *end == '\0' && text[0] != '-';
}

int cmd_validate(int argc, char** argv) {
    if (argc != 4 && argc != 6) return usage();
    uint64_t resolved_size = kDefaultResolvedBytes;
    if (argc == 6 &&
        (std::strcmp(argv[4], "--resolved-size") != 0 || !parse_u64(argv[5], resolved_size)))
        return usage();
    std::vector<char> resolved(resolved_size + 1, '\0');
    char message[kMessageBytes] = {};
    const int result = gpu_hd_textures_validate_install(argv[2], argv[3], resolved.data(),
                                                        resolved_size, message, sizeof message);
    std::printf("result=%d\nmessage=%s\nresolved=%s\n", result, message, resolved.data());
    return 0;
}

int cmd_image(int argc, char** argv) {
    if (argc < 3 || argc > 5) return usage();
    uint64_t budget = kDefaultImageBudget;
    bool decode = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--decode") == 0)
            decode = true;
        else if (!parse_u64(argv[i], budget))
            return usage();
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "texpack-probe: cannot read %s\n", argv[2]);
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    TextureImageProbe probe;
    std::string error;
    if (texture_image_probe(bytes.data(), bytes.size(), budget, &probe, &error))
        std::printf("probe ok %ux%u format=%u\n", probe.width, probe.height, probe.format);
    else
        std::printf("probe error: %s\n", error.c_str());
    if (decode) {
        DecodedTextureImage image;
        if (texture_image_decode(bytes.data(), bytes.size(), budget, &image, &error))
            std::printf("decode ok %ux%u bytes=%zu\n", image.width, image.height,
                        image.pixels.size());
        else
            std::printf("decode error: %s\n", error.c_str());
    }
    return 0;
}

int cmd_name(int argc, char** argv) {
    if (argc < 3) return usage();
    for (int i = 2; i < argc; ++i) {
        TexPackKey key;
        char name[kTexPackNameBytes] = {};
        if (texpack_parse_name(argv[i], &key) != 0 &&
            texpack_format_name(&key, name, sizeof name) != 0)
            std::printf("%s\n", name);
        else
            std::printf("invalid\n");
    }
    return 0;
}

int cmd_hash(int argc, char** argv) {
    const std::vector<uint16_t> vram(kTexPackVramWords, 0);
    uint64_t hash = 0;
    if (std::strcmp(argv[1], "hash-words") == 0) {
        uint64_t count = 0;
        if (argc != 3 || !parse_u64(argv[2], count)) return usage();
        hash = texpack_hash_words_le(vram.data(), static_cast<size_t>(count));
    } else {
        uint64_t v[4] = {};
        if (argc != 6) return usage();
        for (int i = 0; i < 4; ++i)
            if (!parse_u64(argv[2 + i], v[i]) || v[i] > UINT16_MAX) return usage();
        hash = texpack_hash_rect(vram.data(), vram.size(), static_cast<uint16_t>(v[0]),
                                 static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2]),
                                 static_cast<uint16_t>(v[3]));
    }
    std::printf("%016" PRIX64 "\n", hash);
    return 0;
}

void print_config(const TexPackConfig& c) {
    const struct {
        const char* name;
        unsigned value;
    } fields[] = {
        {"MaxVRAMWriteSplits", c.MaxVRAMWriteSplits},
        {"MaxVRAMWriteCoalesceWidth", c.MaxVRAMWriteCoalesceWidth},
        {"MaxVRAMWriteCoalesceHeight", c.MaxVRAMWriteCoalesceHeight},
        {"DumpTextureWidthThreshold", c.DumpTextureWidthThreshold},
        {"DumpTextureHeightThreshold", c.DumpTextureHeightThreshold},
        {"DumpVRAMWriteWidthThreshold", c.DumpVRAMWriteWidthThreshold},
        {"DumpVRAMWriteHeightThreshold", c.DumpVRAMWriteHeightThreshold},
        {"DumpTexturePages", c.DumpTexturePages},
        {"DumpFullTexturePages", c.DumpFullTexturePages},
        {"DumpTextureForceAlphaChannel", c.DumpTextureForceAlphaChannel},
        {"DumpVRAMWriteForceAlphaChannel", c.DumpVRAMWriteForceAlphaChannel},
        {"DumpC16Textures", c.DumpC16Textures},
        {"ReducePaletteRange", c.ReducePaletteRange},
        {"ConvertCopiesToWrites", c.ConvertCopiesToWrites},
        {"ReplacementScaleLinearFilter", c.ReplacementScaleLinearFilter},
    };
    for (const auto& f : fields)
        std::printf("%s=%u\n", f.name, f.value);
}

int cmd_open(int argc, char** argv) {
    if (argc != 3) return usage();
    TexPack* pack = nullptr;
    char error[kErrorBytes] = {};
    if (texpack_create(argv[2], &pack, error, sizeof error) == 0) {
        std::printf("error: %s\n", error);
        return 1;
    }
    TexPackInfo info;
    texpack_get_info(pack, &info);
    TexPackConfig config;
    texpack_get_config(pack, &config);
    std::printf("root=%s\n", info.root);
    std::printf("replacements=%" PRIu64 " ambiguous=%" PRIu64 " ignored=%" PRIu64 "\n",
                info.replacement_count, info.ambiguous_count, info.ignored_count);
    std::printf("diagnostic=%s\n", info.diagnostic);
    print_config(config);
    TexPackBudgets budgets;
    texpack_get_budgets(pack, &budgets);
    std::printf("rect_hash_capacity=%" PRIu64 " snapshot_budget=%" PRIu64 " decode_budget=%" PRIu64
                "\n",
                budgets.rect_hash_capacity, budgets.snapshot_budget, budgets.decode_budget);
    texpack_destroy(pack);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "validate") return cmd_validate(argc, argv);
    if (command == "image") return cmd_image(argc, argv);
    if (command == "name") return cmd_name(argc, argv);
    if (command == "hash-words" || command == "hash-rect") return cmd_hash(argc, argv);
    if (command == "open") return cmd_open(argc, argv);
    return usage();
}
