#include "plugins/memory/services.h"

#include <chrono>
#include <set>

#include "platform/files.h"
#include "platform/program.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

// A registry of a big prefix is a few MiB; anything far beyond that is not one.
constexpr size_t k_max_registry_bytes = 64u << 20;

bool ends_with_exe(std::string_view name) {
    return name.size() >= 4 && ascii_iequals(name.substr(name.size() - 4), ".exe");
}

std::optional<std::filesystem::path> absolute_setting(uint32_t pid, std::string_view name) {
    auto value = process_environment_value(pid, name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> wine_prefix_of(uint32_t pid) {
    if (auto prefix = absolute_setting(pid, "WINEPREFIX")) return prefix;
    if (auto compat = absolute_setting(pid, "STEAM_COMPAT_DATA_PATH")) return *compat / "pfx";
    if (auto home = absolute_setting(pid, "HOME")) return *home / ".wine";
    return std::nullopt;
}

void append_escape(std::string_view line, size_t& i, std::string& out) {
    // `line[i]` is the character after a backslash; Wine writes C escapes, octal and \x hex.
    const char c = line[i++];
    auto digits = [&](int base, int max) {
        uint32_t value = 0;
        int count = 0;
        while (count < max && i < line.size()) {
            const char d = line[i];
            int digit = -1;
            if (d >= '0' && d <= '9') digit = d - '0';
            if (base == 16 && d >= 'a' && d <= 'f') digit = d - 'a' + 10;
            if (base == 16 && d >= 'A' && d <= 'F') digit = d - 'A' + 10;
            if (digit < 0 || digit >= base) break;
            value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
            ++i;
            ++count;
        }
        return value;
    };
    switch (c) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'e': out += '\x1b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case 'x': utf8_append(out, digits(16, 4)); break;
        default:
            if (c >= '0' && c <= '7') {
                --i;
                utf8_append(out, digits(8, 3));
            } else {
                out += c;
            }
    }
}

// The components of a key line "[A\\B\\C] 1700000000"; nothing for any other line.
std::optional<std::vector<std::string>> key_path(std::string_view line) {
    if (line.empty() || line.front() != '[') return std::nullopt;
    std::vector<std::string> parts(1);
    size_t i = 1;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ']') return parts;
        if (c != '\\') {
            parts.back() += c;
            ++i;
            continue;
        }
        if (i + 1 >= line.size()) return std::nullopt;
        if (line[i + 1] == '\\') {  // key names cannot hold a backslash: this is the separator
            parts.emplace_back();
            i += 2;
            continue;
        }
        ++i;
        append_escape(line, i, parts.back());
    }
    return std::nullopt;  // no closing bracket
}

}  // namespace

std::vector<std::string> memory_service_names_from_output(std::string_view output) {
    const std::string text = utf8_sanitize(output);
    std::vector<std::string> names;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        constexpr std::string_view tag = "SERVICE_NAME:";
        if (line.starts_with(tag)) names.emplace_back(trim_unicode_whitespace(line.substr(tag.size())));
    }
    return names;
}

std::vector<std::string> memory_query_services(std::string_view kind, const StopCheck& should_stop) {
    CaptureOptions options;
    options.limit = std::chrono::seconds(5);
    options.should_stop = should_stop;
    auto output = run_program_output("sc.exe", {"query", "type=", std::string(kind), "state=", "all"}, options);
    if (!output) return {};
    return memory_service_names_from_output(*output);
}

std::vector<std::string> memory_installed_service_names(const StopCheck& should_stop) {
    std::vector<std::string> names = memory_query_services("service", should_stop);
    if (should_stop && should_stop()) return names;
    for (auto& name : memory_query_services("driver", should_stop)) names.push_back(std::move(name));
    return names;
}

std::vector<std::string> wine_registry_service_names(std::string_view system_reg) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    while (!system_reg.empty()) {
        const size_t end = std::min(system_reg.find('\n'), system_reg.size());
        const std::string_view line = system_reg.substr(0, end);
        system_reg.remove_prefix(std::min(end + 1, system_reg.size()));
        auto parts = key_path(line);
        if (!parts || parts->size() < 4) continue;
        if (!ascii_iequals((*parts)[0], "System") || !ascii_iequals((*parts)[2], "Services")) continue;
        if (!ascii_iequals((*parts)[1], "ControlSet001") && !ascii_iequals((*parts)[1], "CurrentControlSet")) continue;
        std::string name = utf8_sanitize((*parts)[3]);
        if (seen.insert(name).second) names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> WinePrefixServices::service_names(const std::vector<ProcessInfo>& processes) {
    std::vector<std::string> names;
    std::map<std::pair<uint64_t, uint64_t>, Known> still_used;
    for (const auto& process : processes) {
        if (!ends_with_exe(process.name)) continue;
        auto prefix = wine_prefix_of(process.pid);
        if (!prefix) continue;
        // The file as the program sees it: Proton runs games in a container of its own.
        const std::filesystem::path file = process_view_path(process.pid, *prefix / "system.reg");
        auto meta = file_metadata(file);
        if (!meta || meta->kind != FileKind::Regular) continue;
        const std::pair<uint64_t, uint64_t> identity{meta->device, meta->inode};
        if (still_used.contains(identity)) continue;  // another program of the same prefix
        auto known = m_files.find(identity);
        if (known == m_files.end() || known->second.modified_ns != meta->modified_ns ||
            known->second.size != meta->size) {
            auto text = read_file(file, k_max_registry_bytes);
            if (!text) continue;
            Known fresh{meta->modified_ns, meta->size, wine_registry_service_names(*text)};
            known = m_files.insert_or_assign(identity, std::move(fresh)).first;
        }
        names.insert(names.end(), known->second.names.begin(), known->second.names.end());
        still_used.insert(*known);
    }
    // Prefixes no running program uses any more are forgotten.
    m_files = std::move(still_used);
    return names;
}

}  // namespace quorrel
