#pragma once
// The updater's workings with the website base and the program file as parameters. The program
// reaches them only through update.h, which always passes the compiled-in base and the running
// program file; tests pass a local fake website and scratch program files.
#include <string>
#include <vector>

#include "update/update.h"
#include "util/json.h"

namespace quorrel {

inline constexpr long k_manifest_timeout_ms = 15'000;
inline constexpr size_t k_manifest_max_bytes = 1024 * 1024;
inline constexpr long k_download_timeout_ms = 300'000;
inline constexpr size_t k_download_max_bytes = 209'715'200;

// The manifest when the document is a valid one (members "version", "url" and "sha256" as the
// website publishes them, the url under "{base}/download/" and ending in ".exe"); nothing otherwise.
std::optional<UpdateManifest> validate_manifest(const Json& document, const std::string& base);

// check_for_update against `base`; stores the outcome in the program-wide state.
UpdateState check_for_update_at(const std::string& base, std::stop_token cancel = {});

// The download, checksum and file swap for the program file `program_path`; afterwards the new
// program is in place and the old one kept beside it. Does not touch the program-wide state.
Status swap_in_update(const UpdateManifest& manifest, const std::string& program_path, std::stop_token cancel = {});

// swap_in_update, then the start of the new program (with `arguments` and QUORREL_UPDATED=1).
// Returns the new process's id; does not end this process and does not touch the program-wide
// state.
Result<long> install_update(const UpdateManifest& manifest, const std::string& program_path,
                            const std::vector<std::string>& arguments);

// The "--update" mode against `base`: the line to print, or nothing when an update was installed
// and the new program started (the caller then ends this process).
std::optional<std::string> update_mode_line_at(const std::string& base);

}  // namespace quorrel
