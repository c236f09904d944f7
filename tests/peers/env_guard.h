#pragma once
// Sets or removes one environment variable for a test and puts back what it was at the end.
// Each GoogleTest case runs in its own process under CTest, so the change does not reach other
// tests; the guard still restores it for runs of a whole test program.
#include <cstdlib>
#include <optional>
#include <string>

namespace quorrel::peers {

class EnvGuard {
public:
    explicit EnvGuard(const char* name) : m_name(name) {
        if (const char* value = std::getenv(name)) m_old = value;
    }
    ~EnvGuard() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    void set(const char* value) { setenv(m_name, value, 1); }
    void unset() { unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Every proxy variable curl reads names `proxy_url`, and no host is exempt, for one test.
class ProxyEverywhere {
public:
    explicit ProxyEverywhere(const std::string& proxy_url) {
        m_http.set(proxy_url.c_str());
        m_all.set(proxy_url.c_str());
        m_no.unset();
        m_no_upper.unset();
    }

private:
    EnvGuard m_http{"http_proxy"}, m_all{"ALL_PROXY"}, m_no{"no_proxy"}, m_no_upper{"NO_PROXY"};
};

// Every HTTPS request goes through the proxy at `proxy_url`, and no host is exempt, for one test.
class HttpsThroughProxy {
public:
    explicit HttpsThroughProxy(const std::string& proxy_url) {
        m_https.set(proxy_url.c_str());
        m_no.unset();
        m_no_upper.unset();
    }

private:
    EnvGuard m_https{"https_proxy"}, m_no{"no_proxy"}, m_no_upper{"NO_PROXY"};
};

}  // namespace quorrel::peers
