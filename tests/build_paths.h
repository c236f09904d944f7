#pragma once
// Where this build's test programs find their files: the checkout, the build folder, fixtures and
// the programs they start. The values are compiled into one generated source per program (CMake's
// quorrel_build_paths), never into the compile line of every file, so that a checkout in another
// folder reuses the compiles of this one. A program links only the names its CMake entry gives.

namespace quorrel::build_paths {

extern const char source_dir[];
extern const char binary_dir[];
extern const char samples_dir[];
extern const char test_certs_dir[];
extern const char program[];
extern const char updates_window_program[];
extern const char update_mode_program[];
extern const char restart_report_program[];
extern const char ocr_fixtures[];
extern const char dbd_fixtures[];
extern const char dbd_committed_table[];
extern const char fakegame[];

}  // namespace quorrel::build_paths
