// A Wine prefix's system.reg, as read from a game's prefix, through the service key reader. Every
// name it gives is valid UTF-8 and given once.
#include <set>

#include "fuzz_input.h"
#include "plugins/memory/services.h"
#include "text/utf8.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> names = wine_registry_service_names(fuzz::input_text(data, size));
    std::set<std::string> seen;
    for (const std::string& name : names) {
        fuzz::require(utf8_is_valid(name), "service names are valid UTF-8");
        fuzz::require(seen.insert(name).second, "each service name once");
    }
    return 0;
}
