/*
 * Holds the constant data behind the Enhancements page and the lookups that compare it with a mod
 * provider. Rows describe the known cards, profiles list wanted feature states and option values,
 * and both name features by the same package and feature ids. mr_current_profile tries the
 * profiles in array order through mr_profile_matches, which asks the provider for each entry's
 * feature and option by way of mr_find_feature and mr_find_option. No answer is cached and nothing
 * is written back, so every question reads the provider's state afresh.
 */
#include "screens/launcher_enhancement_table.h"

#include "screens/launcher_mod_slots.h"

#include <cstring>
#include <string>

namespace rui {

namespace {

// Package ids shared by the rows and the profiles, spelled once so that the two tables cannot
// drift apart. They are compared byte for byte with the ids the provider reports, so one changed
// letter makes the feature count as absent.
constexpr const char* kWidescreen = "marrowline.enhancement.widescreen";
constexpr const char* kWideEdges = "marrowline.enhancement.wide-edges";
constexpr const char* kWideSky = "marrowline.enhancement.wide-sky";
constexpr const char* kHqTextures = "marrowline.enhancement.hq-textures";
constexpr const char* kDrawDistance = "marrowline.enhancement.draw-distance";
constexpr const char* kFps60 = "marrowline.enhancement.fps60";
constexpr const char* kSmoothMotion = "marrowline.enhancement.smooth-motion";
constexpr const char* kResolution = "psx.enhancement.internal-resolution";
constexpr const char* kPgxp = "psx.enhancement.pgxp";
constexpr const char* kAudio = "psx.enhancement.enhanced-audio";
constexpr const char* kFiltering = "psx.enhancement.image-filtering";

// Option values are compared as the provider's text, cut as the widgets cut it.
constexpr size_t kValueCompareBytes = 127;

// Portuguese option labels of the table's features.
struct MrOptText {
    // The key is the feature id plus the option id. The package is not part of it, so two packages
    // that share both ids get the same text.
    const char* feature_id;
    const char* option_id;
    const char* label_pt;
    const char* description_pt;
};

// Each pair of ids occurs once, because the lookup stops at the first hit. An option without a
// line here makes mr_option_text_pt return false.
constexpr MrOptText kMrOptText[] = {
    {"widescreen", "aspect", "Formato", nullptr},
    {"internal-resolution", "resolution", "Resolução", nullptr},
    {"draw-distance", "distance", "Distância", nullptr},
    {"pgxp", "geometry", "Correção da geometria", nullptr},
    {"pgxp", "perspective", "Texturas em perspectiva", nullptr},
    {"pgxp", "cpu_mode", "Propagar pela CPU", nullptr},
    {"pgxp", "culling", "Descarte preciso", nullptr},
    {"smooth-motion", "rate", "Taxa de saída", nullptr},
    {"smooth-motion", "blend", "Mistura", nullptr},
    {"smooth-motion", "source", "Origem dos quadros", nullptr},
    {"image-filtering", "smoothing", "Suavização", nullptr},
    {"image-filtering", "texture_filtering", "Filtro de texturas", nullptr},
    {"image-filtering", "fmv_filtering", "Filtro dos vídeos", nullptr},
    {"image-filtering", "dithering", "Pontilhado (dithering)", nullptr},
    {"rewind", "buffer", "Memória de rewind", nullptr},
    {"rewind", "interval", "Intervalo", nullptr},
};

// An entry that only fixes whether the feature is on or off. With a null option id both matching
// and applying stop after the state, so the value field is never read.
#define MR_ENTRY(pkg, feature, state)                                                              \
    MrProfileEntry {                                                                               \
        pkg, feature, state, nullptr, ""                                                           \
    }
// An entry that wants the feature on and one option at a given value. A feature with several
// wanted options takes one entry for each, as pgxp does with three.
#define MR_OPTION(pkg, feature, option, value)                                                     \
    MrProfileEntry {                                                                               \
        pkg, feature, 1, option, value                                                             \
    }

// Covers the same eleven features as the other two profiles, so a feature that another profile
// switched on does not stay on after this one is applied. Draw distance is the exception to the
// zeros: it has to be on with the value "original", and a provider that reports it as off does not
// match this profile.
constexpr MrProfileEntry kProfileOriginal[] = {
    MR_ENTRY(kWidescreen, "widescreen", 0),
    MR_ENTRY(kWideEdges, "wide-edges", 0),
    MR_ENTRY(kWideSky, "wide-sky", 0),
    MR_ENTRY(kHqTextures, "hq-textures", 0),
    MR_OPTION(kDrawDistance, "draw-distance", "distance", "original"),
    MR_ENTRY(kFps60, "fps60", 0),
    MR_ENTRY(kSmoothMotion, "smooth-motion", 0),
    MR_ENTRY(kResolution, "internal-resolution", 0),
    MR_ENTRY(kPgxp, "pgxp", 0),
    MR_ENTRY(kAudio, "enhanced-audio", 0),
    MR_ENTRY(kFiltering, "image-filtering", 0),
};

// Differs from the maximum profile in draw distance, smooth motion, resolution and audio. With all
// features present, changing just one of these four from here matches neither profile and counts
// as custom.
constexpr MrProfileEntry kProfileRecommended[] = {
    MR_OPTION(kWidescreen, "widescreen", "aspect", "16:9"),
    MR_ENTRY(kWideEdges, "wide-edges", 1),
    MR_ENTRY(kWideSky, "wide-sky", 1),
    MR_ENTRY(kHqTextures, "hq-textures", 1),
    MR_OPTION(kDrawDistance, "draw-distance", "distance", "1.25"),
    MR_ENTRY(kFps60, "fps60", 1),
    MR_ENTRY(kSmoothMotion, "smooth-motion", 0),
    MR_OPTION(kResolution, "internal-resolution", "resolution", "5x"),
    MR_OPTION(kFiltering, "image-filtering", "dithering", "off"),
    MR_OPTION(kPgxp, "pgxp", "geometry", "true"),
    MR_OPTION(kPgxp, "pgxp", "perspective", "true"),
    MR_OPTION(kPgxp, "pgxp", "cpu_mode", "true"),
    MR_ENTRY(kAudio, "enhanced-audio", 0),
};

// Pins only the blend option of smooth motion and only the dithering option of image filtering.
// Their other options may hold any value and the profile still matches.
constexpr MrProfileEntry kProfileMaximum[] = {
    MR_OPTION(kWidescreen, "widescreen", "aspect", "16:9"),
    MR_ENTRY(kWideEdges, "wide-edges", 1),
    MR_ENTRY(kWideSky, "wide-sky", 1),
    MR_ENTRY(kHqTextures, "hq-textures", 1),
    MR_OPTION(kDrawDistance, "draw-distance", "distance", "3.0"),
    MR_ENTRY(kFps60, "fps60", 1),
    MR_OPTION(kSmoothMotion, "smooth-motion", "blend", "adaptive"),
    MR_OPTION(kResolution, "internal-resolution", "resolution", "8x"),
    MR_OPTION(kFiltering, "image-filtering", "dithering", "off"),
    MR_OPTION(kPgxp, "pgxp", "geometry", "true"),
    MR_OPTION(kPgxp, "pgxp", "perspective", "true"),
    MR_OPTION(kPgxp, "pgxp", "cpu_mode", "true"),
    MR_ENTRY(kAudio, "enhanced-audio", 1),
};

#undef MR_ENTRY
#undef MR_OPTION

// Takes the array by reference, so the length comes from its type and a plain pointer does not
// compile. It keeps entry_count right when entries are added or removed.
template <size_t N> constexpr int32_t count_of(const MrProfileEntry (&)[N]) {
    return static_cast<int32_t>(N);
}

// Null on either side is never equal, not even to another null. The companion lookup relies on
// this, since rows without companions hold null ids.
bool same(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

} // namespace

// The order matters: the page uses a row's index as the sort key of its card, so moving a row
// moves its card within its group. Only the widescreen row has companions, and those two features
// appear in the profiles but have no row of their own. The rows from post-processing to the debug
// server are in no profile, so changing them does not turn the current profile into custom.
const MrRow kMrRows[kMrRowCount] = {
    {kWidescreen, "widescreen", kMrPicture, "Widescreen", "Tela ampla (widescreen)",
     "Widens the game view for 16:9 and 21:9 screens, with the edge and sky fixes. Videos and "
     "menus stay 4:3.",
     "Amplia a visão do jogo para telas 16:9 e 21:9, com as correções das bordas e do céu. "
     "Vídeos e menus continuam em 4:3.",
     0, "aspect", kWideEdges, "wide-edges", kWideSky, "wide-sky"},
    {kResolution, "internal-resolution", kMrPicture, "Internal resolution", "Resolução interna",
     "Draws the 3D picture at a higher resolution for a sharper image. Higher costs more graphics "
     "memory.",
     "Desenha a imagem 3D em resolução maior para um resultado mais nítido. Quanto maior, mais "
     "memória de vídeo.",
     0, "resolution", nullptr, nullptr, nullptr, nullptr},
    {kHqTextures, "hq-textures", kMrPicture, "Always high-detail textures",
     "Texturas sempre em alta definição",
     "Keeps the detailed building textures at any distance instead of switching to the simple "
     "ones.",
     "Mantém as texturas detalhadas dos prédios a qualquer distância, sem trocar pelas simples.", 0,
     nullptr, nullptr, nullptr, nullptr, nullptr},
    {kDrawDistance, "draw-distance", kMrPicture, "Draw distance", "Distância de desenho",
     "How far the streets, buildings and cars are drawn. Farther means more work for the CPU.",
     "Até onde ruas, prédios e carros são desenhados. Mais longe exige mais da CPU.", 0, "distance",
     nullptr, nullptr, nullptr, nullptr},
    {kPgxp, "pgxp", kMrPicture, "PGXP precision", "Precisão PGXP",
     "Steadier polygons and undistorted textures. Fixes the wobbling of walls and streets while "
     "you move.",
     "Polígonos firmes e texturas sem distorção. Corrige o tremor de paredes e ruas enquanto "
     "você se move.",
     1, nullptr, nullptr, nullptr, nullptr, nullptr},
    {kFps60, "fps60", kMrMotion, "60 FPS", "60 FPS",
     "Runs the levels at up to 60 frames per second instead of the original 30. Game speed does "
     "not change.",
     "Roda as fases a até 60 quadros por segundo em vez dos 30 originais. A velocidade do jogo "
     "não muda.",
     0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {kSmoothMotion, "smooth-motion", kMrMotion, "Smooth motion", "Movimento suave",
     "Blends the game's frames to your monitor's refresh rate. Can leave a faint double image on "
     "fast objects.",
     "Mistura os quadros do jogo na taxa de atualização do monitor. Pode deixar uma leve imagem "
     "dupla em objetos rápidos.",
     1, nullptr, nullptr, nullptr, nullptr, nullptr},
    {kAudio, "enhanced-audio", kMrAudio, "Enhanced audio", "Áudio aprimorado",
     "Higher quality sound processing for music and effects.",
     "Processamento de som de maior qualidade para músicas e efeitos.", 0, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {kFiltering, "image-filtering", kMrFilters, "Image filtering", "Filtro de imagem",
     "Smoothing of textures, videos and dithering patterns.",
     "Suavização de texturas, vídeos e padrões de pontilhado.", 1, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {"psx.enhancement.post-processing", "post-processing", kMrFilters, "Post-processing",
     "Pós-processamento", "Anti-aliasing, bloom and shaders applied on top of the picture.",
     "Antisserrilhado, brilho e shaders aplicados sobre a imagem.", 1, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {"psx.enhancement.crt-filter", "crt-filter", kMrFilters, "CRT filter",
     "Filtro de TV de tubo (CRT)", "Imitates an old CRT television, with scanlines.", nullptr, 1,
     nullptr, nullptr, nullptr, nullptr, nullptr},
    {"psx.presentation.bezel", "bezel", kMrFilters, "Bezel artwork", "Moldura decorativa",
     "Draws artwork around the picture.", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"psx.feature.rewind", "rewind", kMrExtras, "Rewind", "Voltar o tempo (rewind)",
     "Hold a key in the game to go back a few seconds.", nullptr, 1, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {"psx.enhancement.hd-textures", "hd-textures", kMrAdvanced, "HD texture packs",
     "Pacotes de texturas HD", "Replaces textures with packs you installed yourself.",
     "Substitui texturas por pacotes que você mesmo instalou.", 0, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {"psx.enhancement.8mb-ram", "8mb-ram", kMrAdvanced, "8 MB main memory",
     "8 MB de memória principal", "Doubles the console's memory. Only for modding.", nullptr, 0,
     nullptr, nullptr, nullptr, nullptr, nullptr},
    {"psx.integration.debug-server", "debug-server", kMrAdvanced, "Debug server",
     "Servidor de depuração",
     "Opens a local network port for developer tools. Leave it off when playing.", nullptr, 0,
     nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The index is the profile's identity: it sets the place of its card, selects what a click applies
// and decides which profile wins when several match.
const MrProfile kMrProfiles[kMrProfileCount] = {
    {"Original", "Original", "As the PlayStation ran it", "Como rodava no PlayStation",
     kProfileOriginal, count_of(kProfileOriginal)},
    {"Recommended", "Recomendado", "Widescreen, 60 FPS, sharp picture",
     "Widescreen, 60 FPS, imagem nítida", kProfileRecommended, count_of(kProfileRecommended)},
    {"Maximum", "Máximo", "Everything up; needs a fast PC", "Tudo no alto; exige um PC rápido",
     kProfileMaximum, count_of(kProfileMaximum)},
};

// Indexed by MrGroup, so both title arrays must follow the order of that enum. A group added there
// without a title here still compiles and leaves a null pointer at the end.
const char* const kMrGroupTitleEn[kMrGroupCount] = {
    "PICTURE", "MOTION", "AUDIO", "FILTERS AND EFFECTS", "EXTRAS", "ADVANCED", "OTHER"};
const char* const kMrGroupTitlePt[kMrGroupCount] = {
    "IMAGEM", "MOVIMENTO", "ÁUDIO", "FILTROS E EFEITOS", "EXTRAS", "AVANÇADO", "OUTROS"};

// Both ids must match. The result points into the constant table, so it stays valid for the whole
// run, and subtracting kMrRows from it gives the row's index.
const MrRow* mr_row_for(const char* package_id, const char* feature_id) {
    for (const MrRow& row : kMrRows)
        if (same(row.package_id, package_id) && same(row.feature_id, feature_id)) return &row;
    return nullptr;
}

// Scans both companion pairs of every row. For example, the wide-sky package with the feature
// "wide-sky" is found in the second pair of the widescreen row.
bool mr_is_companion(const char* package_id, const char* feature_id) {
    for (const MrRow& row : kMrRows) {
        if (same(row.companion1_package, package_id) && same(row.companion1_feature, feature_id))
            return true;
        if (same(row.companion2_package, package_id) && same(row.companion2_feature, feature_id))
            return true;
    }
    return false;
}

// Writes the two outputs only on a hit, so on false the caller's own values stay as they were.
// Both pointers must be valid.
bool mr_option_text_pt(const char* feature_id, const char* option_id, const char** label,
                       const char** description) {
    for (const MrOptText& t : kMrOptText) {
        if (!same(t.feature_id, feature_id) || !same(t.option_id, option_id)) continue;
        *label = t.label_pt;
        *description = t.description_pt;
        return true;
    }
    return false;
}

// Asks the provider for its features one index at a time and compares both ids. The contents of
// out mean something only when the result is true, because each try overwrites them, including
// those that end in no match.
bool mr_find_feature(const RecompLauncherCModProvider* p, const char* package_id,
                     const char* feature_id, RecompLauncherCModFeature* out) {
    // A provider without these two slots counts as having no features.
    if (!p || !p->feature_count || !p->feature_get) return false;
    const int count = mod_slot<LauncherModFeatureCountFn>(p->feature_count)(p->context);
    const auto get = mod_slot<LauncherModFeatureGetFn>(p->feature_get);
    for (int i = 0; i < count; ++i) {
        *out = RecompLauncherCModFeature{};
        // The struct was cleared just before, so nothing from the previous index shows through in
        // this one. A failing get skips its index and does not end the search.
        if (!get(p->context, i, out)) continue;
        if (same(out->id, feature_id) && same(out->package_id, package_id)) return true;
    }
    return false;
}

// The feature must be one the provider filled in, since its own ids and option count drive the
// search. As with features, out is meaningful only on true.
bool mr_find_option(const RecompLauncherCModProvider* p, const RecompLauncherCModFeature& feature,
                    const char* option_id, RecompLauncherCModOption* out) {
    if (!p || !p->feature_option_get || feature.option_count <= 0) return false;
    const auto get = mod_slot<LauncherModFeatureOptionGetFn>(p->feature_option_get);
    for (int i = 0; i < feature.option_count; ++i) {
        *out = RecompLauncherCModOption{};
        // The option id is read only after a successful get, thanks to the order of the two
        // conditions.
        if (get(p->context, feature.package_id, feature.id, i, out) && same(out->id, option_id))
            return true;
    }
    return false;
}

// Stops at the first entry that fails. The index must lie between 0 and kMrProfileCount - 1;
// kMrCustom is not a valid argument.
bool mr_profile_matches(const RecompLauncherCModProvider* p, int profile) {
    const MrProfile& pr = kMrProfiles[profile];
    for (int e = 0; e < pr.entry_count; ++e) {
        const MrProfileEntry& entry = pr.entries[e];
        RecompLauncherCModFeature feature;
        // A feature the provider does not have cannot fail the profile, so a game without HQ
        // textures can still match Recommended. It also means that a provider with none of the
        // listed features matches every profile.
        if (!mr_find_feature(p, entry.package_id, entry.feature_id, &feature)) continue;
        // Both sides are reduced to on or off first, so any nonzero enabled value equals a wanted
        // 1. A negative state skips this test.
        if (entry.state >= 0 && (feature.enabled != 0) != (entry.state != 0)) return false;
        // The option of a feature that is wanted off does not matter, so leftover values there do
        // not spoil the match.
        if (entry.state == 0 || !entry.option_id) continue;
        RecompLauncherCModOption option;
        // Stricter than for features: when the feature exists but lacks the wanted option, the
        // profile does not match.
        if (!mr_find_option(p, feature, entry.option_id, &option)) return false;
        // Compares text and not numbers, so "1.250" would not equal "1.25". With the resolution at
        // "8x", Recommended fails here because it wants "5x".
        if (std::string(option.value).substr(0, kValueCompareBytes) != entry.value) return false;
    }
    return true;
}

// The lowest index wins. If the provider lacks every feature that tells two profiles apart, the
// earlier one is reported.
int mr_current_profile(const RecompLauncherCModProvider* p) {
    for (int i = 0; i < kMrProfileCount; ++i)
        if (mr_profile_matches(p, i)) return i;
    // This value is negative and must not be used as an index into kMrProfiles.
    return kMrCustom;
}

} // namespace rui
