#include "ui/runner.h"

#define GL_SILENCE_DEPRECATION
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/process_self.h"
#include "platform/signals.h"
#include "platform/window_commands.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/input_queue.h"
#include "ui/settings_page.h"
#include "ui/theme.h"
#include "ui/window_size.h"

namespace quorrel {

namespace {

std::string g_glfw_error;
// Set when the window system asks for the content again (exposed, restored): the next frame is
// drawn and shown even when it equals the last one.
bool g_refresh_needed = true;

void on_glfw_error(int, const char* description) { g_glfw_error = description ? description : "unknown error"; }
void on_refresh(GLFWwindow*) { g_refresh_needed = true; }

// The toolkit's renderer uploads the font atlas as white RGBA, four bytes a pixel, although only
// the alpha differs. Where the GPU can read one channel as (1, 1, 1, r) (channel swizzles came with
// OpenGL 3.3) the atlas is stored with one byte a pixel instead: the same picture in a quarter of
// the memory (MiB of the process's own memory with a software renderer). After the first upload,
// which the renderer makes itself, a rebuilt atlas goes straight into the same texture this way,
// without the four-byte copy on either side.
bool can_store_one_channel() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    return major > 3 || (major == 3 && minor >= 3);
}

// Replaces the storage of the atlas's texture: the atlas's alpha, or (`alpha` null) one pixel.
void store_font_texture(ImTextureID texture, const unsigned char* alpha, int width, int height) {
    GLint bound = 0, unpack_alignment = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack_alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<intptr_t>(texture)));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, alpha);
    const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

void store_font_texture_as_one_channel(ImFontAtlas& atlas, ImTextureID texture) {
    unsigned char* alpha = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&alpha, &width, &height);
    if (alpha == nullptr || texture == nullptr) return;
    store_font_texture(texture, alpha, width, height);
    atlas.SetTexID(texture);  // clearing the atlas for the build forgot it
}

// Before the atlas is built again, the renderer's copy of the old one goes, so that the two never
// take memory at the same time: shrunk to one pixel where the new one will go into the same
// texture, else handed back to the renderer, which makes a new texture after the build.
void release_font_texture(ImTextureID texture, bool one_channel) {
    if (texture == nullptr) return;
    if (one_channel)
        store_font_texture(texture, nullptr, 1, 1);
    else
        ImGui_ImplOpenGL3_DestroyFontsTexture();
}

template <class T>
void append_bytes(std::vector<unsigned char>& out, const T* data, size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

// Everything the renderer draws from: vertices, indices, textures, clip rectangles and sizes.
// Two frames with the same signature give the same pixels.
void draw_signature(const ImDrawData* data, std::vector<unsigned char>& out) {
    out.clear();
    append_bytes(out, &data->DisplayPos, 1);
    append_bytes(out, &data->DisplaySize, 1);
    append_bytes(out, &data->FramebufferScale, 1);
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        append_bytes(out, list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size));
        append_bytes(out, list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            append_bytes(out, &cmd.ClipRect, 1);
            append_bytes(out, &cmd.TextureId, 1);
            append_bytes(out, &cmd.VtxOffset, 1);
            append_bytes(out, &cmd.IdxOffset, 1);
            append_bytes(out, &cmd.ElemCount, 1);
            append_bytes(out, &cmd.UserCallback, 1);
        }
    }
}

RgbaImage read_back_buffer(int width, int height) {
    RgbaImage picture;
    picture.width = width;
    picture.height = height;
    if (width <= 0 || height <= 0) return picture;
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> bottom_up(row * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    // OpenGL's rows start at the bottom; the picture's at the top.
    picture.pixels.resize(bottom_up.size());
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.pixels.data() + static_cast<size_t>(y) * row,
                    bottom_up.data() + static_cast<size_t>(height - 1 - y) * row, row);
    return picture;
}

