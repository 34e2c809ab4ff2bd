/*
 * Runs the memory-card manager without a window, from a script of one command per line, and prints
 * results and state as text. `cards_probe_args` fills `g_cards`; `cards_probe_apply` and
 * `cards_probe_first_frame` then read it, so the options must be parsed before either is called.
 * `cards_probe_run` builds its own model and ImGui frame, splits each line with `words` and hands
 * it to `run_line`. That calls the `card_manager_ui` functions directly, and their shared state
 * (cards, prompts, notice) carries over from one line to the next.
 */
#include "launcher_probe_cards.h"

#include "launcher/launcher_model.h"
#include "launcher_probe_screens.h"
#include "psx/sio/card_service.h"
#include "screens/card_manager_window.h"
#include "screens/card_operations.h"
#include "screens/card_picker.h"
#include "screens/card_views.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kProbeFontPixels = 18.0f;

// None leaves the game description without a card service, while NullOpen supplies a full table
// whose `open` returns null.
enum class Service { None, Real, NullOpen };

struct CardsOptions {
    Service service = Service::None;
    bool open_before_first_frame = false;
};

CardsOptions g_cards;

void* null_open() {
    return nullptr;
}

// The result is stored in `info.card_api`, so the altered copy is static and outlives the call.
// Only `open` is replaced; the other entries stay those of the real table.
const RecompLauncherCCardApi* table_for(Service service) {
    static RecompLauncherCCardApi null_table;
    if (service == Service::None) return nullptr;
    // The probe keeps memcard-backups.cfg in its working folder, the script's own.
    std::error_code ec;
    // The `error_code` overload keeps a failing lookup of the working folder from throwing; the
    // path is then empty.
    const RecompLauncherCCardApi* real = card_service_table(std::filesystem::current_path(ec));
    if (service == Service::Real) return real;
    null_table = *real;
    null_table.open = null_open;
    return &null_table;
}

// Words of a line; double quotes group words with blanks.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone starts a word, so `""` gives an empty word instead of vanishing.
            // Quotes may also sit inside a word: `a"b c"d` becomes `ab cd`. An unclosed quote runs
            // to the end of the line.
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) out.push_back(word);
    return out;
}

// The first four bytes of the first frame in hexadecimal, enough to tell whether an icon was
// decoded; "-" when the save has no frames.
std::string pixel_of(const cardview::Save& s) {
    if (s.frames.empty()) return "-";
    char out[16];
    std::snprintf(out, sizeof(out), "%02x%02x%02x%02x", s.frames[0][0], s.frames[0][1],
                  s.frames[0][2], s.frames[0][3]);
    return out;
}

void print_views() {
    using card_manager_ui::cards;
    for (int slot = 0; slot < cardview::kSlots; ++slot) {
        const cardview::View& v = cards[slot];
        // One bit per block, with block 0 lowest: blocks 0 and 2 in use print as `used=0005`.
        unsigned used = 0;
        for (int b = 0; b < cardview::kBlocks; ++b)
            used |= unsigned(v.card.used[size_t(b)]) << b;
        std::printf("slot %d path=%s present=%d dirty=%d writable=%d valid=%d structure=%d free=%d "
                    "used=%04x revision=%llu selected=%d saves=%zu error=%s\n",
                    slot, v.path.string().c_str(), v.present, v.dirty, v.writable, v.card.valid,
                    v.card.structure_ok, v.card.free_blocks, used,
                    static_cast<unsigned long long>(v.revision), v.selected, v.card.saves.size(),
                    v.error.c_str());
        for (const std::string& note : v.card.notes)
            std::printf("note %d %s\n", slot, note.c_str());
        for (size_t i = 0; i < v.card.saves.size(); ++i) {
            const cardview::Save& s = v.card.saves[i];
            std::printf("save %d %zu file=%s title=%s region=%s game=%s size=%llu blocks=%u "
                        "frames=%zu pixel=%s\n",
                        slot, i, s.file_name.c_str(), s.title.c_str(), s.region.c_str(),
                        s.game_id.c_str(), static_cast<unsigned long long>(s.size), s.block_count,
                        s.frames.size(), pixel_of(s).c_str());
        }
    }
}

void print_state() {
    using namespace card_manager_ui;
    std::printf("state open=%d exit_ready=%d guard=%d:%d save_prompt=%d delete_prompt=%d "
                "picker=%d notice=%s\n",
                open, exit_ready, int(guard.next), guard.slot, save_prompt.active,
                delete_prompt.active, picker.pending, notice.c_str());
}

