#pragma once
// A private X display for tests that need windows: Xvfb started on a display number it picks
// itself (so parallel tests never clash) and stopped when the object goes away.
#include <memory>
#include <string>

#include "peers/child_process.h"

namespace quorrel::peers {

class XvfbDisplay {
public:
    // Starts Xvfb with one screen of depth 24, 1280x1024 unless told otherwise. `ok()` tells whether
    // it came up.
    XvfbDisplay() : XvfbDisplay(1280, 1024) {}
    XvfbDisplay(int width, int height);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool ok() const { return !m_name.empty(); }
    // The display name, such as ":42".
    const std::string& name() const { return m_name; }
    // Why it did not start.
    const std::string& error() const { return m_error; }
    // Ends the server now (a test of a display that goes away); the destructor does it otherwise.
    void stop();

private:
    std::unique_ptr<ChildProcess> m_process;
    std::string m_name;
    std::string m_error;
};

}  // namespace quorrel::peers
