#include "ui/runner.h"

#define GL_SILENCE_DEPRECATION
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <chrono>
#include <cmath>
#include <string>

#include "platform/signals.h"

namespace quorrel {

namespace {

std::string g_glfw_error;

void on_glfw_error(int, const char* description) { g_glfw_error = description ? description : "unknown error"; }

// Lets the user drag the borderless window by its top strip.
struct DragState {
    bool dragging = false;
    double grab_x = 0, grab_y = 0;
};

void handle_drag(GLFWwindow* window, DragState& drag, float strip_height) {
    ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && io.MousePos.y >= 0 && io.MousePos.y < strip_height &&
        !ImGui::IsAnyItemHovered()) {
        drag.dragging = true;
        glfwGetCursorPos(window, &drag.grab_x, &drag.grab_y);
    }
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) drag.dragging = false;
    if (drag.dragging) {
        double x, y;
        glfwGetCursorPos(window, &x, &y);
        int wx, wy;
        glfwGetWindowPos(window, &wx, &wy);
        glfwSetWindowPos(window, wx + static_cast<int>(std::lround(x - drag.grab_x)),
                         wy + static_cast<int>(std::lround(y - drag.grab_y)));
    }
}

}  // namespace

Status run_window(const WindowOptions& options, UiHandles handles) {
    install_close_signals();
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return make_error("could not open the window: " + g_glfw_error);

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (window == nullptr) {
        std::string reason = g_glfw_error;
        glfwTerminate();
        return make_error("could not open the window: " + reason);
    }
    glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (!options.icon_rgba.empty()) {
        GLFWimage icon{options.icon_width, options.icon_height, const_cast<unsigned char*>(options.icon_rgba.data())};
        glfwSetWindowIcon(window, 1, &icon);
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the window keeps no state between runs
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");

    UiApp app = ui_create_app(std::move(handles));
    DragState drag;
    double wait_seconds = 0.25;
    while (!glfwWindowShouldClose(window) && !app.close_requested && !close_signal_received()) {
        // Repaints at least every 250 ms without input, so live events show up.
        glfwWaitEventsTimeout(wait_seconds);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        handle_drag(window, drag, ImGui::GetFrameHeightWithSpacing() + 8);
        auto next = ui_update_frame(app);
        wait_seconds = std::chrono::duration<double>(next).count();
        ImGui::Render();
        int width, height;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return success();
}

}  // namespace quorrel
