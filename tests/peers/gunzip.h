#pragma once
// Unpacking the gzip-compressed captures in tests/samples/ with the system's gzip.
#include <chrono>
#include <filesystem>
#include <string>

#include "peers/child_process.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"

namespace quorrel::peers {

// The bytes of a gzip file, unpacked by the system's gzip into `scratch`; empty when that failed.
inline std::string gunzip(const std::filesystem::path& file, const TempFolder& scratch) {
    std::filesystem::path out = scratch / (file.stem().string() + ".unpacked");
    ChildOptions options;
    options.out_file = out.string();
    options.search_path = true;
    auto child = ChildProcess::start("gzip", {"-dc", file.string()}, options);
    if (!child) return "";
    wait_until([&] { return !child->running(); }, std::chrono::seconds(60));
    return read_whole_file(out);
}

}  // namespace quorrel::peers
