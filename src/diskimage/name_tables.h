// The tables the name helpers use, made by make_name_tables.py.
#pragma once

#include <cstdint>

namespace qel {

// The characters of MacRoman's bytes 0x80 to 0xFF.
extern const uint16_t MacRomanHigh[128];

// A letter and a combining mark that compose into one character, sorted by Base then Mark.
struct CompositionRecord {
  uint16_t Base;
  uint16_t Mark;
  uint16_t Composed;
};
constexpr int CompositionCount = 781;
extern const CompositionRecord Compositions[CompositionCount];

}  // namespace qel
