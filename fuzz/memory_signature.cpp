// A memory reader signature file's text through the loader's parser. A file it accepts keeps every
// limit of the format: 1 to 64 values, pointer paths of 1 to 8 offsets below 2^53, a text length of
// 1 to 256 only for texts, a poll interval within range, and a known type for every value.
#include "fuzz_input.h"
#include "plugins/memory/signature.h"
#include "text/utf8.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The loader refuses a file that is not valid UTF-8 before it parses it.
    const std::string text = utf8_sanitize(fuzz::input_text(data, size));
    Result<Signature> parsed = memory_parse_signature(text);
    if (!parsed) {
        fuzz::require(!parsed.error().empty(), "a refused file says why");
        fuzz::require(utf8_is_valid(parsed.error()), "the problems are valid UTF-8");
        return 0;
    }
    const Signature& signature = parsed.value();
    fuzz::require(!signature.exe.empty() && !signature.module.empty(), "a signature names its program");
    fuzz::require(signature.poll_ms >= k_memory_min_poll_ms && signature.poll_ms <= k_memory_max_poll_ms,
                  "the poll interval is within range");
    fuzz::require(!signature.values.empty() && signature.values.size() <= k_memory_max_values, "1 to 64 values");
    for (const SignatureValue& value : signature.values) {
        fuzz::require(!value.path.empty() && value.path.size() <= k_memory_max_path, "paths of 1 to 8 offsets");
        for (uint64_t offset : value.path) fuzz::require(offset < (uint64_t{1} << 53), "offsets below 2^53");
        if (value.len) {
            fuzz::require(value.type == ValueType::String, "only texts have a length");
            fuzz::require(*value.len >= 1 && *value.len <= k_memory_max_len, "a text length of 1 to 256");
        }
        fuzz::require(memory_value_type_code(memory_value_type_name(value.type)) == value.type,
                      "every type has its name");
    }
    return 0;
}
