// One key, read without echo.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

// Waits for one key and returns its character, unshown. From the terminal in raw mode when
// stdin is one (the terminal is always restored, also on SIGINT or SIGTERM), else the next byte
// of stdin that is not a CR or LF. End of input gives 0, which every caller takes as no. The
// console is flushed first.
uint8_t ReadKeyNoEcho();
// Keys from this queue instead, for tests; an empty queue gives 0.
void KeysFromQueue(std::string keys);
// Keys from the terminal or stdin again.
void KeysFromHost();

}  // namespace qel
