#pragma once
// The shared temporary folder and file writers, and a tail spec that records every delivered line.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peers/temp_folder.h"
#include "plugins/tail/tail.h"

namespace quorrel::testing_tail {

namespace fs = std::filesystem;

using peers::append_file;
using peers::TempFolder;
using peers::write_file;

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