// The toolkit's own keyboard and button callbacks, fed from the input queue instead of directly.
struct ToolkitInput {
    GLFWwindow* window = nullptr;
    GLFWkeyfun key = nullptr;
    GLFWcharfun character = nullptr;
    GLFWmousebuttonfun button = nullptr;
    GLFWcursorposfun pointer = nullptr;
    std::unique_ptr<InputQueue> queue;
    // The pointer as the window system's events placed it, in their order.
    bool pointer_known = false;
    double pointer_x = 0, pointer_y = 0;
    // Where this frame's button change happened, if one did.
    bool button_changed = false;
    double button_x = 0, button_y = 0;
};
ToolkitInput g_input;

InputEvent::Action action_of(int glfw_action) {
    if (glfw_action == GLFW_RELEASE) return InputEvent::Action::Release;
    return glfw_action == GLFW_REPEAT ? InputEvent::Action::Repeat : InputEvent::Action::Press;
}

int glfw_action_of(InputEvent::Action action) {
    if (action == InputEvent::Action::Release) return GLFW_RELEASE;
    return action == InputEvent::Action::Repeat ? GLFW_REPEAT : GLFW_PRESS;
}

void on_key(GLFWwindow*, int key, int scancode, int action, int mods) {
    g_input.queue->push({InputEvent::Kind::Key, key, scancode, action_of(action), mods});
}
void on_char(GLFWwindow*, unsigned int codepoint) {
    g_input.queue->push({InputEvent::Kind::Char, static_cast<int>(codepoint), 0, InputEvent::Action::Press, 0});
}
void on_button(GLFWwindow*, int button, int action, int mods) {
    g_input.queue->push({InputEvent::Kind::Button, button, 0, action_of(action), mods, g_input.pointer_known,
                         g_input.pointer_x, g_input.pointer_y});
}
void on_pointer(GLFWwindow* window, double x, double y) {
    g_input.pointer_known = true;
    g_input.pointer_x = x;
    g_input.pointer_y = y;
    if (g_input.pointer) g_input.pointer(window, x, y);
}

void forward_input(const InputEvent& event) {
    switch (event.kind) {
        case InputEvent::Kind::Key:
            if (g_input.key) g_input.key(g_input.window, event.code, event.scancode, glfw_action_of(event.action), event.mods);
            break;
        case InputEvent::Kind::Char:
            if (g_input.character) g_input.character(g_input.window, static_cast<unsigned int>(event.code));
            break;
        case InputEvent::Kind::Button:
            if (event.has_position) {
                g_input.button_changed = true;
                g_input.button_x = event.x;
                g_input.button_y = event.y;
            }
            if (g_input.button) g_input.button(g_input.window, event.code, glfw_action_of(event.action), event.mods);
            break;
    }
}

// Puts the input queue between the window system and the callbacks the toolkit installed.
void queue_toolkit_input(GLFWwindow* window) {
    g_input.window = window;
    g_input.queue = std::make_unique<InputQueue>(&forward_input);
    g_input.key = glfwSetKeyCallback(window, &on_key);
    g_input.character = glfwSetCharCallback(window, &on_char);
    g_input.button = glfwSetMouseButtonCallback(window, &on_button);
    g_input.pointer = glfwSetCursorPosCallback(window, &on_pointer);
}

// A press or release handed on in this frame is seen where it happened, not where the pointer
// went on to while the frame was waited for: a click stays on the control it was made on.
void place_button_change(ImGuiIO& io) {
    if (!std::exchange(g_input.button_changed, false)) return;
    io.MousePos = ImVec2(static_cast<float>(g_input.button_x), static_cast<float>(g_input.button_y));
}

// The work area of the monitor that holds the window's centre, or of the primary monitor when
// none does (or before the window is made); none when the system names no monitor.
std::optional<UiScreenRect> monitor_work_area(GLFWwindow* window) {
    auto area_of = [](GLFWmonitor* monitor) {
        UiScreenRect area;
        glfwGetMonitorWorkarea(monitor, &area.x, &area.y, &area.width, &area.height);
        return area;
    };
    GLFWmonitor* chosen = glfwGetPrimaryMonitor();
    if (window != nullptr) {
        int x = 0, y = 0, width = 0, height = 0;
        glfwGetWindowPos(window, &x, &y);
        glfwGetWindowSize(window, &width, &height);
        const int cx = x + width / 2, cy = y + height / 2;
        int count = 0;
        GLFWmonitor** monitors = glfwGetMonitors(&count);
        for (int i = 0; i < count; ++i) {
            int mx = 0, my = 0;
            glfwGetMonitorPos(monitors[i], &mx, &my);
            const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
            if (mode != nullptr && cx >= mx && cx < mx + mode->width && cy >= my && cy < my + mode->height) {
                chosen = monitors[i];
                break;
            }
        }
    }
    if (chosen == nullptr) return std::nullopt;
    const UiScreenRect area = area_of(chosen);
    if (area.width <= 0 || area.height <= 0) return std::nullopt;
    return area;
}

