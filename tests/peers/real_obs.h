#pragma once
// Real OBS Studio (Debian's obs-studio, which ships the obs-websocket 5 server) as a peer: started
// headless on a given X display with a fresh home folder whose settings turn the WebSocket server
// on, on a free port with a password. Stopped by its process id when the object goes.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "peers/child_process.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"

namespace quorrel::peers {

class RealObsStudio {
public:
    static bool installed() { return std::filesystem::exists("/usr/bin/obs"); }

    // Starts OBS on `display` and waits until its WebSocket port is open; `ok()` tells.
    explicit RealObsStudio(const std::string& display) {
        std::filesystem::create_directories(m_home.path() / ".config" / "obs-studio");
        {
            std::ofstream ini(m_home.path() / ".config" / "obs-studio" / "global.ini");
            ini << "[General]\nFirstRun=true\n\n[OBSWebSocket]\nFirstLoad=false\nServerEnabled=true\nServerPort="
                << m_port << "\nAuthRequired=true\nServerPassword=" << m_password << "\nAlertsEnabled=false\n";
        }
        // The environment goes through env(1): OBS reads its settings from this home folder only.
        m_process = ChildProcess::start(
            "/usr/bin/env",
            {"HOME=" + m_home.path().string(), "XDG_CONFIG_HOME=" + (m_home.path() / ".config").string(),
             "DISPLAY=" + display, "LIBGL_ALWAYS_SOFTWARE=1", "/usr/bin/obs", "--minimize-to-tray",
             "--disable-shutdown-check", "--multi"},
            log_file().string());
        m_ok = m_process != nullptr &&
               wait_until([&] { return port_open(m_port) || !m_process->running(); }, std::chrono::seconds(30)) &&
               m_process->running();
    }
    ~RealObsStudio() { stop(); }
    RealObsStudio(const RealObsStudio&) = delete;
    RealObsStudio& operator=(const RealObsStudio&) = delete;

    bool ok() const { return m_ok; }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(m_port); }
    const std::string& password() const { return m_password; }
    void stop() {
        if (m_process) m_process->stop();
    }

    // The end of what OBS printed, for a failure message.
    std::string log_tail() const {
        std::ifstream in(log_file());
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str();
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }

private:
    std::filesystem::path log_file() const { return m_home.path() / "obs-output.log"; }

    TempFolder m_home{"obs-home"};
    uint16_t m_port = free_port();
    std::string m_password = "quorrel-test-password";
    std::unique_ptr<ChildProcess> m_process;
    bool m_ok = false;
};

}  // namespace quorrel::peers
