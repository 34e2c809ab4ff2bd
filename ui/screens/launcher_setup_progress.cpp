/*
 * Shows a running job's state in a modal that is rebuilt from the model each frame. The status
 * line is shortened by measuring wrapped text, and the space it takes is fixed at two lines so the
 * bar below does not move as messages change. The model is only read here; closing the dialog is
 * left to the caller, which stops drawing it.
 */
#include "screens/launcher_setup_progress.h"

#include "launcher/launcher_model.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_widgets.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kTitle = "Setup progress";
constexpr float kWidth = 480.0f;
constexpr float kAfterNote = 14.0f;
constexpr float kBeforeBar = 8.0f;
constexpr float kBarHeight = 14.0f;
constexpr float kBeforeMessage = 8.0f;
constexpr size_t kStatusBytes = 260;
constexpr const char* kEllipsis = "…";
constexpr const char* kWorking = "Working…";

float wrapped_height(const char* text, float width) {
    return ImGui::CalcTextSize(text, nullptr, false, width).y;
}

// The conversion to unsigned matters where char is signed, since bytes from 0x80 up would compare
// as negative.
bool continuation_byte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 && b <= 0xBF;
}

} // namespace

namespace rui {

// The "WARNING" test covers the start of the text only, while the other two phrases may stand
// anywhere in it.
bool status_is_warning(const char* s) {
    return std::strncmp(s, "WARNING", std::strlen("WARNING")) == 0 ||
           std::strstr(s, "Do not close") != nullptr || std::strstr(s, "DO NOT") != nullptr;
}

std::string clamp_status_two_lines(const char* status, float width) {
    char buf[kStatusBytes];
    std::snprintf(buf, sizeof(buf), "%s", status);
    // One extra pixel absorbs rounding in the measured height.
    const float limit = 2.0f * ImGui::GetTextLineHeight() + 1.0f;
    if (wrapped_height(buf, width) <= limit) return buf;
    const size_t len = std::strlen(buf);
    size_t lo = 0;
    size_t hi = len;
    // The four extra bytes hold the three-byte UTF-8 ellipsis with one to spare.
    char probe[kStatusBytes + 4];
    while (lo < hi) {
        // Rounds up so that lo can advance when hi is one above it. For 120 bytes the first probe
        // is 60; if it fits the next is 90, and if that fails hi becomes 89 and the next is 75.
        size_t mid = (lo + hi + 1) / 2;
        if (mid > 0 && mid < hi)
            while (mid > 0 && continuation_byte(buf[mid]))
                --mid;
        // Backing up over a character can land on lo again; without this exit the loop would
        // repeat the same probe forever.
        if (mid <= lo) break;
        std::snprintf(probe, sizeof(probe), "%.*s%s", static_cast<int>(mid), buf, kEllipsis);
        if (wrapped_height(probe, width) <= limit)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::snprintf(probe, sizeof(probe), "%.*s%s", static_cast<int>(lo), buf, kEllipsis);
    return probe;
}

} // namespace rui

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& th) {
    if (!ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(kWidth, 0.0f), ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
    if (!ImGui::BeginPopupModal(kTitle, nullptr, flags)) return;
    ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x);
    const char* heading = m->job_title[0]                             ? m->job_title
                          : m->generate_title && m->generate_title[0] ? m->generate_title
                                                                      : "Setup";
    rui::ui_text_colored(rui::theme_color(th.accent), heading);
    char note[kStatusBytes];
    std::snprintf(note, sizeof(note), "Please wait — %s is working. Do not close this window.",
                  m->title && m->title[0] ? m->title : "this game");
    ImGui::PushStyleColor(ImGuiCol_Text, rui::theme_color(th.text_muted));
    rui::ui_text_wrapped(note);
    ImGui::PopStyleColor();
    rui::gap(kAfterNote);

    const char* status = m->job_status[0] ? m->job_status : kWorking;
    const float width = ImGui::GetContentRegionAvail().x;
    const std::string shown = rui::clamp_status_two_lines(status, width);
    const float limit = 2.0f * ImGui::GetTextLineHeight() + 1.0f;
    const ImVec2 p = ImGui::GetCursorPos();
    ImGui::PushStyleColor(ImGuiCol_Text,
                          rui::theme_color(rui::status_is_warning(status) ? th.warn : th.accent));
    rui::ui_text_wrapped(shown.c_str());
    ImGui::PopStyleColor();
    // Moves on by two lines even after a one-line status, using the same limit as the clamp.
    ImGui::SetCursorPos(ImVec2(p.x, p.y + limit));

    rui::gap(kBeforeBar);
    // A negative job_progress means no known fraction, so the spinner value drives the bar. The
    // empty overlay suppresses ImGui's percentage text.
    ImGui::ProgressBar(m->job_progress >= 0.0f ? m->job_progress : m->job_spinner,
                       ImVec2(-1.0f, kBarHeight), "");
    if (m->job_error[0]) {
        rui::gap(kBeforeMessage);
        ImGui::PushStyleColor(ImGuiCol_Text, rui::theme_color(th.warn));
        rui::ui_text_wrapped(m->job_error);
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    ImGui::EndPopup();
}