// Keeps the window at least as big as the applied UI scale needs. The window manager is told the
// smallest size, and a window that is smaller all the same (a new scale, or no window manager to
// hold the limit) is made bigger; a window manager that keeps it at that size has the last word.
class MinimumSize {
public:
    // Once per frame, with the scale the look was applied at and the window's size this frame.
    void follow(GLFWwindow* window, WindowCommands& commands, float ui_scale, ImVec2 size) {
        if (ui_scale != m_scale) {
            m_scale = ui_scale;
            m_min = ui_min_window_size(ui_scale, monitor_work_area(window));
            commands.set_min_size(m_min.width, m_min.height);
            m_asked.reset();
        }
        const UiWindowSize now{static_cast<int>(std::lround(size.x)), static_cast<int>(std::lround(size.y))};
        if (now.width >= m_min.width && now.height >= m_min.height) {
            m_asked.reset();
            return;
        }
        if (m_asked == now) return;
        if (glfwGetWindowAttrib(window, GLFW_ICONIFIED) != 0 || commands.maximized() || commands.fullscreen()) return;
        m_asked = now;
        UiScreenRect rect{0, 0, now.width, now.height};
        glfwGetWindowPos(window, &rect.x, &rect.y);
        const UiScreenRect grown = ui_window_grown_to(rect, m_min, monitor_work_area(window));
        if (grown.x != rect.x || grown.y != rect.y) glfwSetWindowPos(window, grown.x, grown.y);
        glfwSetWindowSize(window, grown.width, grown.height);
    }

private:
    float m_scale = -1.0f;
    UiWindowSize m_min = kSmallestWindow;
    // The size the window had when it was last made bigger.
    std::optional<UiWindowSize> m_asked;
};

void unqueue_toolkit_input() {
    glfwSetKeyCallback(g_input.window, g_input.key);
    glfwSetCharCallback(g_input.window, g_input.character);
    glfwSetMouseButtonCallback(g_input.window, g_input.button);
    glfwSetCursorPosCallback(g_input.window, g_input.pointer);
    g_input = ToolkitInput{};
}

}  // namespace

