#pragma once
// The "new program" the fake website serves in update tests: a shell script that writes the
// arguments it was started with and its QUORREL_UPDATED variable to restarted.txt beside itself.
#include <string>

namespace quorrel::testing {

inline const std::string k_restart_script =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/restarted.txt\"\n"
    "{\n"
    "  printf 'QUORREL_UPDATED=%s\\n' \"${QUORREL_UPDATED-<unset>}\"\n"
    "  for a in \"$@\"; do printf 'arg=[%s]\\n' \"$a\"; done\n"
    "} > \"$out.tmp\"\n"
    "mv \"$out.tmp\" \"$out\"\n";

}  // namespace quorrel::testing
