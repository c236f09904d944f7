// Writes the placeholder perk table: `dbd-perk-table assets/dbd/perk_templates.bin`. The file is
// committed; a test checks that it equals what this program writes.
#include <string>

#include "platform/files.h"
#include "platform/log.h"
#include "plugins/dbd/gen/placeholder_table.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        quorrel::log_line("usage: dbd-perk-table OUTPUT_FILE");
        return 2;
    }
    const std::string path = argv[1];
    if (quorrel::Status written = quorrel::write_file_atomic(path, quorrel::dbd_placeholder_perk_table()); !written) {
        quorrel::log_line("dbd-perk-table: could not write " + path + ": " + written.error());
        return 1;
    }
    return 0;
}
