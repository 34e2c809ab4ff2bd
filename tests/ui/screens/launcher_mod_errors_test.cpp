// The status line's explanations of mod failures, and the resource prompts over a fake provider
// with pickers that answer from a script.
#include "fake_mods.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_texts.h"
#include "screens/launcher_mod_errors.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace {

using screens_test::FakeMods;
using screens_test::resource;

// The id cut from the failure text goes between head and tail. When the text carries no id, the
// two quotes simply meet, as the second row of ExplanationsByFailureText expects.
const std::string kEnhancementHead = "The enhancement \"";
const std::string kEnhancementTail =
    "\" is not part of this game executable. This happens when an old marrowline is opened next "
    "to newer files. Download the latest release and open the new executable.";
const std::string kDisc = "The disc image was not accepted. Use your own Marrowline (USA, "
                          "SLUS-07719) image in .cue/.bin or .chd format.";
const std::string kBios = "The BIOS could not be used. Press \"Use OpenBIOS\" on the Settings page "
                          "or pick your own BIOS file.";
const std::string kDetail = "\nTechnical detail: ";

// One picker call as the fake pickers saw it.
struct PickerCall {
    bool folder;
    std::string title;
    std::vector<std::string> filters;
    // Empty means the picker got a null description, which is kept apart from an empty string.
    // Folder calls have neither filters nor a description, so fake_folder leaves both empty.
    std::optional<std::string> description;
};

// The fake pickers are free functions with no state of their own, so their record and their script
// live in globals. SetUp clears both, or one test's leftovers would answer the next.
std::vector<PickerCall> g_calls;
std::deque<std::optional<std::string>> g_answers; // null: cancel; runs out: cancel

// Uses up one scripted answer and calls on_pick before the picker returns, so a test can check the
// outcome right after the prompt. The pointer handed over belongs to a local string and is valid
// only during the callback; a receiver that needs the path later must copy it.
void answer(const std::function<void(const char*)>& on_pick) {
    std::optional<std::string> path;
    if (!g_answers.empty()) {
        // Copied out before the pop, which destroys the front element.
        path = g_answers.front();
        g_answers.pop_front();
    }
    on_pick(path ? path->c_str() : nullptr);
}

void fake_file(LauncherModel*, const char* title, std::vector<std::string> filters,
               const char* description, std::function<void(const char*)> on_pick) {
    // A std::string must not be built from a null pointer, so a null description is turned into
    // nullopt first.
    g_calls.push_back({false, title, std::move(filters),
                       description ? std::optional<std::string>(description) : std::nullopt});
    answer(on_pick);
}

void fake_folder(LauncherModel*, const char* title, std::function<void(const char*)> on_pick) {
    g_calls.push_back({true, title, {}, std::nullopt});
    answer(on_pick);
}

class ModErrors : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        g_answers.clear();
        table = fake.table();
        // The model holds a pointer to the fixture's table, not a copy. A test that nulls a slot
        // halfway through therefore changes what the model finds at its next call.
        model->mod_provider = &table;
        rui::mod_resource_set_pickers(fake_file, fake_folder);
    }
    void TearDown() override {
        // Pickers and language are set outside the model, so they would outlive this fixture.
        // Without the reset, the fakes or the Portuguese texts could reach a later test.
        rui::mod_resource_set_pickers(nullptr, nullptr);
        launcher_i18n_set_language(nullptr);
    }
    std::string notice() const { return model->mod_notice; }
    // Sets the text the fake provider reports, lets the model turn it into a notice and returns a
    // copy of that notice. Each call replaces the previous notice, so table rows don't depend on
    // each other.
    std::string note(const std::string& error) {
        fake.error = error;
        mod_note_error(model.get());
        return notice();
    }

    // Members are destroyed in reverse order, so the model goes first, then the table it points
    // to, then the fake.
    FakeMods fake;
    RecompLauncherCModProvider table{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
};

