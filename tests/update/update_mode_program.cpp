// Test-only program: start-up's old-file removal, then the "--update" mode against the website
// named by QUORREL_TEST_SITE_BASE (a fake site on 127.0.0.1). The shipped program never reads that
// variable; it always uses the compiled-in website.
#include <cstdlib>

#include "platform/log.h"
#include "update/update.h"
#include "update/update_site.h"

int main() {
    quorrel::remove_old_program_file();
    const char* base = std::getenv("QUORREL_TEST_SITE_BASE");
    if (base == nullptr) {
        quorrel::log_line("QUORREL_TEST_SITE_BASE is not set");
        return 2;
    }
    quorrel::log_line(quorrel::update_mode_line_at(base));
    return 0;
}
