#pragma once
// A temporary folder with helpers to write, append, truncate and replace log files, and a tail
// spec that records every delivered line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plugins/tail/tail.h"

namespace quorrel::testing_tail {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        m_path = fs::temp_directory_path() / ("quorrel-tail-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline void append_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

struct Delivered {
    std::string line;
    fs::path path;
};

// A spec whose handler records into a shared list.
struct Recorder {
    std::shared_ptr<std::vector<Delivered>> lines = std::make_shared<std::vector<Delivered>>();
    std::shared_ptr<std::vector<fs::path>> opened = std::make_shared<std::vector<fs::path>>();

    TailSpec spec(LogSource source) const {
        auto sink = lines;
        auto opens = opened;
        return tail_spec_with_status(
            tail_spec_new(std::move(source), [sink](const std::string& line, const fs::path& path) {
                sink->push_back({line, path});
            }),
            [opens](const fs::path& path) { opens->push_back(path); });
    }

    // The lines delivered since the last call.
    std::vector<std::string> take() const {
        std::vector<std::string> out;
        for (auto& d : *lines) out.push_back(d.line);
        lines->clear();
        return out;
    }
};

using Lines = std::vector<std::string>;

// UTF-16LE bytes of an ASCII/BMP-only or surrogate-bearing UTF-16 text.
inline std::string utf16le(const std::u16string& text) {
    std::string out;
    for (char16_t u : text) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

}  // namespace quorrel::testing_tail
