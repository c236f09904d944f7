#pragma once
// A toolkit context without a window, with the program's fonts installed, for tests that draw
// frames and look at what the toolkit laid out. Each test gets a fresh one.
#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/fonts.h"

namespace quorrel::peers {

class ToolkitContextTest : public ::testing::Test {
protected:
    explicit ToolkitContextTest(ImVec2 display = ImVec2(1280, 800)) : m_display(display) {}

    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = m_display;
        io.DeltaTime = 1.0f / 60;
        ui_fonts_shutdown();
        ui_install_fonts(*io.Fonts, 1.0f);
    }
    void TearDown() override {
        ui_fonts_shutdown();
        ImGui::DestroyContext();
    }

private:
    ImVec2 m_display;
};

}  // namespace quorrel::peers
