#pragma once
// Shared pieces of the update tests: the scratch folder and file helpers, the checksum the fake
// website publishes, and the "new program" it serves: a program that writes the arguments it was
// started with and its QUORREL_UPDATED variable to restarted.txt beside itself.
#include <openssl/sha.h>

#include <string>
#include <string_view>

#include "build_paths.h"
#include "peers/temp_folder.h"
#include "util/hex.h"

namespace quorrel::testing {

using peers::read_whole_file;
using peers::TempFolder;
using peers::write_file;

// The bytes of restart_report_program: an update must be a program built for this system.
inline const std::string k_restart_script = read_whole_file(build_paths::restart_report_program);

// Lower-case hex SHA-256, as the website publishes it.
inline std::string sha256_of(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace quorrel::testing
