// The "new program" the fake website serves in the update tests: a real program for this system,
// as an update must be. It writes the arguments it was started with and its QUORREL_UPDATED
// variable to restarted.txt beside itself (through a temporary file, so a reader never sees half).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const std::filesystem::path out = std::filesystem::path(argv[0]).parent_path() / "restarted.txt";
    const std::filesystem::path temporary = out.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        const char* updated = std::getenv("QUORREL_UPDATED");
        file << "QUORREL_UPDATED=" << (updated != nullptr ? updated : "<unset>") << "\n";
        for (int i = 1; i < argc; ++i) file << "arg=[" << argv[i] << "]\n";
    }
    std::error_code error;
    std::filesystem::rename(temporary, out, error);
    return error ? 1 : 0;
}
