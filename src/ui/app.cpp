#include "ui/app.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "platform/folders.h"
#include "text/unicode.h"
#include "ui/pages.h"
#include "update/update.h"

namespace quorrel {

namespace {

constexpr auto kToastLife = std::chrono::seconds(4);

void drain_notices(UiApp& app) {
    std::string text;
    while (app.notices_rx.try_recv(text) == RecvStatus::Value)
        app.toast = UiToast{text, std::chrono::steady_clock::now()};
    if (app.toast && std::chrono::steady_clock::now() - app.toast->set_at > kToastLife) app.toast.reset();
}

void draw_toast(UiApp& app) {
    if (!app.toast) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x - 16, vp->Pos.y + vp->Size.y - 16), ImGuiCond_Always,
                            ImVec2(1, 1));
    ImGui::SetNextWindowBgAlpha(0.9f);
    ImGui::Begin("##toast", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ImGui::TextUnformatted(app.toast->text.c_str());
    ImGui::End();
}

void draw_title_bar(UiApp& app, const BusSnapshot& snapshot) {
    ImGui::TextUnformatted("Quorrel Desktop");
    ImGui::SameLine();
    ImGui::TextDisabled("%s", snapshot.game.empty() ? "no game" : snapshot.game.c_str());
    float close_width = 28.0f;
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - close_width);
    if (ImGui::Button("X", ImVec2(close_width, 0))) app.close_requested = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Close");
}

void draw_side_bar(UiApp& app) {
    for (int i = 0; i < 6; ++i) {
        bool selected = static_cast<int>(app.page) == i;
        if (ImGui::Selectable(kPageNames[i], selected)) app.page = static_cast<UiPage>(i);
    }
}

}  // namespace

UiPage ui_start_page(const std::optional<std::string>& value) {
    if (!value) return UiPage::NowPlaying;
    std::string wanted = to_lower_full(*value);
    for (int i = 0; i < 6; ++i) {
        std::string key;
        for (char c : std::string(kPageNames[i]))
            if (c != ' ') key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        if (key == wanted) return static_cast<UiPage>(i);
    }
    return UiPage::NowPlaying;
}

UiApp ui_create_app(UiHandles handles) {
    auto [tx, rx] = make_channel<std::string>();
    Config config = config_snapshot(handles.config_store);
    UiApp app(std::move(handles));
    app.notices_rx = std::move(rx);
    app.notices = std::move(tx);
    app.config = std::move(config);
    app.page = ui_start_page(env_var("QUORREL_PAGE"));
    app.started_at = std::chrono::steady_clock::now();
    return app;
}

std::chrono::milliseconds ui_update_frame(UiApp& app) {
    if (update_restart_requested()) app.close_requested = true;
    app.config = config_snapshot(app.handles.config_store);
    drain_notices(app);
    BusSnapshot snapshot = bus_snapshot(app.handles.bus);

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    ImGui::Begin("##main", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    draw_title_bar(app, snapshot);
    ImGui::Separator();
    ImGui::BeginChild("##side", ImVec2(170, 0), true);
    draw_side_bar(app);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##page", ImVec2(0, 0), true);
    ui_page_body(app, snapshot);
    ImGui::EndChild();
    ImGui::End();
    draw_toast(app);
    return std::chrono::milliseconds(250);
}

}  // namespace quorrel
