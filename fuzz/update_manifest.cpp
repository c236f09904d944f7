// The update manifest the product website publishes (or whatever answers in its place): only a
// manifest naming a download on the same website, with a version and a SHA-256 in their forms, may
// come through.
#include "fuzz_input.h"
#include "update/update_site.h"
#include "update/version.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = "https://quorrel.example";
    const std::string_view text = fuzz::input_text(data, size);
    if (auto candidate = parse_version(text)) {
        fuzz::require(!is_newer_version(*candidate, *candidate), "a version is not newer than itself");
    }
    auto document = json_parse(text);
    if (!document) return 0;
    auto manifest = validate_manifest(*document, base);
    if (!manifest) return 0;
    fuzz::require(manifest->url.rfind(base + "/download/", 0) == 0, "downloads come from the website");
    fuzz::require(manifest->sha256.size() == 64 &&
                      manifest->sha256.find_first_not_of("0123456789abcdef") == std::string::npos,
                  "the checksum is 64 lower-case hex digits");
    auto published = parse_version(manifest->version);
    fuzz::require(published.has_value(), "the version is a version");
    (void)is_newer_version(*published, *parse_version(k_current_version));
    return 0;
}
