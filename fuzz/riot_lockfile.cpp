// The Riot Client's lockfile, read afresh for each request: when it is accepted, the port is usable
// and the password is 1 to 128 printable ASCII characters other than the space (it goes into an
// HTTP header).
#include "fuzz_input.h"
#include "plugins/valorant/riot_local.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto lockfile = riot_parse_lockfile(fuzz::input_text(data, size));
    if (!lockfile) return 0;
    fuzz::require(lockfile->port != 0, "the port is not 0");
    fuzz::require(!lockfile->password.empty() && lockfile->password.size() <= 128, "the password keeps its length");
    for (char c : lockfile->password) fuzz::require(c > ' ' && c < 0x7f, "the password is printable ASCII");
    const std::string header = riot_basic_authorization(lockfile->password);
    for (char c : header) fuzz::require(c >= ' ' && c < 0x7f, "the header value is printable ASCII");
    return 0;
}
