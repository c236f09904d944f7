#pragma once
// Saving config.json on a thread of its own, for a caller that must never wait for the file: the
// window. A save may wait seconds for a file that another program is still writing; the window
// meanwhile has to go on drawing and answering clicks. So a change is made in memory at once (the
// window's next copy of the configuration shows it) and its save is queued for the saver's
// thread, which writes the changes in the order they were made: a save writes the settings in
// force with every change made before it, so a later change is never overwritten by an earlier
// one. Whoever owns the saver stops it at shutdown; every change queued by then is still saved.
//
// A save that fails (the folder refuses it, another program keeps the file changing) leaves its
// change in force, and nothing but a later save would ever write it: so while any change of the
// store waits after a failed save (the window's, or a plugin's), the saver tries again about once
// a second, and once more when it stops. A failure is reported by the save of the change that met
// it (each queued save that fails is reported); a try again that fails is reported only when its
// reason differs from that of the last save that failed, the saver's or another thread's (a
// plugin card's), which its maker has told already. A change whose own save failed and that a
// later save wrote is then reported once with its note (see config_take_late_notes).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "util/result.h"

namespace quorrel {

class ConfigSaver {
public:
    // Runs on the saver's thread after each save with its outcome and, when it succeeded, the
    // notes of the changes it wrote (each text once, in the order the changes were made), then the
    // notes of the changes whose own save failed that it or another save wrote since.
    using Report = std::function<void(const Status& saved, const std::vector<std::string>& notes)>;

    // Changes waiting for their save, the one being written included, beyond which a change is
    // refused.
    static constexpr std::size_t kMaxWaiting = 64;

    // How long the thread waits, with nothing queued, before it tries the changes whose save
    // failed again.
    static constexpr std::chrono::milliseconds kRetryInterval{1000};

    // Starts the thread ("config-save"); fails with the system's text when it cannot be started.
    static Result<std::unique_ptr<ConfigSaver>> start(ConfigStore store, Report report);
    ~ConfigSaver();  // stop()
    ConfigSaver(const ConfigSaver&) = delete;
    ConfigSaver& operator=(const ConfigSaver&) = delete;

    // Makes the change in memory now and queues its save; `note`, when not empty, goes to the
    // report once the change is written (also by a later save, should its own fail). Refused, with
    // nothing changed, when kMaxWaiting changes wait already or the saver has stopped ("could not
    // save config.json: {}").
    Status save(ConfigChange change, std::string note = {});

    // Returns once every change queued before the call has been saved, or has failed, and been
    // reported. It does not wait for the tries again of a change whose save failed.
    void flush();

    // Saves and reports every change queued, tries the changes whose save failed once more (the
    // last save of all changes made is that try), then ends the thread and joins it.
    void stop();

private:
    ConfigSaver(ConfigStore store, Report report) : m_store(std::move(store)), m_report(std::move(report)) {}
    void run();

    ConfigStore m_store;
    Report m_report;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Queued and not yet taken by the thread.
    std::vector<uint64_t> m_numbers;
    std::vector<std::string> m_notes;
    // Changes queued so far and changes reported so far; those in between wait or are being written.
    uint64_t m_queued = 0;
    uint64_t m_reported = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace quorrel
