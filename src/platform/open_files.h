#pragma once
// How many files, sockets and other descriptors the process may hold open. Each connection of the
// local servers takes a few; the soft limit that a desktop session hands out (often 1,024) is far
// below the hard limit the system allows, and running out stops every listener at once.
#include <cstddef>

namespace quorrel {

// Raises the soft limit on open descriptors to the hard limit (best effort: on failure it stays as
// it was) and returns the soft limit now in force.
std::size_t raise_open_file_limit();

// The soft limit on open descriptors now in force; 0 when the system does not say.
std::size_t open_file_limit();

}  // namespace quorrel
