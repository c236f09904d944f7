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
    // Its note is also the one to show should its save fail and a later one write it.
    if (change.late_note.empty()) change.late_note = note;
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
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, kRetryInterval, [&] { return !m_numbers.empty() || m_stopping; });
            // Everything queued goes out in one write: it holds every change made before it.
            numbers.swap(m_numbers);
            notes.swap(m_notes);
            stopping = m_stopping;
        }
        const bool queued = !numbers.empty();
        // Nothing queued (a second went by, or the saver stops): the changes whose save failed, of
        // this saver or of another thread, are tried again. A save of queued changes writes them
        // too, as it writes every change made before it.
        if (!queued) numbers = config_failed_changes(m_store);
        Status saved = success();
        bool tell = false;
        if (!numbers.empty()) {
            // The save that failed last has told its reason already (whoever made it).
            const std::string told = config_last_failure(m_store);
            saved = config_save_changes(m_store, numbers);
            // Queued changes always get their answer; a try again speaks only of something new.
            tell = queued || (saved ? !told.empty() : saved.error() != told);
        }
        if (saved) {
            // Changes whose own save failed, written since by this save or another: said once now.
            for (auto& note : config_take_late_notes(m_store)) {
                if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
                tell = true;
            }
        }
        if (m_report && tell) m_report(saved, saved ? notes : std::vector<std::string>());
        bool done = false;
        {
            std::lock_guard lock(m_mutex);
            if (queued) m_reported += numbers.size();
            // Stopping ends the thread only once nothing is left to save; the save just made, begun
            // after the stop was asked for, was the last try for the changes whose save failed.
            done = stopping && m_numbers.empty();
        }
        m_wake.notify_all();
        if (done) return;
    }
}

}  // namespace quorrel
