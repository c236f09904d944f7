#include "ui/chrome.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace quorrel {

namespace {

constexpr float kBand = 6.0f;

bool window_fills_screen(const UiApp& app) {
    return app.window != nullptr && (app.window->maximized() || app.window->fullscreen());
}

}  // namespace

std::optional<WindowEdge> ui_resize_edge(float x, float y, float width, float height) {
    const bool left = x < kBand;
    const bool right = width - x < kBand;
    const bool top = y < kBand;
    const bool bottom = height - y < kBand;
    if (left) return top ? WindowEdge::NorthWest : bottom ? WindowEdge::SouthWest : WindowEdge::West;
    if (right) return top ? WindowEdge::NorthEast : bottom ? WindowEdge::SouthEast : WindowEdge::East;
    if (top) return WindowEdge::North;
    if (bottom) return WindowEdge::South;
    return std::nullopt;
}

void ui_window_drag_area(UiApp& app, float min_x, float min_y, float max_x, float max_y) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImRect rect(min_x, min_y, max_x, max_y);
    rect.ClipWithFull(window->ClipRect);
    if (rect.GetWidth() <= 0 || rect.GetHeight() <= 0) return;
    const ImGuiID id = window->GetID("drag");
    // Added without taking layout space; whatever is drawn over it afterwards wins the pointer,
    // since the area lets later items overlap it.
    if (!ImGui::ItemAdd(rect, id, nullptr, ImGuiItemFlags_NoNav)) return;
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(rect, id, &hovered, &held, ImGuiButtonFlags_AllowItemOverlap | ImGuiButtonFlags_PressedOnClick);
    ImGui::SetItemAllowOverlap();
    if (app.window == nullptr) return;
    ImGuiIO& io = ImGui::GetIO();
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        app.window->set_maximized(!app.window->maximized());
        ImGui::ClearActiveID();
        return;
    }
    if (held && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        // The window follows from where the button went down; the move ends with the button.
        const ImVec2 origin = ImGui::GetMainViewport()->Pos;
        const ImVec2 clicked = io.MouseClickedPos[ImGuiMouseButton_Left];
        const auto grab = app.window->press_position().value_or(
            std::pair<double, double>(clicked.x - origin.x, clicked.y - origin.y));
        ImGui::ClearActiveID();
        app.window->start_drag(grab.first, grab.second);
    }
}

void ui_window_resize_edges(UiApp& app) {
    ImGuiIO& io = ImGui::GetIO();
    std::optional<WindowEdge> edge;
    if (!window_fills_screen(app)) {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImDrawList* draw = ImGui::GetForegroundDrawList();
        // The toolkit centres a 1 px stroke on the pixels inside the rectangle it is given.
        draw->AddRect(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
                      ui_colour_u32(app.palette.border), 0.0f, 0, 1.0f);
        if (ImGui::IsMousePosValid())
            edge = ui_resize_edge(io.MousePos.x - vp->Pos.x, io.MousePos.y - vp->Pos.y, vp->Size.x, vp->Size.y);
    }
    // While a band shows its cursor the toolkit leaves the pointer's shape alone.
    if (edge)
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    else
        io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    if (app.window == nullptr) return;
    app.window->show_resize_cursor(edge);
    if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left) || window_fills_screen(app)) return;
    // The band where the button went down, which a slow frame may see only after the pointer
    // moved on.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    if (auto press = app.window->press_position())
        edge = ui_resize_edge(static_cast<float>(press->first), static_cast<float>(press->second), vp->Size.x,
                              vp->Size.y);
    if (edge) {
        // The press belongs to the band, not to a drag area or widget under it.
        ImGui::ClearActiveID();
        app.window->start_resize(*edge);
    }
}

}  // namespace quorrel
