// Replays saved fuzz inputs without libFuzzer, so that the ordinary (gcc) test build runs every
// corpus and regression input once: each argument is a file or a folder whose regular files are
// fed, in name order, to the target's LLVMFuzzerTestOneInput. A missing folder is skipped (a
// target may have no regression inputs yet), but finding no input at all fails, so that a wrong
// path cannot pass silently. The name of each input is printed before it runs: when a sanitizer
// stops the program, the last name printed is the input at fault.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::filesystem::path> inputs_of(const std::filesystem::path& argument) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    if (std::filesystem::is_regular_file(argument, ec)) {
        found.push_back(argument);
        return found;
    }
    if (!std::filesystem::is_directory(argument, ec)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(argument, ec)) {
        if (entry.is_regular_file(ec) && entry.path().filename().string().front() != '.') found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool replay(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A buffer of exactly the input's size, as libFuzzer passes it, so that a read past the end is
    // caught by AddressSanitizer.
    auto copy = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    std::fprintf(stderr, "replay: %s\n", path.c_str());
    LLVMFuzzerTestOneInput(copy.get(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    size_t replayed = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        for (const auto& path : inputs_of(argv[i])) {
            ok = replay(path) && ok;
            ++replayed;
        }
    }
    std::fprintf(stderr, "replay: %zu inputs\n", replayed);
    return ok && replayed > 0 ? 0 : 1;
}
