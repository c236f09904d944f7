/*
 * Wraps a RecordingServer as SilentListener's Impl and never queues a write. The constructor
 * starts the accept loop and io thread, and the destructor stops them. Every query reads the
 * `received` and `client_closed` lists under the server's mutex, which the io thread fills in as
 * it accepts and reads.
 */
#include "peers/silent_listener.h"

#include <algorithm>

#include "peers/recording_server.h"

namespace quorrel::peers {

// The recording server of the stand-ins, never asked to write.
struct SilentListener::Impl : RecordingServer {};

SilentListener::SilentListener() : m_impl(std::make_shared<Impl>()) { m_impl->start(); }

SilentListener::~SilentListener() { m_impl->stop(); }

uint16_t SilentListener::port() const { return m_impl->port(); }

size_t SilentListener::accepted() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->received.size();
}

bool SilentListener::wait_accepted(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->received.size() >= count; });
}

// Each accepted connection has one client_closed entry. It is set only when a read fails with
// something other than the server's own abort, so false entries are the connections the client has
// not ended.
size_t SilentListener::open() const {
    std::lock_guard lock(m_impl->mutex);
    return static_cast<size_t>(std::count(m_impl->client_closed.begin(), m_impl->client_closed.end(), false));
}

std::vector<std::string> SilentListener::received() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->received;
}

}  // namespace quorrel::peers
