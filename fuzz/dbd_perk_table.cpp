// A Dead by Daylight perk table as a user builds it from their own copy of the game: any bytes
// through the record reader and into templates. The reader never reads past the end, every record
// it takes is whole, and every template has a valid UTF-8 name and finite features.
#include <cmath>

#include "fuzz_input.h"
#include "plugins/dbd/perk_templates.h"
#include "text/utf8.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view table = fuzz::input_text(data, size);
    const std::vector<PerkRecord> records = dbd_read_perk_records(table);
    size_t used = 0;
    for (const PerkRecord& record : records) used += 2 + record.name.size() + kPerkIconBytes;
    fuzz::require(used <= table.size(), "records are whole and within the table");

    const std::vector<PerkTemplate> templates = dbd_perk_templates_from_table(table);
    fuzz::require(templates.size() == records.size(), "one template per record");
    for (size_t i = 0; i < templates.size(); ++i) {
        fuzz::require(utf8_is_valid(templates[i].name), "template names are valid UTF-8");
        fuzz::require(templates[i].killer == records[i].killer, "a template keeps its record's role");
        for (float feature : templates[i].features)
            fuzz::require(std::isfinite(feature) && std::fabs(feature) <= 1.0f + 1e-4f, "features are finite and normalised");
    }
    return 0;
}