// Given to `cardpicker::choose` in place of a real dialog: it prints the request and returns 0
// without changing the `Dialog`. Each filter prints as `description|patterns`, with ";" between
// filters.
int recording_dialog(cardpicker::Dialog* d) {
    std::string filters;
    for (const cardpicker::Filter& f : d->filters) {
        if (!filters.empty()) filters += ";";
        filters += f.description + "|" + f.patterns;
    }
    std::printf("dialog mode=%s title=%s folder=%s name=%s ext=%s confirm=%d filters=%s\n",
                d->save ? "save" : "open", d->title.c_str(), d->folder.c_str(), d->file.data(),
                d->default_extension.c_str(), d->overwrite_prompt, filters.c_str());
    return 0;
}

int no_error() {
    return 0;
}

// A missing or non-numeric word counts as 0, so `do refresh` without a slot acts on slot 0.
long number(const std::vector<std::string>& w, size_t i) {
    return i < w.size() ? std::strtol(w[i].c_str(), nullptr, 10) : 0;
}

void run_action(LauncherModel* m, const std::string& action, int slot) {
    using namespace card_manager_ui;
    if (action == "request-open")
        request_open(slot, nullptr);
    else if (action == "refresh")
        request_refresh(slot);
    else if (action == "request-save")
        request_save(slot, false);
    else if (action == "request-save-as")
        request_save(slot, true);
    else if (action == "request-delete")
        request_delete(slot);
    else if (action == "request-export")
        request_export(slot);
    else if (action == "request-import")
        request_import(slot);
    else if (action == "copy-selected")
        copy_selected(slot);
    else if (action == "backup-folder")
        choose_backup_folder(slot);
    else if (action == "close-manager")
        close_manager();
    else if (action == "close-launcher") {
        // Only an unsaved draft goes through the guard; without one `exit_ready` is set here
        // directly. A later `state` line shows which way it went.
        if (has_unsaved_draft())
            guard_launcher_close();
        else
            exit_ready = true;
    } else if (action == "save-confirm")
        save_confirm();
    else if (action == "save-cancel")
        save_cancel();
    else if (action == "delete-confirm")
        delete_confirm();
    else if (action == "delete-cancel")
        delete_cancel();
    else if (action == "keep-editing")
        keep_editing();
    else if (action == "discard")
        discard_changes();
    else if (action == "save-continue")
        save_and_continue();
    else if (action == "save-as-continue")
        save_as_and_continue();
    else if (action == "run-picker") {
        // Without a pending request this does nothing and prints nothing, so a script must queue
        // one with an earlier action.
        if (file_request_pending()) run_file_request();
    } else
        std::printf("unknown action %s\n", action.c_str());
    (void)m;
}

// Needs at least one word, which the caller ensures by skipping blank lines. The word count is
// part of each condition, so a known command with too few words ends up as "unknown line".
void run_line(LauncherModel* m, const std::vector<std::string>& w) {
    using namespace card_manager_ui;
    const std::string& c = w[0];
    if (c == "open") {
        const bool opened = open_manager(m);
        std::printf("open=%d notice=%s\n", opened, notice.c_str());
    } else if (c == "shutdown") {
        shutdown();
    } else if (c == "views") {
        print_views();
    } else if (c == "cmd" && w.size() >= 7) {
        // Parsed with `strtoll` because `number` returns a `long`, which has only 32 bits on
        // Windows. Any negative value, such as -1, stands for `kCurrentRevision`.
        const long long revision = std::strtoll(w[6].c_str(), nullptr, 10);
        try {
            // The words are not in call order: the optional text is word 7, the last on the line,
            // but the fifth argument, ahead of words 5 and 6.
            command(int32_t(number(w, 1)), int32_t(number(w, 2)), uint64_t(number(w, 3)),
                    int32_t(number(w, 4)), w.size() > 7 ? w[7] : std::string(),
                    int32_t(number(w, 5)), revision < 0 ? kCurrentRevision : uint64_t(revision));
            std::printf("ok\n");
        } catch (const std::exception& e) {
            // A refused command is printed as a result, and the script goes on with its next line.
            std::printf("error %s\n", e.what());
        }
    } else if (c == "load" && w.size() >= 3) {
        std::printf("load=%d\n", load(int(number(w, 1)), w[2]));
    } else if (c == "select" && w.size() >= 3) {
        // The mask keeps the index at 0 or 1 whatever the script says: 2 selects in slot 0 and 3
        // in slot 1.
        cards[number(w, 1) & 1].selected = int32_t(number(w, 2));
    } else if (c == "drag" && w.size() >= 5) {
        const cardview::Drag drag{int32_t(number(w, 1)), 0, uint64_t(number(w, 2)),
                                  uint64_t(number(w, 3))};
        copy_entry(drag, int(number(w, 4)));
    } else if (c == "do" && w.size() >= 2) {
        run_action(m, w[1], int(number(w, 2)));
    } else if (c == "state") {
        print_state();
    } else if (c == "fit" && w.size() >= 3) {
        std::printf("fit=%s\n", fit(w[1], float(std::strtod(w[2].c_str(), nullptr))).c_str());
    } else if (c == "dialog" && w.size() >= 3) {
        cardpicker::choose({int32_t(number(w, 1)), w[2]}, recording_dialog, no_error);
    } else if (c == "pick" && w.size() >= 3) {
        const cardpicker::Result r =
            cardpicker::choose({int32_t(number(w, 1)), w[2]}, nullptr, nullptr);
        std::printf("pick path=%s error=%s\n", r.path.string().c_str(), r.error.c_str());
    } else {
        std::printf("unknown line %s\n", c.c_str());
    }
    // Flushing after each line lets a program that feeds commands through a pipe read each answer
    // before sending the next, and keeps earlier output if a later line crashes.
    std::fflush(stdout);
}

} // namespace

