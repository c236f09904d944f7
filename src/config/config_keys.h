#pragma once
// Single settings of a Config named by their path of keys in config.json (ConfigKey): what a hand
// edit of the file set, and what a change whose save failed must leave as that edit made it.
#include "config/config.h"

namespace quorrel {

// Whether the two hold the same value at `key`, or both none (a plugin's key that is absent).
bool config_same_setting(const Config& a, const Config& b, const ConfigKey& key);
// Gives `to` what `from` holds at `key`: its value, or its absence.
void config_copy_setting(Config& to, const Config& from, const ConfigKey& key);

}  // namespace quorrel
