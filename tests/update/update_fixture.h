#pragma once
// Shared pieces of the update tests: the scratch folder and file helpers, the checksum the fake
// website publishes, and the "new program" it serves: a shell script that writes the arguments it
// was started with and its QUORREL_UPDATED variable to restarted.txt beside itself.
#include <openssl/sha.h>

#include <string>
#include <string_view>

#include "peers/temp_folder.h"
#include "util/hex.h"

namespace quorrel::testing {

using peers::read_whole_file;
using peers::TempFolder;
using peers::write_file;

inline const std::string k_restart_script =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/restarted.txt\"\n"
    "{\n"
    "  printf 'QUORREL_UPDATED=%s\\n' \"${QUORREL_UPDATED-<unset>}\"\n"
    "  for a in \"$@\"; do printf 'arg=[%s]\\n' \"$a\"; done\n"
    "} > \"$out.tmp\"\n"
    "mv \"$out.tmp\" \"$out\"\n";

// Lower-case hex SHA-256, as the website publishes it.
inline std::string sha256_of(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace quorrel::testing
