// The SHA-256 of a whole content (a file, an archive member), for --hash: the one place that
// knows the hashing library.
#pragma once

#include <optional>
#include <string>

#include "probe/byte_reader.h"

namespace qel {

// The SHA-256 of all source.Size() bytes of source as 64 lower-case hex digits, read in order
// through one fixed buffer; none when a read ends before Size() (a failure, a file cut
// meanwhile). Safe from any thread for sources of its own (the pool's workers hash files).
std::optional<std::string> Sha256Hex(ByteSource& source);

}  // namespace qel
