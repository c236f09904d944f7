// Bytes of a JSON stream without framing (objects back to back), arriving in reads of any size:
// the input's first byte chooses the size of each read, the rest is the stream. Every call must
// leave nothing or the start of one object in the buffer, stay under the limit, and return objects
// only.
#include "fuzz_input.h"
#include "plugins/official/json_stream.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t read_size = 1 + data[0] % 64;
    std::string_view stream = fuzz::input_text(data + 1, size - 1);
    std::string buffer;
    while (!stream.empty()) {
        const std::string_view received = stream.substr(0, read_size);
        stream.remove_prefix(received.size());
        for (const Json& object : split_json_objects(buffer, received))
            fuzz::require(object.is_object(), "only objects come out");
        fuzz::require(buffer.size() <= kJsonStreamLimit, "the buffer stays under its limit");
        fuzz::require(buffer.empty() || buffer.front() == '{', "the buffer holds the start of one object");
    }
    return 0;
}