int cards_probe_args(int argc, char** argv, int i) {
    const std::string arg = argv[i];
    if (arg == "--open-card-manager") {
        g_cards.open_before_first_frame = true;
        return 1;
    }
    if (arg != "--card-service") return 0;
    // The word after the option is taken only if it is exactly `null-open`, giving 2; anything
    // else is left for the caller to parse, and 1 is returned.
    if (i + 1 < argc && std::string(argv[i + 1]) == "null-open") {
        g_cards.service = Service::NullOpen;
        return 2;
    }
    g_cards.service = Service::Real;
    return 1;
}

// Overwrites `card_api` in every case, with null when `--card-service` was not given.
void cards_probe_apply(RecompLauncherCGameInfo& info) {
    info.card_api = table_for(g_cards.service);
}

void cards_probe_first_frame(LauncherModel* m) {
    if (g_cards.open_before_first_frame) card_manager_ui::open_manager(m);
}

bool cards_probe_handles(const std::string& command) {
    return command == "cards";
}

int cards_probe_run(const RecompLauncherCSettings& settings, RecompLauncherCGameInfo info,
                    const std::vector<std::string>& command) {
    // Unlike `cards_probe_apply`, a script gets the real service when no option was given. `info`
    // is this function's own copy, so the caller's description stays as it was, and it outlives
    // the model initialised from its address.
    info.card_api =
        table_for(g_cards.service == Service::NullOpen ? Service::NullOpen : Service::Real);
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), &settings, &info, nullptr);
    screens_probe_first_frame(model.get());
    ImGui::CreateContext();
    ImFontConfig font;
    // A fixed size keeps text measurements, and so any width-dependent output, the same from run
    // to run.
    font.SizePixels = kProbeFontPixels;
    ImGui::GetIO().Fonts->AddFontDefault(&font);
    ImGui::GetIO().Fonts->Build();
    ImGui::GetIO().DisplaySize = ImVec2(1, 1);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // No renderer is attached, so the atlas is built by hand before `NewFrame`; the returned
    // pixels are not used. The frame then stays open for the whole script, so that ImGui calls
    // made by a line have a current font.
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    ImGui::NewFrame();
    std::ifstream file;
    if (command.size() > 1) {
        file.open(command[1]);
        if (!file) {
            std::fprintf(stderr, "launcher-probe: cannot read %s\n", command[1].c_str());
            return 1;
        }
    }
    std::istream& in = command.size() > 1 ? file : std::cin;
    for (std::string line; std::getline(in, line);) {
        // Scripts with CRLF line ends would otherwise carry a carriage return in their last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> w = words(line);
        // `w[0]` may be an empty quoted word; reading its first character then yields the
        // terminator, which is not '#'.
        if (w.empty() || w[0][0] == '#') continue;
        run_line(model.get(), w);
    }
    // Runs even if the script had its own `shutdown` line, and comes before the ImGui context is
    // destroyed.
    card_manager_ui::shutdown();
    ImGui::EndFrame();
    ImGui::DestroyContext();
    return 0;
}
