/*
 * Turns a callback into a stdio FILE. fopencookie routes every write to a heap-held std::function,
 * and closing the FILE deletes it through sink_close.
 */
#include "platform/text_sink.h"

#include <cstdio>
#include <memory>

namespace quorrel {

namespace {

using Sink = std::function<void(std::string_view)>;

ssize_t sink_write(void* cookie, const char* data, size_t size) {
    (*static_cast<Sink*>(cookie))(std::string_view(data, size));
    // Reporting the full size tells stdio every byte was taken.
    return static_cast<ssize_t>(size);
}

int sink_close(void* cookie) {
    delete static_cast<Sink*>(cookie);
    return 0;
}

}  // namespace

std::FILE* open_text_sink(std::function<void(std::string_view)> each) {
    auto sink = std::make_unique<Sink>(std::move(each));
    cookie_io_functions_t io{};
    io.write = &sink_write;
    io.close = &sink_close;
    std::FILE* file = fopencookie(sink.get(), "w", io);
    if (file == nullptr) return nullptr;
    // The FILE takes ownership only once it exists; if opening fails, the unique_ptr still frees
    // the callback.
    sink.release();
    // Unbuffered: each write arrives whole, never cut inside a character.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

}  // namespace quorrel
