/*
 * Writes one line, with a newline added, to standard error or standard output through the raw
 * descriptor, without stdio buffering.
 */
#include "platform/log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorrel {

namespace {
void write_all(int fd, std::string_view line) {
    std::string buffer;
    // Building the line with its newline first lets a single write usually put the whole line out
    // at once.
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    const char* p = buffer.data();
    size_t left = buffer.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        // An interrupted write is retried; any other error drops the rest of the line silently.
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}
}  // namespace

void log_line(std::string_view line) { write_all(STDERR_FILENO, line); }
void print_line(std::string_view line) { write_all(STDOUT_FILENO, line); }

}  // namespace quorrel