// A recognised failure becomes its explanation, then the detail label, then the provider's whole
// text unchanged. An unrecognised one is shown as it came, and an empty one becomes the generic
// sentence. For the id, blanks after the colon are skipped: ":   a.b" gives "a.b".
TEST_F(ModErrors, ExplanationsByFailureText) {
    const std::string plugin = "trusted plugin is unavailable: psx.bezel";
    const struct {
        std::string error;
        std::string expected;
    } cases[] = {
        {plugin, kEnhancementHead + "psx.bezel" + kEnhancementTail + kDetail + plugin},
        {"trusted plugin is unavailable",
         kEnhancementHead + kEnhancementTail + kDetail + "trusted plugin is unavailable"},
        // The id follows the first colon after the phrase, not one before it.
        {"load: trusted plugin is unavailable:   a.b",
         kEnhancementHead + "a.b" + kEnhancementTail + kDetail +
             "load: trusted plugin is unavailable:   a.b"},
        {"a disc that was not found", kDisc + kDetail + "a disc that was not found"},
        {"BIOS image not valid", kBios + kDetail + "BIOS image not valid"},
        {"no bios here", kBios + kDetail + "no bios here"},
        // The disc rule is tried before the BIOS rule.
        {"BIOS disc not read", kDisc + kDetail + "BIOS disc not read"},
        // Case matters: neither "disc" nor "BIOS"/"bios" appear.
        {"Disc NOT found; Bios off", "Disc NOT found; Bios off"},
        {"disc swapped", "disc swapped"},
        {"", "The mod operation failed."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(note(c.error), c.expected) << c.error;
}

TEST_F(ModErrors, NoProviderOrNoErrorSlot) {
    // A provider that cannot report an error gives the same generic sentence as having no provider
    // at all.
    table.error = nullptr;
    mod_note_error(model.get());
    EXPECT_EQ(notice(), "The mod operation failed.");
    model->mod_provider = nullptr;
    // The first half already left the expected sentence in the notice. Overwriting it makes sure
    // the second check sees a fresh write.
    std::snprintf(model->mod_notice, sizeof(model->mod_notice), "old");
    mod_note_error(model.get());
    EXPECT_EQ(notice(), "The mod operation failed.");
}

TEST_F(ModErrors, PortugueseExplanations) {
    launcher_i18n_set_language("pt");
    // Only the explanation and the detail label are translated. The provider's text after the
    // label stays as it was, because the rules match on it and it is quoted whole.
    EXPECT_EQ(note("trusted plugin is unavailable: x.y"),
              "O aprimoramento \"x.y\" não faz parte deste executável. Isso acontece quando um "
              "marrowline antigo é aberto junto de arquivos novos. Baixe a versão mais recente e "
              "abra o executável novo.\nDetalhe técnico: trusted plugin is unavailable: x.y");
    EXPECT_EQ(note("disc not found"),
              "A imagem do disco não foi aceita. Use a sua própria imagem do Marrowline (USA, "
              "SLUS-07719) em .cue/.bin ou .chd.\nDetalhe técnico: disc not found");
    EXPECT_EQ(note("bad BIOS"),
              "Não foi possível usar a BIOS. Use o botão \"Usar OpenBIOS\" em Configurações ou "
              "escolha o seu arquivo de BIOS.\nDetalhe técnico: bad BIOS");
    // Texts without an explanation stay as the provider wrote them.
    EXPECT_EQ(note(""), "The mod operation failed.");
}

TEST_F(ModErrors, LongFailureIsCutToTheStatusLine) {
    // The raw text must be longer than the notice buffer. If the limit ever grew past 2000
    // characters, substr would return all of it and this test would no longer see a cut. The one
    // byte taken off is for the terminator.
    const std::string raw(2000, 'x');
    EXPECT_EQ(note(raw), raw.substr(0, kLauncherModNoticeBytes - 1));
}

TEST_F(ModErrors, PromptAsksForEachMissingRequiredResourceInTurn) {
    // r2 already has a path and r4 is not required, so only r1 and r3 lead to a picker.
    fake.resources = {resource("r1", "First", true), resource("r2", "Second", true, "/have/2"),
                      resource("r3", "Third", true), resource("r4", "Optional", false)};
    // Answers are used up per picker call, not per resource, so the second one belongs to r3.
    g_answers = {"/pick/1", "/pick/3"};
    prompt_missing_mod_resources(model.get(), "pkg", "feat", 0);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].title, "First");
    EXPECT_EQ(g_calls[1].title, "Third");
    EXPECT_EQ(fake.log, (std::vector<std::string>{"path r1 /pick/1", "path r3 /pick/3"}));
    // Each stored path writes its own notice, so the last one is what remains.
    EXPECT_EQ(notice(), "Third verified. Changes apply on PLAY.");
}

