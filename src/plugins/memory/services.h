#pragma once
// Installed services and drivers, for the anti-cheat part of the refusal test. Windows lists them
// with `sc.exe`; on Linux an `sc.exe` is used when one is found on PATH. Windows programs run here
// through Wine or Proton, whose Windows services live in the registry of their prefix: the service
// keys of each running Windows program's prefix are added, so an anti-cheat installed into a game's
// prefix is seen just as on Windows.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/processes.h"

namespace quorrel {

// Asked while a query runs; true when the caller is stopping and the query should end now.
using StopCheck = std::function<bool()>;

// The names of one `sc.exe query type= {kind} state= all` ("service" or "driver"). A query that
// cannot be started gives nothing; one that runs longer than 5 s is ended and what it printed is
// used.
std::vector<std::string> memory_query_services(std::string_view kind, const StopCheck& should_stop);

// The service query, then the driver query.
std::vector<std::string> memory_installed_service_names(const StopCheck& should_stop);

// The names in the output of one query: the rest of every line that begins with "SERVICE_NAME:",
// white space trimmed.
std::vector<std::string> memory_service_names_from_output(std::string_view output);

// The names of the keys directly under System\ControlSet001\Services or
// System\CurrentControlSet\Services (letter case ignored) in the text of a Wine registry file
// (system.reg), in file order, each once.
std::vector<std::string> wine_registry_service_names(std::string_view system_reg);

// The service names of the Wine prefixes of running Windows programs (names ending in ".exe"). A
// program's prefix is WINEPREFIX from its environment, else STEAM_COMPAT_DATA_PATH + "/pfx" (Proton),
// else ".wine" in its home folder. A registry file is read again only when it changed.
class WinePrefixServices {
public:
    std::vector<std::string> service_names(const std::vector<ProcessInfo>& processes);

private:
    struct Known {
        int64_t modified_ns = 0;
        uint64_t size = 0;
        std::vector<std::string> names;
    };
    // By file identity (device, inode): Wine replaces the file whole when it saves it.
    std::map<std::pair<uint64_t, uint64_t>, Known> m_files;
};

}  // namespace quorrel
