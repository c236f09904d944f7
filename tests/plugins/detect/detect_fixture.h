#pragma once
// Shared helpers of the detection tests: temporary folders, files, and stand-in programs (copies
// of /bin/sleep under the name of a game) that run until the test ends them.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "peers/fake_program.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"

namespace quorrel::detect_test {

namespace fs = std::filesystem;

using peers::TempFolder;
using peers::wait_until;

// Makes the folders on the way, unlike peers::write_file.
inline void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

using peers::FakeProgram;

}  // namespace quorrel::detect_test