TEST_F(ModErrors, PromptStopsWhenThePlayerCancels) {
    fake.resources = {resource("r1", "First", true), resource("r2", "Second", true)};
    g_answers = {std::nullopt};
    prompt_missing_mod_resources(model.get(), "pkg", "feat", 0);
    // r2 is still missing, but the cancel ends the chain. Had it gone on, the empty script would
    // have cancelled r2 too and the notice would name Second instead of First.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_TRUE(fake.log.empty());
    EXPECT_EQ(notice(), "First not selected. Select it under Files before PLAY.");
}

TEST_F(ModErrors, PromptStopsWhenTheProviderRefusesThePath) {
    fake.resources = {resource("r1", "First", true), resource("r2", "Second", true)};
    fake.refuse_paths = true;
    // The refusal goes through the same explanation rules as other failures: this text contains
    // "BIOS" and so gets the BIOS sentence.
    fake.error = "file is not a BIOS";
    g_answers = {"/pick/1"};
    prompt_missing_mod_resources(model.get(), "pkg", "feat", 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(notice(), kBios + kDetail + "file is not a BIOS");
}

TEST_F(ModErrors, PromptSkipsWhatNeedsNoPick) {
    fake.resources = {resource("r1", "First", true), resource("r2", "Second", true)};
    // Fetching the resource at index 0 fails. That skips r1 without ending the chain, so the only
    // picker opens for r2.
    fake.fail_fetch_at = 0;
    g_answers = {"/pick/2"};
    prompt_missing_mod_resources(model.get(), "pkg", "feat", 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].title, "Second");
    g_calls.clear();
    // The last argument is the index to start from. With two resources, 2 and anything above it
    // leave nothing to ask for.
    prompt_missing_mod_resources(model.get(), "pkg", "feat", 2); // at the count
    prompt_missing_mod_resources(model.get(), "pkg", "feat", 5); // past it
    table.feature_resource_set_path = nullptr;
    // The first prompt picked a path for r2. Emptying it makes r2 missing again, so the removed
    // slot alone is what keeps the picker closed.
    fake.resources[1].path[0] = '\0';
    prompt_missing_mod_resources(model.get(), "pkg", "feat", 0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ModErrors, TheLaunchersOwnPickersAnswerCancelled) {
    rui::mod_resource_set_pickers(nullptr, nullptr);
    // The kind "folder" sends this through the folder picker. Its answer must read exactly like a
    // player's cancel.
    fake.resources = {resource("r1", "Soundtrack", true, "", "folder")};
    prompt_missing_mod_resources(model.get(), "pkg", "feat", 0);
    EXPECT_EQ(notice(), "Soundtrack not selected. Select it under Files before PLAY.");
}

TEST_F(ModErrors, KindChoosesFileOrFolderPicker) {
    // Only the exact lower-case words "folder" and "directory" choose the folder picker. Other
    // spellings, near matches and an empty kind fall back to the file picker.
    const struct {
        const char* kind;
        bool folder;
    } cases[] = {{"folder", true}, {"directory", true}, {"Folder", false},
                 {"file", false},  {"", false},         {"directories", false}};
    for (const auto& c : cases) {
        g_calls.clear();
        const RecompLauncherCModResource r = resource("r", "Pick", true, "", c.kind);
        EXPECT_EQ(rui::mod_resource_is_directory(r), c.folder) << c.kind;
        // No answers are scripted, so each pick ends as a cancel. That is enough here, since only
        // the choice of picker is checked.
        pick_mod_feature_resource(model.get(), "pkg", "feat", r, nullptr);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].folder, c.folder) << c.kind;
    }
}

