/*
 * Names each folder after the process id, a per-process counter and the running gtest test's name
 * (or x outside a test), so parallel processes and tests get distinct folders. A leftover folder
 * with the same name is wiped first. The whole tree is removed on destruction, with errors
 * ignored.
 */
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/process_self.h"

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "quorrel-test-" + std::to_string(quorrel::current_process_id()) + "-" +
                           std::to_string(counter++) + "-" + (info ? info->name() : "x");
        m_path = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};