Status run_window(const WindowOptions& options, UiHandles handles) {
    install_close_signals();
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return make_error("could not open the window: " + g_glfw_error);

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    // Made as big as the configured scale needs at once, rather than grown on the first frame, and
    // no bigger than the screen.
    const std::optional<UiScreenRect> screen = monitor_work_area(nullptr);
    const UiWindowSize first_min = ui_min_window_size(config_snapshot(handles.config_store).ui_scale, screen);
    UiWindowSize first{std::max(options.width, first_min.width), std::max(options.height, first_min.height)};
    if (screen) first = {std::min(first.width, screen->width), std::min(first.height, screen->height)};
    GLFWwindow* window = glfwCreateWindow(first.width, first.height, options.title.c_str(), nullptr, nullptr);
    if (window == nullptr) {
        std::string reason = g_glfw_error;
        glfwTerminate();
        return make_error("could not open the window: " + reason);
    }
    if (!options.icon_rgba.empty()) {
        GLFWimage icon{options.icon_width, options.icon_height, const_cast<unsigned char*>(options.icon_rgba.data())};
        glfwSetWindowIcon(window, 1, &icon);
    }
    glfwSetWindowRefreshCallback(window, on_refresh);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    // Before the toolkit's callbacks, which chain to the one it installs.
    auto commands = std::make_unique<WindowCommands>(window, first_min.width, first_min.height);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the window keeps no state between runs
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    queue_toolkit_input(window);

    UiApp app = ui_create_app(std::move(handles));
    app.repaint = std::make_shared<UiRepaint>([] { glfwPostEmptyEvent(); });
    (void)ui_start_config_saver(app);
    app.window = commands.get();
    double wait_seconds = 0;
    bool renderer_ready = false;
    const bool one_channel = can_store_one_channel();
    // The renderer's texture of the atlas, made by its set-up on the first frame.
    ImTextureID font_texture = nullptr;
    ui_fonts_before_build([&io, &font_texture, one_channel] {
        font_texture = io.Fonts->TexID;
        release_font_texture(font_texture, one_channel);
    });
    MinimumSize min_size;
    int shown_width = -1, shown_height = -1;
    std::vector<unsigned char> shown, current;
    while (!glfwWindowShouldClose(window) && !app.close_requested && !close_signal_received()) {
        if (wait_seconds > 0)
            glfwWaitEventsTimeout(wait_seconds);
        else
            glfwPollEvents();
        // The look (and with a new zoom the font atlas) changes between frames, never inside one.
        bool atlas_uploaded = !renderer_ready;  // the first frame's renderer set-up uploads it
        if (ui_begin_frame(app) && renderer_ready) {
            if (!one_channel) ImGui_ImplOpenGL3_CreateFontsTexture();
            g_refresh_needed = true;
            atlas_uploaded = true;
        }
        ImGui_ImplOpenGL3_NewFrame();
        if (atlas_uploaded) {
            if (!font_texture) font_texture = io.Fonts->TexID;
            if (one_channel) store_font_texture_as_one_channel(*io.Fonts, font_texture);
            // Once the atlas is on the GPU its CPU copies (alpha, and RGBA where the renderer made
            // one, several MiB each) serve no purpose until the next rebuild, which installs the
            // fonts again.
            io.Fonts->ClearTexData();
            release_free_memory();
        }
        renderer_ready = true;
        g_input.queue->begin_frame();
        ImGui_ImplGlfw_NewFrame();
        min_size.follow(window, *commands, app.applied_ui_scale, io.DisplaySize);
        place_button_change(io);
        const WindowCommands::PrimaryButton button = commands->primary_button(io.MouseDown[ImGuiMouseButton_Left]);
        io.MouseDown[ImGuiMouseButton_Left] = button.down;
        commands->follow_pointer();
        ImGui::NewFrame();
        if (button.double_press && io.MouseClicked[ImGuiMouseButton_Left]) {
            io.MouseClickedCount[ImGuiMouseButton_Left] = 2;
            io.MouseDoubleClicked[ImGuiMouseButton_Left] = true;
        }
        UiFrameResult frame = ui_update_frame(app);
        ImGui::Render();

        // The frame's own size in pixels, as the toolkit read it for this frame (asking the window
        // system again costs another round trip every frame).
        ImDrawData* draw_data = ImGui::GetDrawData();
        const int width = static_cast<int>(std::lround(draw_data->DisplaySize.x * draw_data->FramebufferScale.x));
        const int height = static_cast<int>(std::lround(draw_data->DisplaySize.y * draw_data->FramebufferScale.y));
        draw_signature(draw_data, current);
        // A frame equal to the one on screen is neither rendered nor swapped: with nothing
        // changing, the GL driver then has nothing to do.
        const bool same = current == shown && width == shown_width && height == shown_height && !g_refresh_needed;
        if (!same || frame.capture) {
            glViewport(0, 0, width, height);
            glClearColor(8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(draw_data);
            if (frame.capture) app.shot_picture = read_back_buffer(width, height);
            glfwSwapBuffers(window);
            shown.swap(current);
            shown_width = width;
            shown_height = height;
            g_refresh_needed = false;
        }
        // The screenshot mode wants its frames at once; a millisecond keeps it from spinning.
        // Input held back for later frames is handed on frame by frame without waiting.
        wait_seconds = frame.repaint_now || g_input.queue->pending()
                           ? 0.001
                           : std::chrono::duration<double>(frame.next_frame).count();
    }

    app.repaint->close();
    app.window = nullptr;
    unqueue_toolkit_input();
    commands.reset();
    ui_free_icon_textures();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ui_fonts_shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return success();
}

}  // namespace quorrel