TEST_F(ModErrors, PatternsBecomeFilters) {
    using Filters = std::vector<std::string>;
    // The pattern string is split at commas and empty pieces are dropped: "*.bin,,*.cue" gives two
    // filters, and "," gives none.
    const struct {
        const char* patterns;
        Filters filters;
    } cases[] = {
        {"*.bin,,*.cue", {"*.bin", "*.cue"}},
        {"", {}},
        {",", {}},
        {" *.a, *.b,", {" *.a", " *.b"}}, // pieces are kept as they stand
        {"*.iso", {"*.iso"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rui::mod_resource_filters(c.patterns), c.filters) << c.patterns;
    // A null pattern string counts as an empty one.
    EXPECT_TRUE(rui::mod_resource_filters(nullptr).empty());
}

TEST_F(ModErrors, FilePickerGetsTitleFiltersAndDescription) {
    pick_mod_feature_resource(model.get(), "pkg", "feat",
                              resource("r", "Music pack", true, "", "file", "*.zip,,*.7z", "Packs"),
                              nullptr);
    pick_mod_feature_resource(model.get(), "pkg", "feat", resource("r", "Other", true), nullptr);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].title, "Music pack");
    EXPECT_EQ(g_calls[0].filters, (std::vector<std::string>{"*.zip", "*.7z"}));
    EXPECT_EQ(g_calls[0].description, "Packs");
    EXPECT_TRUE(g_calls[1].filters.empty());
    // A resource without a description must reach the picker as null. An empty string would have
    // been recorded as a value and would fail here.
    EXPECT_EQ(g_calls[1].description, std::nullopt);
}

TEST_F(ModErrors, DoneReportsWhatHappened) {
    std::vector<std::pair<std::optional<std::string>, bool>> seen;
    const ModResourceDone done = [&](const char* path, bool applied) {
        // The path is copied because its pointer dies with the pick that delivered it.
        seen.emplace_back(path ? std::optional<std::string>(path) : std::nullopt, applied);
    };
    const RecompLauncherCModResource r = resource("r", "Pick", true);
    g_answers = {"/ok", std::nullopt};
    pick_mod_feature_resource(model.get(), "pkg", "feat", r, done);
    pick_mod_feature_resource(model.get(), "pkg", "feat", r, done);
    fake.refuse_paths = true;
    g_answers = {"/refused"};
    pick_mod_feature_resource(model.get(), "pkg", "feat", r, done);
    using Seen = std::vector<std::pair<std::optional<std::string>, bool>>;
    // A null path means the player cancelled. A refused path is still passed on, with applied
    // false, so the caller can tell the two apart.
    EXPECT_EQ(seen, (Seen{{"/ok", true}, {std::nullopt, false}, {"/refused", false}}));
    // Without a way to store the path, no picker opens and `done` is not called.
    table.feature_resource_set_path = nullptr;
    pick_mod_feature_resource(model.get(), "pkg", "feat", r, done);
    model->mod_provider = nullptr;
    pick_mod_feature_resource(model.get(), "pkg", "feat", r, done);
    // Two picks plus the refused one make three; the last two calls must add nothing to either
    // count.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(g_calls.size(), 3u);
}

TEST_F(ModErrors, ImportableResourceGoesToTheImportJob) {
    RecompLauncherCModResource r = resource("r", "Game data", true);
    r.importable = 1;
    // Starts as true so that the false below proves the callback ran.
    bool applied = true;
    g_answers = {"/source.bin"};
    pick_mod_feature_resource(model.get(), "pkg", "feat", r,
                              [&](const char*, bool a) { applied = a; });
    EXPECT_FALSE(applied);
    EXPECT_TRUE(fake.log.empty()); // no path stored
    // The import needs a game image first; the model says so.
    EXPECT_EQ(notice(), "Select your game image before importing content.");
    // Without the provider's import the path is stored as usual.
    table.import_resource = nullptr;
    g_answers = {"/source.bin"};
    pick_mod_feature_resource(model.get(), "pkg", "feat", r,
                              [&](const char*, bool a) { applied = a; });
    EXPECT_TRUE(applied);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"path r /source.bin"}));
}

} // namespace
