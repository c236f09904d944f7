#include "config/config_saver.h"

#include <algorithm>
#include <utility>

#include "platform/thread.h"

namespace quorrel {

Result<std::unique_ptr<ConfigSaver>> ConfigSaver::start(ConfigStore store, Report report) {
    std::unique_ptr<ConfigSaver> saver(new ConfigSaver(std::move(store), std::move(report)));
    ConfigSaver* self = saver.get();
    auto thread = spawn_thread("config-save", [self] { self->run(); });
    if (!thread) return make_error(thread.error());
    saver->m_thread = std::move(*thread);
    return saver;
}

ConfigSaver::~ConfigSaver() { stop(); }

Status ConfigSaver::save(ConfigChange change, std::string note) {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return make_error("could not save config.json: the program is shutting down");
    if (m_queued - m_reported >= kMaxWaiting)
        return make_error("could not save config.json: too many changes are waiting to be saved");
    // Made and queued under one lock: the queue holds the changes in the order they were made.
    m_numbers.push_back(config_change(m_store, std::move(change)));
    if (!note.empty() && std::find(m_notes.begin(), m_notes.end(), note) == m_notes.end())
        m_notes.push_back(std::move(note));
    ++m_queued;
    m_wake.notify_all();
    return success();
}

void ConfigSaver::flush() {
    std::unique_lock lock(m_mutex);
    const uint64_t wanted = m_queued;
    m_wake.wait(lock, [&] { return m_reported >= wanted; });
}

void ConfigSaver::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void ConfigSaver::run() {
    for (;;) {
        std::vector<uint64_t> numbers;
        std::vector<std::string> notes;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return !m_numbers.empty() || m_stopping; });
            // Stopping ends the thread only once nothing is left to save.
            if (m_numbers.empty()) return;
            // Everything queued goes out in one write: it holds every change made before it.
            numbers.swap(m_numbers);
            notes.swap(m_notes);
        }
        const Status saved = config_save_changes(m_store, numbers);
        if (m_report) m_report(saved, saved ? notes : std::vector<std::string>());
        {
            std::lock_guard lock(m_mutex);
            m_reported += numbers.size();
        }
        m_wake.notify_all();
    }
}

}  // namespace quorrel
