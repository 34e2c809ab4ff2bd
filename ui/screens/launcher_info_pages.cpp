/*
 * Draws the Help and Credits pages, the first from English and Portuguese text held here and the
 * second from the model. A help page is a row of boxes whose bodies draw a heading and then text,
 * bullets or links, and the language is chosen again at each draw, so a language change needs no
 * reset. Colours come from the shared g_th and not from the theme argument, so g_th has to be set
 * before either page is drawn.
 */
#include "launcher_info_pages.h"

#include "launcher/launcher_model.h"
#include "launcher/launcher_texts.h"
#include "launcher_draw.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"

#include <cstdio>
#include <iterator>

// The project's addresses are build settings; empty until the project has a public page.
#ifndef FENWARP_PROJECT_URL
#define FENWARP_PROJECT_URL ""
#endif
#ifndef FENWARP_ISSUES_URL
#define FENWARP_ISSUES_URL ""
#endif

namespace rui {
namespace {

constexpr const char* kVersion = "0.2.1";
constexpr float kBoxGap = 8.0f;
constexpr float kHeadingGap = 4.0f;
// "v0.2.1" needs 7 bytes with its terminator; snprintf would cut a version of more than 14
// characters after the "v".
constexpr size_t kVersionBytes = 16;

// Both texts are UTF-8, with accented letters written as byte escapes.
struct Pair {
    const char* en;
    const char* pt;
};

// Some literals are split right after an escape on purpose. A hex escape takes in every hex digit
// that follows, so \xA7 joined to "as" would be read as \xA7a and no longer be the intended byte.
constexpr Pair kStartSteps[] = {
    {"Pick your Marrowline (USA, SLUS-07719) disc image on the main page. It must show \"Disc "
     "verified\".",
     "Escolha a imagem do disco de Marrowline (USA, SLUS-07719) na p\xC3\xA1gina principal. Ela "
     "precisa mostrar \"Disc verified\"."},
    {"Open Enhancements and choose a profile (Original, Recommended or Maximum), then fine-tune "
     "anything you like.",
     "Abra Melhorias e escolha um perfil (Original, Recomendado ou M\xC3\xA1ximo); depois ajuste "
     "o que quiser."},
    {"Press PLAY. Changes to enhancements apply each time the game starts.",
     "Pressione JOGAR. As mudan\xC3\xA7"
     "as nas melhorias valem a cada in\xC3\xAD"
     "cio do jogo."},
    {"In the game, F10 opens the menu to change options without leaving.",
     "No jogo, F10 abre o menu para mudar op\xC3\xA7\xC3\xB5"
     "es sem sair."},
};

// The {program} mark is replaced when the bullets are drawn, so it has to stay spelled the same in
// both languages.
constexpr Pair kTroubleSteps[] = {
    {"\"Not available in this executable\": an old {program} is open. Use the newest release.",
     "\"Not available in this executable\": um {program} antigo est\xC3\xA1 aberto. Use a "
     "vers\xC3\xA3o mais recente."},
    {"Heavy scenes slow down: lower Draw distance, Internal resolution or turn Smooth motion off.",
     "Cenas pesadas ficam lentas: reduza a dist\xC3\xA2ncia de desenho ou a resolu\xC3\xA7\xC3"
     "\xA3o interna, ou desligue o movimento suave."},
    {"Picture glitches at the edges in widescreen: leave Widescreen on 16:9 and keep the profile "
     "switch on.",
     "Falhas de imagem nas bordas em tela larga: deixe Widescreen em 16:9 e mantenha a chave do "
     "perfil ligada."},
    {"Still stuck? Send the file startup log and your PC model to the project page.",
     "Ainda com problemas? Envie o arquivo startup log e o modelo do seu PC para a p\xC3\xA1gina "
     "do projeto."},
};

const char* pair(const Pair& p) {
    return launcher_i18n_pair(p.en, p.pt);
}

void heading(const char* en, const char* pt) {
    ui_text_colored(theme_color(g_th->link), launcher_i18n_pair(en, pt));
    gap(kHeadingGap);
}

void bullets(const Pair* steps, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        ImGui::Bullet();
        ImGui::SameLine();
        // The temporary string lives until the end of the statement, so its c_str stays valid for
        // the whole call.
        ui_text_wrapped(launcher_with_program_name(pair(steps[i])).c_str());
    }
}

void about_box() {
    heading("ABOUT", "SOBRE");
    ui_text("Marrowline Radavidevu");
    ImGui::SameLine();
    char version[kVersionBytes];
    std::snprintf(version, sizeof(version), "v%s", kVersion);
    ui_text_colored(theme_color(g_th->text_muted), version);
    // The muted colour is pushed around the paragraph because the wrapped text call takes no
    // colour of its own; the pop below must match it.
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(g_th->text_muted));
    ui_text_wrapped(launcher_i18n_pair(
        "A native PC port of Marrowline (PlayStation, 1997) made by recompiling the game with "
        "Fenwarp. No game data is included: you bring your own disc.",
        "Uma vers\xC3\xA3o nativa para PC de Marrowline (PlayStation, 1997), feita recompilando o "
        "jogo com o Fenwarp. Nenhum dado do jogo est\xC3\xA1 inclu\xC3\xAD"
        "do: voc\xC3\xAA traz "
        "o seu disco."));
    ImGui::PopStyleColor();
    gap(kHeadingGap);
    ui_link(launcher_i18n_pair("Project page and releases",
                               "P\xC3\xA1gina do projeto e vers\xC3\xB5"
                               "es"),
            FENWARP_PROJECT_URL);
    ui_link(launcher_i18n_pair("Report a problem", "Relatar um problema"), FENWARP_ISSUES_URL);
}

// A full-width bordered box fitted to its content, then the gap below it.
template <typename Body> void help_box(const char* id, Body body) {
    // The end call stands outside the condition, since ImGui's child windows need their end even
    // when the begin reports nothing to draw.
    if (fit_child_begin(id, 0.0f, ImGuiWindowFlags_None, true)) body();
    fit_child_end();
    gap(kBoxGap);
}

} // namespace

} // namespace rui

// Each box needs its own id, because ImGui keeps a child window's state under that name.
void draw_help(LauncherModel*, const LauncherTheme*) {
    using namespace rui;
    help_box("mr_help_about", about_box);
    help_box("mr_help_start", [] {
        heading("GETTING STARTED", "COMO COME\xC3\x87"
                                   "AR");
        bullets(kStartSteps, std::size(kStartSteps));
    });
    help_box("mr_help_trouble", [] {
        heading("IF SOMETHING GOES WRONG", "SE ALGO DER ERRADO");
        bullets(kTroubleSteps, std::size(kTroubleSteps));
    });
}

void draw_credits(LauncherModel* model, const LauncherTheme*) {
    using namespace rui;
    if (fit_child_begin("credits_page", 0.0f, ImGuiWindowFlags_None, true)) {
        eyebrow_tracked(launcher_i18n_text("CREDITS"));
        const char* text = model->credits_text;
        // A null and an empty text both give the fallback sentence, which is shown in English
        // whatever the language.
        ui_text_wrapped(text && text[0] ? text : "Credits have not been supplied for this title.");
    }
    fit_child_end();
}
