#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end,
// and whole-file reads and writes for the files tests put in it.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace quorrel::peers {

class TempFolder {
public:
    // The tag goes into the folder's name, to tell whose folder is left over after a crash.
    explicit TempFolder(const std::string& tag = "test") {
        // Random, so that test programs running side by side never share a folder.
        static std::atomic<int> counter{0};
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() /
                 ("quorrel-" + tag + "-" + std::to_string(rd()) + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The file's bytes; empty when it cannot be read.
inline std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline void append_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

// Makes the file appear with all its bytes at once (written beside it under the name + ".part",
// then renamed), so that a log follower never finds it empty or half-written.
inline void place_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path part = path;
    part += ".part";
    write_file(part, bytes);
    std::filesystem::rename(part, path);
}

}  // namespace quorrel::peers
